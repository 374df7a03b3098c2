#include "subtitles/subtitlesource.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "core/bytestream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "core/textfilereader.h"
#include "matroska/mkvcodecs.h"
#include "sources/mediapacket.h"
#include "subtitles/subtitlerender.h"
#include "subtitles/windowstream.h"

const char* const kSSAInfoKeys[SSA_INFO_KEYS] = {
    "Title:", "Original Script:", "Original Translation:", "Original Editing:",
    "Original Timing:", "YCbCr Matrix:", "Sync Point:", "Script Updated By:", "ScriptType:",
    "WrapStyle:", "ScaledBorderAndShadow:", "Video Zoom Percent:", "Video Aspect Ratio:",
    "Video Zoom:", "Video Position:", "Last Style Storage:", "Collisions:", "PlayResX:",
    "PlayResY:", "Timer", "Audio File:", "Audio URI:", "Video File:", "Scroll Position:",
    "Aegisub Scroll Position:", "Active Line:", "Aegisub Active Line:",
    "Aegisub Video Zoom Percent:", "Update Details:"};

const char* const kSSAStyleFields[SSA_STYLE_FIELDS] = {
    "Name", "Fontname", "Fontsize", "PrimaryColour", "SecondaryColour", "TertiaryColour",
    "BackColour", "Bold", "Italic", "Underline", "StrikeOut", "ScaleX", "ScaleY", "Spacing",
    "Angle", "BorderStyle", "Outline", "Shadow", "Alignment", "MarginL", "MarginR", "MarginV",
    "Encoding"};

const char* const kSSAEventFields[SSA_EVENT_FIELDS] = {
    "Layer", "Start", "End", "Style", "Name", "MarginL", "MarginR", "MarginV", "Effect", "Text"};

namespace {

constexpr size_t kMaxGAB2Name = 20480;
// Columns of an events Format line; more than the ten known fields only happen in
// damaged files, and their values are dropped anyway.
constexpr size_t kMaxEventColumns = 64;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

// Leading integer as atoi reads it; 0 when there is none.
int64_t LeadingInt(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  int64_t v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    if (v < 100000000000LL) v = v * 10 + (p[i] - '0');
    ++i;
  }
  return neg ? -v : v;
}

int64_t Column(const std::string& s, size_t from, size_t to) {
  if (from >= s.size()) return 0;
  const size_t n = std::min(to + 1, s.size()) - from;
  return LeadingInt(s.data() + from, n);
}

std::vector<std::string> SplitCommas(const std::string& s, size_t from, size_t maxParts) {
  std::vector<std::string> parts;
  size_t i = std::min(from, s.size());
  while (true) {
    if (parts.size() + 1 == maxParts) {
      parts.push_back(s.substr(i));
      break;
    }
    const size_t c = s.find(',', i);
    if (c == std::string::npos) {
      parts.push_back(s.substr(i));
      break;
    }
    parts.push_back(s.substr(i, c - i));
    i = c + 1;
  }
  return parts;
}

// Column names of a Format line, from offset 8, leading blanks skipped.
std::vector<std::string> FormatColumns(const std::string& line, size_t maxColumns) {
  std::vector<std::string> names;
  size_t i = std::min<size_t>(8, line.size());
  while (names.size() < maxColumns) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t c = line.find(',', i);
    names.push_back(line.substr(i, c == std::string::npos ? std::string::npos : c - i));
    if (c == std::string::npos) break;
    i = c + 1;
  }
  return names;
}

// Column names of standard files are whole names (case ignored); editors also write these.
struct ColumnAlias {
  const char* from;
  const char* to;
};
constexpr ColumnAlias kColumnAliases[] = {
    {"OutlineColour", "TertiaryColour"},
    {"OutlineColor", "TertiaryColour"},
    {"TertiaryColor", "TertiaryColour"},
    {"PrimaryColor", "PrimaryColour"},
    {"SecondaryColor", "SecondaryColour"},
    {"BackColor", "BackColour"},
    {"Actor", "Name"},
    {"MarginT", "MarginV"},
    {"Marked", "Layer"},
};

int StandardColumn(const std::string& column, const char* const* fields, int count) {
  size_t b = 0, e = column.size();
  while (b < e && (column[b] == ' ' || column[b] == '\t')) ++b;
  while (e > b && (column[e - 1] == ' ' || column[e - 1] == '\t')) --e;
  std::string name = column.substr(b, e - b);
  for (const ColumnAlias& a : kColumnAliases)
    if (strcasecmp(name.c_str(), a.from) == 0) name = a.to;
  for (int f = 0; f < count; ++f)
    if (strcasecmp(name.c_str(), fields[f]) == 0) return f;
  return -1;
}

// Style columns of a V4 styles block ("AlphaLevel" has no field of its own).
constexpr int kV4StyleColumns[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 18, 19, 20, 21, -1, 22};

// Header text kept as read; a larger one is rendered from its records instead.
constexpr size_t kMaxSSAHeader = 1 << 20;

