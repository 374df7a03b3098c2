// The reader against real files made by ffmpeg and mkvmerge, checked frame by frame
// against what ffprobe sees in the same files.
#include <gtest/gtest.h>

#include <map>

#include "peer.h"
#include "readerutil.h"

namespace {
struct FixtureCase {
  const char* file;
  std::vector<std::string> codecs;  // per track, in order
};

const FixtureCase kFixtures[] = {
    {"ffmpeg_mp3_ac3_srt.mkv", {"A_MPEG/L3", "A_AC3", "S_TEXT/UTF8"}},
    {"ffmpeg_aac_vorbis.mkv", {"A_AAC", "A_VORBIS"}},
    {"mkvmerge_laced.mkv", {"A_MPEG/L3", "A_AC3", "A_AAC", "A_VORBIS", "S_TEXT/UTF8"}},
    {"mkvmerge_unlaced.mkv", {"A_MPEG/L3", "A_AC3", "A_AAC", "A_VORBIS", "S_TEXT/UTF8"}},
    {"hdrstrip_mp3_ac3.mkv", {"A_MPEG/L3", "A_AC3"}},
    {"mkvmerge_zlib_sub.mkv", {"A_AC3", "S_TEXT/UTF8"}},
    {"mkvmerge_clusters.mkv", {"A_AC3"}},
    {"mkvmerge_clusters_nocues.mkv", {"A_AC3"}},
    {"live_unknown_sizes.mkv", {"A_AC3", "S_TEXT/UTF8"}},
    {"mkvmerge_dts.mkv", {"A_DTS"}},
    {"mkvmerge_chapters_tags.mkv", {"A_AC3"}},
};

class PeerFiles : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PeerFiles, EveryFrameMatchesFfprobe) {
  REQUIRE_PEER("ffprobe");
  const FixtureCase& fc = GetParam();
  std::string path = Fixture(fc.file);
  MessageCapture msgs;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(path, DFS_READ | DFS_EXISTING), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  ASSERT_EQ(r.GetTrackCount(), int(fc.codecs.size()));
  for (int i = 0; i < r.GetTrackCount(); i++) {
    // ffmpeg writes the AAC profile into the codec private data only: "A_AAC".
    EXPECT_EQ(r.Track(i).codecID.substr(0, fc.codecs[size_t(i)].size()), fc.codecs[size_t(i)]);
  }
  std::vector<ReadFrame> ours = ReadAllFrames(r);
  std::vector<PeerPacket> peer = FfprobePackets(path);
  ASSERT_FALSE(peer.empty());

