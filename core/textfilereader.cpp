#include "textfilereader.h"

#include "platform/codepage.h"

namespace {
constexpr size_t kChunk = 65536;

// Streams may hand out fewer bytes than asked; keep reading until full or at the end.
int ReadFull(BYTESTREAM* s, char* p, int n) {
  int total = 0;
  while (total < n) {
    int r = s->Read(p + total, n - total);
    if (r <= 0) break;
    total += r;
  }
  return total;
}
// How much of a mark-less file is looked at to tell UTF-8 from the legacy code page.
constexpr size_t kSniff = 1 << 20;
}  // namespace

void TextFileReader::Attach(BYTESTREAM* stream) {
  source = stream;
  buf.clear();
  bufPos = 0;
  bufStart = 0;
  markLength = 0;
  sourceEncoding = TFR_ANSI;
  if (!source) return;
  source->Seek(0);
  unsigned char head[3] = {0, 0, 0};
  int n = ReadFull(source, reinterpret_cast<char*>(head), 3);
  if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    sourceEncoding = TFR_UTF8;
    markLength = 3;
  } else if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    sourceEncoding = TFR_UTF16LE;
    markLength = 2;
  } else if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
    sourceEncoding = TFR_UTF16BE;
    markLength = 2;
  } else {
    // Without a mark, bytes that form valid UTF-8 are taken as UTF-8: today the common case.
    source->Seek(0);
    int64_t size = source->GetSize();
    size_t want = (size >= 0 && static_cast<uint64_t>(size) < kSniff) ? static_cast<size_t>(size) : kSniff;
    std::string sniff(want, '\0');
    int got = want ? ReadFull(source, sniff.data(), static_cast<int>(want)) : 0;
    if (got > 0) {
      size_t len = static_cast<size_t>(got);
      // A multi-byte sequence cut by the sniff window is not held against the file.
      if (len == kSniff) {
        size_t cut = len;
        while (cut > 0 && len - cut < 4 && (static_cast<unsigned char>(sniff[cut - 1]) & 0xC0) == 0x80) cut--;
        if (cut > 0 && static_cast<unsigned char>(sniff[cut - 1]) >= 0xC0) cut--;
        len = cut;
      }
      if (IsValidUtf8(sniff.data(), len)) sourceEncoding = TFR_UTF8;
    }
  }
  Seek(0);
}

int TextFileReader::Seek(int64_t pos) {
  if (!source) return -1;
  buf.clear();
  bufPos = 0;
  bufStart = pos + markLength;
  return source->Seek(bufStart);
}

int64_t TextFileReader::GetPos() { return bufStart + static_cast<int64_t>(bufPos) - markLength; }

int TextFileReader::NextByte() {
  if (bufPos >= buf.size()) {
    if (!source) return -1;
    bufStart += static_cast<int64_t>(buf.size());
    buf.resize(kChunk);
    int n = source->Read(buf.data(), static_cast<int>(kChunk));
    if (n > 0 && static_cast<size_t>(n) < kChunk) buf.resize(static_cast<size_t>(n));
    bufPos = 0;
    if (n <= 0) {
      buf.clear();
      return -1;
    }
    buf.resize(static_cast<size_t>(n));
  }
  return static_cast<unsigned char>(buf[bufPos++]);
}

namespace {
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

// One line of UTF-16 text as UTF-8 (or the legacy code page): the limit counts code units.
// A lone surrogate becomes U+FFFD; a last odd byte is dropped.
int TextFileReader::ReadUtf16Line(std::string& line) {
  const bool le = sourceEncoding == TFR_UTF16LE;
  auto unit = [&]() -> int32_t {
    const int a = NextByte();
    if (a < 0) return -1;
    const int b = NextByte();
    if (b < 0) return -1;
    return le ? (b << 8 | a) : (a << 8 | b);
  };
  std::string out;
  int consumed = 0;
  bool any = false;
  int32_t pending = -1;  // a unit read ahead after a high surrogate
  for (;;) {
    int32_t u = pending >= 0 ? pending : unit();
    pending = -1;
    if (u < 0) {
      if (!any) return -1;
      break;
    }
    any = true;
    if (u == '\n') break;
    if (u == '\r') continue;
    if (++consumed > kMaxLine) break;
    uint32_t cp = static_cast<uint32_t>(u);
    if (u >= 0xD800 && u <= 0xDBFF) {
      const int32_t lo = unit();
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
      } else {
        cp = 0xFFFD;
        pending = lo;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  line = outputEncoding == TFR_UTF8 ? out : Utf8ToAnsi(out);
  return static_cast<int>(line.size());
}

int TextFileReader::ReadLine(std::string& line) {
  if (sourceEncoding == TFR_UTF16LE || sourceEncoding == TFR_UTF16BE) return ReadUtf16Line(line);
  line.clear();
  int consumed = 0;
  bool any = false;
  for (;;) {
    int c = NextByte();
    if (c < 0) {
      if (!any) return -1;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (++consumed > kMaxLine) break;  // the 1023rd byte is consumed, not stored
    line.push_back(static_cast<char>(c));
  }
  bool lineIsUtf8 = sourceEncoding == TFR_UTF8;
  // Past the sniffed window a mark-less file may still turn out to be legacy text.
  if (lineIsUtf8 && markLength == 0 && !IsValidUtf8(line.data(), line.size())) lineIsUtf8 = false;
  if (lineIsUtf8 && outputEncoding != TFR_UTF8)
    line = Utf8ToAnsi(line);
  else if (!lineIsUtf8 && outputEncoding == TFR_UTF8)
    line = AnsiToUtf8(line);
  return static_cast<int>(line.size());
}
