// Time model of MEDIASOURCE/AUDIOSOURCE and the joined audio source.
#include <gtest/gtest.h>

#include <cmath>

#include "core/diskfilestream.h"
#include "sources/ac3source.h"
#include "sources/joinedaudiosource.h"
#include "sources/mpegaudiosource.h"
#include "testutil.h"

using namespace srctest;

namespace {

// An audio source with a fixed number of 10 ms units, for the time model alone.
class FAKEAUDIO : public AUDIOSOURCE {
public:
  FAKEAUDIO(int units, int tag, std::string codec, int rate = 48000)
      : iLeft(units), iTag(tag), sCodec(std::move(codec)), iRate(rate) {
    qwDuration = int64_t(units) * 10000000;
  }
  int ReadFrames(void* dest, int cap, int64_t, int64_t* us, int64_t* ns, READINFO*) override {
    if (iLeft <= 0 || cap < 1) return 0;
    iLeft--;
    static_cast<uint8_t*>(dest)[0] = 1;
    *us = 10000;
    *ns = 10000000;
    return 1;
  }
  bool IsEndOfStream() override { return iLeft <= 0; }
  int Seek(int64_t p) override {
    iLeft = static_cast<int>(qwDuration / 10000000);
    qwCurrentTimecode = 0;
    return 1;
  }
  int GetFormatTag() override { return iTag; }
  std::string GetCodecID() override { return sCodec; }
  int GetFrequency() override { return iRate; }
  int64_t GetSize() override { return iSize; }
  int iLeft, iTag;
  std::string sCodec;
  int iRate;
  int64_t iSize = 0;
};

}  // namespace

TEST(SourceModel, BiasScaleAndStretch) {
  FAKEAUDIO a(10, 0x55, "");
  EXPECT_EQ(a.GetTimecodeScale(), 1000);
  a.SetBias(-500, BIAS_ABSOLUTE);
  EXPECT_EQ(a.GetCurrentTimecode(), -500);
  EXPECT_EQ(a.GetBias(), -500);
  EXPECT_EQ(a.GetBias(BIAS_NS), -500000);
  a.SetBias(-500000000, BIAS_ABSOLUTE | BIAS_NS);  // -500 ms, as a delay is set
  EXPECT_EQ(a.GetCurrentTimecode(), -500000);
  a.SetBias(100, BIAS_RELATIVE | BIAS_NS);
  EXPECT_EQ(a.GetBias(BIAS_NS), -499999900);
  a.SetBias(0, BIAS_ABSOLUTE);

  a.SetStretchFactor(1.0);
  EXPECT_FALSE(a.IsStretching());
  EXPECT_EQ(a.GetStretchedDuration(), 100000);
  EXPECT_EQ(a.GetStretchedDurationNs(), 100000000);
  a.SetStretchFactor(25.0 / 23.976);
  EXPECT_TRUE(a.IsStretching());
  EXPECT_EQ(a.GetStretchedDuration(), std::llround(100000 * 25.0 / 23.976));
  a.SetStretchFactor(1.0);

  a.SetCurrentTimecode(7, 0);  // units
  EXPECT_EQ(a.GetCurrentTimecodeNs(), 7000);
  a.SetCurrentTimecode(7, TIMECODE_NS);
  EXPECT_EQ(a.GetCurrentTimecodeNs(), 7);
  a.SetDuration(2, 0);
  EXPECT_EQ(a.GetDuration(), 2);
}

TEST(SourceModel, ReadAdvancesAndSizeEstimate) {
  FAKEAUDIO a(3, 0x55, "");
  uint8_t b[4];
  int64_t us, ns, after, before;
  EXPECT_EQ(a.Read(b, 4, 10000, &us, &ns, &after, &before, nullptr), 1);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 10000);
  EXPECT_EQ(ns, 10000000);

  EXPECT_EQ(a.GetSizeOrEstimate(), 0);
  a.SetStatisticsTarget(10.0);
  a.AddStatistics(1.0, 500);
  EXPECT_EQ(a.GetSizeOrEstimate(), 5000);
  a.iSize = 1234;
  EXPECT_EQ(a.GetSizeOrEstimate(), 1234);
}

