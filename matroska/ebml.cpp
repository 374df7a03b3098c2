#include "matroska/ebml.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"

// ---------------------------------------------------------------------------------------
// Parser messages

namespace {
std::atomic<bool> g_msgOn{true};
std::atomic<bool> g_msgLongForm{true};
std::atomic<int64_t> g_msgCount[5];

const char* const kLevelText[5] = {"note", "warning", "fatal", "file is damaged", "file is obfuscated"};
// Log importance per level: the log drops lines below 4, so notes and pointless but legal
// constructs, which valid files have, show only in a debug log.
const int kLevelImportance[5] = {3, 5, 7, 6, 3};
}  // namespace

void MKVSetParserMessages(bool on) { g_msgOn = on; }
bool MKVGetParserMessages() { return g_msgOn; }
void MKVSetParserMessageStyle(bool longForm) { g_msgLongForm = longForm; }

std::string MKVFormatParserMessage(int level, int64_t pos, const std::string& text) {
  const char* lt = kLevelText[std::clamp(level, 0, 4)];
  if (g_msgLongForm) {
    if (pos != 0)
      return StrFormat("(mkv parser) %s: \n  pos. %s: %s\n\n", lt, FormatGrouped(pos).c_str(), text.c_str());
    return StrFormat("(mkv parser) %s: \n  %s\n\n", lt, text.c_str());
  }
  if (pos != 0) return StrFormat(" %s: %sB: %s\n\n", lt, FormatGrouped(pos).c_str(), text.c_str());
  return StrFormat("%s: %s\n", lt, text.c_str());
}

