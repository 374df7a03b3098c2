// AVI video sources over frame streams, joined lists and the re-timing wrapper: frame
// times, numbers, key flags and data.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_frames.h"
#include "sources/avivideosource.h"
#include "sources/videosource.h"

namespace {

constexpr int64_t kMs = 1000;  // units of a video source: µs

struct Frame {
  int size;
  int64_t timecode;
  int64_t end;
  bool key;
  int64_t number;
  uint8_t firstByte;
  int references;
};

std::vector<Frame> ReadAll(VIDEOSOURCE& v, size_t limit = 100000) {
  std::vector<Frame> list;
  std::vector<uint8_t> buf(8192);
  while (list.size() < limit) {
    int64_t tc = 0;
    VIDEOFRAMEINFO info;
    int n = v.GetFrame(buf.data(), int(buf.size()), &tc, &info);
    if (n < 0) break;
    list.push_back({n, tc, info.qwEndTimecode, info.bKeyFrame, info.qwFrameNumber, n ? buf[0] : uint8_t(0),
                    info.iReferenceCount});
  }
  return list;
}

std::unique_ptr<AVIVIDEOSOURCE> OpenAvi(FakeFrames& f) {
  auto s = std::make_unique<AVIVIDEOSOURCE>();
  EXPECT_EQ(s->Open(&f), 1);
  return s;
}

TEST(AviVideoSource, FramesAreTimedByTheirNumber) {
  FakeFrames f(100, 40000000);
  f.sizes[3] = 0;  // a drop frame
  f.sizes[4] = 0;
  auto v = OpenAvi(f);
  EXPECT_EQ(v->GetNbrOfFrames(), 100);
  EXPECT_EQ(v->GetMicroSecPerFrame(), 40000);
  EXPECT_EQ(v->GetDuration(), 4000 * kMs);
  EXPECT_EQ(v->GetFourCC(), "XVID");
  int w = 0, h = 0;
  v->GetResolution(&w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  std::vector<Frame> frames = ReadAll(*v);
  ASSERT_EQ(frames.size(), 100u);
  for (int i = 0; i < 100; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[size_t(i)].timecode, i * 40 * kMs);
    EXPECT_EQ(frames[size_t(i)].end, (i + 1) * 40 * kMs);
    EXPECT_EQ(frames[size_t(i)].number, i);
    EXPECT_EQ(frames[size_t(i)].key, i % 10 == 0);
    // Delta frames refer to the frame before them.
    EXPECT_EQ(frames[size_t(i)].references, i % 10 == 0 ? 0 : 1);
    EXPECT_EQ(frames[size_t(i)].size, f.sizes[size_t(i)]);
    if (f.sizes[size_t(i)]) {
      EXPECT_EQ(frames[size_t(i)].firstByte, uint8_t(i * 31));
    }
  }
  EXPECT_TRUE(v->IsEndOfStream());
  EXPECT_EQ(v->IsNextFrameKeyFrame(), -1);

  // Seeking to 1000 ms with 40 ms frames positions on frame 25; 0 restarts.
  ASSERT_EQ(v->Seek(1000 * kMs), 1);
  EXPECT_EQ(v->GetCurrentFrameNumber(), 25);
  EXPECT_EQ(v->IsNextFrameKeyFrame(), 0);
  std::vector<Frame> after = ReadAll(*v, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].timecode, 1000 * kMs);
  v->Rewind();
  EXPECT_EQ(v->IsNextFrameKeyFrame(), 1);
  EXPECT_EQ(ReadAll(*v).size(), 100u);
}

TEST(AviVideoSource, EndsWhereTheFileEndsAndKeepsFramesTooLargeForTheBuffer) {
  FakeFrames f(50, 40000000);
  f.readableFrames = 30;  // the file is cut after 30 frames
  f.sizes[2] = 5000;
  auto v = OpenAvi(f);
  std::vector<uint8_t> small(200);
  int64_t tc = 0;
  VIDEOFRAMEINFO info;
  ASSERT_GT(v->GetFrame(small.data(), int(small.size()), &tc, &info), 0);
  ASSERT_GT(v->GetFrame(small.data(), int(small.size()), &tc, &info), 0);
  // A frame larger than the buffer is not taken: the caller can retry with room.
  EXPECT_EQ(v->GetFrame(small.data(), int(small.size()), &tc, &info), VIDEO_TOO_SMALL);
  EXPECT_EQ(v->GetCurrentFrameNumber(), 2);
  std::vector<Frame> rest = ReadAll(*v);
  ASSERT_EQ(rest.size(), 28u);
  EXPECT_EQ(rest.front().number, 2);
  EXPECT_EQ(rest.front().size, 5000);
  EXPECT_TRUE(v->EndedEarly());
  EXPECT_TRUE(v->IsEndOfStream());
  AVIVIDEOSOURCE none;
  EXPECT_EQ(none.GetFrame(small.data(), 1, &tc, &info), VIDEO_NO_SOURCE);
  EXPECT_EQ(none.Open(nullptr), -1);
  FakeFrames noRate(10, 0);
  EXPECT_EQ(none.Open(&noRate), -1);
  FakeFrames noHeader(10, 40000000);
  noHeader.format.resize(39);
  EXPECT_EQ(none.Open(&noHeader), -1);
}

