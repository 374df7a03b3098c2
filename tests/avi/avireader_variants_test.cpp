// Layouts ffmpeg does not write, and damaged files: every chunk must come back with its
// bytes and key flag, from whatever index the file offers or from its movi lists.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "avi/avireader.h"
#include "avi/avistream.h"
#include "avibuilder.h"

using namespace avitest;

namespace {

// The processor time this thread has used: what a loop over an absurd count costs, whatever
// else the machine runs meanwhile.
std::chrono::nanoseconds ThreadTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A video stream (MPEG-4 Part 2 frames, key every 5th, frame 7 empty) and an MP3-like
// audio stream of chunks of varying size.
std::vector<Stream> TwoStreams(size_t frames = 20) {
  Stream v;
  v.format = VideoFormat(MakeFourCC("FMP4"));
  for (size_t i = 0; i < frames; i++) {
    bool key = i % 5 == 0;
    v.chunks.push_back(i == 7 ? std::vector<uint8_t>() : Mpeg4Frame(key, 50 + i * 13 % 71, uint8_t(i)));
    v.key.push_back(key);
  }
  Stream a;
  a.type = fcc::auds;
  a.scale = 1;
  a.rate = 8000;
  a.sampleSize = 1;
  a.format = AudioFormat(WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8);
  for (size_t i = 0; i < frames + 3; i++) a.chunks.push_back(std::vector<uint8_t>(100 + i * 7 % 29, uint8_t(0x80 + i)));
  a.key.assign(a.chunks.size(), true);
  return {v, a};
}

// Every chunk of every stream as built.
void ExpectAllChunks(AVIFILEEX& avi, const std::vector<Stream>& src, const char* what) {
  ASSERT_EQ(avi.GetStreamCount(), int(src.size())) << what;
  std::vector<uint8_t> buf(4096);
  for (size_t s = 0; s < src.size(); s++) {
    ASSERT_EQ(avi.GetChunkCount(int(s)), int64_t(src[s].chunks.size())) << what << " stream " << s;
    for (size_t i = 0; i < src[s].chunks.size(); i++) {
      AVICHUNKINFO info;
      int n = avi.ReadChunk(int(s), int64_t(i), buf.data(), int(buf.size()), &info);
      ASSERT_EQ(n, int(src[s].chunks[i].size())) << what << " stream " << s << " chunk " << i;
      EXPECT_TRUE(std::equal(src[s].chunks[i].begin(), src[s].chunks[i].end(), buf.begin()))
          << what << " stream " << s << " chunk " << i;
      int want = src[s].chunks[i].empty() ? AVICHUNK_EMPTY : src[s].key[i] ? AVICHUNK_KEY : AVICHUNK_DELTA;
      EXPECT_EQ(info.iKind, want) << what << " stream " << s << " chunk " << i;
    }
  }
}

bool AnyWarningHas(const AVIFILEEX& avi, const std::string& text) {
  for (const std::string& w : avi.GetWarnings())
    if (w.find(text) != std::string::npos) return true;
  return false;
}

TEST(AviVariants, LayoutsReadFromTheirIndex) {
  struct Case {
    const char* name;
    Layout layout;
    int kind, index;
  } cases[] = {
      {"idx1 from movi", Layout{}, AVI_KIND_STANDARD, AVIINDEX_IDX1},
      {"idx1 absolute", [] { Layout l; l.idx1Absolute = true; return l; }(), AVI_KIND_STANDARD, AVIINDEX_IDX1},
      {"rec lists", [] { Layout l; l.recLists = true; return l; }(), AVI_KIND_STANDARD, AVIINDEX_IDX1},
      {"rec lists, idx1 absolute", [] { Layout l; l.recLists = true; l.idx1Absolute = true; return l; }(),
       AVI_KIND_STANDARD, AVIINDEX_IDX1},
      {"OpenDML, one part", [] { Layout l; l.odml = true; l.idx1 = false; return l; }(), AVI_KIND_OPENDML,
       AVIINDEX_OPENDML},
      {"OpenDML, AVIX parts, idx1", [] { Layout l; l.odml = true; l.ticksPerPart = 6; return l; }(),
       AVI_KIND_OPENDML, AVIINDEX_OPENDML},
      {"OpenDML, AVIX parts, no idx1", [] { Layout l; l.odml = true; l.ticksPerPart = 7; l.idx1 = false; return l; }(),
       AVI_KIND_OPENDML, AVIINDEX_OPENDML},
      {"OpenDML, AVIX parts, rec lists",
       [] { Layout l; l.odml = true; l.ticksPerPart = 5; l.recLists = true; return l; }(), AVI_KIND_OPENDML,
       AVIINDEX_OPENDML},
  };
  for (const Case& c : cases) {
    std::vector<Stream> src = TwoStreams();
    Map map;
    MemoryFile f(Build(src, c.layout, &map));
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&f), AVI_OK) << c.name;
    EXPECT_TRUE(avi.GetWarnings().empty()) << c.name << ": " << avi.GetWarnings()[0];
    EXPECT_EQ(avi.GetKind(), c.kind) << c.name;
    EXPECT_EQ(avi.GetIndexSource(), c.index) << c.name;
    EXPECT_EQ(avi.GetFirstChunkPos(), map.moviPos + (c.layout.recLists ? 12 : 0)) << c.name;
    EXPECT_FALSE(avi.GetTruncation().bTruncated) << c.name;
    ExpectAllChunks(avi, src, c.name);
    EXPECT_EQ(avi.GetVideoFrameCount(), 20);
    EXPECT_EQ(avi.GetKeyFrameCount(), 4);
    EXPECT_EQ(avi.GetEmptyFrameCount(), 1);
    EXPECT_EQ(avi.GetNanoSecPerFrame(), 40000000);
    if (c.layout.ticksPerPart) {
      EXPECT_EQ(avi.GetRiffCount(), int((23 + c.layout.ticksPerPart - 1) / c.layout.ticksPerPart));
      EXPECT_EQ(avi.GetFirstRiffFrameCount(), int64_t(c.layout.ticksPerPart));
    }
  }
}

