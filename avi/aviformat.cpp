#include "avi/aviformat.h"

#include <cstdio>
#include <cstring>

void AppendLE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void AppendLE64(std::vector<uint8_t>& out, uint64_t v) {
  AppendLE32(out, uint32_t(v));
  AppendLE32(out, uint32_t(v >> 32));
}

std::string FourCCText(uint32_t fcc) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    unsigned c = (fcc >> (8 * i)) & 0xFF;
    if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    }
  }
  return s;
}

std::string FourCCChars(uint32_t fcc) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; i++) s[size_t(i)] = char((fcc >> (8 * i)) & 0xFF);
  return s;
}

bool FourCCEqualNoCase(uint32_t a, uint32_t b) {
  for (int i = 0; i < 4; i++) {
    unsigned x = (a >> (8 * i)) & 0xFF, y = (b >> (8 * i)) & 0xFF;
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

uint32_t StreamChunkId(int stream, const char (&code)[3]) {
  if (stream < 0 || stream > 99) stream = 99;
  return MakeFourCC(char('0' + stream / 10), char('0' + stream % 10), code[0], code[1]);
}

uint32_t IndexChunkId(int stream) {
  if (stream < 0 || stream > 99) stream = 99;
  return MakeFourCC('i', 'x', char('0' + stream / 10), char('0' + stream % 10));
}

static bool IsIdDigit(unsigned c) { return (c & 0xCF) < 10; }

int StreamOfChunkId(uint32_t id) {
  unsigned c0 = id & 0xFF, c1 = (id >> 8) & 0xFF, c2 = (id >> 16) & 0xFF, c3 = id >> 24;
  if (IsIdDigit(c0) && IsIdDigit(c1)) return int((c0 & 0x0F) * 10 + (c1 & 0x0F));
  if (IsIdDigit(c2) && IsIdDigit(c3)) return int((c2 & 0x0F) * 10 + (c3 & 0x0F));
  return -1;
}

static uint64_t GetLEN(const uint8_t* p, size_t w) {
  uint64_t v = 0;
  for (size_t i = 0; i < w; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
static void PutLEN(uint8_t* p, uint64_t v, size_t w) {
  for (size_t i = 0; i < w; i++) p[i] = uint8_t(v >> (8 * i));
}

int64_t GetFieldValue(const uint8_t* p, size_t n, const AVIFieldInfo& f) {
  if (size_t(f.offset) + f.width > n) return 0;
  uint64_t v = GetLEN(p + f.offset, f.width);
  if (f.kind == AVIFIELD_INT && f.width < 8) {
    uint64_t sign = uint64_t(1) << (8 * f.width - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
  }
  return int64_t(v);
}

std::string DescribeFields(const AVIFieldTable& table, const uint8_t* p, size_t n, const char* indent) {
  std::string out;
  char line[160];
  for (size_t i = 0; i < table.count; i++) {
    const AVIFieldInfo& f = table.fields[i];
    if (size_t(f.offset) + f.width > n) break;
    int64_t v = GetFieldValue(p, n, f);
    switch (f.kind) {
      case AVIFIELD_FOURCC:
        snprintf(line, sizeof line, "%s%s: %s\n", indent, f.name, FourCCText(uint32_t(v)).c_str());
        break;
      case AVIFIELD_HEX:
        snprintf(line, sizeof line, "%s%s: 0x%llX\n", indent, f.name, (unsigned long long)v);
        break;
      case AVIFIELD_INT:
        snprintf(line, sizeof line, "%s%s: %lld\n", indent, f.name, (long long)v);
        break;
      default:
        snprintf(line, sizeof line, "%s%s: %llu\n", indent, f.name, (unsigned long long)v);
        break;
    }
    out += line;
  }
  return out;
}

#define AVI_FIELD_PARSE(type, name, off, kind) \
  name = (size_t(off) + sizeof(type) <= n) ? type(GetLEN(p + (off), sizeof(type))) : type(0);
#define AVI_FIELD_WRITE(type, name, off, kind) PutLEN(out + (off), uint64_t(name), sizeof(type));
#define AVI_FIELD_INFO(type, name, off, kind) {#name, uint16_t(off), uint8_t(sizeof(type)), uint8_t(kind)},

#define AVI_DEFINE_LAYOUT(Name, LIST)                                                    \
  int Name::Parse(const uint8_t* p, size_t n) {                                          \
    if (!p) n = 0;                                                                       \
    LIST(AVI_FIELD_PARSE)                                                                \
    return n >= kMinSize ? 1 : 0;                                                        \
  }                                                                                      \
  void Name::Serialise(uint8_t* out) const {                                             \
    memset(out, 0, kSize);                                                               \
    LIST(AVI_FIELD_WRITE)                                                                \
  }                                                                                      \
  void Name::AppendTo(std::vector<uint8_t>& v) const {                                   \
    size_t at = v.size();                                                                \
    v.resize(at + kSize);                                                                \
    Serialise(v.data() + at);                                                            \
  }                                                                                      \
  const AVIFieldTable& Name::Fields() {                                                  \
    static const AVIFieldInfo fields[] = {LIST(AVI_FIELD_INFO)};                         \
    static const AVIFieldTable table = {#Name, fields, sizeof fields / sizeof fields[0], kSize}; \
    return table;                                                                        \
  }

AVI_DEFINE_LAYOUT(MainAVIHeader, AVI_MAINAVIHEADER_FIELDS)
AVI_DEFINE_LAYOUT(AVIStreamHeader, AVI_STREAMHEADER_FIELDS)
AVI_DEFINE_LAYOUT(BITMAPINFOHEADER, AVI_BITMAPINFOHEADER_FIELDS)
AVI_DEFINE_LAYOUT(WAVEFORMATEX, AVI_WAVEFORMATEX_FIELDS)
AVI_DEFINE_LAYOUT(WAVEFORMATEXTENSIBLEEXTRA, AVI_WAVEFORMATEXTENSIBLE_FIELDS)
AVI_DEFINE_LAYOUT(MPEGLAYER3EXTRA, AVI_MPEGLAYER3_FIELDS)
AVI_DEFINE_LAYOUT(ODMLExtendedAVIHeader, AVI_DMLH_FIELDS)
AVI_DEFINE_LAYOUT(AVISUPERINDEX, AVI_SUPERINDEX_FIELDS)
AVI_DEFINE_LAYOUT(AVISUPERINDEXENTRY, AVI_SUPERINDEXENTRY_FIELDS)
AVI_DEFINE_LAYOUT(AVISTDINDEX, AVI_STDINDEX_FIELDS)
AVI_DEFINE_LAYOUT(AVISTDINDEXENTRY, AVI_STDINDEXENTRY_FIELDS)
AVI_DEFINE_LAYOUT(AVIIDX1ENTRY, AVI_IDX1ENTRY_FIELDS)

int AVIVideoFormat::Parse(const uint8_t* p, size_t n) {
  extra.clear();
  if (!bih.Parse(p, n)) return 0;
  size_t want = bih.biSize > BITMAPINFOHEADER::kSize ? size_t(bih.biSize) - BITMAPINFOHEADER::kSize : 0;
  // Some writers put the codec data after a biSize of 40; keep what the chunk holds.
  size_t have = n - BITMAPINFOHEADER::kSize;
  if (want == 0 || want > have) want = have;
  extra.assign(p + BITMAPINFOHEADER::kSize, p + BITMAPINFOHEADER::kSize + want);
  return 1;
}

std::vector<uint8_t> AVIVideoFormat::Serialise() const {
  std::vector<uint8_t> v(BITMAPINFOHEADER::kSize + extra.size());
  bih.Serialise(v.data());
  if (!extra.empty()) memcpy(v.data() + BITMAPINFOHEADER::kSize, extra.data(), extra.size());
  return v;
}

int AVIAudioFormat::Parse(const uint8_t* p, size_t n) {
  extra.clear();
  if (!wfx.Parse(p, n)) return 0;
  if (n < WAVEFORMATEX::kSize) {
    wfx.cbSize = 0;
    return 1;
  }
  size_t have = n - WAVEFORMATEX::kSize;
  size_t want = wfx.cbSize;
  if (want > have) want = have;
  wfx.cbSize = uint16_t(want);
  extra.assign(p + WAVEFORMATEX::kSize, p + WAVEFORMATEX::kSize + want);
  return 1;
}

std::vector<uint8_t> AVIAudioFormat::Serialise() const {
  WAVEFORMATEX w = wfx;
  w.cbSize = uint16_t(extra.size());
  std::vector<uint8_t> v(WAVEFORMATEX::kSize + extra.size());
  w.Serialise(v.data());
  if (!extra.empty()) memcpy(v.data() + WAVEFORMATEX::kSize, extra.data(), extra.size());
  return v;
}

uint16_t AVIAudioFormat::EffectiveFormatTag() const {
  if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && extra.size() >= WAVEFORMATEXTENSIBLEEXTRA::kSize) {
    WAVEFORMATEXTENSIBLEEXTRA x;
    if (x.Parse(extra.data(), extra.size())) return uint16_t(x.SubFormatData1);
  }
  return wfx.wFormatTag;
}

std::vector<uint8_t> SerialiseStdIndex(const AVISTDINDEX& hdr, const std::vector<AVISTDINDEXENTRY>& entries) {
  AVISTDINDEX h = hdr;
  h.nEntriesInUse = uint32_t(entries.size());
  if (h.wLongsPerEntry == 0) h.wLongsPerEntry = h.bIndexSubType == AVI_INDEX_SUB_2FIELD ? 3 : 2;
  std::vector<uint8_t> v;
  v.reserve(AVISTDINDEX::kSize + entries.size() * 4u * h.wLongsPerEntry);
  h.AppendTo(v);
  for (const AVISTDINDEXENTRY& e : entries) {
    AppendLE32(v, e.dwOffset);
    AppendLE32(v, e.dwSize);
    if (h.wLongsPerEntry >= 3) AppendLE32(v, e.dwOffsetField2);
  }
  return v;
}

std::vector<uint8_t> SerialiseSuperIndex(const AVISUPERINDEX& hdr, const std::vector<AVISUPERINDEXENTRY>& entries,
                                         size_t reservedEntries) {
  AVISUPERINDEX h = hdr;
  h.wLongsPerEntry = 4;
  h.bIndexType = AVI_INDEX_OF_INDEXES;
  h.nEntriesInUse = uint32_t(entries.size());
  std::vector<uint8_t> v;
  h.AppendTo(v);
  for (const AVISUPERINDEXENTRY& e : entries) e.AppendTo(v);
  for (size_t i = entries.size(); i < reservedEntries; i++) AVISUPERINDEXENTRY{}.AppendTo(v);
  return v;
}
