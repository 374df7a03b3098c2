// Whole jobs through the bramel program whose outcome must say what happened: a refusal
// names its reason, a job that loses what it was asked to write does not pass for a
// success, and every file it writes is one the peers open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../app/run_fixture.h"
#include "../common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class JobsTest : public ProgramDirTest {};

// Matroska streams AVI cannot carry: no job, nothing written, and the message names the
// codec id and what AVI output does carry.
TEST_F(JobsTest, AviRefusalsNameTheCodec) {
  struct Case {
    std::string file;
    std::vector<std::string> said;
  } cases[] = {
      {kData + "/video/ffmpeg_avc_bframes.mkv",
       {"(codec id V_MPEG4/ISO/AVC) cannot be written to AVI output", "BITMAPINFOHEADER", "V_MS/VFW/FOURCC"}},
      {kData + "/jobs/vfw_opus.mkv", {"Audio stream 1 (codec id A_OPUS) has no AVI format", "MPEG audio, AC3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(RunScript("Files " + c.file + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSTART out.avi\n"), 2)
        << err;
    for (const std::string& s : c.said) EXPECT_NE(err.find(s), std::string::npos) << s << "\n" << err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.avi")));
  }
}

// Chunks above 1 KiB rejected: every key frame of the source becomes empty. AVI output,
// which starts at a key frame, has no frame left to write and fails naming the stream;
// Matroska keeps the delta frames.
TEST_F(JobsTest, AJobThatWritesNoFrameOfAStreamFails) {
  REQUIRE_PEER("ffprobe");
  const std::string in = kData + "/avi/mpeg4_mp3cbr.avi";
  struct Case {
    const char* out;
    int status;
    const char* said;
  } cases[] = {
      {"keys.avi", 2, "video 1: no frame of the stream was written, of 40 read"},
      {"keys.mkv", 0, "The job is done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(RunScript("SET INPUT OPTIONS\nSET OPTION AVI IGNLCHUNKS 1\nSET OPTION AVI IGNLCHUNKS ON\nFiles " + in +
                        "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSTART " + c.out + "\n"),
              c.status)
        << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (c.status == 0) {
      EXPECT_GT(peer::ProbePackets(Path(c.out), "v:0").size(), 30u);
    }
  }
  EXPECT_NE(out.find("audio 1: 63 frames read, 63 written"), std::string::npos) << out;
}

// A frame stored 20 s before its Cluster: the output cannot hold it, so it is left out
// with a warning that names the stream and the time; the rest is written.
TEST_F(JobsTest, AFrameNoClusterCanHoldIsAWarning) {
  REQUIRE_PEER("ffprobe", "mkvmerge");
  EXPECT_EQ(RunScript("Files " + kData + "/jobs/video_block_at_minus_20s.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\n"
                      "SET OUTPUT OPTIONS\nSTART out.mkv\n"),
            1)
      << err;
  EXPECT_NE(err.find("Warning: video 1: 1 frames were left out, the first at -00:00:20.000"), std::string::npos) << err;
  peer::ExpectMatroskaAccepted(Path("out.mkv"));
  EXPECT_EQ(peer::ProbePackets(Path("out.mkv"), "v:0").size(), 9u);
}

}  // namespace