// The mended faults: an index that cannot be trusted is replaced by a walk over the movi
// lists, with a warning naming the file, and every chunk still comes back right.
TEST(AviVariants, UnusableIndexIsReplacedByWalkingTheMoviLists) {
  struct Case {
    const char* name;
    Layout layout;
    std::function<void(std::vector<uint8_t>&, const Map&)> damage;
    const char* warning;
  } cases[] = {
      {"no idx1", [] { Layout l; l.idx1 = false; return l; }(), nullptr, "no usable index"},
      {"idx1 entry past the end", Layout{},
       [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.idx1Pos + 8 + 16 * 5 + 8, 0x7FFFFF00); },
       "past the end"},
      {"idx1 entry at another stream's chunk", Layout{},
       [](std::vector<uint8_t>& b, const Map& m) {
         // entry 0 (video) takes entry 1's (audio) offset
         PutLE32(b.data() + m.idx1Pos + 8 + 8, GetLE32(b.data() + m.idx1Pos + 8 + 16 + 8));
       },
       "points at a chunk"},
      {"idx1 all zero", Layout{},
       [](std::vector<uint8_t>& b, const Map& m) {
         uint32_t size = GetLE32(b.data() + m.idx1Pos + 4);
         std::fill(b.begin() + m.idx1Pos + 8 + 16, b.begin() + m.idx1Pos + 8 + size, 0);
       },
       "index"},
      {"OpenDML ix## lost, no idx1", [] { Layout l; l.odml = true; l.ticksPerPart = 6; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { memcpy(b.data() + m.ixPos.back(), "JUNK", 4); },
       "no usable index"},
      {"OpenDML super index repeats one standard index",
       [] { Layout l; l.odml = true; l.ticksPerPart = 4; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) {
         for (int e = 1; e < 6; e++) memcpy(b.data() + m.indxPos[0] + 24 + 16 * e, b.data() + m.indxPos[0] + 24, 16);
       },
       "repeat or go back"},
      {"OpenDML super index points past the end",
       [] { Layout l; l.odml = true; l.ticksPerPart = 6; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE64(b.data() + m.indxPos[1] + 24 + 16, 1ull << 40); },
       "OpenDML index of stream 1 is unusable"},
  };
  for (const Case& c : cases) {
    std::vector<Stream> src = TwoStreams();
    Map map;
    std::vector<uint8_t> bytes = Build(src, c.layout, &map);
    if (c.damage) c.damage(bytes, map);
    MemoryFile f(bytes, "cut download.avi");
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&f), AVI_OK) << c.name;
    EXPECT_EQ(avi.GetIndexSource(), AVIINDEX_WALK) << c.name;
    EXPECT_TRUE(AnyWarningHas(avi, "cut download.avi: ")) << c.name;
    EXPECT_TRUE(AnyWarningHas(avi, c.warning)) << c.name << ": " << (avi.GetWarnings().empty() ? "" : avi.GetWarnings()[0]);
    EXPECT_TRUE(AnyWarningHas(avi, "reading the chunks of the movi list")) << c.name;
    // Key frames are found from the MPEG-4 VOP headers when no index gives them.
    ExpectAllChunks(avi, src, c.name);
  }
}

