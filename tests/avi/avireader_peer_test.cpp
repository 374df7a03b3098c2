// Every chunk the reader delivers from files ffmpeg wrote equals the packet ffprobe sees:
// same count per stream, same bytes, same key flag.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/peer.h"
#include "avi/avireader.h"
#include "core/diskfilestream.h"

namespace {

using peer::AdlerText;

std::string Fixture(const char* name) { return std::string(BRAMEL_TEST_DATA) + "/avi/" + name; }

struct PeerCase {
  const char* file;
  int streams;
  uint16_t audioTag;  // of stream 1
};

class AviPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(AviPeer, EveryChunkMatchesFfprobe) {
  REQUIRE_PEER("ffprobe");
  const PeerCase& c = GetParam();
  std::string path = Fixture(c.file);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(path, DFS_READ), 1) << path;
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  EXPECT_TRUE(avi.GetWarnings().empty()) << avi.GetWarnings()[0];
  // Small files from ffmpeg are standard AVI: the room for super indices stays JUNK.
  EXPECT_EQ(avi.GetKind(), AVI_KIND_STANDARD);
  EXPECT_EQ(avi.GetIndexSource(), AVIINDEX_IDX1);
  ASSERT_EQ(avi.GetStreamCount(), c.streams);
  EXPECT_EQ(avi.GetStreamType(0), AVISTREAM_VIDEO);
  EXPECT_EQ(avi.GetAudioFormatTag(1), c.audioTag);
  EXPECT_EQ(avi.GetNanoSecPerFrame(), 40000000);
  std::vector<peer::Packet> pk = peer::ProbePackets(path);
  ASSERT_FALSE(pk.empty());
  std::vector<int64_t> next(size_t(c.streams), 0);
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < pk.size(); i++) {
    int s = pk[i].stream;
    ASSERT_LT(s, c.streams);
    // ffprobe leaves out empty chunks (ffmpeg writes them for the delay of B-frames and at
    // the start of audio); the video's keep their place, as the frame's time shows.
    AVICHUNKINFO info;
    int64_t k;
    do {
      k = next[size_t(s)]++;
      ASSERT_EQ(avi.GetChunkInfo(s, k, &info), 1) << "stream " << s << " chunk " << k;
    } while (info.dwSize == 0);
    if (s == 0) {
      ASSERT_TRUE(pk[i].hasDts);
      EXPECT_EQ(pk[i].dts, k) << "video frame " << k << " is out of place";
    }
    buf.resize(info.dwSize + 1);
    int n = avi.ReadChunk(s, k, buf.data(), int(buf.size()), &info);
    ASSERT_EQ(n, pk[i].size) << "stream " << s << " chunk " << k;
    EXPECT_EQ(AdlerText(buf.data(), size_t(n)), pk[i].hash) << "stream " << s << " chunk " << k;
    // The peer's packet position is that of the chunk's data.
    if (pk[i].pos >= 0) {
      EXPECT_EQ(info.qwPos + 8, pk[i].pos) << "stream " << s << " chunk " << k;
    }
    if (s == 0) {
      EXPECT_EQ(info.iKind == AVICHUNK_KEY, pk[i].key) << "frame " << k;
    }
  }
  for (int s = 0; s < c.streams; s++) EXPECT_EQ(next[size_t(s)], avi.GetChunkCount(s)) << "stream " << s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviPeer,
                         ::testing::Values(PeerCase{"mpeg4_mp3cbr.avi", 2, 0x55}, PeerCase{"mpeg4_mp3vbr_mp2.avi", 3, 0x55},
                                           PeerCase{"h264_ac3.avi", 2, 0x2000}, PeerCase{"mpeg4_pcm.avi", 2, 1},
                                           PeerCase{"mpeg4_dts.avi", 2, 0x2001}, PeerCase{"h264_aac.avi", 2, 0xFF}),
                         [](const ::testing::TestParamInfo<PeerCase>& i) {
                           std::string n = i.param.file;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