// "h:mm:ss.hh" -> ns.
int64_t ParseSSATime(const std::string& s) {
  int64_t part[4] = {0, 0, 0, 0};
  int k = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (part[k] < 100000LL) part[k] = part[k] * 10 + (c - '0');  // keeps ns in range
    } else if (c == ':' && k < 2) {
      ++k;
    } else if (c == '.' && k == 2) {
      k = 3;
    }
  }
  return ((part[0] * 3600 + part[1] * 60 + part[2]) * 1000 + part[3] * 10) * 1000000;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const int n = snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  out.append(buf, static_cast<size_t>(n));
}

std::string Utf16LEToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t c = p[i] | (p[i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
      const uint32_t lo = p[i + 2] | (p[i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void PutUtf16(std::string& out, uint32_t c) {
  out += static_cast<char>(c & 0xFF);
  out += static_cast<char>(c >> 8);
}

// UTF-8 to UTF-16LE with a terminator; a byte that starts no valid sequence counts as one
// character of the legacy range so that nothing is lost silently.
std::string Utf8ToUtf16LE(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    uint32_t c = p[i];
    size_t len = 1;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      c = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      c = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80 && (p[i + 3] & 0xC0) == 0x80) {
      c = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
          (p[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      PutUtf16(out, 0xD800 + (c >> 10));
      PutUtf16(out, 0xDC00 + (c & 0x3FF));
    } else {
      PutUtf16(out, c);
    }
  }
  PutUtf16(out, 0);
  return out;
}

void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads n bytes even from a stream that delivers them a few at a time.
bool ReadFull(BYTESTREAM* s, void* p, int n) {
  auto* q = static_cast<uint8_t*>(p);
  while (n > 0) {
    const int got = s->Read(q, n);
    if (got <= 0) return false;
    q += got;
    n -= got;
  }
  return true;
}

uint32_t GetLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

const std::string& Field(const SUBTITLEENTRY& e, int k) {
  static const std::string empty;
  return static_cast<size_t>(k) < e.ssa.size() ? e.ssa[static_cast<size_t>(k)] : empty;
}

}  // namespace

bool SSAStylesEqual(const SSASTYLE& a, const SSASTYLE& b) {
  for (int k = 1; k < SSA_STYLE_FIELDS; ++k)
    if (a.field[k] != b.field[k]) return false;
  return true;
}

int SplitMatroskaSSABlock(const std::string& block, std::string& style, std::string& rest) {
  const size_t c1 = block.find(',');
  if (c1 == std::string::npos) return 0;
  const size_t c2 = block.find(',', c1 + 1);
  if (c2 == std::string::npos) return 0;
  const size_t c3 = block.find(',', c2 + 1);
  if (c3 == std::string::npos) return 0;
  style = block.substr(c2 + 1, c3 - c2 - 1);
  rest = block.substr(c3 + 1);
  return 1;
}

std::string MakeGAB2Chunk(const std::string& streamName, const std::string& file) {
  const std::string name = Utf8ToUtf16LE(streamName);
  std::string out;
  out.reserve(file.size() + name.size() + 20);
  out += "GAB2";
  out += '\0';
  PutLE(out, 2, 2);
  PutLE(out, static_cast<uint32_t>(name.size()), 4);
  out += name;
  PutLE(out, 4, 2);
  PutLE(out, static_cast<uint32_t>(file.size() + 3), 4);
  out += "\xEF\xBB\xBF";
  out += file;
  return out;
}

int SUBTITLESOURCE::IsCompatible(MEDIASOURCE* other) {
  auto* s = dynamic_cast<SUBTITLESOURCE*>(other);
  return s && s->GetFormat() == GetFormat() ? COMPATIBLE : INCOMPATIBLE_TYPE;
}

// ---------------------------------------------------------------------------------------

SUBTITLES::SUBTITLES() = default;
SUBTITLES::~SUBTITLES() = default;

void SUBTITLES::Create(int f) {
  Close();
  format = f;
}

int SUBTITLES::Close() {
  entries.clear();
  styles.clear();
  info = SSAINFO();
  codecPrivate.clear();
  ssaForm = SSAFORM_DIALECT;
  ssaHeader.clear();
  fileEntries = 0;
  current = 0;
  readOrder = 1;
  format = CODEC_UNKNOWN;
  fromFile = false;
  stream = nullptr;
  return 0;
}

int SUBTITLES::Open(BYTESTREAM* s) {
  Close();
  if (!s) return 0;
  int64_t start = 0;
  int64_t size = s->GetSize();
  if (size < 0) size = INT64_MAX / 2;  // unknown: read to the end
  uint8_t head[11];
  s->Seek(0);
  if (ReadFull(s, head, 4) && std::memcmp(head, "GAB2", 4) == 0) {
    if (!ReadFull(s, head, 7)) return 0;
    const uint32_t n = GetLE(head + 3, 4);
    if (n > kMaxGAB2Name) return 0;
    std::vector<uint8_t> name(n);
    if (n && !ReadFull(s, name.data(), static_cast<int>(n))) return 0;
    if (!ReadFull(s, head, 6)) return 0;
    const uint32_t inner = GetLE(head + 2, 4);
    SetName(Utf16LEToUtf8(name.data(), name.size()));
    start = 17 + static_cast<int64_t>(n);
    if (size >= start && static_cast<int64_t>(inner) <= size - start) size = start + inner;
  }
  WINDOWSTREAM window(s, start, size < start ? 0 : size - start);
  TextFileReader reader;
  reader.SetOutputEncoding(TFR_UTF8);
  reader.Attach(&window);
  encoding = reader.GetSourceEncoding() == TFR_ANSI ? SUBENC_ANSI : SUBENC_UTF8;

  if (ReadSRT(reader) == 1) {
    format = CODEC_SUB_SRT;
  } else {
    entries.clear();
    skipped.clear();
    reader.Seek(0);
    if (ReadSSA(reader) == 1) {
      format = CODEC_SUB_SSA;
    } else {
      Close();
      return 0;
    }
  }
  fileEntries = CountEntryLines(reader);
  stream = s;
  fromFile = true;
  current = 0;
  UpdateDuration();
  return 1;
}

int64_t SUBTITLES::CountEntryLines(TextFileReader& reader) {
  // Apart from the readers on purpose: a reader that passes over entries shows as a gap
  // between this count and what it delivered.
  reader.Seek(0);
  std::string line;
  int64_t n = 0;
  bool afterTime = false;
  while (reader.ReadLine(line) >= 0) {
    if (format == CODEC_SUB_SRT) {
      // An entry is a time line with a text under it (the job leaves empty ones out).
      if (afterTime) {
        afterTime = false;
        if (!line.empty()) ++n;
        continue;
      }
      afterTime = !line.empty() && line[0] >= '0' && line[0] <= '9' && line.find(" --> ") != std::string::npos;
    } else if (ssaForm == SSAFORM_DIALECT ? StartsWith(line, "Dialogue: XSU") : StartsWithNoCase(line, "Dialogue:")) {
      ++n;
    }
  }
  n -= static_cast<int64_t>(skipped.size());
  return n > 0 ? n : 0;
}

void SUBTITLES::CheckTimes(SUBTITLEENTRY& e, size_t number) {
  // An end before the begin would give a negative duration, which a Matroska BlockDuration
  // cannot carry: keep the begin and make the subtitle last no time.
  if (e.end < e.begin) {
    LogLine(5, StrFormat("subtitle %zu: end %lld ms lies before begin %lld ms, duration set to 0",
                         number, static_cast<long long>(e.end / 1000000),
                         static_cast<long long>(e.begin / 1000000)));
    e.end = e.begin;
  }
}

namespace {

// "hh:mm:ss,mmm --> hh:mm:ss,mmm": every field all digits, in its columns.
bool IsSrtTimeLine(const std::string& line) {
  auto digits = [&](size_t from, size_t n) {
    if (line.size() < from + n) return false;
    for (size_t i = from; i < from + n; ++i)
      if (line[i] < '0' || line[i] > '9') return false;
    return true;
  };
  return digits(0, 2) && digits(3, 2) && digits(6, 2) && digits(9, 3) && line.compare(12, 5, " --> ") == 0 &&
         digits(17, 2) && digits(20, 2) && digits(23, 2) && digits(26, 3);
}

}  // namespace

int SUBTITLES::ReadSRT(TextFileReader& reader) {
  std::string line;
  int64_t expected = 1;
  int64_t lineNo = 0;
  skipped.clear();
  auto next = [&]() {
    const int r = reader.ReadLine(line);
    if (r >= 0) ++lineNo;
    return r;
  };
  while (entries.size() + skipped.size() < kMaxEntries) {
    if (next() < 0 || line.empty()) break;
    if (LeadingInt(line.data(), line.size()) != expected) return 0;
    if (next() < 0) break;
    if (!IsSrtTimeLine(line)) {
      // A time that cannot be read would put the subtitle at 0:00:00; leave it out and say so.
      skipped.push_back({lineNo, line.substr(0, 80)});
      while (next() >= 0 && !line.empty()) {
      }
      ++expected;
      continue;
    }
    SUBTITLEENTRY e;
    e.encoding = encoding;
    auto ms = [&](size_t h, size_t m, size_t s, size_t f) {
      return (Column(line, h, h + 1) * 3600000 + Column(line, m, m + 1) * 60000 +
              Column(line, s, s + 1) * 1000 + Column(line, f, f + 2)) * 1000000;
    };
    e.begin = ms(0, 3, 6, 9);
    e.end = ms(17, 20, 23, 26);
    if (line.size() >= 57) {
      e.x1 = static_cast<int32_t>(Column(line, 34, 36));
      e.x2 = static_cast<int32_t>(Column(line, 41, 43));
      e.y1 = static_cast<int32_t>(Column(line, 48, 50));
      e.y2 = static_cast<int32_t>(Column(line, 55, 57));
      e.noPosition = false;
    }
    while (next() >= 0 && !line.empty()) {
      if (e.text.size() + line.size() > kMaxEntryText) continue;
      if (!e.text.empty()) e.text += "\r\n";
      e.text += line;
    }
    CheckTimes(e, entries.size() + 1);
    entries.push_back(std::move(e));
    ++expected;
  }
  return entries.empty() ? 0 : 1;
}

int SUBTITLES::ParseSSAHeader(const std::string& text) {
  // Reads the header blocks through the same line reader as files.
  class STRINGSTREAM : public BYTESTREAM {
  public:
    explicit STRINGSTREAM(const std::string& str) : s(str) {}
    int Read(void* p, int n) override {
      const size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), s.size() - pos);
      std::memcpy(p, s.data() + pos, k);
      pos += k;
      return static_cast<int>(k);
    }
    int Seek(int64_t q) override {
      if (q < 0 || static_cast<uint64_t>(q) > s.size()) return 0;
      pos = static_cast<size_t>(q);
      return 1;
    }
    int64_t GetPos() override { return static_cast<int64_t>(pos); }
    int64_t GetSize() override { return static_cast<int64_t>(s.size()); }
    bool IsEndOfStream() override { return pos >= s.size(); }

  private:
    const std::string& s;
    size_t pos = 0;
  };
  // The events part is what a Matroska track keeps in its blocks; add an empty one.
  const std::string whole = text + "\r\n[Events]\r\nFormat: Layer\r\n";
  STRINGSTREAM ss(whole);
  TextFileReader reader;
  reader.SetOutputEncoding(TFR_UTF8);
  reader.Attach(&ss);
  styles.clear();
  info = SSAINFO();
  ssaHeader.clear();
  ssaForm = SSAFORM_DIALECT;
  std::vector<SUBTITLEENTRY> keep;
  keep.swap(entries);
  const int r = ReadSSA(reader);
  entries.swap(keep);
  return r;
}

int SUBTITLES::ReadSSA(TextFileReader& reader) {
  std::string line;
  // Script information; up to five leading bytes (a mark) may precede the section name.
  if (reader.ReadLine(line) < 0) return 0;
  bool found = false;
  for (int off = 5; off >= 0 && !found; --off)
    if (static_cast<size_t>(off) <= line.size() &&
        strncasecmp(line.c_str() + off, "[Script Info]", 13) == 0)
      found = true;
  if (!found) return 0;
  // A standard file's header is kept as it stands: it goes into the track as it came.
  std::string header = "[Script Info]\r\n";
  bool headerFits = true;
  auto keep = [&](const std::string& l) {
    if (!headerFits) return;
    if (header.size() + l.size() + 2 > kMaxSSAHeader) {
      headerFits = false;
      return;
    }
    header += l;
    header += "\r\n";
  };
  bool stylesFound = false, v4plus = true;
  while (reader.ReadLine(line) >= 0) {
    if (StartsWithNoCase(line, "[V4+ Styles]") || StartsWithNoCase(line, "[V4 Styles]")) {
      stylesFound = true;
      v4plus = StartsWithNoCase(line, "[V4+ Styles]");
      break;
    }
    keep(line);
    for (int k = 0; k < SSA_INFO_KEYS; ++k) {
      if (StartsWithNoCase(line, kSSAInfoKeys[k])) {
        info.present[k] = true;
        info.value[k] = line.substr(std::strlen(kSSAInfoKeys[k]));
      }
    }
  }
  if (!stylesFound) return 0;
  keep(line);

  // A blank or comment line may stand before a section's Format line.
  auto formatLine = [&]() {
    while (reader.ReadLine(line) >= 0) {
      if (line.empty() || line[0] == ';') continue;
      return StartsWith(line, "Format:");
    }
    return false;
  };
  // Styles; their columns are mapped once the kind of file is known.
  if (!formatLine()) return 0;
  keep(line);
  const std::vector<std::string> styleColumns = FormatColumns(line, SSA_STYLE_FIELDS);
  std::vector<std::vector<std::string>> styleLines;
  bool eventsFound = false;
  while (reader.ReadLine(line) >= 0) {
    if (StartsWithNoCase(line, "[Events]") && line.find_first_not_of(" \t", 8) == std::string::npos) {
      eventsFound = true;
      break;
    }
    keep(line);
    if (!StartsWith(line, "Style:") || styleLines.size() >= SSA_MAX_STYLES) continue;
    const size_t from = line.find_first_not_of(' ', 6);
    styleLines.push_back(SplitCommas(line, from == std::string::npos ? line.size() : from, 0));
  }
  if (!eventsFound) return 0;

  // Events: the program's own "Dialogue: XSU" lines; a file without any is a standard
  // file, whose every "Dialogue:" line is an event.
  if (!formatLine()) return 0;
  std::vector<int> ownMap, plainMap;
  for (const std::string& name : FormatColumns(line, kMaxEventColumns)) {
    int m = -1;
    for (int f = 0; f < SSA_EVENT_FIELDS; ++f)
      if (StartsWith(name, kSSAEventFields[f])) m = f;
    ownMap.push_back(m);
    plainMap.push_back(StandardColumn(name, kSSAEventFields, SSA_EVENT_FIELDS));
  }
  bool dialect = false;
  while (entries.size() < kMaxEntries && reader.ReadLine(line) >= 0) {
    size_t from = 0;
    if (StartsWith(line, "Dialogue: XSU")) {
      // The program's own file: its plain dialogue lines are no events.
      if (!dialect) entries.clear();
      dialect = true;
      from = 15;
    } else if (!dialect && StartsWithNoCase(line, "Dialogue:")) {
      from = 9;
      while (from < line.size() && line[from] == ' ') ++from;
    } else {
      continue;
    }
    const std::vector<int>& map = dialect ? ownMap : plainMap;
    const std::vector<std::string> parts = SplitCommas(line, from, map.size());
    SUBTITLEENTRY e;
    e.encoding = encoding;
    e.ssa.resize(SSA_EVENT_FIELDS);
    for (size_t k = 0; k < parts.size(); ++k)
      if (map[k] >= 0) e.ssa[static_cast<size_t>(map[k])] = parts[k];
    e.begin = ParseSSATime(e.ssa[SSAEV_START]);
    e.end = ParseSSATime(e.ssa[SSAEV_END]);
    entries.push_back(std::move(e));
  }
  ssaForm = dialect ? SSAFORM_DIALECT : v4plus ? SSAFORM_ASS : SSAFORM_SSA;
  if (!dialect && headerFits) ssaHeader = header;

  std::vector<int> styleMap;
  for (const std::string& name : styleColumns) {
    int m = -1;
    if (dialect) {
      for (int f = 0; f < SSA_STYLE_FIELDS; ++f)
        if (StartsWithNoCase(name, kSSAStyleFields[f])) m = f;
    } else {
      m = StandardColumn(name, kSSAStyleFields, SSA_STYLE_FIELDS);
    }
    styleMap.push_back(m);
  }
  for (const std::vector<std::string>& parts : styleLines) {
    SSASTYLE style;
    for (size_t k = 0; k < parts.size() && k < styleMap.size(); ++k)
      if (styleMap[k] >= 0) style.field[styleMap[k]] = parts[k];
    styles.push_back(std::move(style));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    SUBTITLEENTRY& e = entries[i];
    const std::string& st = e.ssa[SSAEV_STYLE];
    for (size_t s = 0; s < styles.size() && e.style < 0; ++s) {
      const std::string& name = styles[s].field[0];
      if (name == st || (!st.empty() && st[0] == '*' && name.compare(0, std::string::npos, st, 1) == 0))
        e.style = static_cast<int>(s);
    }
    CheckTimes(e, i + 1);
  }
  return 1;
}

void SUBTITLES::UpdateDuration() {
  int64_t last = 0;
  for (const SUBTITLEENTRY& e : entries) last = std::max(last, e.end);
  qwDuration = last;
}

int SUBTITLES::AddStyle(const SSASTYLE& style) {
  if (styles.size() >= SSA_MAX_STYLES) return -1;
  styles.push_back(style);
  return static_cast<int>(styles.size()) - 1;
}

void SUBTITLES::AddEntry(SUBTITLEENTRY entry) {
  if (entries.size() >= kMaxEntries) return;
  CheckTimes(entry, entries.size() + 1);
  entries.push_back(std::move(entry));
  UpdateDuration();
}

void SUBTITLES::AddBlock(const uint8_t* data, size_t size, int64_t begin, int64_t duration) {
  SUBTITLEENTRY e;
  e.begin = begin;
  e.end = begin + (duration > 0 ? duration : 0);
  const std::string block(reinterpret_cast<const char*>(data), size);
  if (format == CODEC_SUB_SSA) {
    std::string style, rest;
    if (SplitMatroskaSSABlock(block, style, rest) != 1) {
      rest = block;
    } else {
      const size_t c1 = block.find(',');
      e.ssa.resize(SSA_EVENT_FIELDS);
      e.ssa[SSAEV_LAYER] = block.substr(c1 + 1, block.find(',', c1 + 1) - c1 - 1);
    }
    e.blockText = true;
    e.ssa.resize(SSA_EVENT_FIELDS);
    e.ssa[SSAEV_STYLE] = style;
    e.text = std::move(rest);
    for (size_t s = 0; s < styles.size() && e.style < 0; ++s) {
      const std::string& name = styles[s].field[0];
      if (name == style ||
          (!style.empty() && style[0] == '*' && name.compare(0, std::string::npos, style, 1) == 0))
        e.style = static_cast<int>(s);
    }
  } else {
    e.text = block;
  }
  AddEntry(std::move(e));
}

std::string SUBTITLES::StyleName(const SUBTITLEENTRY& e) const {
  if (e.style >= 0 && static_cast<size_t>(e.style) < styles.size())
    return styles[static_cast<size_t>(e.style)].field[0];
  // A dialogue line keeps the style text it named; a Matroska block whose style is not
  // among the track's styles plays with the default one.
  const std::string& read = Field(e, SSAEV_STYLE);
  return read.empty() || e.blockText ? std::string("Default") : read;
}

std::string SUBTITLES::GetCodecID() {
  // The CodecID names the version of the styles block the header carries.
  return MatroskaSubtitleCodecID(GetCodecInfo().codec, ssaForm == SSAFORM_SSA ? MKVSTYLES_V4 : MKVSTYLES_V4PLUS);
}

std::string SUBTITLES::EventsHeader() const {
  std::string out;
  SubtitleRenderer(out, "\r\n").EventsHeader(ssaForm == SSAFORM_SSA);
  return out;
}

std::string SUBTITLES::BlockLayer(const SUBTITLEENTRY& e) const {
  const std::string& layer = Field(e, SSAEV_LAYER);
  // V4 events have no layer (their first column is "Marked"); V4+ events need one.
  if (ssaForm == SSAFORM_SSA) return StartsWithNoCase(layer, "Marked") ? std::string() : layer;
  return layer.empty() ? std::string("0") : layer;
}

std::string SUBTITLES::RenderSSAHeader(bool forTrack) const {
  if (ssaForm != SSAFORM_DIALECT && !ssaHeader.empty()) {
    // As read, with one blank line before the events.
    std::string out = ssaHeader;
    while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0) out.resize(out.size() - 2);
    out += "\r\n";
    return out;
  }
  std::string out = "[Script Info]\r\n";
  for (int k = 0; k < SSA_INFO_KEYS; ++k) {
    if (!info.present[k]) continue;
    out += kSSAInfoKeys[k];
    out += info.value[k];
    out += "\r\n";
  }
  if (ssaForm == SSAFORM_SSA) {
    out += "\r\n[V4 Styles]\r\nFormat:";
    for (size_t k = 0; k < std::size(kV4StyleColumns); ++k) {
      out += k ? ", " : " ";
      out += kV4StyleColumns[k] < 0 ? "AlphaLevel" : kSSAStyleFields[kV4StyleColumns[k]];
    }
    out += "\r\n";
    for (const SSASTYLE& s : styles) {
      out += "Style: ";
      for (size_t k = 0; k < std::size(kV4StyleColumns); ++k) {
        if (k) out += ',';
        out += kV4StyleColumns[k] < 0 ? std::string("0") : s.field[kV4StyleColumns[k]];
      }
      out += "\r\n";
    }
    out += "\r\n";
    return out;
  }
  out += "\r\n[V4+ Styles]\r\nFormat:";
  for (int f = 0; f < SSA_STYLE_FIELDS; ++f) {
    if (f) out += ',';
    out += ' ';
    // The dialect's files name the third colour the old way (its reader keys on that);
    // ASS, and every track, the V4+ way.
    out += f == 5 && (forTrack || ssaForm == SSAFORM_ASS) ? "OutlineColour" : kSSAStyleFields[f];
  }
  out += "\r\n";
  for (const SSASTYLE& s : styles) {
    out += "Style: ";
    for (int f = 0; f < SSA_STYLE_FIELDS; ++f) {
      if (f) out += ',';
      out += s.field[f];
    }
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

int SUBTITLES::GetCodecPrivate(std::vector<uint8_t>& out) {
  out.clear();
  if (format == CODEC_SUB_SSA) {
    // With the events' Format line, which the blocks' fields follow.
    const std::string h = RenderSSAHeader(true) + EventsHeader();
    out.assign(h.begin(), h.end());
  } else if (format == CODEC_SUB_VOBSUB) {
    out = codecPrivate;
  }
  return static_cast<int>(out.size());
}

int64_t SUBTITLES::GetSize() {
  int64_t total = 0;
  for (const SUBTITLEENTRY& e : entries) {
    total += static_cast<int64_t>(e.text.size());
    if (format == CODEC_SUB_SSA && !e.blockText)
      for (int k = SSAEV_NAME; k <= SSAEV_TEXT; ++k) total += static_cast<int64_t>(Field(e, k).size()) + 1;
    if (format == CODEC_SUB_SSA) total += 16;  // ReadOrder, layer and style
  }
  return total;
}

int64_t SUBTITLES::GetNextTimecode() {
  if (current >= entries.size()) return 0;
  return (entries[current].begin - qwBias) / qwTimecodeScale;
}

int SUBTITLES::ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) {
  data.clear();
  if (current >= entries.size()) return -1;
  const SUBTITLEENTRY& e = entries[current++];
  timecode = (e.begin - qwBias) / 1000000;
  duration = (e.end - e.begin) / 1000000;
  if (format == CODEC_SUB_SSA) {
    std::string s;
    AppendInt(s, readOrder++);
    s += ',';
    s += BlockLayer(e);
    s += ',';
    s += StyleName(e);
    s += ',';
    if (e.blockText) {
      s += e.text;
    } else {
      for (int k = SSAEV_NAME; k <= SSAEV_TEXT; ++k) {
        s += Field(e, k);
        if (k != SSAEV_TEXT) s += ',';
      }
    }
    data.assign(s.begin(), s.end());
  } else {
    data.assign(e.text.begin(), e.text.end());
  }
  return 1;
}

int SUBTITLES::Seek(int64_t t) {
  current = 0;
  while (current < entries.size() && entries[current].end - qwBias < t) ++current;
  readOrder = 1;
  return 1;
}

int SUBTITLES::RenderRange(std::string& out, bool bGAB2) {
  out.clear();
  if (format != CODEC_SUB_SRT && format != CODEC_SUB_SSA) return 0;
  std::string file;
  file.reserve(entries.size() * 64 + 1024);
  if (format == CODEC_SUB_SSA) {
    file = RenderSSAHeader() + EventsHeader();
  }
  SubtitleRenderer render(file, "\r\n");
  int64_t number = 1;
  for (const SUBTITLEENTRY& e : entries) {
    if (e.x2 == 0) continue;
    int64_t b = e.begin - qwBias, en = e.end - qwBias;
    if (b >= qwRangeBegin && en <= qwRangeEnd) {
    } else if (b >= qwRangeBegin && b < qwRangeEnd && en > qwRangeEnd) {
      en = qwRangeEnd;
    } else if (b < qwRangeBegin && en > qwRangeBegin && en <= qwRangeEnd) {
      b = qwRangeBegin;
    } else {
      continue;
    }
    const int64_t bms = b / 1000000, ems = en / 1000000;
    if (bms == 0 && ems == 0) continue;
    if (format == CODEC_SUB_SRT) {
      render.SrtEntry(number++, bms, ems, e.text,
                      e.noPosition ? std::string() : StrFormat("X1:%03d X2:%03d Y1:%03d Y2:%03d", e.x1, e.x2, e.y1, e.y2));
    } else {
      std::string first;
      if (ssaForm == SSAFORM_DIALECT) {
        first = "XSU=0" + Field(e, SSAEV_LAYER);
      } else {
        first = BlockLayer(e);
        if (ssaForm == SSAFORM_SSA && first.empty()) first = "Marked=0";
      }
      std::string rest = StyleName(e);
      rest += ',';
      if (e.blockText) {
        rest += e.text;
      } else {
        for (int k = SSAEV_NAME; k <= SSAEV_TEXT; ++k) {
          rest += Field(e, k);
          if (k != SSAEV_TEXT) rest += ',';
        }
      }
      render.Dialogue(first, bms, ems, rest);
    }
  }
  if (bGAB2)
    out = MakeGAB2Chunk(GetName(), file);
  else
    out.swap(file);
  return static_cast<int>(out.size());
}

void SUBTITLES::RenumberStyles() {
  std::vector<SSASTYLE> table;
  std::vector<int> mapped(styles.size(), -1);
  for (SUBTITLEENTRY& e : entries) {
    if (e.style < 0 || static_cast<size_t>(e.style) >= styles.size()) continue;
    int& m = mapped[static_cast<size_t>(e.style)];
    if (m < 0) {
      const SSASTYLE& s = styles[static_cast<size_t>(e.style)];
      for (size_t k = 0; k < table.size() && m < 0; ++k)
        if (SSAStylesEqual(table[k], s)) m = static_cast<int>(k);
      if (m < 0) {
        table.push_back(s);
        table.back().field[0] = StrFormat("style%zu", table.size());
        m = static_cast<int>(table.size()) - 1;
      }
    }
    e.style = m;
  }
  styles.swap(table);
}

int SUBTITLES::Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t offset) {
  auto* b = dynamic_cast<SUBTITLES*>(other.get());
  if (!b || b->GetFormat() != format || format == CODEC_UNKNOWN) return 0;
  // One header serves the joined source: SSA sources join only their own kind.
  if (format == CODEC_SUB_SSA && b->ssaForm != ssaForm) return 0;
  if (entries.size() + b->entries.size() > kMaxEntries) return 0;
  const int styleBase = static_cast<int>(styles.size());
  if (format == CODEC_SUB_SSA) styles.insert(styles.end(), b->styles.begin(), b->styles.end());

  std::vector<SUBTITLEENTRY> add = std::move(b->entries);
  // The appended entries are shifted up to the first one marked left out (X2 = 0).
  for (SUBTITLEENTRY& e : add) {
    if (e.x2 == 0) break;
    e.begin += offset;
    e.end += offset;
  }
  for (SUBTITLEENTRY& e : add)
    if (e.style >= 0) e.style += styleBase;

  size_t first = 0;
  if (!entries.empty() && !add.empty()) {
    SUBTITLEENTRY& last = entries.back();
    const SUBTITLEENTRY& f = add.front();
    bool same = last.text == f.text && last.blockText == f.blockText;
    if (same && format == CODEC_SUB_SSA) {
      same = Field(last, SSAEV_TEXT) == Field(f, SSAEV_TEXT);
      if (last.style >= 0 && f.style >= 0)
        same = same && SSAStylesEqual(styles[static_cast<size_t>(last.style)],
                                      styles[static_cast<size_t>(f.style)]);
      else
        same = same && last.style == f.style && Field(last, SSAEV_STYLE) == Field(f, SSAEV_STYLE);
    }
    if (same && f.begin == last.end) {
      last.end = f.end;
      first = 1;
    }
  }
  for (size_t k = first; k < add.size(); ++k) entries.push_back(std::move(add[k]));
  // A standard file's header names its styles as it stands, so they keep their names.
  if (format == CODEC_SUB_SSA && ssaForm == SSAFORM_DIALECT) RenumberStyles();
  UpdateDuration();
  other.reset();
  return 1;
}

