// Matroska into Matroska through the built program: what the source says and the job does
// not change comes out as the source has it, checked with the peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/app/run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kSource = BRAMEL_SOURCE_DIR;
const std::string kData = std::string(BRAMEL_TEST_DATA) + "/remux/";

std::string MediaInfo(const std::string& inform, const std::string& file) {
  return peer::Run("mediainfo --Inform=" + peer::Quote(inform) + " " + peer::Quote(file));
}

std::string FormatDuration(const std::string& file) {
  return peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + peer::Quote(file));
}

class RemuxTest : public ProgramDirTest {
protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_EQ(symlink((kSource + "/data").c_str(), Path("data").c_str()), 0);
  }
  // Remuxes the fixture into out.mkv with the extra options (the writer's order of elements
  // from that seed); the job must succeed.
  std::string Remux(const std::string& fixture, const std::string& options = std::string(), int seed = 7) {
    const std::string cmd = BramelCommand("mux --yes -o out.mkv " + options + " " + peer::Quote(kData + fixture));
    EXPECT_EQ(RunShell("export BRAMEL_RANDOM_SEED=" + std::to_string(seed) + "; " + cmd, "out", "err"), 0) << err;
    return Path("out.mkv");
  }
};

// With B-frames the frame shown last is stored before others; the segment still lasts until
// that frame ends, so that a reader which counts frames by the duration finds them all. The
// frame rate is the track's default duration whatever order the writer gives the elements.
TEST_F(RemuxTest, SegmentEndsWithTheLastFrameShown) {
  REQUIRE_PEER("mediainfo", "ffprobe");
  const std::string src = kData + "h264_bframes.mkv";
  const std::string inform = "Video;%FrameRate% %FrameCount%";
  ASSERT_EQ(MediaInfo(inform, src), "23.976 48\n");
  for (int seed : {1, 3, 6}) {
    SCOPED_TRACE(seed);
    const std::string mkv = Remux("h264_bframes.mkv", "", seed);
    EXPECT_EQ(MediaInfo(inform, mkv), MediaInfo(inform, src));
    EXPECT_EQ(FormatDuration(mkv), FormatDuration(src));
  }
}

}  // namespace