TEST(AviVariants, OnlySomeStreamsWithSuperIndexUseTheLegacyIndex) {
  std::vector<Stream> src = TwoStreams();
  src[1].indx = false;
  Layout l;
  l.odml = true;
  MemoryFile f(Build(src, l));
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  EXPECT_EQ(avi.GetKind(), AVI_KIND_STANDARD);
  EXPECT_EQ(avi.GetIndexSource(), AVIINDEX_IDX1);
  EXPECT_TRUE(AnyWarningHas(avi, "only 1 of 2 streams"));
  ExpectAllChunks(avi, src, "partial indx");
}

// A cut file reads as far as it goes and says where it ended.
TEST(AviVariants, TruncatedFilesReadTheirWholeChunks) {
  for (bool odml : {false, true}) {
    std::vector<Stream> src = TwoStreams(40);
    Layout l;
    l.odml = odml;
    l.ticksPerPart = odml ? 12 : 0;
    Map map;
    std::vector<uint8_t> bytes = Build(src, l, &map);
    // Cut in the middle of video frame 25.
    size_t cut = size_t(map.chunkPos[0][25] + 20);
    bytes.resize(cut);
    MemoryFile f(bytes, "cut.avi");
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&f), AVI_OK) << odml;
    const AVITRUNCATION& t = avi.GetTruncation();
    EXPECT_TRUE(t.bTruncated) << odml;
    EXPECT_EQ(t.qwFileSize, int64_t(cut));
    EXPECT_EQ(t.qwVideoFrames, 25) << odml;
    EXPECT_EQ(t.qwTimeReached, 25 * 40000000ll) << odml;
    EXPECT_TRUE(AnyWarningHas(avi, "cut.avi: the file is cut short")) << odml;
    EXPECT_TRUE(AnyWarningHas(avi, "0:00:01.000")) << odml;
    // Chunks are the whole ones before the cut, each right.
    for (Stream& s : src) {
      size_t keep = 0;
      size_t si = size_t(&s - src.data());
      while (keep < map.chunkPos[si].size() && map.chunkPos[si][keep] + 8 + int64_t(s.chunks[keep].size()) <= int64_t(cut))
        keep++;
      s.chunks.resize(keep);
      s.key.resize(keep);
    }
    ExpectAllChunks(avi, src, odml ? "cut OpenDML" : "cut standard");
  }
}

