#include "core/jsonwriter.h"

#include "core/strutil.h"

namespace {

// Decodes one UTF-8 sequence at s[i]; its code point and length, or length 0 when invalid.
int DecodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + size_t(n) > s.size()) return 0;
  if (n == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((b(i + size_t(k)) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + size_t(k)) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not text.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    int n = DecodeUtf8(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029)
          out += StrFormat("\\u%04x", unsigned(cp));
        else
          out.append(s, i, size_t(n));
    }
    i += size_t(n);
  }
  return out + "\"";
}
