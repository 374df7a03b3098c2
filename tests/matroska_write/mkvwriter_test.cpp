#include "matroska/mkvwriter.h"

#include <gtest/gtest.h>

#include "matroska/elements.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

namespace {
struct Parsed {
  std::vector<uint8_t> buf;
  Elem segment;
  std::vector<Elem> top;  // children of the Segment
};
Parsed Parse(std::vector<uint8_t> buf) {
  Parsed p;
  p.buf = std::move(buf);
  auto root = Children(p.buf, 0, p.buf.size());
  const Elem* seg = Find(root, MKVID_SEGMENT);
  EXPECT_NE(seg, nullptr);
  if (!seg) return p;
  p.segment = *seg;
  p.top = Children(p.buf, seg->dataStart, seg->dataStart + seg->size);
  return p;
}
std::vector<Elem> Kids(const Parsed& p, const Elem& e) { return Children(p.buf, e.dataStart, e.dataStart + e.size); }

// All Blocks in file order: (cluster timecode, BlockGroup children).
struct BlockSeen {
  int64_t clusterTimecode;
  std::vector<Elem> group;
  Elem block;
};
std::vector<BlockSeen> Blocks(const Parsed& p) {
  std::vector<BlockSeen> out;
  for (const Elem& c : p.top) {
    if (c.id != MKVID_CLUSTER) continue;
    auto kids = Kids(p, c);
    const Elem* tc = Find(kids, MKVID_CLUSTERTIMECODE);
    for (const Elem& g : kids) {
      if (g.id != MKVID_BLOCKGROUP) continue;
      BlockSeen b;
      b.clusterTimecode = tc ? int64_t(UIntAt(p.buf, *tc)) : -1;
      b.group = Kids(p, g);
      const Elem* blk = Find(b.group, MKVID_BLOCK);
      if (blk) b.block = *blk;
      out.push_back(b);
    }
  }
  return out;
}
int16_t RelTimecode(const Parsed& p, const BlockSeen& b) {
  return int16_t((p.buf[b.block.dataStart + 1] << 8) | p.buf[b.block.dataStart + 2]);
}

// One audio track with raw frames; the writer configured by f.
std::vector<uint8_t> WriteSimple(const std::function<void(MatroskaWriter&)>& f,
                                 const std::function<void(MatroskaWriter&)>& feed, int type = MKVW_AUDIO,
                                 int tracks = 1) {
  VectorStream s;
  MatroskaWriter w;
  EXPECT_EQ(w.Open(&s), MKVW_OK);
  w.SetTrackCount(tracks);
  for (int i = 0; i < tracks; i++) {
    w.Track(i)->SetType(i == 0 ? type : MKVW_AUDIO);
    w.Track(i)->trackNumber = i + 1;
    w.Track(i)->codecID = i == 0 && type == MKVW_VIDEO ? "V_MS/VFW/FOURCC" : "A_AC3";
    w.Track(i)->language = "und";
  }
  f(w);
  EXPECT_EQ(w.BeginWrite(), MKVW_OK);
  feed(w);
  EXPECT_EQ(w.Close(), MKVW_OK);
  return s.data;
}
MatroskaBlockInfo Blk(int track, int64_t tc, std::vector<int32_t> sizes, int64_t dur = 0) {
  MatroskaBlockInfo b;
  auto buf = std::make_shared<ByteBuffer>();
  int32_t sum = 0;
  for (int32_t s : sizes) sum += s;
  std::vector<uint8_t> bytes(size_t(sum) + 1);
  for (int32_t i = 0; i < sum; i++) bytes[size_t(i)] = uint8_t(i * 7);
  buf->Assign(bytes.data(), size_t(sum));
  b.data = buf;
  b.track = track;
  b.timecode = tc;
  b.duration = dur;
  b.frameCount = int(sizes.size());
  b.frameSizes = sizes;
  return b;
}
}  // namespace