// ---------------------------------------------------------------------------------------

int SUBTITLESOURCELIST::Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t offset) {
  if (!other || other.get() == this) return 0;
  if (!parts.empty() && other->GetFormat() != GetFormat()) return 0;
  if (parts.empty()) {
    SetName(other->GetName());
    SetLanguageCode(other->GetLanguageCode());
    SetDefault(other->IsDefault());
    SetForced(other->IsForced());
  }
  other->Rewind();
  qwDuration = std::max(qwDuration, offset + other->GetDuration() * other->GetTimecodeScale());
  parts.push_back({std::move(other), offset});
  return 1;
}

int SUBTITLESOURCELIST::GetFormat() { return parts.empty() ? CODEC_UNKNOWN : parts.front().source->GetFormat(); }

int SUBTITLESOURCELIST::GetCompression() {
  return parts.empty() ? 0 : parts.front().source->GetCompression();
}

int SUBTITLESOURCELIST::GetCodecPrivate(std::vector<uint8_t>& out) {
  out.clear();
  return parts.empty() ? 0 : parts.front().source->GetCodecPrivate(out);
}

std::string SUBTITLESOURCELIST::GetCodecID() {
  return parts.empty() ? std::string() : parts.front().source->GetCodecID();
}

int SUBTITLESOURCELIST::GetSSAForm() {
  return parts.empty() ? SSAFORM_DIALECT : parts.front().source->GetSSAForm();
}

