// Packets read from video and audio sources through their own calls: times in ns whatever
// the source's unit, and a buffer the packet owns.
#include <gtest/gtest.h>

#include "sources/audiosource.h"
#include "sources/mediapacket.h"
#include "sources/videosource.h"

namespace {

// Two frames in µs units: a key frame, then an empty (drop) frame that refers back.
class TWOFRAMES : public VIDEOSOURCE {
public:
  TWOFRAMES() { qwTimecodeScale = 1000; }
  int GetFrame(void* dest, int cap, int64_t* tc, VIDEOFRAMEINFO* info) override {
    if (next >= 2) return VIDEO_END;
    if (cap < 3) return VIDEO_TOO_SMALL;
    info->Clear();
    *tc = 40000 * next;
    info->qwDuration = 40000;
    info->bKeyFrame = next == 0;
    if (next == 1) {
      info->iReferenceCount = 1;
      info->qwReferences[0] = -40000;
    }
    std::memcpy(dest, "abc", 3);
    return next++ == 0 ? 3 : 0;
  }
  int next = 0;
};

// Reads of three laced frames of 10 ms, the bytes counting up across reads.
class LACED : public AUDIOSOURCE {
public:
  int ReadFrames(void* dest, int cap, int64_t, int64_t* us, int64_t* ns, READINFO* info) override {
    if (reads == 2 || cap < 6) return 0;
    auto* p = static_cast<uint8_t*>(dest);
    for (int i = 0; i < 6; ++i) p[i] = uint8_t(reads * 6 + i);
    info->frameSizes = {1, 2, 3};
    *us = 30000;
    *ns = 30000000;
    reads++;
    return 6;
  }
  bool IsEndOfStream() override { return reads == 2; }
  int reads = 0;
};

}  // namespace

TEST(MediaPacket, VideoFramesInNanoseconds) {
  TWOFRAMES v;
  MediaPacket p;
  ASSERT_EQ(ReadVideoPacket(v, p), 1);
  ASSERT_EQ(p.Size(), 3u);
  EXPECT_EQ(std::memcmp(p.Data(), "abc", 3), 0);
  EXPECT_EQ(p.ptsNs, 0);
  EXPECT_EQ(p.dtsNs, kNoPacketTime);
  EXPECT_EQ(p.durationNs, 40000000);
  EXPECT_TRUE(p.key);
  EXPECT_EQ(p.referenceCount, 0);
  const auto first = p.data;
  ASSERT_EQ(ReadVideoPacket(v, p), 1);
  EXPECT_EQ(p.Size(), 0u);  // an empty frame is a packet too: it holds its place
  EXPECT_EQ(p.ptsNs, 40000000);
  EXPECT_FALSE(p.key);
  ASSERT_EQ(p.referenceCount, 1);
  EXPECT_EQ(p.referencesNs[0], -40000000);
  EXPECT_EQ(first->Length(), 3u);  // the first packet's bytes are its own
  EXPECT_EQ(ReadVideoPacket(v, p), VIDEO_END);
}

TEST(MediaPacket, AudioReadsKeepTheirBiasAndTheBuffersOthersHold) {
  LACED a;
  a.SetBias(-5000000, BIAS_ABSOLUTE | BIAS_NS);
  MediaPacket p;
  ASSERT_EQ(ReadAudioPacket(a, 1, 64, p), 1);
  EXPECT_EQ(p.Size(), 6u);
  EXPECT_EQ(p.ptsNs, -5000000);
  EXPECT_EQ(p.dtsNs, p.ptsNs);
  EXPECT_EQ(p.durationNs, 30000000);
  EXPECT_EQ(p.frameSizes, (std::vector<int>{1, 2, 3}));
  // A consumer keeps the first read's buffer: the next read must not write into it.
  const auto kept = p.data;
  ASSERT_EQ(ReadAudioPacket(a, 1, 64, p), 1);
  EXPECT_NE(p.data, kept);
  EXPECT_EQ(kept->Data()[0], 0);
  EXPECT_EQ(p.Data()[0], 6);
  EXPECT_EQ(p.ptsNs, 25000000);
  EXPECT_EQ(ReadAudioPacket(a, 1, 64, p), 0);
}