TEST(MatroskaWriter, FixedLayoutOfTheFileHead) {
  std::vector<uint8_t> file = WriteSimple([](MatroskaWriter&) {}, [](MatroskaWriter& w) {
    for (int i = 0; i < 10; i++) ASSERT_EQ(w.AddBlock(Blk(0, i * 32, {384})), MKVW_OK);
  });
  static const uint8_t kHeader[] = {0x1A, 0x45, 0xDF, 0xA3, 0xA3, 0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01,
                                    0x42, 0xF2, 0x81, 0x04, 0x42, 0xF3, 0x81, 0x08, 0x42, 0x87, 0x81, 0x01, 0x42,
                                    0x85, 0x81, 0x01, 0x42, 0x82, 0x88, 'm',  'a',  't',  'r',  'o',  's',  'k',
                                    'a',  0x18, 0x53, 0x80, 0x67, 0x01};
  ASSERT_GT(file.size(), 20000u);
  ASSERT_TRUE(std::equal(std::begin(kHeader), std::end(kHeader), file.begin()));
  uint64_t segSize = 0;
  for (int i = 45; i < 52; i++) segSize = (segSize << 8) | file[size_t(i)];
  EXPECT_EQ(segSize, file.size() - 52);

  Parsed p = Parse(file);
  ASSERT_GE(p.top.size(), 5u);
  const uint64_t base = 52;
  const uint64_t tracksSize = 256 + 5 + 3;  // per track, plus CodecID and Language
  EXPECT_EQ(p.top[0].id, MKVID_SEEKHEAD);
  EXPECT_EQ(p.top[0].start, base);
  EXPECT_EQ(p.top[1].id, MKVID_TRACKS);
  EXPECT_EQ(p.top[1].start, base + 1024);
  EXPECT_EQ(p.top[2].id, MKVID_SEGMENTINFO);
  EXPECT_EQ(p.top[2].start, base + 1024 + tracksSize);
  EXPECT_EQ(p.top[3].start, base + 1024 + tracksSize + 2048);
  // The reserved area holds the Tags and a Void up to the first Cluster.
  EXPECT_EQ(p.top[3].id, MKVID_TAGS);
  EXPECT_EQ(p.top[4].id, MKVID_VOID);
  EXPECT_EQ(p.top[5].id, MKVID_CLUSTER);
  EXPECT_EQ(p.top[5].start, base + 1024 + tracksSize + 2048 + 16384);
  // Every header element starts with its CRC-32.
  for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(p.buf[p.top[size_t(i)].dataStart], 0xBF) << i;

  // SeekHead entries point at the elements they name.
  int seen = 0;
  for (const Elem& seek : Kids(p, p.top[0])) {
    if (seek.id != MKVID_SEEK) continue;
    auto k = Kids(p, seek);
    const Elem* id = Find(k, MKVID_SEEKID);
    const Elem* pos = Find(k, MKVID_SEEKPOSITION);
    ASSERT_TRUE(id && pos);
    uint64_t at = p.segment.dataStart + UIntAt(p.buf, *pos);
    uint64_t want = UIntAt(p.buf, *id);
    bool found = false;
    for (const Elem& e : p.top) found |= e.start == at && e.id == want;
    EXPECT_TRUE(found) << std::hex << want;
    seen++;
  }
  EXPECT_GE(seen, 4);  // Tracks, SegmentInfo, Tags, Cluster
}

