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

}  // namespace
