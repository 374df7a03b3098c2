// Times a Matroska source stores: audio with a gap and tracks that start late, into
// Matroska and AVI through the bramel program, checked against ffprobe's packet times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class TimingTest : public ProgramDirTest {
protected:
  int Mux(const std::string& in, const std::string& outPath, const std::string& extra = std::string()) {
    std::filesystem::remove(outPath);
    return RunScript("Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSET OPTION ALL AUDIO 1\n"
                     "SET OPTION DONEDLG 0\nSET OPTION VERIFY 1\n" + extra + "START " + outPath + "\n");
  }
};

struct Packet {
  int64_t us = 0;
  std::string hash;
};

// Packets of one stream with their times (µs) and data hashes; the flat form keeps a packet
// with side data on its lines.
std::vector<Packet> Packets(const std::string& file, const std::string& select) {
  std::vector<Packet> list;
  for (const std::string& line :
       peer::Lines(peer::Run("ffprobe -v error -select_streams " + select +
                             " -show_data_hash adler32 -show_entries packet=pts_time,data_hash -of flat " +
                             peer::Quote(file)))) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq < 2) continue;
    std::string value = line.substr(eq + 2, line.size() - eq - 3);  // inside the quotes
    if (line.compare(eq - 8, 8, "pts_time") == 0) {
      list.push_back(Packet());
      list.back().us = int64_t(std::atof(value.c_str()) * 1e6 + 0.5);
    } else if (line.compare(eq - 9, 9, "data_hash") == 0 && !list.empty()) {
      list.back().hash = value;
    }
  }
  return list;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

}  // namespace

// Every audio frame keeps its stored time against the video: a gap stays a gap in Matroska
// and becomes silence in AVI (whole silent frames, the source's own frames unchanged around
// it), and a start that every track shares (10 s here) is removed from all of them.
TEST_F(TimingTest, AudioKeepsItsStoredTimes) {
  REQUIRE_PEER("ffprobe", "mkvmerge");
  const std::vector<uint8_t> ac3Silence = files::ReadBytes(std::string(BRAMEL_BIN_DIR) +
                                                           "/../share/bramel/silence files/FILL-2ch-192kbps.ac3");
  struct Case {
    const char* file;
    const char* ext;
    int64_t startUs;           // the common start removed
    std::vector<int64_t> frameUs;  // per audio track: its frame duration
    const char* logLine;       // what the log says of the times
    size_t lines;
  } cases[] = {
      {"gap.mkv", "mkv", 0, {32000, 26122}, "filled with silence", 0},
      {"gap.mkv", "avi", 0, {32000, 26122}, "filled with silence", 2},
      {"offset.mkv", "mkv", 10000000, {32000}, "that common start is removed", 1},
      {"offset.mkv", "avi", 10000000, {32000}, "its stored times begin 200 ms after the video's", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " into " + c.ext);
    const std::string in = kData + "/timing/" + c.file, outFile = Path(std::string("out.") + c.ext);
    ASSERT_EQ(Mux(in, outFile), 0) << err;
    EXPECT_NE(this->out.find("Verification: every frame of the output equals its source."), std::string::npos)
        << this->out;
    EXPECT_EQ(Count(this->out, c.logLine), c.lines) << this->out;
    if (std::string(c.ext) == "mkv") {
      peer::ExpectMatroskaAccepted(outFile);
    } else {
      EXPECT_EQ(peer::Run("ffprobe -v error -show_packets " + peer::Quote(outFile) + " 2>&1 >/dev/null"), "");
    }
    // The video starts at 0, its frames as the source has them.
    std::vector<Packet> vs = Packets(in, "v:0"), vo = Packets(outFile, "v:0");
    ASSERT_EQ(vo.size(), vs.size());
    for (size_t i = 0; i < vs.size(); i++) {
      EXPECT_EQ(vo[i].hash, vs[i].hash) << i;
      EXPECT_NEAR(double(vo[i].us), double(vs[i].us - c.startUs), 1000) << i;
    }
    for (size_t t = 0; t < c.frameUs.size(); t++) {
      SCOPED_TRACE("audio " + std::to_string(t + 1));
      const std::string sel = "a:" + std::to_string(t);
      std::vector<Packet> src = Packets(in, sel), got = Packets(outFile, sel);
      ASSERT_FALSE(src.empty());
      // Each source frame once, in order, at its time; what AVI puts between them is silence.
      size_t j = 0;
      std::string silence = t == 0 ? peer::AdlerText(ac3Silence.data(), ac3Silence.size()) : std::string();
      for (const Packet& f : got) {
        if (j < src.size() && f.hash == src[j].hash) {
          // Matroska to the tick; AVI to whole frames of silence (half a frame at most).
          const double slack = std::string(c.ext) == "mkv" ? 1000 : c.frameUs[t] / 2 + 1000;
          EXPECT_NEAR(double(f.us), double(src[j].us - c.startUs), slack) << j;
          j++;
          continue;
        }
        ASSERT_EQ(std::string(c.ext), "avi") << "a frame the source does not have at " << f.us;
        // One silent frame, repeated.
        if (silence.empty()) silence = f.hash;
        EXPECT_EQ(f.hash, silence) << f.us;
      }
      EXPECT_EQ(j, src.size());
    }
  }
}

// With the common start removed, a split point counts from the output's start: the first
// file of a recording that begins at 10 s ends at the first key frame at or after 1 s of it.
TEST_F(TimingTest, SplitPointsCountFromTheOutputsStart) {
  REQUIRE_PEER("ffprobe");
  const std::string in = kData + "/timing/offset.mkv";
  std::vector<Packet> video = Packets(in, "v:0");
  // The key frames come every 12 frames (0.48 s): the first at or after 1 s is frame 36.
  ASSERT_EQ(Mux(in, Path("s.mkv"),
                "SET OPTION NUMBERING %s-%d.mkv\nSET OPTION SPLIT POINTS ADD 0:00:01\nSET OPTION SPLIT POINTS ON\n"),
            0)
      << err;
  EXPECT_NE(out.find("Split point 1: 00:00:01.000"), std::string::npos) << out;
  std::vector<Packet> first = Packets(Path("s-1.mkv"), "v:0"), second = Packets(Path("s-2.mkv"), "v:0");
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first.size() + second.size(), video.size());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].us, 0);
  EXPECT_EQ(second[0].hash, video[36].hash);
}
