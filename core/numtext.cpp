#include "numtext.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "messages.h"
#include "strutil.h"
#include "texts.h"

namespace {
void ShowDivisionByZero(const char* place) {
  ShowMessage(StrFormat("Division by Zero: %c%c%s", '\r', '\n', place ? place : ""), GetText(TXT_ERROR), MSG_ERROR);
}
}  // namespace

int64_t CheckedDivide(int64_t numerator, int64_t divisor, const char* place) {
  if (divisor == 0) {
    ShowDivisionByZero(place);
    return 0;
  }
  if (divisor == -1) return numerator == INT64_MIN ? INT64_MIN : -numerator;  // no overflow trap
  return numerator / divisor;
}

double CheckedDivideFloat(double numerator, double divisor, const char* place) {
  if (!(std::fabs(divisor) >= 0.001)) {
    ShowDivisionByZero(place);
    return 0.0;
  }
  return numerator / divisor;
}

std::string FormatGrouped(int64_t value, int minWidth) {
  bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string rev;
  int digits = 0;
  do {
    if (digits && digits % 3 == 0) rev.push_back(',');
    rev.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
    digits++;
  } while (v);
  while (static_cast<int>(rev.size()) < minWidth) rev.push_back(' ');
  std::string out = negative ? "-" : "";
  out.append(rev.rbegin(), rev.rend());
  return out;
}

std::string FormatSize(int64_t bytes) {
  double scaled;
  int unit;
  if ((bytes >> 10) <= 998) {
    scaled = bytes / 1024.0;
    unit = 208;
  } else if ((bytes >> 20) <= 998) {
    scaled = bytes / 1024.0 / 1024.0;
    unit = 207;
  } else {
    scaled = bytes / 1024.0 / 1024.0 / 1024.0;
    unit = 212;
  }
  int decimals = 2;  // a size of 0 has no logarithm; two decimals like the smallest sizes
  if (scaled > 0) {
    double p = std::log10(scaled);
    if (p > 2.0) p = 2.0;
    decimals = 2 - static_cast<int>(p);
  }
  return StrFormat("%2.*f %s", decimals, scaled, GetText(unit).c_str());
}

void SplitMilliseconds(int64_t t, int& hours, int& minutes, int& seconds, int& millis) {
  hours = static_cast<int>(t / 3600000);
  minutes = static_cast<int>((t % 3600000) / 60000);
  seconds = static_cast<int>((t % 60000) / 1000);
  millis = static_cast<int>(t % 1000);
}

std::string FormatClock(int64_t ms) {
  int h, m, s, f;
  SplitMilliseconds(ms, h, m, s, f);
  return StrFormat("%02d:%02d:%02d.%03d", h, m, s, f);
}

int ParseResolution(const std::string& text, int& width, int& height) {
  constexpr size_t kField = 20;
  std::string fields[2];
  int current = 0;
  bool aspect = false;
  for (char c : text) {
    if (c == 'x' || c == 'X' || c == ':') {
      if (current == 1) return -1;  // a second separator has no field to start
      current = 1;
      aspect = (c == ':');
    } else if ((c >= '0' && c <= '9') || c == '.' || c == ',') {
      if (fields[current].size() >= kField) return -1;  // longer fields are refused
      fields[current].push_back(c == ',' ? '.' : c);
    } else {
      return -1;
    }
  }
  double first = std::atof(fields[0].c_str());
  double second = std::atof(fields[1].c_str());
  // A value not above 0.001 takes nothing, whatever the pair held before.
  if (!(first > 0.001 && second > 0.001)) return -1;
  {
    if (!aspect) {
      if (first > 1e9 || second > 1e9) return -1;
      width = static_cast<int>(first);
      height = static_cast<int>(second);
    } else {
      if (second < 0.0001) second = 1;
      double w = first * height / second;
      if (!(w >= 0 && w < 2e9)) return -1;
      width = static_cast<int>(w);
    }
  }
  return (current == 1 && width != 0 && height != 0) ? 1 : -1;
}
