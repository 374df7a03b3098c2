#include "core/timetext.h"

namespace {

// a + b and a * b, false when the result does not fit.
bool Add(int64_t& a, int64_t b) { return !__builtin_add_overflow(a, b, &a); }
bool Mul(int64_t& a, int64_t b) { return !__builtin_mul_overflow(a, b, &a); }

}  // namespace

int64_t ParseTime(const std::string& text) {
  // Field levels: 0 nothing closed, 1 hours, 2 minutes, 3 seconds closed.
  int64_t hours = 0, minutes = 0, seconds = 0, millis = 0;
  int64_t cur = 0;
  int level = 0;
  bool anyDigit = false;
  // Every step is checked: a time that does not fit is invalid, never a wrapped value.
  auto closeTo = [&](int newLevel) {
    bool ok = true;
    switch (newLevel) {
      case 1: ok = Add(hours, cur); break;
      case 2: ok = Add(minutes, cur); break;
      case 3: ok = Add(seconds, cur); break;
    }
    level = newLevel;
    cur = 0;
    return ok;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!Mul(cur, 10) || !Add(cur, c - '0')) return -1;
      anyDigit = true;
    } else if (c == ':') {
      if (level >= 3) return -1;
      if (!closeTo(level + 1)) return -1;
    } else if (c == 'h') {
      if (!closeTo(1)) return -1;
    } else if (c == 'm') {
      if (!closeTo(2)) return -1;
    } else if (c == 's' || c == '.') {
      if (!closeTo(3)) return -1;
    } else if (c == 'f') {
      if (!Add(millis, cur)) return -1;
      cur = 0;
      level = 4;
      break;
    }
    // blanks and any other character are ignored
  }
  if (!anyDigit) return -1;
  bool ok = true;
  switch (level) {
    case 0:
    case 1: ok = Add(minutes, cur); break;
    case 2: ok = Add(seconds, cur); break;
    case 3: ok = Add(millis, cur); break;
    default: break;
  }
  int64_t ms = hours;
  if (!ok || !Mul(ms, 60) || !Add(ms, minutes) || !Mul(ms, 60) || !Add(ms, seconds) ||
      !Mul(ms, 1000) || !Add(ms, millis))
    return -1;
  return ms;
}