  // Per track, frames in order.
  std::map<int, std::vector<const ReadFrame*>> mine;
  std::map<int, std::vector<const PeerPacket*>> theirs;
  for (const auto& x : ours) mine[x.track].push_back(&x);
  for (const auto& x : peer) theirs[x.stream].push_back(&x);
  ASSERT_EQ(mine.size(), theirs.size());
  for (auto& [track, frames] : mine) {
    const auto& p = theirs[track];
    ASSERT_EQ(frames.size(), p.size()) << "track " << track;
    for (size_t i = 0; i < frames.size(); i++) {
      ASSERT_EQ(frames[i]->size, size_t(p[i]->size)) << "track " << track << " frame " << i;
      ASSERT_EQ(frames[i]->hash, p[i]->hash) << "track " << track << " frame " << i;
      if (frames[i]->firstInBlock && p[i]->hasPts) {
        ASSERT_EQ(frames[i]->timecode, p[i]->pts) << "track " << track << " frame " << i;
      }
    }
  }
  EXPECT_EQ(msgs.Count(MKVMSG_FATAL), 0) << msgs.All();
  EXPECT_EQ(msgs.Count(MKVMSG_BORKED), 0) << msgs.All();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeerFiles, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& tp) {
                           std::string n = tp.param.file;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The same file read through a stream that hands out a few bytes per call.
TEST(Reader, OddReadSizesGiveTheSameFrames) {
  for (const char* name : {"mkvmerge_laced.mkv", "live_unknown_sizes.mkv"}) {
    MessageCapture msgs;
    DISKFILESTREAM f1, f2;
    ASSERT_EQ(f1.Open(Fixture(name), DFS_READ | DFS_EXISTING), 1);
    ASSERT_EQ(f2.Open(Fixture(name), DFS_READ | DFS_EXISTING), 1);
    MatroskaReader a, b;
    ASSERT_EQ(a.Open(&f1), 1);
    for (int piece : {1, 7, 4093}) {
      ChunkedStream chunked(&f2, piece);
      f2.Seek(0);
      ASSERT_EQ(b.Open(&chunked), 1) << piece;
      a.Seek(INT64_MIN);
      std::vector<ReadFrame> x = ReadAllFrames(a), y = ReadAllFrames(b);
      ASSERT_EQ(x.size(), y.size()) << name << " piece " << piece;
      for (size_t i = 0; i < x.size(); i++) ASSERT_EQ(x[i].hash, y[i].hash);
    }
  }
}

// mkvmerge's laced and unlaced files hold the same frames.
TEST(Reader, LacedAndUnlacedAgree) {
  MessageCapture msgs;
  DISKFILESTREAM f1, f2;
  ASSERT_EQ(f1.Open(Fixture("mkvmerge_laced.mkv"), DFS_READ | DFS_EXISTING), 1);
  ASSERT_EQ(f2.Open(Fixture("mkvmerge_unlaced.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader a, b;
  ASSERT_EQ(a.Open(&f1), 1);
  ASSERT_EQ(b.Open(&f2), 1);
  std::vector<ReadFrame> x = ReadAllFrames(a), y = ReadAllFrames(b);
  std::map<int, std::vector<std::string>> hx, hy;
  int lacedBlocks = 0;
  for (auto& f : x) {
    hx[f.track].push_back(f.hash);
    if (!f.firstInBlock) lacedBlocks++;
  }
  for (auto& f : y) {
    hy[f.track].push_back(f.hash);
    EXPECT_TRUE(f.firstInBlock);
  }
  EXPECT_GT(lacedBlocks, 100);
  EXPECT_EQ(hx, hy);
}

TEST(Reader, TrackAndSegmentProperties) {
  MessageCapture msgs;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(Fixture("mkvmerge_unlaced.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  EXPECT_EQ(r.GetSegmentCount(), 1);
  EXPECT_EQ(r.GetTrackCount(MKVTRACK_AUDIO), 4);
  EXPECT_EQ(r.GetTrackCount(MKVTRACK_SUBTITLE), 1);
  EXPECT_EQ(r.GetTrackIndex(MKVTRACK_SUBTITLE, 0), 4);
  EXPECT_EQ(r.GetTrackIndex(MKVTRACK_SUBTITLE, 1), -1);
  EXPECT_NEAR(double(r.GetSegmentDurationNs()), 3.06e9, 0.1e9);
  const MKVTrack& mp3 = r.Track(0);
  EXPECT_EQ(mp3.samplingFrequency, 44100.0);
  EXPECT_EQ(r.GetDefaultDuration(0), 26122448);  // written by mkvmerge
  EXPECT_EQ(r.Track(1).codecID, "A_AC3");
  EXPECT_EQ(r.Track(2).codecID, "A_AAC");
  EXPECT_EQ(r.Track(2).codecPrivate.size(), 2u);  // AudioSpecificConfig
  EXPECT_EQ(r.Track(3).channels, 2u);
  EXPECT_FALSE(r.Track(3).codecPrivate.empty());
  EXPECT_EQ(r.Track(3).codecPrivate[0], 2);  // three Xiph-laced headers
  EXPECT_EQ(r.Segment().seekMode, 1);
  EXPECT_FALSE(r.Segment().cueTable.empty());
}

TEST(Reader, EncodedTracksAreDecoded) {
  MessageCapture msgs;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(Fixture("hdrstrip_mp3_ac3.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  EXPECT_EQ(r.Track(0).compression, MKVENC_HEADERSTRIP);
  EXPECT_EQ(r.Track(1).compression, MKVENC_HEADERSTRIP);
  MKVBlockPtr b;
  ASSERT_EQ(r.PullBlock(0, b), MKVR_OK);
  ASSERT_GE(b->data.Length(), 2u);
  EXPECT_EQ(b->data.Data()[0], 0xFF);  // MP3 sync restored
  ASSERT_EQ(r.PullBlock(1, b), MKVR_OK);
  EXPECT_EQ(b->data.Data()[0], 0x0B);  // AC3 sync restored
  EXPECT_EQ(b->data.Data()[1], 0x77);

  DISKFILESTREAM g;
  ASSERT_EQ(g.Open(Fixture("mkvmerge_zlib_sub.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader z;
  ASSERT_EQ(z.Open(&g), 1);
  EXPECT_EQ(z.Track(1).compression, MKVENC_ZLIB);
  ASSERT_EQ(z.PullBlock(1, b), MKVR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data.Data()), b->data.Length()), "First line");
  EXPECT_EQ(b->refFlags & MKVREF_DURATION, MKVREF_DURATION);
  // mkvmerge chose a sample-exact TimecodeScale; compare in ms.
  uint64_t scale = z.GetTimecodeScale();
  EXPECT_NEAR(double(b->duration) * double(scale) / 1e6, 700.0, 0.1);
  EXPECT_NEAR(double(b->timecode) * double(scale) / 1e6, 200.0, 0.1);
}

TEST(Reader, ChaptersAndTags) {
  MessageCapture msgs;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(Fixture("mkvmerge_chapters_tags.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  const MKVSegment& s = r.Segment();
  ASSERT_EQ(s.editions.size(), 1u);
  ASSERT_EQ(s.editions[0].atoms.size(), 2u);
  EXPECT_EQ(s.editions[0].atoms[0].start, 0);
  EXPECT_EQ(s.editions[0].atoms[1].start, 1000000000);
  ASSERT_EQ(s.editions[0].atoms[1].displays.size(), 1u);
  EXPECT_EQ(s.editions[0].atoms[1].displays[0].text, "Main part");
  EXPECT_EQ(s.editions[0].atoms[1].displays[0].language, "eng");
  EXPECT_TRUE(msgs.Contains("chapter end has not been written"));
  // The BPS statistics tag gives the bit rate without measuring.
  EXPECT_EQ(r.Track(0).tagBitrate, 64031);
  EXPECT_EQ(r.GetAverageBitrate(0), 64031);
}

// Per-track pulling keeps every track's blocks in order and loses none.
TEST(Reader, PullingTracksOneByOne) {
  MessageCapture msgs;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(Fixture("mkvmerge_laced.mkv"), DFS_READ | DFS_EXISTING), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  std::vector<ReadFrame> all = ReadAllFrames(r);
  std::map<int, size_t> expected;
  for (auto& fr : all) expected[fr.track]++;
  r.Seek(INT64_MIN);
  // Pull the subtitle track first (sparse), then the others.
  std::map<int, size_t> got;
  for (int t : {4, 0, 1, 2, 3}) {
    MKVBlockPtr b;
    int64_t last = INT64_MIN;
    while (r.PullBlock(t, b) == MKVR_OK) {
      got[t] += b->frameSizes.size();
      EXPECT_GE(b->timecode, last);
      last = b->timecode;
    }
    r.Seek(INT64_MIN);
    r.RestrictToTrack(-1);
  }
  EXPECT_EQ(got, expected);
}
}  // namespace
