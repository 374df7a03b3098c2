#include "core/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (size_t s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}
constexpr Tables kTables = MakeTables();

// Slicing by 8 on the inverted state.
uint32_t SliceBy8(uint32_t state, const uint8_t* p, size_t n) {
  while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
    state = (state >> 8) ^ kTables[0][(state ^ *p++) & 0xFF];
    n--;
  }
  while (n >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= state;
    state = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) state = (state >> 8) ^ kTables[0][(state ^ *p++) & 0xFF];
  return state;
}

#if defined(__x86_64__)
// Folding with carry-less multiplication over 64-byte strides (at least 64 bytes, a
// multiple of 16), then a Barrett reduction to 32 bits; on the inverted state. The
// constants are powers of x modulo the polynomial in the bit-reflected domain.
#define BRAMEL_CLMUL __attribute__((target("pclmul,sse4.1")))

BRAMEL_CLMUL inline __m128i Load(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// a folded 128 bits ahead by the distance in k, added to next.
BRAMEL_CLMUL inline __m128i Fold16(__m128i a, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

BRAMEL_CLMUL uint32_t Fold(uint32_t state, const uint8_t* buf, size_t len) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x1 = Load(buf), x2 = Load(buf + 16), x3 = Load(buf + 32), x4 = Load(buf + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(state)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;
  while (len >= 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load(buf + 48));
    buf += 64;
    len -= 64;
  }
  // Four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = Fold16(x1, x0, x2);
  x1 = Fold16(x1, x0, x3);
  x1 = Fold16(x1, x0, x4);
  while (len >= 16) {
    x1 = Fold16(x1, x0, Load(buf));
    buf += 16;
    len -= 16;
  }
  // 128 bits to 64.
  __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  __m128i x2c = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2c);
  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  __m128i t = _mm_and_si128(x1, mask);
  t = _mm_clmulepi64_si128(t, x0, 0x10);
  t = _mm_and_si128(t, mask);
  t = _mm_clmulepi64_si128(t, x0, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

bool HaveFold() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

}  // namespace

uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t length) {
  return ~SliceBy8(~crc, static_cast<const uint8_t*>(data), length);
}

bool Crc32IsAccelerated() {
#if defined(__x86_64__)
  return HaveFold();
#else
  return false;
#endif
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t state = ~crc;
#if defined(__x86_64__)
  if (length >= 64 && HaveFold()) {
    size_t bulk = length & ~size_t(15);
    state = Fold(state, p, bulk);
    p += bulk;
    length -= bulk;
  }
#endif
  return ~SliceBy8(state, p, length);
}
