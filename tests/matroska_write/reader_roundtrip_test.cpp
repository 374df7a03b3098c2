// Our own reader takes back what the writer wrote: tracks, every frame and its time.
#include <gtest/gtest.h>

#include "matroska/mkvreader.h"
#include "matroska/mkvwritetrack.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

namespace {
struct ReadBack {
  std::vector<std::string> codecs;
  std::vector<std::vector<std::vector<uint8_t>>> frames;  // per track
  std::vector<std::vector<int64_t>> blockTimes;           // per track, ticks
};

ReadBack ReadAll(BYTESTREAM* s) {
  ReadBack rb;
  MatroskaReader r;
  EXPECT_EQ(r.Open(s), 1);
  rb.codecs.resize(size_t(r.GetTrackCount()));
  rb.frames.resize(rb.codecs.size());
  rb.blockTimes.resize(rb.codecs.size());
  for (int i = 0; i < r.GetTrackCount(); i++) rb.codecs[size_t(i)] = r.Track(i).codecID;
  for (;;) {
    MKVBlockPtr b;
    int res = r.ReadBlock(&b);
    if (res == MKVR_END) break;
    if (res != MKVR_OK || !b) continue;
    if (b->trackIndex < 0 || size_t(b->trackIndex) >= rb.frames.size()) continue;
    size_t at = 0;
    for (uint32_t n : b->frameSizes) {
      rb.frames[size_t(b->trackIndex)].emplace_back(b->data.Data() + at, b->data.Data() + at + n);
      at += n;
    }
    rb.blockTimes[size_t(b->trackIndex)].push_back(b->timecode);
  }
  return rb;
}
}  // namespace

TEST(ReaderRoundTrip, EveryFrameComesBack) {
  struct Case {
    int style;
    int lace;
    bool randomize;
  } cases[] = {{0, 1, false}, {1, 5, false}, {2, 4, true}, {3, 3, true}};
  for (const Case& c : cases) {
    std::vector<TrackSpec> tracks = {VideoTrack(), Ac3Track(), AacTrack(LoadFrames("noise.aac")), TextTrack()};
    for (TrackSpec& t : tracks)
      if (t.type == MKVW_AUDIO) t.framesPerBlock = c.lace;
    VectorStream s;
    ASSERT_EQ(WriteJob(&s, tracks, [&](MatroskaWriter& w) {
      w.Settings().lacingStyle = c.style;
      w.Settings().randomize = c.randomize;
      w.Settings().maxClusterSize = 8192;
      w.Settings().writePrevSize = true;
      w.Settings().writePosition = true;
      w.Settings().writeQueueDepth = 0;
    }), MKVW_OK);
    s.Seek(0);
    ReadBack rb = ReadAll(&s);
    ASSERT_EQ(rb.codecs.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); i++) {
      EXPECT_EQ(rb.codecs[i], tracks[i].codecID);
      ASSERT_EQ(rb.frames[i].size(), tracks[i].frames.size()) << tracks[i].codecID << " style " << c.style;
      for (size_t f = 0; f < tracks[i].frames.size(); f++)
        ASSERT_EQ(rb.frames[i][f], tracks[i].frames[f].bytes) << tracks[i].codecID << " frame " << f;
      size_t per = size_t(std::max(1, tracks[i].framesPerBlock));
      for (size_t b = 0; b < rb.blockTimes[i].size(); b++) {
        size_t f = b * per;
        int64_t want = (tracks[i].startsNs.empty() ? int64_t(f) * tracks[i].frameNs : tracks[i].startsNs[f]) / 1000000;
        EXPECT_EQ(rb.blockTimes[i][b], want) << tracks[i].codecID << " block " << b;
      }
    }
  }
}

TEST(ReaderRoundTrip, TrackHeadersCopyFromASource) {
  std::vector<TrackSpec> tracks = {VideoTrack(), Ac3Track(), TextTrack()};
  tracks[1].name = "sine";
  tracks[1].language = "fre";
  VectorStream s;
  ASSERT_EQ(WriteJob(&s, tracks, [](MatroskaWriter& w) { w.Settings().writeQueueDepth = 0; }), MKVW_OK);
  s.Seek(0);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&s), 1);
  ASSERT_EQ(r.GetTrackCount(), 3);
  MatroskaTrackInfo v, a, t;
  CopyMatroskaTrackInfo(r.Track(0), v);
  CopyMatroskaTrackInfo(r.Track(1), a);
  CopyMatroskaTrackInfo(r.Track(2), t);
  EXPECT_EQ(v.trackType, MKVW_VIDEO);
  EXPECT_EQ(v.codecID, "V_MS/VFW/FOURCC");
  EXPECT_EQ(v.codecPrivate, tracks[0].codecPrivate);
  EXPECT_EQ(v.pixelWidth, 160);
  EXPECT_EQ(v.defaultDuration, 40000000);
  EXPECT_EQ(a.trackType, MKVW_AUDIO);
  EXPECT_EQ(a.name, "sine");
  EXPECT_EQ(a.language, "fre");
  EXPECT_EQ(a.samplingFrequency, 48000.0f);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(t.trackType, MKVW_SUBTITLES);
  EXPECT_EQ(t.durationPolicy, 3);
}
