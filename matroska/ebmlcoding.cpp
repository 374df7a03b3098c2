#include "matroska/ebmlcoding.h"

#include <cstring>

namespace {
constexpr uint8_t LengthOf(int b) {
  if (b == 0) return 9;
  uint8_t n = 1;
  for (int mask = 0x80; !(b & mask); mask >>= 1) n++;
  return n;
}
struct LengthTable {
  uint8_t v[256];
  constexpr LengthTable() : v() {
    for (int i = 0; i < 256; i++) v[i] = LengthOf(i);
  }
};
constexpr LengthTable kTable;
}  // namespace

const uint8_t VINTLengthTable[256] = {
#define R(i) kTable.v[i], kTable.v[i + 1], kTable.v[i + 2], kTable.v[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

int VIntMinLength(uint64_t value) {
  for (int n = 1; n <= 8; n++)
    if (value < VIntAllOnes(n)) return n;
  return 0;
}

int EncodeVInt(uint64_t value, uint8_t* dest, int forcedLength) {
  int n = forcedLength;
  if (n <= 0) {
    n = VIntMinLength(value);
    if (n == 0) return 0;
  } else if (n > 8) {
    return 0;
  }
  if (dest) {
    for (int i = n - 1; i >= 0; i--) {
      dest[i] = uint8_t(value);
      value >>= 8;
    }
    if (n < 8) dest[0] &= uint8_t(0xFF >> n);
    else dest[0] = 0;
    dest[0] |= uint8_t(0x100 >> n);
  }
  return n;
}

int EncodeSVInt(int64_t value, uint8_t* dest) {
  for (int n = 1; n <= 8; n++) {
    int64_t bias = SVIntBias(n);
    if (value >= -bias && value <= bias) return EncodeVInt(uint64_t(value + bias), dest, n);
  }
  return 0;
}

int DecodeVInt(const uint8_t* bytes, uint64_t* out) {
  int n = VINTLengthTable[bytes[0]];
  if (n > 8) return 0;
  uint64_t v = bytes[0] & (0xFF >> n);
  for (int i = 1; i < n; i++) v = (v << 8) | bytes[i];
  if (out) *out = v;
  return n;
}

int DecodeSVInt(const uint8_t* bytes, int64_t* out) {
  uint64_t v = 0;
  int n = DecodeVInt(bytes, &v);
  if (n == 0) return 0;
  if (out) *out = int64_t(v) - SVIntBias(n);
  return n;
}

int DecodeVIntBounded(const uint8_t* bytes, size_t avail, uint64_t* out, int maxLength) {
  if (avail == 0) return 0;
  int n = VINTLengthTable[bytes[0]];
  if (n > maxLength || n > 8 || size_t(n) > avail) return 0;
  return DecodeVInt(bytes, out);
}

int DecodeSVIntBounded(const uint8_t* bytes, size_t avail, int64_t* out) {
  if (avail == 0) return 0;
  int n = VINTLengthTable[bytes[0]];
  if (n > 8 || size_t(n) > avail) return 0;
  return DecodeSVInt(bytes, out);
}

int DecodeIDLength(const uint8_t* bytes, size_t avail) {
  if (avail == 0) return 0;
  int n = VINTLengthTable[bytes[0]];
  if (n > 4 || size_t(n) > avail) return 0;
  return n;
}

bool CompareIDs(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return a == b;
  int la = VINTLengthTable[a[0]], lb = VINTLengthTable[b[0]];
  if (la != lb || la > 8) return false;
  return std::memcmp(a, b, size_t(la)) == 0;
}
