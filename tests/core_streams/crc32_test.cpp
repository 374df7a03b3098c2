#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) { return uint32_t(crc32(crc, p, uInt(n))); }

// Every length up to 5000 at every alignment of an 8-byte word, against zlib.
TEST(Crc32, MatchesZlibForAllShortLengthsAndAlignments) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(5000 + 64);
  for (uint8_t& b : buf) b = uint8_t(rng());
  for (size_t align = 0; align < 8; align++) {
    for (size_t n = 0; n <= 5000; n++) {
      const uint8_t* p = buf.data() + align;
      ASSERT_EQ(Crc32(p, n), Zlib(0, p, n)) << "length " << n << " alignment " << align;
      ASSERT_EQ(Crc32UpdatePortable(0, p, n), Zlib(0, p, n)) << "length " << n;
    }
  }
}

// Megabytes in random pieces: continuing a CRC gives the same as one pass, as with zlib.
TEST(Crc32, ContinuesOverPiecesOfLargeBuffers) {
  std::mt19937 rng(11);
  for (size_t size : {size_t(1) << 20, size_t(3 << 20) + 13, size_t(5 << 20) + 4095}) {
    std::vector<uint8_t> buf(size);
    for (uint8_t& b : buf) b = uint8_t(rng());
    uint32_t whole = Zlib(0, buf.data(), size);
    EXPECT_EQ(Crc32(buf.data(), size), whole);
    uint32_t c = 0;
    size_t at = 0;
    while (at < size) {
      size_t n = std::min<size_t>(size - at, rng() % 70000);
      c = Crc32Update(c, buf.data() + at, n);
      at += n;
    }
    EXPECT_EQ(c, whole);
    EXPECT_EQ(Crc32UpdatePortable(0, buf.data(), size), whole);
  }
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), Zlib(0, zeros.data(), zeros.size()));
  std::vector<uint8_t> ones(4096, 0xFF);
  EXPECT_EQ(Crc32(ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
}

}  // namespace