TEST(AviVariants, DamagedBytesInTheMoviListAreSkipped) {
  std::vector<Stream> src = TwoStreams();
  Layout l;
  l.idx1 = false;
  Map map;
  std::vector<uint8_t> bytes = Build(src, l, &map);
  // Overwrite the header of video chunk 10 with garbage: that chunk is lost, the rest is read.
  memcpy(bytes.data() + map.chunkPos[0][10], "\xDE\xAD\xBE\xEF\xFF\xFF\xFF\x7F", 8);
  MemoryFile f(bytes);
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  EXPECT_TRUE(AnyWarningHas(avi, "damaged data at"));
  src[0].chunks.erase(src[0].chunks.begin() + 10);
  src[0].key.erase(src[0].key.begin() + 10);
  ExpectAllChunks(avi, src, "damaged");
}

TEST(AviVariants, FrameRateFallsBackWhenScaleOrRateIsZero) {
  for (uint32_t scale : {0u, 1u}) {
    std::vector<Stream> src = TwoStreams();
    src[0].scale = scale;
    src[0].rate = scale ? 0 : 25;
    Layout l;
    l.usPerFrame = 33367;
    MemoryFile f(Build(src, l));
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&f), AVI_OK);
    EXPECT_EQ(avi.GetNanoSecPerFrame(), 33367000);
    EXPECT_TRUE(AnyWarningHas(avi, "frame rate of"));
  }
}

TEST(AviVariants, OversizedIndexEntriesTakeTheChunkHeaderSize) {
  std::vector<Stream> src = TwoStreams();
  Map map;
  std::vector<uint8_t> bytes = Build(src, Layout{}, &map);
  PutLE32(bytes.data() + map.idx1Pos + 8 + 16 * 4 + 12, 0x10000000);  // entry 4: 256 MiB
  for (bool reread : {true, false}) {
    MemoryFile f(bytes);
    AVIFILEEX avi;
    avi.SetOversizeLimit(1 << 20, reread);
    ASSERT_EQ(avi.Open(&f), AVI_OK);
    EXPECT_EQ(avi.GetIndexSource(), AVIINDEX_IDX1);
    AVICHUNKINFO info;
    ASSERT_EQ(avi.GetChunkInfo(0, 2, &info), 1);  // entry 4 is video chunk 2
    EXPECT_EQ(info.dwSize, reread ? src[0].chunks[2].size() : 0u);
    EXPECT_EQ(info.iKind, reread ? AVICHUNK_DELTA : AVICHUNK_EMPTY);
  }
}

// An OpenDML file of many parts keeps only a few of its standard index chunks in memory:
// chunks read backwards, key frames looked up and byte seeks into every audio chunk still
// land on the right bytes as the pieces are read again.
TEST(AviVariants, ManyIndexPiecesReadInAnyOrder) {
  std::vector<Stream> src = TwoStreams(60);
  Layout l;
  l.odml = true;
  l.ticksPerPart = 4;
  l.idx1 = false;
  MemoryFile f(Build(src, l));
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  ASSERT_EQ(avi.GetIndexSource(), AVIINDEX_OPENDML);
  EXPECT_TRUE(avi.GetWarnings().empty());
  std::vector<uint8_t> buf(4096);
  for (size_t i = src[0].chunks.size(); i-- > 0;) {
    AVICHUNKINFO info;
    ASSERT_EQ(avi.ReadChunk(0, int64_t(i), buf.data(), int(buf.size()), &info), int(src[0].chunks[i].size())) << i;
    EXPECT_TRUE(std::equal(src[0].chunks[i].begin(), src[0].chunks[i].end(), buf.begin())) << i;
    EXPECT_EQ(avi.GetPreviousKeyFrame(int64_t(i)), int64_t(i / 5 * 5)) << i;
  }
  std::vector<uint8_t> all;
  for (const auto& c : src[1].chunks) all.insert(all.end(), c.begin(), c.end());
  EXPECT_EQ(avi.GetStreamSize(1), int64_t(all.size()));
  int64_t before = 0;
  for (size_t i = src[1].chunks.size(); i-- > 0;) {
    before = 0;
    for (size_t j = 0; j < i; j++) before += int64_t(src[1].chunks[j].size());
    ASSERT_EQ(avi.SeekStreamByte(1, before + 3), 1);
    EXPECT_EQ(avi.GetStreamChunkPos(1), int64_t(i));
    EXPECT_EQ(avi.GetStreamBytePos(1), before + 3);
    uint8_t b[8];
    ASSERT_EQ(avi.ReadStream(1, b, 8), int(std::min<int64_t>(8, int64_t(all.size()) - before - 3)));
    EXPECT_EQ(b[0], all[size_t(before + 3)]) << i;
  }
}

