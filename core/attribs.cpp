#include "attribs.h"

#include <cstring>


#include "messages.h"
#include "strutil.h"

struct CAttribs::Entry {
  int64_t value = 0;                // integer entries
  std::unique_ptr<CAttribs> child;  // inner nodes
  std::string name;
  uint32_t kind = 0;                // 1 = integer, 6 = inner node
  Entry* next = nullptr;
};

namespace {
constexpr uint32_t kInteger = 1;
constexpr uint32_t kNode = 6;

int BucketOf(const char* name) {
  int sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<signed char>(*p);
  int b = sum % 32;
  return b < 0 ? b + 32 : b;  // names with bytes above 127 can sum below zero
}
}  // namespace

CAttribs::CAttribs() = default;
CAttribs::~CAttribs() { Clear(); }

CAttribs::Entry* CAttribs::Find(const char* name) const {
  for (Entry* e = buckets[BucketOf(name)]; e; e = e->next)
    if (e->name == name) return e;
  return nullptr;
}

CAttribs::Entry* CAttribs::Append(const char* name, uint32_t kind) {
  Entry* e = new Entry;
  e->name = name;
  e->kind = kind;
  Entry** slot = &buckets[BucketOf(name)];
  while (*slot) slot = &(*slot)->next;
  *slot = e;
  return e;
}

// Resolves all but the last component, creating inner nodes on the way (also for reads).
// A component that names an integer leaf stops the walk: null is returned.
CAttribs* CAttribs::Walk(const char* path, std::string& last) {
  CAttribs* table = this;
  const char* start = path;
  for (const char* slash; (slash = std::strchr(start, '/')) != nullptr; start = slash + 1) {
    std::string comp(start, slash);
    Entry* e = table->Find(comp.c_str());
    if (!e) {
      e = table->Append(comp.c_str(), kNode);
      e->child = std::make_unique<CAttribs>();
    } else if (e->kind != kNode) {
      return nullptr;
    }
    table = e->child.get();
  }
  last = start;
  return table;
}

void CAttribs::Set(const char* path, int64_t value) {
  std::string last;
  CAttribs* table = Walk(path, last);
  Entry* e = table ? table->Find(last.c_str()) : nullptr;
  if (!table || (e && e->kind != kInteger)) {
    ShowMessage(StrFormat("Wrong type in CAttribs::Set: for Element %s", path), "Error", MSG_ERROR);
    return;
  }
  if (!e) e = table->Append(last.c_str(), kInteger);
  e->value = value;
}

int64_t CAttribs::GetInt(const char* path) {
  std::string last;
  CAttribs* table = Walk(path, last);
  Entry* e = table ? table->Find(last.c_str()) : nullptr;
  if (e && e->kind == kInteger) return e->value;
  if (!e) {
    ShowMessage(StrFormat("Requested uninitialized integer:%c%c GetInt for Element %s", '\r', '\n', path),
                "Error", MSG_ERROR);
  }
  // An inner node or a path through a leaf yields 0 without a message.
  return 0;
}

bool CAttribs::HasInt(const char* path) const {
  const CAttribs* table = this;
  const char* start = path;
  for (const char* slash; (slash = std::strchr(start, '/')) != nullptr; start = slash + 1) {
    std::string comp(start, slash);
    const Entry* e = table->Find(comp.c_str());
    if (!e || e->kind != kNode) return false;
    table = e->child.get();
  }
  const Entry* e = table->Find(start);
  return e && e->kind == kInteger;
}

CAttribs* CAttribs::GetSubtree(const char* path) {
  std::string last;
  CAttribs* table = Walk(path, last);
  Entry* e = table ? table->Find(last.c_str()) : nullptr;
  return (e && e->kind == kNode) ? e->child.get() : nullptr;
}

std::unique_ptr<CAttribs> CAttribs::Duplicate() const {
  auto copy = std::make_unique<CAttribs>();
  for (int b = 0; b < kBuckets; b++) {
    for (Entry* e = buckets[b]; e; e = e->next) {
      Entry* c = copy->Append(e->name.c_str(), e->kind);
      if (e->kind == kInteger)
        c->value = e->value;
      else
        c->child = e->child->Duplicate();
    }
  }
  return copy;
}

void CAttribs::Clear() {
  for (auto& head : buckets) {
    Entry* e = head;
    while (e) {
      Entry* next = e->next;
      delete e;  // a child table clears itself in its destructor
      e = next;
    }
    head = nullptr;
  }
}

void SetDefaultAttribs(CAttribs& a) {
  for (const SettingKey* k : kSettingKeys) a.Set(*k, k->start);
}

int64_t GetLaceUse(CAttribs& root, const char* kind) { return root.GetInt(LaceSettingPath(kind, "use").c_str()); }

int64_t GetLaceLengthNs(CAttribs& root, const char* kind) {
  return root.GetInt(LaceSettingPath(kind, "length").c_str()) * 1000000;
}

int64_t GetLaceDurationNs(CAttribs& root, const char* kind) {
  if (GetLaceUse(root, kind) != 0) return GetLaceLengthNs(root, kind);
  return GetLaceLengthNs(root, "general");
}

void SetLacePair(CAttribs& root, const char* kind, int64_t use, int64_t lengthMs) {
  root.Set(LaceSettingPath(kind, "use").c_str(), use);
  root.Set(LaceSettingPath(kind, "length").c_str(), lengthMs);
}
