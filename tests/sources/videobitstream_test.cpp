// H.264 units in both forms, the avcC record, display ranks and MPEG-4 visual headers and
// VOPs, on hand-made bytes; real streams go through the jobs' peer tests.
#include <gtest/gtest.h>

#include "sources/videobitstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Units(const std::vector<NalUnit>& u) {
  Bytes out;
  for (const NalUnit& n : u) {
    out.insert(out.end(), n.data, n.data + n.size);
    out.push_back(0xEE);  // separator, so that units cannot run into each other unseen
  }
  return out;
}

TEST(VideoBitstream, AnnexBSplitsOnBothStartCodesAndDropsLeadingBytesAndTrailingZeros) {
  const Bytes data = {9, 9, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 1, 0x65, 4, 0, 0};
  const std::vector<NalUnit> u = SplitAnnexB(data.data(), data.size());
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(Units(u), (Bytes{0x67, 1, 2, 0xEE, 0x68, 3, 0xEE, 0x65, 4, 0xEE}));
  EXPECT_EQ(u[0].Type(), NAL_SPS);
  EXPECT_EQ(u[2].Type(), NAL_IDR);
  EXPECT_EQ(u[2].RefIdc(), 3);

  Bytes prefixed;
  AppendLengthPrefixed(u, prefixed);
  EXPECT_EQ(prefixed, (Bytes{0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3, 0, 0, 0, 2, 0x65, 4}));
  std::vector<NalUnit> back;
  ASSERT_TRUE(SplitLengthPrefixed(prefixed.data(), prefixed.size(), 4, back));
  Bytes annexB;
  AppendAnnexB(back, annexB);
  EXPECT_EQ(annexB, (Bytes{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4}));
}

TEST(VideoBitstream, LengthPrefixedRefusesLengthsPastTheData) {
  struct Case {
    Bytes data;
    int lengthSize;
    bool ok;
    size_t units;
  } cases[] = {
      {{0, 2, 0x65, 1, 0, 1, 0x41}, 2, true, 2},
      {{0, 3, 0x65, 1}, 2, false, 0},  // runs past the end
      {{0, 0, 0}, 4, false, 0},  // a cut length
      {{1, 0x65}, 3, false, 0},  // no such length size
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0},
      {{}, 4, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<NalUnit> u;
    EXPECT_EQ(SplitLengthPrefixed(c.data.data(), c.data.size(), c.lengthSize, u), c.ok);
    if (c.ok) {
      EXPECT_EQ(u.size(), c.units);
    }
  }
}

TEST(VideoBitstream, AvcConfigRoundTripsAndRefusesCutRecords) {
  const Bytes sps = {0x67, 0x64, 0x00, 0x0A, 0xAC}, pps = {0x68, 0xEB, 0xE3};
  const Bytes rec = BuildAvcConfig({sps}, {pps});
  EXPECT_EQ(rec,
            (Bytes{1, 0x64, 0x00, 0x0A, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x0A, 0xAC, 1, 0, 3, 0x68, 0xEB, 0xE3}));
  AvcConfig c;
  ASSERT_TRUE(ParseAvcConfig(rec.data(), rec.size(), c));
  EXPECT_EQ(c.profile, 0x64);
  EXPECT_EQ(c.level, 0x0A);
  EXPECT_EQ(c.lengthSize, 4);
  EXPECT_EQ(c.sps, std::vector<Bytes>{sps});
  EXPECT_EQ(c.pps, std::vector<Bytes>{pps});
  for (size_t cut = 0; cut < rec.size(); cut++) EXPECT_FALSE(ParseAvcConfig(rec.data(), cut, c)) << cut;
  EXPECT_TRUE(BuildAvcConfig({}, {pps}).empty());
  EXPECT_TRUE(BuildAvcConfig({{0x67, 1}}, {pps}).empty());
}

// Decode order I P B B P B B with POCs 0 6 2 4 12 8 10, then an IDR starting a new order.
TEST(VideoBitstream, DisplayRanksFollowThePictureOrderAcrossIdrs) {
  const std::vector<DisplayOrder::Key> keys = {{0, 0}, {0, 6},  {0, 2}, {0, 4}, {0, 12},
                                               {0, 8}, {0, 10}, {1, 0}, {1, 4}, {1, 2}};
  const std::vector<int64_t> want = {0, 3, 1, 2, 6, 4, 5, 7, 9, 8};
  for (size_t i = 0; i < keys.size(); i++) {
    std::vector<DisplayOrder::Key> before(keys.begin(), keys.begin() + std::ptrdiff_t(i));
    std::vector<DisplayOrder::Key> after(keys.begin() + std::ptrdiff_t(i) + 1, keys.end());
    EXPECT_EQ(DisplayOrder::Rank(int64_t(i), before, keys[i], after), want[i]) << i;
  }
}

// A VOL of time resolution 25 (5 bits), then an I-VOP; a packed frame (P then B) and a not-coded
// placeholder.
TEST(VideoBitstream, Mpeg4VolHeadersAndVops) {
  // VOL bits after 00 00 01 20: random 0, type 00000001, no id, aspect 0001, no control,
  // shape 00, marker 1, resolution 0000000000011001, ...
  const Bytes vol = {0, 0, 1, 0xB0, 1, 0,    0,    1,    0xB5, 0x09, 0,    0,
                     1, 0, 0, 0,    1, 0x20, 0x00, 0x84, 0x40, 0x06, 0x40, 0xA0};
  Bytes frame = vol;
  // I-VOP: type 00, modulo 0, marker 1, increment 00000, marker 1, coded 1
  frame.insert(frame.end(), {0, 0, 1, 0xB6, 0x10, 0x60, 0x55});
  const size_t second = frame.size();
  // B-VOP, not coded: type 10, modulo 0, marker 1, 00001, marker 1, coded 0
  frame.insert(frame.end(), {0, 0, 1, 0xB6, 0x90, 0x90, 0x00});
  EXPECT_EQ(Mpeg4VolHeaders(frame.data(), frame.size()), vol);
  EXPECT_TRUE(Mpeg4VolHeaders(frame.data() + vol.size(), frame.size() - vol.size()).empty());
  ASSERT_EQ(Mpeg4TimeIncrementBits(frame.data(), frame.size()), 5);
  const std::vector<Mpeg4Vop> vops = Mpeg4Vops(frame.data(), frame.size(), 5);
  ASSERT_EQ(vops.size(), 2u);
  EXPECT_EQ(vops[0].offset, vol.size());
  EXPECT_EQ(vops[0].type, 0);
  EXPECT_TRUE(vops[0].coded);
  EXPECT_EQ(vops[1].offset, second);
  EXPECT_EQ(vops[1].type, 2);
  EXPECT_FALSE(vops[1].coded);
  EXPECT_EQ(Mpeg4TimeIncrementBits(vol.data(), 19), 0);  // cut before the resolution
}

}  // namespace

TEST(VideoBitstream, SpsWithAScalingDeltaOutOfItsRangeIsRefused) {
  // A High profile SPS whose first scaling list begins with a delta of 2^31 - 1 (found by the
  // fuzzer: the sum overflowed).
  const Bytes data = {0, 0, 0, 1, 0x07, 0x80, 0x00, 0x21, 0xff, 0xff, 0xff, 0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0x0c};
  const std::vector<NalUnit> u = SplitAnnexB(data.data(), data.size());
  ASSERT_EQ(u.size(), 1u);
  H264Sps sps;
  EXPECT_FALSE(ParseH264Sps(u[0], sps));
}