// Byte access: a seek into the fifth chunk lands there with the right offset, and reads go
// on across chunk borders; the adapter gives the same through the byte-stream interface.
TEST(AviVariants, AudioBytesSeekAndReadAcrossChunks) {
  std::vector<Stream> src = TwoStreams();
  std::vector<uint8_t> all;
  for (const auto& c : src[1].chunks) all.insert(all.end(), c.begin(), c.end());
  MemoryFile f(Build(src, Layout{}));
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  int64_t fifth = 0;
  for (int i = 0; i < 4; i++) fifth += int64_t(src[1].chunks[size_t(i)].size());
  ASSERT_EQ(avi.SeekStreamByte(1, fifth + 17), 1);
  EXPECT_EQ(avi.GetStreamChunkPos(1), 4);
  EXPECT_EQ(avi.GetStreamBytePos(1), fifth + 17);
  std::vector<uint8_t> got(500);
  ASSERT_EQ(avi.ReadStream(1, got.data(), 500), 500);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + fifth + 17));
  EXPECT_EQ(avi.SeekStreamByte(1, int64_t(all.size()) + 1), AVIERR_RANGE);
  ASSERT_EQ(avi.SeekStreamTime(1, 1000), 1);  // 8000 bytes/s
  EXPECT_EQ(avi.GetStreamBytePos(1), std::min<int64_t>(8000, int64_t(all.size())));

  AVISTREAMADAPTER a;
  ASSERT_EQ(a.Open(&avi, 1, 10), 1);
  EXPECT_EQ(a.GetSize(), int64_t(all.size()) - 10);
  EXPECT_EQ(a.GetFrequency(), 8000);
  EXPECT_EQ(a.GetFormatTag(), 1);
  std::vector<uint8_t> back;
  for (int piece : {1, 7, 333, 4096}) {
    ASSERT_EQ(a.Seek(0), 1);
    back.clear();
    std::vector<uint8_t> b(static_cast<size_t>(piece));
    int n;
    while ((n = a.Read(b.data(), piece)) > 0) back.insert(back.end(), b.begin(), b.begin() + n);
    EXPECT_TRUE(a.IsEndOfStream());
    ASSERT_EQ(back.size(), all.size() - 10) << piece;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), all.begin() + 10)) << piece;
  }
  // Two adapters over one file interleave freely.
  AVISTREAMADAPTER v;
  ASSERT_EQ(v.Open(&avi, 0), 1);
  ASSERT_EQ(a.Seek(0), 1);
  std::vector<uint8_t> fb(4096);
  uint8_t ab[50];
  for (size_t i = 0; i < src[0].chunks.size(); i++) {
    AVICHUNKINFO info;
    int n = v.ReadFrame(fb.data(), int(fb.size()), &info);
    ASSERT_EQ(n, int(src[0].chunks[i].size()));
    EXPECT_TRUE(std::equal(src[0].chunks[i].begin(), src[0].chunks[i].end(), fb.begin()));
    ASSERT_EQ(a.Read(ab, 50), 50);
    EXPECT_TRUE(std::equal(ab, ab + 50, all.begin() + 10 + long(i) * 50));
  }
  EXPECT_EQ(v.ReadFrame(fb.data(), int(fb.size())), -1);
}

