// Matroska into Matroska through the built program: what the source says and the job does
// not change comes out as the source has it, checked with the peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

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

// mkvinfo's lines of the track elements a remux keeps, per track, sorted (the writer may order
// them otherwise).
std::vector<std::string> KeptTrackLines(const std::string& file) {
  const char* labels[] = {"impaired",  "descriptions", "Original", "Commentary",  "Codec name", "delay",
                          "pre-roll",  "Stereo",       "crop",     "Display",     "olor",       "light",
                          "luminance", "rojection",    "+ Name:",  "+ Language: "};
  std::istringstream in(peer::Run("mkvinfo " + peer::Quote(file)));
  std::vector<std::string> all, track;
  auto flush = [&] {
    std::sort(track.begin(), track.end());
    all.insert(all.end(), track.begin(), track.end());
    track.clear();
  };
  bool inTracks = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("|+ ", 0) == 0) inTracks = line == "|+ Tracks";
    if (!inTracks) continue;
    if (line == "| + Track") {
      flush();
      all.push_back("track");
      continue;
    }
    for (const char* l : labels)
      if (line.find(l) != std::string::npos) {
        track.push_back(line.substr(line.find('+')));
        break;
      }
  }
  flush();
  return all;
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

// The track elements the job neither sets nor changes come out as the source has them: the
// video's colour with its mastering metadata, projection, stereo mode, crop and display size,
// Opus's codec delay, seek pre-roll and discard padding, the accessibility and origin flags, the video's name
// and language, the segment title.
TEST_F(RemuxTest, TrackElementsOfTheSourceAreKept) {
  REQUIRE_PEER("mkvinfo", "mkvmerge", "ffprobe", "ffmpeg");
  const std::string src = kData + "kept_elements.mkv";
  const std::vector<std::string> kept = KeptTrackLines(src);
  ASSERT_GE(kept.size(), 30u);
  const std::string mkv = Remux("kept_elements.mkv");
  EXPECT_EQ(KeptTrackLines(mkv), kept);
  const auto title = [](const std::string& file) {
    return peer::Run("ffprobe -v error -show_entries format_tags=title -of csv=p=0 " + peer::Quote(file));
  };
  EXPECT_EQ(title(mkv), "A small film\n");
  peer::ExpectMatroskaAccepted(mkv);
  // The packets with their side data (the last one's DiscardPadding), and so the same samples.
  EXPECT_EQ(peer::FrameHashes(mkv, "a:0", "", true), peer::FrameHashes(src, "a:0", "", true));
  const auto decoded = [](const std::string& file) {
    return peer::Run("ffmpeg -v error -i " + peer::Quote(file) + " -map 0:a -f s16le - | md5sum");
  };
  EXPECT_EQ(decoded(mkv), decoded(src));
}

// Frames of a codec the program does not parse keep their stored times, the last one too,
// whatever lengths they have.
TEST_F(RemuxTest, UnparsedAudioKeepsItsStoredTimes) {
  REQUIRE_PEER("ffprobe");
  for (const char* fixture : {"eac3.mka", "flac.mka"}) {
    SCOPED_TRACE(fixture);
    const std::vector<peer::Frame> frames = peer::Frames(kData + fixture, "a:0");
    ASSERT_GT(frames.size(), 8u);
    const std::string mka = Path("out.mka");
    ASSERT_EQ(RunShell(BramelCommand("mux --yes -o out.mka " + peer::Quote(kData + fixture)), "out", "err"), 0) << err;
    EXPECT_EQ(peer::Frames(mka, "a:0"), frames);
  }
}

// An ASS track goes on as the file stores it: its codec id, header, entries and forced flag.
TEST_F(RemuxTest, AssTrackKeepsItsHeaderAndEntries) {
  REQUIRE_PEER("mkvmerge", "ffmpeg");
  const std::string src = kData + "ass_forced.mkv";
  ASSERT_EQ(RunShell(BramelCommand("mux --yes -o out.mka " + peer::Quote(src)), "out", "err"), 0) << err;
  const std::string mka = Path("out.mka");
  const auto subtitleTrack = [](const std::string& file) {
    const std::string json = peer::Run("mkvmerge -J " + peer::Quote(file));
    const size_t at = json.find("\"type\": \"subtitles\"");
    const size_t from = json.rfind("\"codec\":", at);
    return from == std::string::npos || at == std::string::npos ? std::string() : json.substr(from, at - from);
  };
  const std::string track = subtitleTrack(mka);
  EXPECT_NE(track.find("\"codec_id\": \"S_TEXT/ASS\""), std::string::npos) << track;
  EXPECT_NE(track.find("\"forced_track\": true"), std::string::npos) << track;
  const auto privateOf = [](const std::string& t) {
    const size_t p = t.find("\"codec_private_data\"");
    return p == std::string::npos ? std::string() : t.substr(p, t.find('\n', p) - p);
  };
  EXPECT_EQ(privateOf(track), privateOf(subtitleTrack(src)));
  EXPECT_FALSE(privateOf(track).empty());
  EXPECT_EQ(peer::FrameHashes(mka, "s:0"), peer::FrameHashes(src, "s:0"));
}

}  // namespace
