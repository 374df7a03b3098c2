// EBML variable-length numbers: element IDs, element sizes and the signed numbers of
// EBML lacing. Shared by the reading and the writing side.
#pragma once
#include <cstddef>
#include <cstdint>

// First byte of a coded number -> its total length (leading zero bits + 1); 0x00 -> 9,
// which is invalid everywhere.
extern const uint8_t VINTLengthTable[256];

inline int VIntLength(uint8_t first) { return VINTLengthTable[first]; }

// Largest value a coded size of n bytes can carry; the same pattern with all bits set
// means "unknown size" (n in 1..8).
inline uint64_t VIntAllOnes(int n) { return (uint64_t(1) << (7 * n)) - 1; }
inline bool IsUnknownSize(uint64_t value, int n) { return n >= 1 && n <= 8 && value == VIntAllOnes(n); }

// Value of the 8-byte "unknown size" pattern; readers use it for every unknown size.
constexpr uint64_t EBML_UNKNOWN_SIZE = (uint64_t(1) << 56) - 1;

// Minimal length (1..8) of a coded size such that the value never turns into the
// all-ones pattern; 0 when the value does not fit in 8 bytes.
int VIntMinLength(uint64_t value);

// Bias of the signed coded number of n bytes: 2^(7n-1) - 1.
inline int64_t SVIntBias(int n) { return (int64_t(1) << (7 * n - 1)) - 1; }

// Writes value as a coded number into dest (8 bytes of room); forced length 0 means
// minimal. A forced length is used as given (1..8) without a range check. A null dest
// only returns the length. Returns 0 when the value does not fit.
int EncodeVInt(uint64_t value, uint8_t* dest, int forcedLength = 0);

// Signed coded number of the smallest length whose range holds value; 0 when none.
int EncodeSVInt(int64_t value, uint8_t* dest);

// Decodes a coded number; returns its length, or 0 when the first byte is 0. The caller
// guarantees that the whole number is readable.
int DecodeVInt(const uint8_t* bytes, uint64_t* out);
int DecodeSVInt(const uint8_t* bytes, int64_t* out);

// Bounded forms for data from files: return 0 when the first byte is invalid or when
// fewer than the announced bytes are available. maxLength caps the accepted length
// (8 for sizes and numbers, 4 for IDs).
int DecodeVIntBounded(const uint8_t* bytes, size_t avail, uint64_t* out, int maxLength = 8);
int DecodeSVIntBounded(const uint8_t* bytes, size_t avail, int64_t* out);

// Length of a coded ID starting at bytes (1..4), 0 when invalid or truncated.
int DecodeIDLength(const uint8_t* bytes, size_t avail);

// A coded ID as the reader and writer handle it: the bytes as they stand in the file,
// marker bit included. Compared by length and bytes, never converted to an integer.
struct EBMLID {
  uint8_t bytes[8] = {0};
  uint8_t length = 0;

  EBMLID() = default;
  // From an integer written as in the tables (0x1A45DFA3); the length follows the
  // first non-zero byte.
  static constexpr EBMLID FromValue(uint32_t v) {
    EBMLID id;
    int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
    for (int i = 0; i < n; i++) id.bytes[i] = uint8_t(v >> (8 * (n - 1 - i)));
    id.length = uint8_t(n);
    return id;
  }
  // Integer form for tables and switches (IDs are at most 4 bytes, so this is unique).
  constexpr uint32_t Value() const {
    uint32_t v = 0;
    for (int i = 0; i < length && i < 4; i++) v = (v << 8) | bytes[i];
    return v;
  }
  constexpr bool operator==(const EBMLID& o) const {
    if (length != o.length) return false;
    for (int i = 0; i < length; i++)
      if (bytes[i] != o.bytes[i]) return false;
    return true;
  }
  bool IsValid() const { return length >= 1 && length <= 4; }
};

// Compares two coded IDs given as bytes: equal when the lengths from the length table
// and all bytes agree.
bool CompareIDs(const uint8_t* a, const uint8_t* b);
