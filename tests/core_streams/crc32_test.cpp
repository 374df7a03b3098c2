#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) { return uint32_t(crc32(crc, p, uInt(n))); }

const Crc32Way kWays[] = {Crc32Way::Portable, Crc32Way::Fold, Crc32Way::WideFold};

// Every length up to 5000 at every alignment of an 8-byte word, each way against zlib.
TEST(Crc32, MatchesZlibForAllShortLengthsAndAlignments) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(5000 + 64);
  for (uint8_t& b : buf) b = uint8_t(rng());
  for (size_t align = 0; align < 8; align++) {
    for (size_t n = 0; n <= 5000; n++) {
      const uint8_t* p = buf.data() + align;
      const uint32_t want = Zlib(0, p, n);
      ASSERT_EQ(Crc32(p, n), want) << "length " << n << " alignment " << align;
      for (Crc32Way w : kWays)
        ASSERT_EQ(Crc32UpdateVia(w, 0, p, n), want) << "way " << int(w) << " length " << n << " alignment " << align;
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
    for (Crc32Way w : kWays) EXPECT_EQ(Crc32UpdateVia(w, 0, buf.data(), size), whole) << "way " << int(w);
  }
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), Zlib(0, zeros.data(), zeros.size()));
  std::vector<uint8_t> ones(4096, 0xFF);
  EXPECT_EQ(Crc32(ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
  // Which ways this processor takes, for the log of a run.
  for (Crc32Way w : kWays) RecordProperty("way" + std::to_string(int(w)), Crc32Has(w) ? "yes" : "no");
}

}  // namespace