TEST(MatroskaWriter, LacingChoices) {
  struct Case {
    int style;
    std::vector<int32_t> sizes;
    uint8_t flags;
    std::vector<uint8_t> lace;
  } cases[] = {
      {3, {100, 100, 100, 100, 100}, 0x04, {0x04}},
      {3, {300, 301, 300}, 0x06, {0x02, 0x41, 0x2C, 0xC0}},
      {3, {100, 101, 100}, 0x02, {0x02, 0x64, 0x65}},
      {1, {300, 301, 300}, 0x02, {0x02, 0xFF, 0x2D, 0xFF, 0x2E}},
      {0, {255, 0, 10}, 0x02, {0x02, 0xFF, 0x00, 0x00}},
      {2, {100, 101, 100}, 0x06, {0x02, 0xE4, 0xC0}},
      {2, {7, 7}, 0x04, {0x01}},
      {1, {500}, 0x00, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = WriteSimple([&](MatroskaWriter& w) { w.Settings().lacingStyle = c.style; },
                                            [&](MatroskaWriter& w) { ASSERT_EQ(w.AddBlock(Blk(0, 0, c.sizes)), MKVW_OK); });
    Parsed p = Parse(file);
    auto blocks = Blocks(p);
    ASSERT_EQ(blocks.size(), 1u);
    const Elem& b = blocks[0].block;
    EXPECT_EQ(p.buf[b.dataStart], 0x81);
    EXPECT_EQ(p.buf[b.dataStart + 3], c.flags) << c.style;
    std::vector<uint8_t> lace(p.buf.begin() + long(b.dataStart + 4), p.buf.begin() + long(b.dataStart + 4 + c.lace.size()));
    EXPECT_EQ(lace, c.lace) << "style " << c.style << " first size " << c.sizes[0];
    int32_t sum = 0;
    for (int32_t s : c.sizes) sum += s;
    EXPECT_EQ(b.size, 4 + c.lace.size() + size_t(sum));
  }
}

TEST(MatroskaWriter, BadBlocksAreRefused) {
  VectorStream s;
  MatroskaWriter w;
  ASSERT_EQ(w.Open(&s), MKVW_OK);
  w.SetTrackCount(1);
  w.Track(0)->SetType(MKVW_AUDIO);
  w.Track(0)->trackNumber = 1;
  EXPECT_EQ(w.AddBlock(Blk(0, 0, {10})), MKVW_ERR_STATE);
  ASSERT_EQ(w.BeginWrite(), MKVW_OK);
  MatroskaBlockInfo b = Blk(0, 0, {10, 10});
  b.frameSizes[1] = 11;  // sizes do not add up to the data
  EXPECT_EQ(w.AddBlock(std::move(b)), MKVW_ERR_ARG);
  EXPECT_EQ(w.AddBlock(Blk(3, 0, {10})), MKVW_ERR_ARG);
  MatroskaBlockInfo byNumber = Blk(1, 0, {10});
  byNumber.flags = MBI_TRACKNUMBER;
  EXPECT_EQ(w.AddBlock(std::move(byNumber)), MKVW_OK);
  EXPECT_EQ(w.Close(), MKVW_OK);
}

TEST(MatroskaWriter, ClusterTimecodesAboveTheSignedRange) {
  struct Case {
    int64_t T;
    bool limitFirst;
    int64_t firstBlockTc;
    int64_t clusterTc;
    int rel;
  } cases[] = {
      {30000, false, 0, 0, 0},         {60000, false, 0, 30000, -30000}, {60000, true, 0, 0, 0},
      {60000, true, 500, 30500, -30000}, {100000, false, 0, 32767, -32767},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = WriteSimple(
        [&](MatroskaWriter& w) {
          w.Settings().maxClusterTime = c.T;
          w.Settings().limitFirstCluster = c.limitFirst;
        },
        [&](MatroskaWriter& w) {
          for (int i = 0; i < 5; i++) ASSERT_EQ(w.AddBlock(Blk(0, c.firstBlockTc + i * 10000, {16})), MKVW_OK);
        });
    Parsed p = Parse(file);
    auto blocks = Blocks(p);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].clusterTimecode, c.clusterTc) << c.T << " " << c.limitFirst;
    EXPECT_EQ(RelTimecode(p, blocks[0]), c.rel) << c.T << " " << c.limitFirst;
    for (const BlockSeen& b : blocks) {
      int64_t abs = b.clusterTimecode + RelTimecode(p, b);
      EXPECT_EQ((abs - c.firstBlockTc) % 10000, 0) << abs;
      EXPECT_LE(RelTimecode(p, b), 30000);
    }
  }
}

