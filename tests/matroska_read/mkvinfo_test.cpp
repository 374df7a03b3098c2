// Block structure against mkvinfo: every block's track, key flag, frame count, lace sizes
// and timestamp (ns) as mkvinfo -v -v lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "peer.h"
#include "readerutil.h"

namespace {
struct InfoBlock {
  bool simple = false;
  bool key = false;
  uint64_t track = 0;
  int frames = 0;
  int64_t ns = 0;
  std::vector<uint32_t> sizes;
};

std::vector<InfoBlock> MkvinfoBlocks(const std::string& file) {
  std::string out = peer::Run("mkvinfo -v -v " + peer::Quote(file));
  std::vector<InfoBlock> v;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    size_t s = line.find("Simple block: "), b = line.find("+ Block: "), f = line.find("+ Frame with size ");
    if (s != std::string::npos || b != std::string::npos) {
      InfoBlock ib;
      ib.simple = s != std::string::npos;
      ib.key = line.find("key, ") != std::string::npos;
      unsigned long long tn = 0;
      int frames = 0, h = 0, m = 0;
      unsigned long long sec = 0, nsec = 0;
      const char* p = std::strstr(line.c_str(), "track number ");
      if (p && std::sscanf(p, "track number %llu, %d frame(s), timestamp %d:%d:%llu.%llu", &tn, &frames, &h, &m, &sec,
                           &nsec) == 6) {
        ib.track = tn;
        ib.frames = frames;
        ib.ns = ((int64_t(h) * 60 + m) * 60 + int64_t(sec)) * 1000000000 + int64_t(nsec);
        v.push_back(ib);
      }
    } else if (f != std::string::npos && !v.empty()) {
      v.back().sizes.push_back(uint32_t(std::strtoul(line.c_str() + f + 18, nullptr, 10)));
    }
  }
  return v;
}

TEST(Mkvinfo, BlocksMatch) {
  REQUIRE_PEER("mkvinfo");
  for (const char* name : {"mkvmerge_laced.mkv", "mkvmerge_unlaced.mkv", "ffmpeg_mp3_ac3_srt.mkv", "ffmpeg_aac_vorbis.mkv",
                           "live_unknown_sizes.mkv", "mkvmerge_dts.mkv", "mkvmerge_clusters.mkv"}) {
    SCOPED_TRACE(name);
    MessageCapture msgs;
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(Fixture(name), DFS_READ | DFS_EXISTING), 1);
    MatroskaReader r;
    ASSERT_EQ(r.Open(&f), 1);
    std::vector<InfoBlock> theirs = MkvinfoBlocks(Fixture(name));
    ASSERT_FALSE(theirs.empty());
    int64_t scale = int64_t(r.GetTimecodeScale());
    size_t k = 0;
    for (;; k++) {
      MKVBlockPtr b;
      int rc = r.ReadBlock(&b);
      if (rc == MKVR_END) break;
      ASSERT_EQ(rc, MKVR_OK);
      ASSERT_TRUE(b);
      ASSERT_LT(k, theirs.size());
      const InfoBlock& t = theirs[k];
      EXPECT_EQ(b->trackNumber, t.track) << "block " << k;
      EXPECT_EQ(b->simple, t.simple) << "block " << k;
      if (t.simple) {
        EXPECT_EQ(b->keyframe, t.key) << "block " << k;
      }
      EXPECT_EQ(b->FrameCount(), t.frames) << "block " << k;
      EXPECT_EQ(b->frameSizes, t.sizes) << "block " << k;
      EXPECT_EQ(b->timecode * scale, t.ns) << "block " << k;
    }
    EXPECT_EQ(k, theirs.size());
  }
}
}  // namespace
