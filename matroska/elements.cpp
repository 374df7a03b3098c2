#include "matroska/elements.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {
using namespace mkvelem_detail;

const MKVElementInfo kRows[ROW_COUNT] = {
#define MKV_ROW(code, name, id, type, parent, parent2, multi) \
  {ETC_##code, name, EBMLID::FromValue(id), EBMLTYPE_##type, ETC_##parent, ETC_##parent2, multi != 0},
    MKV_ELEMENT_TABLE(MKV_ROW)
#undef MKV_ROW
};

struct ChildKey {
  int parent;
  uint32_t id;
  int row;
  bool operator<(const ChildKey& o) const { return parent != o.parent ? parent < o.parent : id < o.id; }
};

// (parent, ID) -> row, sorted once; each lookup is a binary search.
const std::vector<ChildKey>& ChildIndex() {
  static const std::vector<ChildKey> index = [] {
    std::vector<ChildKey> v;
    for (int r = 0; r < ROW_COUNT; r++) {
      const MKVElementInfo& e = kRows[r];
      for (int p : {e.parent, e.parent2})
        if (p != ETC_NONE) v.push_back({p, e.id.Value(), r});
    }
#define MKV_ALIAS(code, id, parent) v.push_back({ETC_##parent, id, ROW_##code});
    MKV_ELEMENT_ALIASES(MKV_ALIAS)
#undef MKV_ALIAS
    std::sort(v.begin(), v.end());
    return v;
  }();
  return index;
}

const MKVElementInfo* Lookup(int parent, uint32_t id) {
  const auto& idx = ChildIndex();
  ChildKey key{parent, id, 0};
  auto it = std::lower_bound(idx.begin(), idx.end(), key);
  if (it != idx.end() && it->parent == parent && it->id == id) return &kRows[it->row];
  return nullptr;
}

// Segment family: the Segment and everything created below it.
const std::array<bool, ROW_COUNT>& SegmentFamily() {
  static const std::array<bool, ROW_COUNT> fam = [] {
    std::array<bool, ROW_COUNT> f{};
    f[ROW_SEGMENT] = true;
    // Parents precede nothing in particular in the table, so iterate to a fixed point.
    for (bool changed = true; changed;) {
      changed = false;
      for (int r = 0; r < ROW_COUNT; r++) {
        if (f[r]) continue;
        for (int p : {kRows[r].parent, kRows[r].parent2}) {
          const MKVElementInfo* pe = MKVElementByCode(p);
          if (pe && f[pe - kRows]) {
            f[r] = true;
            changed = true;
          }
        }
      }
    }
    return f;
  }();
  return fam;
}
}  // namespace

const MKVElementInfo* MKVElementByCode(int typeCode) {
  int row = typeCode >= 1 && typeCode <= 8 ? typeCode - 1 : typeCode - 200;
  if (typeCode < 1 || (typeCode > 8 && typeCode < 208) || row < 0 || row >= ROW_COUNT) return nullptr;
  return &kRows[row];
}

bool MKVKnowsGlobals(int parentCode) {
  if (parentCode == ETC_ROOT) return true;
  const MKVElementInfo* e = MKVElementByCode(parentCode);
  return e && e->dataType == EBMLTYPE_MASTER && SegmentFamily()[e - kRows];
}

const MKVElementInfo* MKVFindChild(int parentCode, uint32_t idValue) {
  if (const MKVElementInfo* e = Lookup(parentCode, idValue)) return e;
  if (MKVKnowsGlobals(parentCode)) return Lookup(ETC_GLOBAL, idValue);
  return nullptr;
}

const MKVElementInfo* MKVFindChild(int parentCode, const EBMLID& id) {
  if (!id.IsValid()) return nullptr;
  return MKVFindChild(parentCode, id.Value());
}

int MKVElementCount() { return ROW_COUNT; }
const MKVElementInfo& MKVElementAt(int row) { return kRows[row]; }
