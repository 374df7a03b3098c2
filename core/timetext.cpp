#include "timetext.h"

int64_t ParseTime(const std::string& text) {
  // Field levels: 0 nothing closed, 1 hours, 2 minutes, 3 seconds closed.
  constexpr int64_t kMaxNumber = 1000000000000LL;  // keeps the sum far from overflow
  int64_t hours = 0, minutes = 0, seconds = 0, millis = 0;
  int64_t cur = 0;
  int level = 0;
  bool anyDigit = false;
  auto closeTo = [&](int newLevel) {
    switch (newLevel) {
      case 1: hours += cur; break;
      case 2: minutes += cur; break;
      case 3: seconds += cur; break;
    }
    level = newLevel;
    cur = 0;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      if (cur > kMaxNumber) return -1;
      anyDigit = true;
    } else if (c == ':') {
      if (level >= 3) return -1;
      closeTo(level + 1);
    } else if (c == 'h') {
      closeTo(1);
    } else if (c == 'm') {
      closeTo(2);
    } else if (c == 's' || c == '.') {
      closeTo(3);
    } else if (c == 'f') {
      millis += cur;
      cur = 0;
      level = 4;
      break;
    }
    // blanks and any other character are ignored
  }
  if (!anyDigit) return -1;
  switch (level) {
    case 0:
    case 1: minutes += cur; break;
    case 2: seconds += cur; break;
    case 3: millis += cur; break;
    default: break;
  }
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}