TEST(MatroskaWriter, CuePointsKeepTheirDistance) {
  std::vector<uint8_t> file = WriteSimple(
      [](MatroskaWriter& w) { w.Settings().cueTargets = MKVCUE_VIDEO | MKVCUE_AUDIO; },
      [](MatroskaWriter& w) {
        for (int64_t t : {0, 1500, 1995, 2000, 2001, 4001}) {
          MatroskaBlockInfo b = Blk(0, t, {20});
          ASSERT_EQ(w.AddBlock(std::move(b)), MKVW_OK);
        }
        MatroskaBlockInfo a = Blk(1, 4001, {20});  // same time as the video key block
        ASSERT_EQ(w.AddBlock(std::move(a)), MKVW_OK);
      },
      MKVW_VIDEO, 2);
  Parsed p = Parse(file);
  const Elem* cues = Find(p.top, MKVID_CUES);
  ASSERT_NE(cues, nullptr);
  std::vector<std::pair<uint64_t, size_t>> points;
  for (const Elem& cp : Kids(p, *cues)) {
    if (cp.id != MKVID_CUEPOINT) continue;
    auto k = Kids(p, cp);
    size_t positions = 0;
    for (const Elem& e : k) positions += e.id == MKVID_CUETRACKPOSITIONS;
    points.push_back({UIntAt(p.buf, *Find(k, MKVID_CUETIME)), positions});
  }
  std::vector<std::pair<uint64_t, size_t>> want = {{0, 2}, {2000, 1}, {4001, 2}};
  // Track 2's first key block is at 4001 too, so it shares the CuePoint with the video's.
  want[0].second = 1;
  EXPECT_EQ(points, want);
}

TEST(MatroskaWriter, AudioOnlyDefaultsHaveNoCues) {
  std::vector<uint8_t> file = WriteSimple([](MatroskaWriter&) {}, [](MatroskaWriter& w) {
    for (int i = 0; i < 200; i++) ASSERT_EQ(w.AddBlock(Blk(0, i * 32, {64})), MKVW_OK);
  });
  EXPECT_EQ(Find(Parse(file).top, MKVID_CUES), nullptr);
}

TEST(MatroskaWriter, QueueOrdersTracksByTimeAndKeepsDurationsByPolicy) {
  std::vector<uint8_t> file = WriteSimple([](MatroskaWriter& w) { w.Track(1)->SetType(MKVW_SUBTITLES); },
                                          [](MatroskaWriter& w) {
                                            for (int64_t t : {100, 200, 300}) ASSERT_EQ(w.AddBlock(Blk(0, t, {8}, 50)), MKVW_OK);
                                            ASSERT_EQ(w.AddBlock(Blk(1, 150, {8}, 40)), MKVW_OK);
                                            ASSERT_EQ(w.AddBlock(Blk(1, 250, {8}, 40)), MKVW_OK);
                                          },
                                          MKVW_AUDIO, 2);
  Parsed p = Parse(file);
  auto blocks = Blocks(p);
  ASSERT_EQ(blocks.size(), 5u);
  std::vector<int> order, hasDuration;
  for (const BlockSeen& b : blocks) {
    order.push_back(int(b.clusterTimecode + RelTimecode(p, b)));
    hasDuration.push_back(Find(b.group, MKVID_BLOCKDURATION) != nullptr);
  }
  EXPECT_EQ(order, (std::vector<int>{100, 150, 200, 250, 300}));
  // Audio keeps BlockDuration only for its last queued block; subtitles always.
  EXPECT_EQ(hasDuration, (std::vector<int>{0, 1, 0, 1, 1}));
}

TEST(MatroskaWriter, FullQueueWritesTheEarliestBlockFirst) {
  VectorStream s;
  MatroskaWriter w;
  ASSERT_EQ(w.Open(&s), MKVW_OK);
  w.SetTrackCount(2);
  for (int i = 0; i < 2; i++) {
    w.Track(i)->SetType(MKVW_AUDIO);
    w.Track(i)->trackNumber = i + 1;
  }
  ASSERT_EQ(w.BeginWrite(), MKVW_OK);
  ASSERT_EQ(w.AddBlock(Blk(1, 5, {8})), MKVW_OK);
  for (int i = 0; i < 32; i++) ASSERT_EQ(w.AddBlock(Blk(0, 10 + i, {8})), MKVW_OK);
  EXPECT_EQ(w.GetClusterCount(), 0);  // nothing written yet
  ASSERT_EQ(w.AddBlock(Blk(0, 42, {8})), MKVW_OK);
  EXPECT_EQ(w.GetClusterCount(), 1);  // the 33rd pushed one block (track 2's, at 5) out
  EXPECT_EQ(w.Close(), MKVW_OK);
  Parsed p = Parse(s.data);
  auto blocks = Blocks(p);
  ASSERT_EQ(blocks.size(), 34u);
  EXPECT_EQ(p.buf[blocks[0].block.dataStart], 0x82);
}

