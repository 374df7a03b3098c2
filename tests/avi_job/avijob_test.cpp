// AVI files through the program, into Matroska: standard and OpenDML files, with and
// without the legacy index, with 'rec ' lists, in a CD image, without a usable index and
// cut short. The peers accept every output; every video frame arrives with its bytes, key
// flag and time (frame number × frame duration, empty frames keeping their place); every
// audio frame with its bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "tests/app/run_fixture.h"
#include "tests/avi/avibuilder.h"
#include "tests/common/peer.h"

namespace {

const std::string kAvi = std::string(BRAMEL_TEST_DATA) + "/avi/";

using peer::AdlerText;
using peer::Frame;

// What the AVI holds: the video's non-empty chunks at number × frame duration, and the
// audio's non-empty chunks (sizes and hashes only: ffmpeg times laced audio itself).
struct Expected {
  std::vector<Frame> video;
  std::vector<std::string> audio;
};
Expected FromAvi(const std::string& path, int64_t framesKept = -1) {
  Expected e;
  DISKFILESTREAM f;
  EXPECT_EQ(f.Open(path, DFS_READ), 1);
  AVIFILEEX avi;
  EXPECT_EQ(avi.Open(&f), AVI_OK);
  std::vector<uint8_t> buf(1 << 20);
  for (int64_t i = 0; i < avi.GetChunkCount(0) && (framesKept < 0 || i < framesKept); i++) {
    AVICHUNKINFO info;
    int n = avi.ReadChunk(0, i, buf.data(), int(buf.size()), &info);
    if (n <= 0) continue;
    e.video.push_back({i * avi.GetNanoSecPerFrame() / 1000, info.iKind == AVICHUNK_KEY, n, AdlerText(buf.data(), size_t(n))});
  }
  for (int64_t i = 0; i < avi.GetChunkCount(1); i++) {
    int n = avi.ReadChunk(1, i, buf.data(), int(buf.size()));
    if (n > 0) e.audio.push_back(std::to_string(n) + " " + AdlerText(buf.data(), size_t(n)));
  }
  return e;
}

std::vector<std::string> Payloads(const std::vector<Frame>& frames) {
  std::vector<std::string> list;
  for (const Frame& f : frames) list.push_back(std::to_string(f.size) + " " + f.hash);
  return list;
}

// The chunks of an ffmpeg file rebuilt in another layout (real frames, so that the peers
// can read the result).
std::vector<uint8_t> Relayout(const std::string& path, const avitest::Layout& layout, avitest::Map* map) {
  DISKFILESTREAM f;
  EXPECT_EQ(f.Open(path, DFS_READ), 1);
  AVIFILEEX avi;
  EXPECT_EQ(avi.Open(&f), AVI_OK);
  std::vector<avitest::Stream> streams;
  std::vector<uint8_t> buf(1 << 20);
  for (int s = 0; s < avi.GetStreamCount(); s++) {
    avitest::Stream st;
    const AVIStreamHeader& h = *avi.GetStreamHeader(s);
    st.type = h.fccType;
    st.handler = h.fccHandler;
    st.scale = h.dwScale;
    st.rate = h.dwRate;
    st.sampleSize = h.dwSampleSize;
    st.format = *avi.GetFormatChunk(s);
    for (int64_t i = 0; i < avi.GetChunkCount(s); i++) {
      AVICHUNKINFO info;
      int n = avi.ReadChunk(s, i, buf.data(), int(buf.size()), &info);
      st.chunks.emplace_back(buf.begin(), buf.begin() + std::max(n, 0));
      st.key.push_back(info.iKind != AVICHUNK_DELTA);
    }
    streams.push_back(std::move(st));
  }
  return avitest::Build(streams, layout, map);
}

class AviJobTest : public ProgramDirTest {
protected:
  int Mux(const std::string& in, const std::string& outName, const std::string& options = "") {
    return RunScript(options + "Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSTART " + outName + "\n");
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& b) {
    files::WriteBytes(Path(name), b);
  }
  void ExpectSameFrames(const std::string& outPath, const Expected& want) {
    EXPECT_EQ(peer::Frames(outPath, "v:0"), want.video);
    EXPECT_EQ(Payloads(peer::Frames(outPath, "a:0")), want.audio);
  }
};

#define REQUIRE_PEERS() REQUIRE_PEER("ffprobe", "mkvmerge", "mkvinfo")

TEST_F(AviJobTest, FilesFromFfmpegBecomeMatroska) {
  REQUIRE_PEERS();
  for (const char* name : {"mpeg4_mp3cbr.avi", "mpeg4_mp3vbr_mp2.avi", "h264_ac3.avi", "mpeg4_pcm.avi",
                           "mpeg4_dts.avi", "h264_aac.avi", "mpeg4_mp3cbr_m2f2.dat"}) {
    SCOPED_TRACE(name);
    std::string in = kAvi + name;
    std::string source = std::string(name).find("m2f2") != std::string::npos ? kAvi + "mpeg4_mp3cbr.avi" : in;
    std::filesystem::remove(Path("out.mkv"));
    ASSERT_EQ(Mux(in, "out.mkv"), 0) << err;
    peer::ExpectMatroskaAccepted(Path("out.mkv"));
    Expected want = FromAvi(source);
    ASSERT_FALSE(want.video.empty());
    if (std::string(name) == "mpeg4_pcm.avi") {
      // PCM goes in blocks of the lace duration: the bytes, not the chunking, must agree,
      // up to the last ones after the video's end.
      size_t inBytes = 0, outBytes = 0;
      for (const std::string& a : want.audio) inBytes += size_t(std::atoi(a.c_str()));
      for (const Frame& f : peer::Frames(Path("out.mkv"), "a:0")) outBytes += size_t(f.size);
      EXPECT_EQ(outBytes, inBytes);
      EXPECT_EQ(peer::Frames(Path("out.mkv"), "v:0"), want.video);
    } else {
      ExpectSameFrames(Path("out.mkv"), want);
    }
  }
}

TEST_F(AviJobTest, LayoutsFfmpegDoesNotWrite) {
  REQUIRE_PEERS();
  struct Case {
    const char* name;
    avitest::Layout layout;
    int status;  // 1: the reader had to mend the file and said so
  } cases[] = {
      {"OpenDML with AVIX parts and idx1", [] { avitest::Layout l; l.odml = true; l.ticksPerPart = 14; return l; }(), 0},
      {"OpenDML with AVIX parts, no idx1",
       [] { avitest::Layout l; l.odml = true; l.ticksPerPart = 9; l.idx1 = false; return l; }(), 0},
      {"rec lists", [] { avitest::Layout l; l.recLists = true; return l; }(), 0},
      {"no index", [] { avitest::Layout l; l.idx1 = false; return l; }(), 1},
  };
  const std::string source = kAvi + "mpeg4_mp3cbr.avi";
  Expected want = FromAvi(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.avi", Relayout(source, c.layout, nullptr));
    std::filesystem::remove(Path("out.mkv"));
    ASSERT_EQ(Mux(Path("in.avi"), "out.mkv"), c.status) << err;
    if (c.status == 1) {
      EXPECT_NE(err.find(Path("in.avi") + ": "), std::string::npos) << err;
    }
    peer::ExpectMatroskaAccepted(Path("out.mkv"));
    ExpectSameFrames(Path("out.mkv"), want);
  }
}

// Our own low-overhead OpenDML output (successive chunks of a stream merged, the index
// pointing into them) is read back through its index: ffprobe and our reader see the same
// frames as in the source, and so does the Matroska file made from it. The second source
// holds a drop frame: its empty chunk must not share an index place with a neighbour.
TEST_F(AviJobTest, LowOverheadOutputReadsBack) {
  REQUIRE_PEERS();
  for (const char* name : {"mpeg4_mp3cbr.avi", "mpeg4_mp3vbr_mp2.avi"}) {
    SCOPED_TRACE(name);
    const std::string source = kAvi + name;
    Expected want = FromAvi(source);
    const std::string low = std::string("low-") + name;
    ASSERT_EQ(Mux(source, low, "SET OUTPUT OPTIONS\nSET OPTION OPENDML 1\nSET OPTION AVI HAALIMODE 1\n"), 0)
        << err;
    // Merged chunks are there to be read: fewer video chunk headers than frames.
    std::string bytes = files::ReadText(Path(low));
    size_t headers = 0;
    for (size_t at = bytes.find("00dc"); at != std::string::npos; at = bytes.find("00dc", at + 4)) headers++;
    ASSERT_LT(headers, want.video.size());
    ExpectSameFrames(Path(low), want);
    Expected back = FromAvi(Path(low));
    EXPECT_EQ(back.video, want.video);
    ASSERT_EQ(Mux(Path(low), std::string("back-") + name + ".mkv"), 0) << err;
    EXPECT_EQ(err.find("index"), std::string::npos) << err;
    peer::ExpectMatroskaAccepted(Path(std::string("back-") + name + ".mkv"));
    ExpectSameFrames(Path(std::string("back-") + name + ".mkv"), want);
  }
}

// Vorbis as ffmpeg stores it in AVI goes into Matroska packet for packet, timed as the
// same packets from an Ogg file are; AVI output is refused before anything is written.
TEST_F(AviJobTest, VorbisStreamsBecomeMatroska) {
  REQUIRE_PEERS();
  REQUIRE_PEER("ffmpeg");
  const std::string source = kAvi + "mpeg4_vorbis.avi";
  Expected want = FromAvi(source);
  ASSERT_GT(want.audio.size(), 20u);
  ASSERT_EQ(Mux(source, "out.mkv"), 0) << err;
  peer::ExpectMatroskaAccepted(Path("out.mkv"));
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("out.mkv")));
  EXPECT_NE(json.find("\"codec_id\": \"A_VORBIS\""), std::string::npos) << json;
  EXPECT_EQ(peer::Frames(Path("out.mkv"), "v:0"), want.video);
  std::vector<Frame> audio = peer::Frames(Path("out.mkv"), "a:0");
  EXPECT_EQ(Payloads(audio), want.audio);
  peer::Run("ffmpeg -v error -y -i " + peer::Quote(source) + " -map 0:a -c copy " + peer::Quote(Path("in.ogg")));
  ASSERT_EQ(RunScript("Files " + Path("in.ogg") + "\nSTART ogg.mka\n"), 0) << err;
  std::vector<Frame> fromOgg = peer::Frames(Path("ogg.mka"), "a:0");
  ASSERT_EQ(fromOgg.size(), audio.size());
  for (size_t i = 0; i < audio.size(); i++) EXPECT_NEAR(double(audio[i].ptsUs), double(fromOgg[i].ptsUs), 1000.0) << i;

  ASSERT_EQ(Mux(source, "out.avi"), 2) << err;
  EXPECT_NE(err.find("can only be written to Matroska"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(Path("out.avi")));
}

