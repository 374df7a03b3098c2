#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
const char* LegacyCodePage() {
  const char* cp = std::getenv("BRAMEL_CODEPAGE");
  return (cp && *cp) ? cp : "WINDOWS-1252";
}

// iconv descriptors are not thread-safe; each thread keeps its own pair.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  // An unknown BRAMEL_CODEPAGE falls back to Windows-1252.
  Converter(const char* to, const char* from, const char* fallbackTo, const char* fallbackFrom) {
    cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(fallbackTo, fallbackFrom);
  }
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

std::string Convert(Converter& conv, const std::string& in, bool inputIsUtf8) {
  if (!conv.ok()) return in;
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // An unconvertible or broken sequence becomes '?' and the rest goes on.
    if (dstLeft == 0) continue;
    *dst++ = '?';
    dstLeft--;
    size_t skip = 1;
    if (inputIsUtf8) {
      while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) skip++;
    }
    src += skip;
    srcLeft -= skip;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

std::string AnsiToUtf8(const std::string& text) {
  if (IsAscii(text)) return text;
  thread_local Converter conv("UTF-8", LegacyCodePage(), "UTF-8", "WINDOWS-1252");
  return Convert(conv, text, false);
}

std::string Utf8ToAnsi(const std::string& text) {
  if (IsAscii(text)) return text;
  thread_local std::string target = std::string(LegacyCodePage()) + "//TRANSLIT";
  thread_local Converter conv(target.c_str(), "UTF-8", "WINDOWS-1252//TRANSLIT", "UTF-8");
  return Convert(conv, text, true);
}

bool IsValidUtf8(const char* p, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) { i++; continue; }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}