TEST(AviVariants, VideoAccessByNumberAndKeyFrames) {
  std::vector<Stream> src = TwoStreams();
  MemoryFile f(Build(src, Layout{}));
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  std::vector<uint8_t> b(4096);
  int kind = 0;
  EXPECT_EQ(avi.GetVideoChunk(12, b.data(), int(b.size()), &kind), int(src[0].chunks[12].size()));
  EXPECT_EQ(kind, AVICHUNK_DELTA);
  EXPECT_EQ(avi.GetVideoChunk(AVIFRAME_NEXT, b.data(), int(b.size()), &kind), int(src[0].chunks[13].size()));
  EXPECT_EQ(avi.GetPreviousKeyFrame(13), 10);
  EXPECT_EQ(avi.GetPreviousKeyFrame(99), 99);
  EXPECT_TRUE(avi.IsKeyFrame(15));
  EXPECT_FALSE(avi.IsKeyFrame(16));
  ASSERT_EQ(avi.SeekVideo(7), 1);
  EXPECT_EQ(avi.GetVideoChunk(AVIFRAME_NEXT, b.data(), int(b.size()), &kind), 0);
  EXPECT_EQ(kind, AVICHUNK_EMPTY);
  EXPECT_EQ(avi.GetVideoChunk(20, b.data(), int(b.size()), &kind), AVIERR_RANGE);
  EXPECT_EQ(avi.ReadChunk(0, 0, b.data(), 10), AVIERR_BUFFER);
  size_t largest = 0;
  for (const auto& c : src[0].chunks) largest = std::max(largest, c.size());
  EXPECT_EQ(avi.GetLargestChunk(0), largest);
}

TEST(AviVariants, NotAviFilesAreRefusedClearly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"empty", {}, AVI_BADHEADER},
      {"WAVE", [] { std::vector<uint8_t> v; AppendLE32(v, fcc::RIFF); AppendLE32(v, 4); AppendLE32(v, MakeFourCC("WAVE")); return v; }(),
       AVI_BADHEADER},
      {"no hdrl", [] { std::vector<uint8_t> v; AppendLE32(v, fcc::RIFF); AppendLE32(v, 4); AppendLE32(v, fcc::AVI_); return v; }(),
       AVI_BADHEADER},
  };
  for (const Case& c : cases) {
    MemoryFile f(c.bytes);
    AVIFILEEX avi;
    EXPECT_EQ(avi.Open(&f), c.result) << c.name;
    EXPECT_FALSE(avi.IsOpen()) << c.name;
  }
  // A header list without a movi list.
  std::vector<uint8_t> bytes = Build(TwoStreams(), Layout{});
  Map map;
  bytes = Build(TwoStreams(), Layout{}, &map);
  memcpy(bytes.data() + map.moviPos - 4, "nope", 4);
  MemoryFile f(bytes);
  AVIFILEEX avi;
  EXPECT_EQ(avi.Open(&f), AVIERR_NOMOVI);
}