// A cut download: muxed as far as it goes, with a warning naming the file (status 1).
TEST_F(AviJobTest, CutFileIsMuxedAsFarAsItGoes) {
  REQUIRE_PEERS();
  const std::string source = kAvi + "mpeg4_mp3cbr.avi";
  avitest::Layout l;
  l.idx1 = false;
  avitest::Map map;
  std::vector<uint8_t> bytes = Relayout(source, l, &map);
  bytes.resize(size_t(map.chunkPos[0][25] + 30));  // inside video frame 25
  WriteBytes("cut.avi", bytes);
  ASSERT_EQ(Mux(Path("cut.avi"), "out.mkv"), 1) << err;
  EXPECT_NE(err.find(Path("cut.avi") + ": the file is cut short"), std::string::npos) << err;
  peer::ExpectMatroskaAccepted(Path("out.mkv"));
  Expected want = FromAvi(source, 25);
  EXPECT_EQ(peer::Frames(Path("out.mkv"), "v:0"), want.video);
  // Audio: the whole chunks before the cut.
  std::vector<std::string> audio = Payloads(peer::Frames(Path("out.mkv"), "a:0"));
  ASSERT_FALSE(audio.empty());
  ASSERT_LE(audio.size(), want.audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), want.audio.begin()));
}

}  // namespace
