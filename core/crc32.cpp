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

// Folds the 64 bytes held in x1..x4 over the rest of the buffer (a multiple of 16 bytes)
// and reduces them to the 32-bit inverted state.
BRAMEL_CLMUL uint32_t FoldRest(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t* buf, size_t len) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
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

BRAMEL_CLMUL uint32_t Fold(uint32_t state, const uint8_t* buf, size_t len) {
  __m128i x1 = _mm_xor_si128(Load(buf), _mm_cvtsi32_si128(int(state)));
  return FoldRest(x1, Load(buf + 16), Load(buf + 32), Load(buf + 48), buf + 64, len - 64);
}

// The same over 256-byte strides with four 512-bit registers (at least 256 bytes, a multiple
// of 16), brought down to four 128-bit lanes for the rest.
#define BRAMEL_VCLMUL __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

BRAMEL_VCLMUL inline __m512i Fold64(__m512i a, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), next,
                                   0x96);
}

BRAMEL_VCLMUL inline __m512i Load64(const uint8_t* q) { return _mm512_loadu_si512(q); }

BRAMEL_VCLMUL inline __m512i Constants(uint64_t lo, uint64_t hi) {
  return _mm512_set_epi64(int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi),
                          int64_t(lo));
}

BRAMEL_VCLMUL uint32_t FoldWide(uint32_t state, const uint8_t* buf, size_t len) {
  __m512i z0 = _mm512_xor_si512(Load64(buf), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(state))));
  __m512i z1 = Load64(buf + 64), z2 = Load64(buf + 128), z3 = Load64(buf + 192);
  buf += 256;
  len -= 256;
  // As above: x^(8d+32) and x^(8d-32) modulo the polynomial for a distance of d bytes,
  // bit-reflected and shifted by one.
  const __m512i k256 = Constants(0x011542778a, 0x01322d1430);
  while (len >= 256) {
    z0 = Fold64(z0, k256, Load64(buf));
    z1 = Fold64(z1, k256, Load64(buf + 64));
    z2 = Fold64(z2, k256, Load64(buf + 128));
    z3 = Fold64(z3, k256, Load64(buf + 192));
    buf += 256;
    len -= 256;
  }
  // 256 bytes into 64: the first two registers 128 bytes ahead, then the third 64 ahead.
  const __m512i k128 = Constants(0x01e88ef372, 0x014a7fe880);
  const __m512i k64 = Constants(0x0154442bd4, 0x01c6e41596);
  z2 = Fold64(z0, k128, z2);
  z3 = Fold64(z1, k128, z3);
  z3 = Fold64(z2, k64, z3);
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, z3);
  return FoldRest(Load(lanes), Load(lanes + 16), Load(lanes + 32), Load(lanes + 48), buf, len);
}

bool HaveWideFold() {
  static const bool have = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("pclmul");
  return have;
}

bool HaveFold() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

}  // namespace

bool Crc32Has(Crc32Way way) {
  switch (way) {
    case Crc32Way::Portable: return true;
#if defined(__x86_64__)
    case Crc32Way::Fold: return HaveFold();
    case Crc32Way::WideFold: return HaveWideFold();
#else
    default: return false;
#endif
  }
  return false;
}

uint32_t Crc32UpdateVia(Crc32Way way, uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t state = ~crc;
#if defined(__x86_64__)
  if (way == Crc32Way::WideFold && length >= 256 && HaveWideFold()) {
    size_t bulk = length & ~size_t(15);
    state = FoldWide(state, p, bulk);
    p += bulk;
    length -= bulk;
  } else if (way != Crc32Way::Portable && length >= 64 && HaveFold()) {
    size_t bulk = length & ~size_t(15);
    state = Fold(state, p, bulk);
    p += bulk;
    length -= bulk;
  }
#endif
  return ~SliceBy8(state, p, length);
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  return Crc32UpdateVia(Crc32Way::WideFold, crc, data, length);
}