TEST(MatroskaWriter, TimecodeScaleIsWrittenOnlyWhenNotDefault) {
  for (int64_t scale : {1000000, 100000}) {
    std::vector<uint8_t> file = WriteSimple([&](MatroskaWriter& w) { w.Settings().timecodeScale = scale; },
                                            [](MatroskaWriter& w) { ASSERT_EQ(w.AddBlock(Blk(0, 0, {8})), MKVW_OK); });
    Parsed p = Parse(file);
    const Elem* info = Find(p.top, MKVID_SEGMENTINFO);
    ASSERT_NE(info, nullptr);
    auto infoKids = Kids(p, *info);
    const Elem* tcs = Find(infoKids, MKVID_TIMECODESCALE);
    if (scale == 1000000) EXPECT_EQ(tcs, nullptr);
    else { ASSERT_NE(tcs, nullptr); EXPECT_EQ(UIntAt(p.buf, *tcs), 100000u); }
  }
}

TEST(MatroskaWriter, SegmentSizeIsUnknownUntilClose) {
  VectorStream s;
  MatroskaWriter w;
  ASSERT_EQ(w.Open(&s), MKVW_OK);
  w.SetTrackCount(1);
  w.Track(0)->SetType(MKVW_AUDIO);
  w.Track(0)->trackNumber = 1;
  w.Track(0)->codecID = "A_AC3";
  w.Settings().timecodeScale = 100000;
  w.Settings().writeQueueDepth = 0;  // the test reads the stream while the writer works
  ASSERT_EQ(w.BeginWrite(), MKVW_OK);
  for (int i = 0; i < 8000; i++) ASSERT_EQ(w.AddBlock(Blk(0, i * 320, {384})), MKVW_OK);
  // Mid-file: an unknown-size Segment, and header elements a reader can use.
  std::vector<uint8_t> mid = s.data;
  ASSERT_EQ(std::vector<uint8_t>(mid.begin() + 44, mid.begin() + 52),
            (std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  Parsed p = Parse(mid);
  ASSERT_TRUE(p.segment.unknownSize);
  const Elem* tracks = Find(p.top, MKVID_TRACKS);
  const Elem* info = Find(p.top, MKVID_SEGMENTINFO);
  ASSERT_TRUE(tracks && info);
  EXPECT_NE(Find(Kids(p, *tracks), MKVID_TRACKENTRY), nullptr);
  EXPECT_NE(Find(Kids(p, *info), MKVID_TIMECODESCALE), nullptr);
  EXPECT_GT(Blocks(p).size(), 1000u);
  ASSERT_EQ(w.Close(), MKVW_OK);
  EXPECT_EQ(s.data[44], 0x01);
  EXPECT_FALSE(Parse(s.data).segment.unknownSize);
}

TEST(MatroskaWriter, WriteFailuresAreReported) {
  for (int64_t limit : {30, 600, 20000, 60000, 120000}) {
    VectorStream s;
    s.limit = limit;
    MatroskaWriter w;
    ASSERT_EQ(w.Open(&s), MKVW_OK);
    w.SetTrackCount(1);
    w.Track(0)->SetType(MKVW_AUDIO);
    w.Track(0)->trackNumber = 1;
    int r = w.BeginWrite();
    int worst = r;
    for (int i = 0; r == MKVW_OK && i < 300; i++) {
      r = w.AddBlock(Blk(0, i * 32, {384}));
      worst = std::min(worst, r);
    }
    int c = w.Close();
    EXPECT_EQ(std::min(worst, c), MKVW_ERR_WRITE) << limit;
    EXPECT_NE(c, MKVW_OK) << limit;
    EXPECT_TRUE(s.HasWriteError());
  }
}

TEST(MatroskaWriter, OverheadEstimate) {
  MatroskaOverheadQuery q;
  q.flags = 1 | 2;
  q.duration = 100;
  q.cueFactor = 1.0f;
  q.totalSize = 10240;
  q.clusterSize = 512;
  q.clusterTime = 30000;
  q.divisor = 50;
  // 20 clusters of 35 bytes, cues 2*18 + trunc(1300 - 6).
  EXPECT_EQ(EstimateMatroskaOverhead(q), 20 * 35 + 36 + 1294);
  MatroskaOverheadTrack t;  // unlaced, 1000-byte frames of 24 ms: 10 bytes each
  q.tracks.push_back(t);
  EXPECT_EQ(EstimateMatroskaOverhead(q), 20 * 35 + 36 + 1294 + int64_t(100000.0 * 10 / 24));
}

TEST(MatroskaWriter, UnrepresentableTimecodesAreDroppedAndReported) {
  VectorStream s;
  MatroskaWriter w;
  ASSERT_EQ(w.Open(&s), MKVW_OK);
  w.SetTrackCount(1);
  w.Track(0)->SetType(MKVW_AUDIO);
  w.Track(0)->trackNumber = 1;
  ASSERT_EQ(w.BeginWrite(), MKVW_OK);
  ASSERT_EQ(w.AddBlock(Blk(0, -40000, {8})), MKVW_OK);  // 40 s before the file's start
  ASSERT_EQ(w.AddBlock(Blk(0, -100, {8})), MKVW_OK);
  for (int i = 0; i < 30; i++) ASSERT_EQ(w.AddBlock(Blk(0, i * 10, {8})), MKVW_OK);
  EXPECT_EQ(w.AddBlock(Blk(0, 400, {8})), MKVW_ERR_TIMECODE);  // pushes the first one out
  EXPECT_EQ(w.Close(), MKVW_OK);
  EXPECT_EQ(w.GetDroppedBlocks(), 1);
  EXPECT_EQ(w.Track(0)->framesDropped, 1);
  EXPECT_EQ(w.Track(0)->framesWritten, 32);
  Parsed p = Parse(s.data);
  auto blocks = Blocks(p);
  ASSERT_EQ(blocks.size(), 32u);
  EXPECT_EQ(blocks[0].clusterTimecode, 0);
  EXPECT_EQ(RelTimecode(p, blocks[0]), -100);
}

TEST(MatroskaWriter, FloatWidthReachesEveryFloat) {
  for (int width : {32, 64}) {
    std::vector<uint8_t> file = WriteSimple(
        [&](MatroskaWriter& w) {
          w.Settings().floatWidth = width;
          w.Track(0)->samplingFrequency = 44100;
        },
        [](MatroskaWriter& w) { ASSERT_EQ(w.AddBlock(Blk(0, 0, {8}, 5)), MKVW_OK); });
    Parsed p = Parse(file);
    const Elem* info = Find(p.top, MKVID_SEGMENTINFO);
    const Elem* tracks = Find(p.top, MKVID_TRACKS);
    ASSERT_TRUE(info && tracks);
    auto infoKids = Kids(p, *info);
    const Elem* dur = Find(infoKids, MKVID_SEGMENTDURATION);
    ASSERT_NE(dur, nullptr);
    EXPECT_EQ(dur->size, size_t(width / 8));
    auto entries = Kids(p, *tracks);
    const Elem* entry = Find(entries, MKVID_TRACKENTRY);
    ASSERT_NE(entry, nullptr);
    auto entryKids = Kids(p, *entry);
    const Elem* audio = Find(entryKids, MKVID_TRACKAUDIO);
    ASSERT_NE(audio, nullptr);
    auto audioKids = Kids(p, *audio);
    const Elem* sf = Find(audioKids, MKVID_SAMPLINGFREQUENCY);
    ASSERT_NE(sf, nullptr);
    ASSERT_EQ(sf->size, size_t(width / 8));
    std::vector<uint8_t> want = width == 32 ? std::vector<uint8_t>{0x47, 0x2C, 0x44, 0x00}
                                            : std::vector<uint8_t>{0x40, 0xE5, 0x88, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(p.buf.begin() + long(sf->dataStart), p.buf.begin() + long(sf->dataStart + sf->size)), want);
  }
}
