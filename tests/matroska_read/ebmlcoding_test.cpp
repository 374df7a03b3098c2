#include "matroska/ebmlcoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<uint8_t> Enc(uint64_t v, int forced = 0) {
  uint8_t b[8];
  int n = EncodeVInt(v, b, forced);
  return std::vector<uint8_t>(b, b + n);
}
std::vector<uint8_t> EncS(int64_t v) {
  uint8_t b[8];
  int n = EncodeSVInt(v, b);
  return std::vector<uint8_t>(b, b + n);
}
using V = std::vector<uint8_t>;
}  // namespace

TEST(EbmlCoding, LengthTable) {
  EXPECT_EQ(VINTLengthTable[0xFF], 1);
  EXPECT_EQ(VINTLengthTable[0x80], 1);
  EXPECT_EQ(VINTLengthTable[0x7F], 2);
  EXPECT_EQ(VINTLengthTable[0x40], 2);
  EXPECT_EQ(VINTLengthTable[0x3F], 3);
  EXPECT_EQ(VINTLengthTable[0x01], 8);
  EXPECT_EQ(VINTLengthTable[0x00], 9);
}

TEST(EbmlCoding, UnsignedMinimalAndForced) {
  EXPECT_EQ(Enc(0), (V{0x80}));
  EXPECT_EQ(Enc(126), (V{0xFE}));
  EXPECT_EQ(Enc(127), (V{0x40, 0x7F}));  // FF would read as "unknown size"
  EXPECT_EQ(Enc(16382), (V{0x7F, 0xFE}));
  EXPECT_EQ(Enc(16383), (V{0x20, 0x3F, 0xFF}));
  EXPECT_EQ(Enc(5, 8), (V{0x01, 0, 0, 0, 0, 0, 0, 0x05}));
  EXPECT_EQ(Enc(EBML_UNKNOWN_SIZE, 8), (V{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(EncodeVInt(EBML_UNKNOWN_SIZE, nullptr), 0);  // does not fit minimally
  EXPECT_EQ(EncodeVInt(300, nullptr), 2);
}

TEST(EbmlCoding, SignedLacingNumbers) {
  EXPECT_EQ(EncS(-1), (V{0xBE}));
  EXPECT_EQ(EncS(0), (V{0xBF}));
  EXPECT_EQ(EncS(63), (V{0xFE}));
  EXPECT_EQ(EncS(-63), (V{0x80}));
  EXPECT_EQ(EncS(64), (V{0x60, 0x3F}));
  for (int64_t v : {int64_t(-1), int64_t(64), int64_t(-8191), int64_t(8192), int64_t(1) << 40, -(int64_t(1) << 50)}) {
    uint8_t b[8];
    int n = EncodeSVInt(v, b);
    ASSERT_GT(n, 0);
    int64_t back = 0;
    EXPECT_EQ(DecodeSVInt(b, &back), n);
    EXPECT_EQ(back, v);
  }
}

TEST(EbmlCoding, DecodeRoundTripAndBounds) {
  for (uint64_t v : {uint64_t(0), uint64_t(126), uint64_t(127), uint64_t(1) << 20, (uint64_t(1) << 49) + 3}) {
    uint8_t b[8];
    int n = EncodeVInt(v, b);
    uint64_t back = 0;
    EXPECT_EQ(DecodeVInt(b, &back), n);
    EXPECT_EQ(back, v);
    EXPECT_EQ(DecodeVIntBounded(b, size_t(n) - 1, &back), 0);  // truncated
  }
  const uint8_t zero[] = {0x00, 0x00};
  uint64_t v = 0;
  EXPECT_EQ(DecodeVInt(zero, &v), 0);
  EXPECT_EQ(DecodeVIntBounded(zero, 2, &v), 0);
  const uint8_t unk[] = {0xFF};
  EXPECT_EQ(DecodeVInt(unk, &v), 1);
  EXPECT_TRUE(IsUnknownSize(v, 1));
  EXPECT_EQ(v, 127u);
}

TEST(EbmlCoding, Ids) {
  constexpr EBMLID seg = EBMLID::FromValue(0x18538067);
  EXPECT_EQ(seg.length, 4);
  EXPECT_EQ(seg.bytes[0], 0x18);
  EXPECT_EQ(seg.Value(), 0x18538067u);
  EXPECT_EQ(EBMLID::FromValue(0xA3).length, 1);
  EXPECT_EQ(EBMLID::FromValue(0x4286).length, 2);
  const uint8_t a[] = {0x1A, 0x45, 0xDF, 0xA3}, b[] = {0x1A, 0x45, 0xDF, 0xA4};
  EXPECT_TRUE(CompareIDs(a, a));
  EXPECT_FALSE(CompareIDs(a, b));
  const uint8_t big[] = {0x08, 1, 2, 3, 4};
  EXPECT_EQ(DecodeIDLength(big, 5), 0);  // more than 4 bytes
  EXPECT_EQ(DecodeIDLength(a, 3), 0);
  EXPECT_EQ(DecodeIDLength(a, 4), 4);
}