// Absurd sizes and counts in every header and index: Open ends quickly, with warnings, and
// never holds more than the file can justify.
TEST(AviVariants, AbsurdFieldsAreBoundedAndReported) {
  struct Case {
    const char* name;
    Layout layout;
    std::function<void(std::vector<uint8_t>&, const Map&)> damage;
  } cases[] = {
      {"dwStreams huge", Layout{}, [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.avihPos + 24, 0xFFFFFFFF); }},
      {"hdrl size huge", Layout{}, [](std::vector<uint8_t>& b, const Map&) { PutLE32(b.data() + 16, 0xFFFFFFF0); }},
      {"strf size huge", Layout{},
       [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.strhPos[0] + 56 + 4, 0x7FFFFFF0); }},
      {"idx1 size huge", Layout{}, [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.idx1Pos + 4, 0xFFFFFFF0); }},
      {"movi size huge", Layout{}, [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.moviPos - 8, 0xFFFFFFF0); }},
      {"RIFF size huge", Layout{}, [](std::vector<uint8_t>& b, const Map&) { PutLE32(b.data() + 4, 0xFFFFFFF0); }},
      {"indx entries huge", [] { Layout l; l.odml = true; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.indxPos[0] + 4, 0xFFFFFFFF); }},
      {"ix## entries huge", [] { Layout l; l.odml = true; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.ixPos[0] + 8 + 4, 0xFFFFFFFF); }},
      {"ix## longs per entry 0", [] { Layout l; l.odml = true; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE16(b.data() + m.ixPos[0] + 8, 0); }},
      {"ix## base offset huge", [] { Layout l; l.odml = true; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE64(b.data() + m.ixPos[0] + 8 + 12, ~0ull); }},
      {"chunk size past the end", [] { Layout l; l.idx1 = false; return l; }(),
       [](std::vector<uint8_t>& b, const Map& m) { PutLE32(b.data() + m.chunkPos[0][3] + 4, 0xFFFFFFF0); }},
      {"rate and scale zero, no frames", Layout{},
       [](std::vector<uint8_t>& b, const Map& m) {
         PutLE32(b.data() + m.strhPos[0] + 20, 0);
         PutLE32(b.data() + m.strhPos[0] + 24, 0);
         PutLE32(b.data() + m.avihPos, 0);
       }},
  };
  for (const Case& c : cases) {
    Map map;
    std::vector<uint8_t> bytes = Build(TwoStreams(), c.layout, &map);
    c.damage(bytes, map);
    MemoryFile f(bytes);
    AVIFILEEX avi;
    const auto t0 = ThreadTime();
    int r = avi.Open(&f);
    EXPECT_LT(ThreadTime() - t0, std::chrono::seconds(2)) << c.name;
    EXPECT_TRUE(r == AVI_OK || r == AVI_BADHEADER || r == AVIERR_NOMOVI) << c.name << " " << r;
    if (r != AVI_OK) continue;
    EXPECT_LE(avi.GetStreamCount(), 100) << c.name;
    std::vector<uint8_t> buf(1 << 16);
    for (int s = 0; s < avi.GetStreamCount(); s++) {
      EXPECT_LE(avi.GetChunkCount(s), int64_t(bytes.size() / 8)) << c.name;
      for (int64_t i = 0; i < avi.GetChunkCount(s); i++) {
        AVICHUNKINFO info;
        ASSERT_EQ(avi.GetChunkInfo(s, i, &info), 1);
        EXPECT_LE(info.qwPos + 8 + int64_t(info.dwSize), int64_t(bytes.size())) << c.name;
        (void)avi.ReadChunk(s, i, buf.data(), int(buf.size()));
      }
    }
    EXPECT_GT(avi.GetNanoSecPerFrame(), -1) << c.name;
  }
}

}  // namespace

// tests/gen/avi.sh runs this with BRAMEL_WRITE_AVI_SEEDS set to write the layouts above as
// fuzzer seeds (a leading option byte, then the file).
TEST(AviVariants, WriteFuzzSeedsWhenAsked) {
  const char* dir = std::getenv("BRAMEL_WRITE_AVI_SEEDS");
  if (!dir) GTEST_SKIP() << "only for tests/gen/avi.sh";
  struct Seed {
    const char* name;
    Layout layout;
    uint8_t options;
  } seeds[] = {
      {"built_idx1", Layout{}, 0},
      {"built_rec_absolute", [] { Layout l; l.recLists = true; l.idx1Absolute = true; return l; }(), 0x23},
      {"built_odml_parts", [] { Layout l; l.odml = true; l.ticksPerPart = 4; return l; }(), 0},
      {"built_odml_noidx1_rec", [] { Layout l; l.odml = true; l.ticksPerPart = 3; l.idx1 = false; l.recLists = true; return l; }(), 0x09},
      {"built_noindex", [] { Layout l; l.idx1 = false; return l; }(), 0x04},
  };
  for (const Seed& s : seeds) {
    std::vector<uint8_t> b = Build(TwoStreams(8), s.layout);
    b.insert(b.begin(), s.options);
    FILE* f = std::fopen((std::string(dir) + "/" + s.name + ".bin").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}
