#include "app/apptext.h"

#include <cstring>

#include "core/strutil.h"
#include "core/texts.h"

std::string FillText(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < fmt.size() && std::strchr("-+ #0123456789.*'", fmt[j])) ++j;
    while (j < fmt.size() && std::strchr("hlLqjztI64", fmt[j])) ++j;
    if (j >= fmt.size()) break;  // an unfinished conversion ends the text
    if (next < args.size()) out += args[next];
    ++next;
    i = j;
  }
  return out;
}

std::string TextF(int number, const std::vector<std::string>& args) {
  return FillText(GetText(number), args);
}

std::string IntText(long long value) { return StrFormat("%lld", value); }