TEST(SourceModel, CompatibilityCodes) {
  FAKEAUDIO mp3(1, 0x55, ""), ac3(1, 0x2000, ""), mp3b(1, 0x55, "", 44100);
  FAKEAUDIO tagless1(1, 0, "A_X"), tagless2(1, 0, "A_Y"), tagless3(1, 0, "A_X");
  EXPECT_EQ(mp3.IsCompatible(&ac3), INCOMPATIBLE_FORMAT);
  EXPECT_EQ(mp3.IsCompatible(&mp3b), INCOMPATIBLE_FREQUENCY);
  EXPECT_EQ(tagless1.IsCompatible(&tagless2), INCOMPATIBLE_CODECID);
  EXPECT_EQ(tagless1.IsCompatible(&mp3), INCOMPATIBLE_CODECID);
  EXPECT_EQ(tagless1.IsCompatible(&tagless3), COMPATIBLE);
  EXPECT_EQ(mp3.IsCompatible(nullptr), INCOMPATIBLE_TYPE);
}

TEST(JoinedAudio, TimecodesContinueAcrossParts) {
  for (bool continuous : {false, true}) {
    JOINEDAUDIOSOURCE j;
    auto p1 = std::make_unique<FAKEAUDIO>(3, 0x55, "");
    p1->SetName("first");
    p1->SetDefault(true);
    p1->SetAVICompatible(false);
    j.Append(std::move(p1));
    j.Append(std::make_unique<FAKEAUDIO>(2, 0x55, ""));
    j.SetContinuousTimecodes(continuous);
    EXPECT_EQ(j.GetName(), "first");
    EXPECT_TRUE(j.IsDefault());
    EXPECT_FALSE(j.IsAVICompatible());
    EXPECT_EQ(j.GetDuration(), 50000);
    auto frames = ReadAll(j);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(frames[i].qwTimecodeBefore, int64_t(i) * 10000) << i;
      EXPECT_EQ(frames[i].qwTimecodeAfter, int64_t(i + 1) * 10000) << i;
    }
    EXPECT_TRUE(j.IsEndOfStream());
    ASSERT_EQ(j.Seek(0), 1);
    EXPECT_EQ(j.GetCurrentTimecode(), 0);
    EXPECT_EQ(ReadAll(j).size(), 5u);
  }
}

TEST(JoinedAudio, TwoMp3Files) {
  DISKFILESTREAM f1, f2;
  ASSERT_EQ(f1.Open(DataPath("join1.mp3"), DFS_READ), 1);
  ASSERT_EQ(f2.Open(DataPath("join2.mp3"), DFS_READ), 1);
  auto m1 = std::make_unique<MPEGAUDIOSOURCE>();
  auto m2 = std::make_unique<MPEGAUDIOSOURCE>();
  ASSERT_EQ(m1->Open(&f1), 1);
  ASSERT_EQ(m2->Open(&f2), 1);
  EXPECT_EQ(m1->IsCompatible(m2.get()), COMPATIBLE);
  const int64_t d1 = m1->GetDuration();
  // 16718 bytes at 16000 bytes/s, estimated from the first frame's bit rate
  EXPECT_EQ(d1, 16718LL * 1000000 / 16000);

  JOINEDAUDIOSOURCE j;
  j.Append(std::move(m1));
  j.Append(std::move(m2));
  EXPECT_EQ(j.GetDuration(), 2 * d1);
  EXPECT_EQ(j.GetFormatInfo(FORMATINFO_MPA_LAYER), 3);
  EXPECT_EQ(j.GetFormatInfo(FORMATINFO_IS_MPA), 1);
  EXPECT_EQ(j.GetFrequency(), 44100);
  auto frames = ReadAll(j);
  ASSERT_EQ(frames.size(), 80u);  // 40 frames per part
  EXPECT_EQ(frames[40].qwTimecodeBefore, d1);  // the second part starts where the first ends

  // Continuing from where the first part's data ended instead of its estimated length.
  ASSERT_EQ(j.Seek(0), 1);
  j.SetContinuousTimecodes(true);
  frames = ReadAll(j);
  ASSERT_EQ(frames.size(), 80u);
  EXPECT_EQ(frames[40].qwTimecodeBefore, frames[39].qwTimecodeAfter);
  EXPECT_NEAR(static_cast<double>(frames[40].qwTimecodeBefore), 40 * 1152 * 1e6 / 44100, 1.0);
}
