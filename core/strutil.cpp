#include "strutil.h"

#include <cstdio>
#include <vector>

std::string StrFormatV(const char* fmt, va_list ap) {
  va_list ap2;
  va_copy(ap2, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, ap2);
  va_end(ap2);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return std::string(big.data(), static_cast<size_t>(n));
}

std::string StrFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = StrFormatV(fmt, ap);
  va_end(ap);
  return s;
}

void AppendLines(std::vector<std::string>& out, const std::vector<std::string>& texts, const std::string& indent) {
  for (const std::string& t : texts) {
    size_t a = 0;
    while (a < t.size()) {
      size_t e = t.find('\n', a);
      if (e == std::string::npos) e = t.size();
      if (e > a) out.push_back(indent + t.substr(a, e - a));
      a = e + 1;
    }
  }
}