SUBTITLESOURCELIST::PART* SUBTITLESOURCELIST::CurrentPart() {
  while (current < parts.size() && parts[current].source->IsEndOfStream()) ++current;
  return current < parts.size() ? &parts[current] : nullptr;
}

int64_t SUBTITLESOURCELIST::GetNextTimecode() {
  PART* p = CurrentPart();
  if (!p) return 0;
  const int64_t ns = p->source->GetNextTimecode() * p->source->GetTimecodeScale() + p->offset - qwBias;
  return ns / qwTimecodeScale;
}

int SUBTITLESOURCELIST::ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode,
                                     int64_t& duration) {
  PART* p = CurrentPart();
  if (!p) {
    data.clear();
    return -1;
  }
  const int r = p->source->ReadSubtitle(data, timecode, duration);
  if (r != 1) return r;
  lastRead = p->source.get();
  timecode += (p->offset - qwBias) / 1000000;
  if (GetFormat() == CODEC_SUB_SSA) {
    // The parts count their own ReadOrder; the joined track needs one sequence.
    auto comma = std::find(data.begin(), data.end(), static_cast<uint8_t>(','));
    std::string order;
    AppendInt(order, readOrder++);
    data.erase(data.begin(), comma);
    data.insert(data.begin(), order.begin(), order.end());
  }
  return 1;
}

bool SUBTITLESOURCELIST::GetStoredCodecPrivate(std::vector<uint8_t>& out) {
  out.clear();
  return !parts.empty() && parts.front().source->GetStoredCodecPrivate(out);
}

int SUBTITLESOURCELIST::ReadStoredEntry(MediaPacket& out) {
  PART* p = CurrentPart();
  if (!p || p->source->ReadStoredEntry(out) != 1) return 0;
  lastRead = p->source.get();
  out.ptsNs += p->offset - qwBias;
  return 1;
}

int SUBTITLESOURCELIST::Seek(int64_t t) {
  for (PART& p : parts) p.source->Seek(t + qwBias - p.offset);
  current = 0;
  readOrder = 1;
  return 1;
}

bool SUBTITLESOURCELIST::IsEndOfStream() { return CurrentPart() == nullptr; }

int SUBTITLESOURCELIST::RenderRange(std::string& out, bool bGAB2) {
  out.clear();
  return 0;
}

int SUBTITLESOURCELIST::SetActive(int active) {
  bActive = active != 0;
  for (PART& p : parts) p.source->SetActive(active);
  return 0;
}