TEST(JoinedVideoSource, PartsContinueOneAnother) {
  FakeFrames a(100, 40000000), b(100, 40000000, 25);
  JOINEDVIDEOSOURCE j;
  ASSERT_EQ(j.Append(OpenAvi(a)), 1);
  ASSERT_EQ(j.Append(OpenAvi(b)), 1);
  EXPECT_EQ(j.GetNbrOfFrames(), 200);
  EXPECT_EQ(j.GetDuration(), 8000 * kMs);
  EXPECT_TRUE(j.IsKeyFrame(150));   // frame 50 of b
  EXPECT_FALSE(j.IsKeyFrame(151));
  std::vector<Frame> frames = ReadAll(j);
  ASSERT_EQ(frames.size(), 200u);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(frames[size_t(i)].timecode, i * 40 * kMs) << i;
    EXPECT_EQ(frames[size_t(i)].number, i) << i;
  }
  EXPECT_EQ(frames[150].timecode, 6000 * kMs);
  EXPECT_EQ(frames[150].firstByte, uint8_t(50 * 31));
  // The last frame of a part ends where the next begins; the last of all at the end.
  EXPECT_EQ(frames[99].end, 4000 * kMs);
  EXPECT_EQ(frames[199].end, 8000 * kMs);
  EXPECT_TRUE(j.IsEndOfStream());

  // Seeking into the second part, then back to the start.
  ASSERT_EQ(j.Seek(5000 * kMs), 1);
  EXPECT_EQ(j.GetCurrentFrameNumber(), 125);
  std::vector<Frame> tail = ReadAll(j);
  ASSERT_EQ(tail.size(), 75u);
  EXPECT_EQ(tail.front().timecode, 5000 * kMs);
  j.Rewind();
  EXPECT_EQ(ReadAll(j).size(), 200u);

  // The list's stretch reaches every time.
  j.SetStretchFactor(2.0);
  j.Rewind();
  std::vector<Frame> slow = ReadAll(j);
  ASSERT_EQ(slow.size(), 200u);
  EXPECT_EQ(slow[150].timecode, 12000 * kMs);
  EXPECT_EQ(j.GetNanoSecPerFrame(), 80000000);
}

TEST(JoinedVideoSource, RefusesPartsThatDoNotFit) {
  FakeFrames a(10, 40000000), other(10, 40000000), fourcc(10, 40000000);
  other.format[4] = 100;  // another width
  std::memcpy(fourcc.format.data() + 16, "H264", 4);
  JOINEDVIDEOSOURCE j;
  ASSERT_EQ(j.Append(OpenAvi(a)), 1);
  EXPECT_EQ(j.Append(OpenAvi(other)), 0);
  EXPECT_EQ(j.GetLastRefusal(), INCOMPATIBLE_RESOLUTION);
  EXPECT_EQ(j.Append(OpenAvi(fourcc)), 0);
  EXPECT_EQ(j.GetLastRefusal(), INCOMPATIBLE_VIDEOFORMAT);
  EXPECT_EQ(j.Append(nullptr), 0);
  std::vector<std::unique_ptr<FakeFrames>> many;
  for (int i = 1; i < JOINEDVIDEOSOURCE::kMaxParts; i++) {
    many.push_back(std::make_unique<FakeFrames>(1, 40000000));
    ASSERT_EQ(j.Append(OpenAvi(*many.back())), 1);
  }
  many.push_back(std::make_unique<FakeFrames>(1, 40000000));
  EXPECT_EQ(j.Append(OpenAvi(*many.back())), 0);
  EXPECT_EQ(j.GetLastRefusal(), JOIN_TOO_MANY_PARTS);
  EXPECT_EQ(j.GetNbrOfFrames(), 10 + 99);
}

TEST(RetimedVideoSource, RepeatsOrSkipsFramesToTheNewDuration) {
  struct Case {
    int64_t ns;
    int64_t frames;
  };
  // 100 frames of 40 ms: 4 s.
  const std::vector<Case> cases = {{40000000, 100}, {33333333, 120}, {50000000, 80}, {41708333, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    FakeFrames f(100, 40000000, 7);
    RETIMEDVIDEOSOURCE r;
    ASSERT_EQ(r.SetInner(OpenAvi(f)), 1);
    ASSERT_EQ(r.SetFrameDuration(c.ns), 1);
    EXPECT_EQ(r.GetNbrOfFrames(), c.frames);
    EXPECT_EQ(r.GetNanoSecPerFrame(), c.ns);
    std::vector<Frame> frames = ReadAll(r);
    ASSERT_EQ(int64_t(frames.size()), c.frames);
    int64_t previous = -1;
    for (int64_t i = 0; i < c.frames; i++) {
      int64_t inner = r.MapFrame(i);
      ASSERT_GE(inner, previous);  // never backwards
      ASSERT_LE(inner, 99);
      // The inner frame shown covers the middle of the output frame's span.
      EXPECT_LE(inner * 40000000, i * c.ns + c.ns / 2);
      EXPECT_GT((inner + 1) * 40000000, i * c.ns + c.ns / 2);
      const Frame& out = frames[size_t(i)];
      EXPECT_EQ(out.timecode, i * c.ns / 1000);
      EXPECT_EQ(out.firstByte, uint8_t(inner * 31));
      EXPECT_EQ(out.size, f.sizes[size_t(inner)]);
      EXPECT_EQ(r.IsKeyFrame(i), inner % 7 == 0);
      previous = inner;
    }
    EXPECT_EQ(r.MapFrame(0), 0);
    EXPECT_EQ(r.MapFrame(c.frames - 1), 99);
    EXPECT_TRUE(r.IsEndOfStream());
  }
  FakeFrames f(10, 40000000);
  RETIMEDVIDEOSOURCE r;
  ASSERT_EQ(r.SetInner(OpenAvi(f)), 1);
  EXPECT_EQ(r.SetFrameDuration(0), -1);
  EXPECT_EQ(r.SetFrameDuration(1), -1);  // an absurd table is refused
}

}  // namespace