void MKVParserMessage(int level, int64_t pos, const std::string& text) {
  level = std::clamp(level, 0, 4);
  g_msgCount[level]++;
  if (!g_msgOn) return;
  // The log has its own line ends: no blank rows after the message.
  std::string line = MKVFormatParserMessage(level, pos, text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  LogLine(kLevelImportance[level], line);
}

int64_t MKVParserMessageCount(int level) { return level >= 0 && level < 5 ? g_msgCount[level].load() : 0; }
void MKVResetParserMessageCounts() {
  for (auto& c : g_msgCount) c = 0;
}

// ---------------------------------------------------------------------------------------
// Read cache

EBMLREADCACHE::EBMLREADCACHE(BYTESTREAM* src, int windowSize) : source(src) {
  iMode = STREAM_READ;
  window.resize(size_t(std::max(windowSize, 4096)));
  nextFill = int(window.size());
  size = source ? std::max<int64_t>(source->GetSize(), 0) : 0;
  if (source) pos = std::max<int64_t>(source->GetPos(), 0);
}

int EBMLREADCACHE::Seek(int64_t qwPos) {
  if (qwPos < 0) return -1;
  pos = qwPos;
  return 1;
}

int EBMLREADCACHE::Read(void* lpBuffer, int dwLength) {
  if (!source || dwLength < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(lpBuffer);
  int total = 0;
  while (total < dwLength && pos < size) {
    if (pos >= winStart && pos < winStart + winLen) {
      int off = int(pos - winStart);
      int n = std::min(dwLength - total, winLen - off);
      std::memcpy(out + total, window.data() + off, size_t(n));
      total += n;
      pos += n;
      continue;
    }
    int want = dwLength - total;
    if (want >= std::min(int(window.size()), kDirectRead)) {
      // Large reads (frames) go straight to the caller's buffer, and the window refills
      // small after them, so that the next frame is not copied through it either.
      if (source->Seek(pos) < 0) break;
      int n = source->Read(out + total, want);
      if (n <= 0) break;
      total += n;
      pos += n;
      nextFill = kSmallFill;
      continue;
    }
    if (source->Seek(pos) < 0) break;
    int filled = 0;
    // At least the request and the next element's header, so that a small frame and what
    // follows it come in one read.
    int fill = std::min(std::max(nextFill, want + kSmallFill), int(window.size()));
    nextFill = std::min(int(window.size()), fill * 2);  // runs of small elements widen it again
    int room = int(std::min<int64_t>(int64_t(fill), size - pos));
    while (filled < room) {
      int n = source->Read(window.data() + filled, room - filled);
      if (n <= 0) break;
      filled += n;
    }
    winStart = pos;
    winLen = filled;
    if (filled == 0) break;
  }
  return total;
}

int EBMLREADCACHE::ReadDirect(void* lpBuffer, int dwLength) {
  if (!source || dwLength < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(lpBuffer);
  int total = 0;
  if (pos >= winStart && pos < winStart + winLen) {
    int off = int(pos - winStart);
    total = std::min(dwLength, winLen - off);
    std::memcpy(out, window.data() + off, size_t(total));
    pos += total;
  }
  // A short rest is cheaper through the window: one read below serves many small frames.
  if (dwLength - total < kDirectMin) {
    int n = total < dwLength ? Read(out + total, dwLength - total) : 0;
    return n < 0 ? total : total + n;
  }
  while (total < dwLength && pos < size) {
    if (source->Seek(pos) < 0) break;
    int n = source->Read(out + total, dwLength - total);
    if (n <= 0) break;
    total += n;
    pos += n;
  }
  nextFill = kSmallFill;
  return total;
}

// ---------------------------------------------------------------------------------------
// Numbers from the stream

int EBMLElement::ReadID(BYTESTREAM* s, EBMLID& out) {
  out = EBMLID();
  uint8_t b[4];
  int64_t p = s->GetPos();
  if (s->Read(b, 1) != 1) return 0;
  int n = VINTLengthTable[b[0]];
  if (n > 4) {
    MKVParserMessage(MKVMSG_BORKED, p, "1st byte of EBML-ID indicates size larger than 4");
    return -1;
  }
  if (n > 1 && s->Read(b + 1, n - 1) != n - 1) return 0;
  std::memcpy(out.bytes, b, size_t(n));
  out.length = uint8_t(n);
  return n;
}

int EBMLElement::ReadSize(BYTESTREAM* s, uint64_t& value, bool& unknown) {
  uint8_t b[8];
  value = 0;
  unknown = false;
  int64_t p = s->GetPos();
  if (s->Read(b, 1) != 1) return 0;
  int n = VINTLengthTable[b[0]];
  if (n > 8) {
    MKVParserMessage(MKVMSG_BORKED, p, "invalid length of element size (first byte 0)");
    return -1;
  }
  if (n > 1 && s->Read(b + 1, n - 1) != n - 1) return 0;
  DecodeVInt(b, &value);
  if (value == VIntAllOnes(n)) {
    unknown = true;
    MKVParserMessage(MKVMSG_WARNING, p, "read undefined length");
  }
  // A size of 0 is an empty element, which the format allows (ffmpeg writes them): no message.
  return n;
}

// ---------------------------------------------------------------------------------------
// Elements

EBMLElementPtr EBMLElement::CreateRoot(BYTESTREAM* s) {
  EBMLElementPtr root(new EBMLElement());
  root->stream = s;
  root->typeCode = ETC_ROOT;
  root->dataType = EBMLTYPE_MASTER;
  root->size = root->writtenSize = uint64_t(std::max<int64_t>(s->GetSize(), 0));
  return root;
}

const char* EBMLElement::GetTypeString() const {
  if (info) return info->typeString;
  return typeCode == ETC_ROOT ? "" : "UNKNOWN";
}

int EBMLElement::GetLevel() const {
  // The root is -1, its children 0.
  int level = -1;
  for (const EBMLElement* p = parent; p; p = p->parent) level++;
  return level;
}

uint64_t EBMLElement::GetContainerSize() const {
  if (parent) return parent->size;
  return uint64_t(std::max<int64_t>(stream->GetSize(), 0));
}

EBMLElementPtr EBMLElement::CreateChild(const EBMLID& childId, int64_t idStart) {
  EBMLElementPtr e(new EBMLElement());
  e->parent = this;
  e->stream = stream;
  e->id = childId;
  e->start = idStart;
  e->info = MKVFindChild(GetTypeCode(), childId);
  if (!e->info) {
    e->typeCode = ETC_UNKNOWN;
    e->dataType = EBMLTYPE_BINARY;
  }
  uint64_t sz = 0;
  bool unknown = false;
  int n = ReadSize(stream, sz, unknown);
  if (n <= 0) return nullptr;
  e->dataStart = idStart + childId.length + n;
  int64_t limit = ChildLimit();
  int64_t room = std::max<int64_t>(limit - e->dataStart, 0);
  if (unknown) {
    e->sizeUnknown = e->IsMaster();
    e->writtenSize = EBML_UNKNOWN_SIZE;
    e->size = uint64_t(room);
    if (!e->sizeUnknown) {
      // A leaf must know where it ends; it cannot be read.
      MKVParserMessage(MKVMSG_BORKED, idStart, StrFormat("%s element of unknown size cannot be read", e->GetTypeString()));
      e->cut = true;
      e->size = 0;
    }
  } else {
    e->writtenSize = sz;
    e->size = sz;
    if (sz > uint64_t(room)) {
      MKVParserMessage(MKVMSG_BORKED, idStart,
                       StrFormat("%s: size %s goes beyond the end of its parent; cut to %s bytes", e->GetTypeString(),
                                 FormatGrouped(int64_t(std::min<uint64_t>(sz, INT64_MAX))).c_str(),
                                 FormatGrouped(room).c_str()));
      e->size = uint64_t(room);
      e->cut = true;
    }
  }
  return e;
}

bool EBMLElement::EndsUnknownSize(const EBMLID& childId) const {
  // The ID ends this element when it is no child of it but belongs to an ancestor.
  if (MKVFindChild(GetTypeCode(), childId)) return false;
  for (const EBMLElement* p = parent; p; p = p->parent)
    if (MKVFindChild(p->GetTypeCode(), childId)) return true;
  return false;
}

void EBMLElement::SetResolvedSize(uint64_t s) {
  size = std::min(size, s);
  sizeUnknown = false;
}

EBMLElementPtr EBMLElement::ReadElement() {
  int64_t p = stream->GetPos();
  int64_t limit = ChildLimit();
  if (p < dataStart || p >= limit) return nullptr;
  if (limit - p < 2) {
    // One byte cannot hold an element; a stray byte is reported, not read.
    MKVParserMessage(MKVMSG_BORKED, p, StrFormat("1 byte left over at the end of %s", GetTypeString()));
    return nullptr;
  }
  EBMLID cid;
  int n = ReadID(stream, cid);
  if (n <= 0) {
    if (sizeUnknown) SetResolvedSize(uint64_t(p - dataStart));
    return nullptr;
  }
  if (sizeUnknown && EndsUnknownSize(cid)) {
    SetResolvedSize(uint64_t(p - dataStart));
    stream->Seek(p);
    return nullptr;
  }
  EBMLElementPtr e = CreateChild(cid, p);
  if (!e && sizeUnknown) SetResolvedSize(uint64_t(p - dataStart));
  return e;
}

EBMLElementPtr EBMLElement::GetFirstChild() {
  if (size == 0 || !IsMaster()) return nullptr;
  stream->Seek(dataStart);
  return ReadElement();
}

bool EBMLElement::HasNextSibling() {
  if (!parent) return false;
  uint64_t end = uint64_t(GetRelativeDataStart()) + ResolveSize();
  uint64_t streamSize = uint64_t(std::max<int64_t>(stream->GetSize(), 0));
  uint64_t limit = std::min(parent->size, streamSize > uint64_t(parent->dataStart) ? streamSize - uint64_t(parent->dataStart) : 0);
  return end < limit;
}

EBMLElementPtr EBMLElement::GetNextSibling() {
  if (!parent) return nullptr;
  ResolveSize();
  if (GetEnd() >= parent->ChildLimit()) {
    if (parent->sizeUnknown) parent->SetResolvedSize(uint64_t(GetEnd() - parent->dataStart));
    return nullptr;
  }
  stream->Seek(GetEnd());
  return parent->ReadElement();
}

EBMLElementPtr EBMLElement::FindNextSibling(const EBMLID& wanted) {
  if (!parent) return nullptr;
  ResolveSize();
  int64_t pos = GetEnd();
  // Skip by sizes, creating only the element asked for.
  for (;;) {
    if (pos >= parent->ChildLimit()) return nullptr;
    stream->Seek(pos);
    EBMLElementPtr e = parent->ReadElement();
    if (!e) return nullptr;
    if (e->GetID() == wanted) return e;
    e->ResolveSize();
    if (e->GetEnd() <= pos) return nullptr;  // no progress: damaged
    pos = e->GetEnd();
  }
}

uint64_t EBMLElement::ResolveSize() { return ResolveSize(0); }

uint64_t EBMLElement::ResolveSize(int depth) {
  if (!sizeUnknown) return size;
  if (depth > kMaxUnknownNesting) {
    // Deeper nesting of unknown sizes is no real file; the element keeps its room.
    MKVParserMessage(MKVMSG_BORKED, start, "elements of unknown size nested too deeply");
    sizeUnknown = false;
    return size;
  }
  // Walk the children; the walk ends the element where a foreign ID appears.
  int64_t pos = dataStart;
  stream->Seek(pos);
  while (sizeUnknown) {
    if (pos >= ChildLimit()) {
      SetResolvedSize(uint64_t(pos - dataStart));
      break;
    }
    stream->Seek(pos);
    EBMLElementPtr c = ReadElement();
    if (!c) {
      if (sizeUnknown) SetResolvedSize(uint64_t(pos - dataStart));
      break;
    }
    c->ResolveSize(depth + 1);
    if (c->GetEnd() <= pos) {
      SetResolvedSize(uint64_t(pos - dataStart));
      break;
    }
    pos = c->GetEnd();
  }
  return size;
}

bool EBMLElement::Search(EBMLElementList& list, const EBMLID& wanted, const EBMLID& stopId) {
  return SearchMulti(&list, &wanted, 1, stopId);
}

bool EBMLElement::SearchMulti(EBMLElementList* lists, const EBMLID* ids, int count, const EBMLID& stopId) {
  for (int i = 0; i < count; i++) lists[i].clear();
  if (size == 0 || !IsMaster()) return false;
  int64_t pos = dataStart;
  size_t collected = 0;
  while (pos < ChildLimit() && collected < size_t(maxChildren)) {
    stream->Seek(pos);
    EBMLElementPtr e = ReadElement();
    if (!e) break;
    bool stop = stopId.IsValid() && e->GetID() == stopId;
    e->ResolveSize();
    int64_t next = e->GetEnd();
    for (int i = 0; i < count; i++) {
      if (e->GetID() == ids[i]) {
        lists[i].push_back(std::move(e));
        collected++;
        break;
      }
    }
    if (stop || next <= pos) break;
    pos = next;
  }
  for (int i = 0; i < count; i++)
    if (!lists[i].empty()) return true;
  return false;
}

EBMLElementPtr EBMLElement::FollowPosition(EBMLElement* segment, const EBMLID& wanted, uint64_t relativePosition) {
  if (!segment || relativePosition >= segment->GetSize()) return nullptr;
  segment->stream->Seek(segment->dataStart + int64_t(relativePosition));
  EBMLElementPtr e = segment->ReadElement();
  if (!e || !(e->GetID() == wanted)) return nullptr;
  return e;
}

const ByteBuffer* EBMLElement::GetData() {
  if (payload) return payload.get();
  if (size > EBML_MAX_PAYLOAD || IsMaster()) {
    if (!IsMaster())
      MKVParserMessage(MKVMSG_WARNING, start,
                       StrFormat("%s of %s bytes is too large to be loaded", GetTypeString(), FormatGrouped(int64_t(size)).c_str()));
    return nullptr;
  }
  auto buf = std::make_unique<ByteBuffer>(size_t(size));
  if (size) {
    stream->Seek(dataStart);
    int n = stream->Read(buf->Data(), int(size));
    if (n != int(size)) {
      MKVParserMessage(MKVMSG_BORKED, dataStart, StrFormat("%s: payload could not be read completely", GetTypeString()));
      return nullptr;
    }
  }
  payload = std::move(buf);
  return payload.get();
}

uint64_t EBMLElement::AsUInt() {
  if (size > 8) return 0;
  const ByteBuffer* d = GetData();
  return d ? d->AsUnsigned() : 0;
}

int64_t EBMLElement::AsSInt() {
  if (size > 8) return 0;
  const ByteBuffer* d = GetData();
  return d ? d->AsSigned() : 0;
}

double EBMLElement::AsFloat() {
  if (size != 4 && size != 8 && size != 10) return 0.0;
  const ByteBuffer* d = GetData();
  return d ? EBMLDecodeFloat(d->Data(), d->Length()) : 0.0;
}

std::string EBMLElement::AsString() {
  const ByteBuffer* d = GetData();
  if (!d) return std::string();
  // Strings may be padded with zero bytes.
  const char* p = reinterpret_cast<const char*>(d->Data());
  return std::string(p, strnlen(p, d->Length()));
}

double EBMLDecodeFloat(const uint8_t* p, size_t n) {
  if (n == 4) {
    uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  if (n == 8) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  if (n == 10) {
    // Sign, 15-bit exponent, 64-bit mantissa with explicit integer bit.
    int sign = p[0] >> 7;
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mant = 0;
    for (int i = 2; i < 10; i++) mant = (mant << 8) | p[i];
    double v;
    if (exponent == 0 && mant == 0) v = 0.0;
    else if (exponent == 0x7FFF) v = (mant << 1) ? NAN : INFINITY;
    else v = std::ldexp(double(mant), exponent - 16383 - 63);
    return sign ? -v : v;
  }
  return 0.0;
}
