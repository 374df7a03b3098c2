// Seeking through Cues, through a Cluster index from the SeekHead, and by walking Clusters.
#include <gtest/gtest.h>

#include "ebmlbuilder.h"
#include "readerutil.h"

namespace {
struct BlockAt {
  int64_t tc;
  std::string hash;
};

std::vector<BlockAt> Blocks(MatroskaReader& r) {
  std::vector<BlockAt> v;
  for (const ReadFrame& f : ReadAllFrames(r))
    if (f.firstInBlock) v.push_back({f.timecode, f.hash});
  return v;
}

// After Seek(t) the next block is the first one at or after t, and getting there read
// only a few blocks.
void CheckSeeks(MatroskaReader& r, const std::vector<BlockAt>& all, size_t maxBlocksParsed) {
  ASSERT_GT(all.size(), 20u);
  int64_t last = all.back().tc;
  for (int i = 0; i <= 20; i++) {
    int64_t t = std::max<int64_t>(0, last * i / 20 - (i % 3));
    r.Seek(t);
    int64_t before = r.GetTotalBlocksRead();
    MKVBlockPtr b;
    ASSERT_EQ(r.ReadBlock(&b), MKVR_OK);
    while (!b) ASSERT_EQ(r.ReadBlock(&b), MKVR_OK);
    size_t k = 0;
    while (k < all.size() && all[k].tc < t) k++;
    ASSERT_LT(k, all.size());
    EXPECT_EQ(b->timecode, all[k].tc) << "seek to " << t;
    EXPECT_EQ(Adler(b->data.Data(), b->frameSizes[0]), all[k].hash);
    EXPECT_LE(size_t(r.GetTotalBlocksRead() - before), maxBlocksParsed) << "seek to " << t;
  }
  // Back to the start.
  r.Seek(INT64_MIN);
  MKVBlockPtr b;
  ASSERT_EQ(r.ReadBlock(&b), MKVR_OK);
  EXPECT_EQ(b->timecode, all.front().tc);
}

TEST(Seek, FilesWithAndWithoutCues) {
  for (const char* name : {"mkvmerge_clusters.mkv", "mkvmerge_clusters_nocues.mkv", "live_unknown_sizes.mkv"}) {
    SCOPED_TRACE(name);
    MessageCapture msgs;
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(Fixture(name), DFS_READ | DFS_EXISTING), 1);
    MatroskaReader r;
    ASSERT_EQ(r.Open(&f), 1);
    std::vector<BlockAt> all = Blocks(r);
    // A 500 ms Cluster holds about 16 AC3 blocks.
    CheckSeeks(r, all, 40);
  }
}

TEST(Seek, ThroughClusterIndex) {
  // 30 Clusters of 4 blocks each, 100 ticks apart, indexed by a SeekHead; no Cues.
  Bytes clusters;
  std::vector<uint64_t> starts;
  Bytes info = Info();
  Bytes tracks = Tracks(AudioTrack(1, "A_AC3"));
  for (int c = 0; c < 30; c++) {
    Bytes blocks;
    for (int k = 0; k < 4; k++) blocks = Cat({blocks, Simple(1, int16_t(k * 25), Bytes{uint8_t(c), uint8_t(k), 9, 9})});
    starts.push_back(clusters.size());
    clusters = Cat({clusters, Cluster(uint64_t(c) * 100, blocks)});
  }
  auto head = [&](uint64_t base) {
    Bytes seeks;
    for (uint64_t s : starts)
      seeks = Cat({seeks, El(0x4DBB, Cat({El(0x53AB, IdBytes(0x1F43B675)), UIntFixed(0x53AC, base + s, 4)}))});
    // Fixed-width positions (4-byte payloads) keep the SeekHead's length independent of them.
    return El(0x114D9B74, seeks);
  };
  size_t headLen = head(0).size();
  Bytes file = File(Cat({head(headLen + info.size() + tracks.size()), info, tracks, clusters}));
  MessageCapture msgs;
  MemReader m;
  ASSERT_EQ(m.Open(file), 1) << msgs.All();
  EXPECT_EQ(m.reader.Segment().clusterIndex.size(), 30u);
  EXPECT_TRUE(msgs.Contains("No cues present")) << msgs.All();
  std::vector<BlockAt> all = Blocks(m.reader);
  ASSERT_EQ(all.size(), 120u);
  CheckSeeks(m.reader, all, 5);  // at most the 4 blocks of the Cluster before, then the one wanted
}
}  // namespace
