// Video tracks of Matroska files written by mkvmerge and ffmpeg: every frame with its
// timecode, key flag and bytes as ffprobe sees them, and the AVI header values of a
// V_MS/VFW/FOURCC track.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "matroska/mkvreader.h"
#include "matroska/mkvvideosource.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = std::string(BRAMEL_TEST_DATA) + "/video/";

struct PeerFrame {
  double pts;
  bool key;
  int size;
  std::string hash;
};

std::vector<PeerFrame> PeerFrames(const std::string& file) {
  std::string out = peer::Run(
      "ffprobe -v error -select_streams v:0 -show_data_hash adler32 -show_entries "
      "packet=pts_time,flags,size,data_hash -of csv=p=0 " +
      peer::Quote(file));
  std::vector<PeerFrame> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    char flags[16] = {0}, hash[64] = {0};
    PeerFrame f{};
    if (std::sscanf(line.c_str(), "%lf,%d,%15[^,],%63s", &f.pts, &f.size, flags, hash) != 4) continue;
    f.key = flags[0] == 'K';
    f.hash = hash;
    list.push_back(f);
  }
  return list;
}


struct Opened {
  DISKFILESTREAM file;
  MatroskaReader reader;
  MKVVIDEOSOURCE video;
};

std::unique_ptr<Opened> Open(const std::string& name) {
  auto o = std::make_unique<Opened>();
  EXPECT_EQ(o->file.Open(kData + name, DFS_READ), 1);
  EXPECT_EQ(o->reader.Open(&o->file), 1);
  EXPECT_EQ(o->video.Open(&o->reader), 1);
  return o;
}

TEST(MkvVideoSource, FramesMatchThePeer) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* file;
    const char* codec;
    bool aviFlag;
    int64_t nsPerFrame;
  };
  const std::vector<Case> cases = {
      {"mkvmerge_vfw.mkv", "V_MS/VFW/FOURCC", true, 40000000},
      {"ffmpeg_avc_bframes.mkv", "V_MPEG4/ISO/AVC", false, 41666666},
      {"join-1.mkv", "V_MS/VFW/FOURCC", true, 40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<PeerFrame> want = PeerFrames(kData + c.file);
    ASSERT_FALSE(want.empty());
    auto o = Open(c.file);
    MKVVIDEOSOURCE& v = o->video;
    EXPECT_EQ(v.GetCodecID(), c.codec);
    EXPECT_EQ(v.IsAVICompatible(), c.aviFlag);
    EXPECT_EQ(v.GetNanoSecPerFrame(), c.nsPerFrame);
    std::vector<uint8_t> priv;
    EXPECT_GT(v.GetCodecPrivate(priv), 0);
    EXPECT_EQ(priv, o->reader.Track(v.GetTrackIndex()).codecPrivate);
    int w = 0, h = 0;
    v.GetResolution(&w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 96);
    // Units of ns, as the mux loop asks for.
    v.SetTimecodeScale(1);
    std::vector<uint8_t> buf(1 << 20);
    size_t i = 0;
    bool sawBackwards = false;
    int64_t previous = INT64_MIN;
    for (;; i++) {
      int expectKey = v.IsNextFrameKeyFrame();
      int64_t tc = 0;
      VIDEOFRAMEINFO info;
      int n = v.GetFrame(buf.data(), int(buf.size()), &tc, &info);
      if (n < 0) {
        EXPECT_EQ(expectKey, -1);
        break;
      }
      ASSERT_LT(i, want.size());
      EXPECT_EQ(tc / 1000000, int64_t(want[i].pts * 1000 + 0.5)) << i;
      EXPECT_EQ(info.bKeyFrame, want[i].key) << i;
      EXPECT_EQ(expectKey, want[i].key ? 1 : 0) << i;
      EXPECT_EQ(info.iReferenceCount > 0, !want[i].key) << i;
      EXPECT_EQ(n, want[i].size) << i;
      EXPECT_EQ(peer::AdlerText(buf.data(), size_t(n)), want[i].hash) << i;
      if (tc < previous) sawBackwards = true;
      previous = tc;
    }
    EXPECT_EQ(i, want.size());
    EXPECT_TRUE(v.IsEndOfStream());
    // B-frames: storage order is not presentation order.
    EXPECT_EQ(sawBackwards, std::string(c.codec) == "V_MPEG4/ISO/AVC");
    // Rewinding gives the first frame again.
    v.Rewind();
    int64_t tc = 0;
    ASSERT_EQ(v.GetFrame(buf.data(), int(buf.size()), &tc, nullptr), want[0].size);
  }
}

TEST(MkvVideoSource, AviHeaderOfAVfwTrackAndTracksThatAreNoVideo) {
  auto o = Open("mkvmerge_vfw.mkv");
  EXPECT_EQ(o->video.GetRate(), 1000000000u);
  EXPECT_EQ(o->video.GetScale(), 40000000u);
  EXPECT_EQ(o->video.GetFourCC(), "XVID");
  EXPECT_EQ(o->video.GetHandlerFourCC(), 0x44495658u);  // "XVID"
  // The first audio track is no video track; a file without video has none.
  MKVVIDEOSOURCE other;
  EXPECT_EQ(other.Open(&o->reader, o->reader.GetTrackIndex(MKVTRACK_AUDIO, 0)), -1);
  EXPECT_EQ(other.Open(nullptr), -1);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(std::string(BRAMEL_TEST_DATA) + "/matroska/mkvmerge_laced.mkv", DFS_READ), 1);
  MatroskaReader r;
  ASSERT_EQ(r.Open(&f), 1);
  EXPECT_EQ(other.Open(&r), -1);
}

}  // namespace
