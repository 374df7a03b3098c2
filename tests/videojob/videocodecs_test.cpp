// Video in the other container's form of its codec, through the bramel program: AVI's H.264
// and MPEG-4 visual into Matroska under their own codec ids, and Matroska's into AVI. The
// peers must decode every frame without a word and to the same pictures as the source, with
// presentation times one each on the frame grid; the job's own verification passes.
#include <algorithm>
#include <cstring>

#include "videojob_util.h"

using namespace videojob;

namespace {

const std::string kCodecs = std::string(BRAMEL_TEST_DATA) + "/videocodecs/";

// The decoded pictures in the order ffmpeg shows them, and their times (µs).
struct Decoded {
  std::vector<std::string> hashes;
  std::vector<int64_t> ptsUs;
  std::string errors;
};
Decoded Decode(const std::string& file) {
  Decoded d;
  d.errors = peer::Run("ffmpeg -v error -i " + peer::Quote(file) + " -map 0:v:0 -f null - 2>&1");
  for (const std::string& line :
       peer::Lines(peer::Run("ffmpeg -v error -i " + peer::Quote(file) +
                             " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null"))) {
    if (line.empty() || line[0] == '#') continue;
    d.hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  for (const Frame& f : Frames(file, "v:0")) d.ptsUs.push_back(f.ptsUs);
  return d;
}

std::string Tag(const std::string& file) {
  return peer::Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                   peer::Quote(file));
}

class VideoCodecsTest : public VideoJobTest {
protected:
  // The output decodes silently to the source's pictures, one packet per source frame, each
  // at its own place of the 40 ms grid.
  void ExpectSamePictures(const std::string& source, const std::string& output) {
    const Decoded want = Decode(source), got = Decode(output);
    ASSERT_EQ(want.hashes.size(), 25u);
    EXPECT_EQ(got.errors, "");
    EXPECT_EQ(got.hashes, want.hashes);
    std::vector<int64_t> pts = got.ptsUs;
    std::sort(pts.begin(), pts.end());
    ASSERT_EQ(pts.size(), 25u);
    for (size_t i = 0; i < pts.size(); i++) EXPECT_EQ(pts[i], int64_t(i) * 40000) << i;
  }
};

TEST_F(VideoCodecsTest, AviVideoIntoMatroskaUnderItsOwnCodecId) {
  REQUIRE_PEERS();
  struct Case {
    const char* file;
    const char* options;
    const char* codecID;
    const char* privateStart;  // avcC version 1, or a visual object sequence start code
    const char* same;  // the file whose pictures (and for MPEG-4 packets) the output has
  } cases[] = {
      {"h264-b.avi", "", "V_MPEG4/ISO/AVC", "01", "h264-b.avi"},  // B-frames, picture order type 0
      {"h264-nob.avi", "", "V_MPEG4/ISO/AVC", "01", "h264-nob.avi"},  // X264, picture order type 2
      {"asp-b.avi", "", "V_MPEG4/ISO/ASP", "000001b0", "asp-b.avi"},
      // Packed frames unpacked are the frames before packing.
      {"asp-packed.avi", "SET OPTION MKV UNPACKBFRAMES 1\n", "V_MPEG4/ISO/ASP", "000001b0", "asp-b.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(Path("out.mkv"));
    ASSERT_EQ(RunScript(Open({kCodecs + c.file}) + "SET OUTPUT OPTIONS\nSET OPTION MKV NATIVEVIDEO 1\n" + c.options +
                        "SET OPTION VERIFY 1\nSTART out.mkv\n"),
              0)
        << err;
    peer::ExpectMatroskaAccepted(Path("out.mkv"));
    std::string priv;
    EXPECT_EQ(Tracks(Path("out.mkv"), &priv), std::vector<std::string>{c.codecID});
    EXPECT_EQ(priv.substr(0, std::strlen(c.privateStart)), c.privateStart) << priv;
    ExpectSamePictures(kCodecs + c.same, Path("out.mkv"));
    if (std::string(c.codecID) == "V_MPEG4/ISO/ASP") {
      EXPECT_EQ(peer::FrameHashes(Path("out.mkv"), "v:0"), peer::FrameHashes(kCodecs + c.same, "v:0"));
    }
  }
  // Without the setting the stream stays a VfW track.
  std::filesystem::remove(Path("out.mkv"));
  ASSERT_EQ(RunScript(Open({kCodecs + std::string("h264-b.avi")}) + "START out.mkv\n"), 0) << err;
  EXPECT_EQ(Tracks(Path("out.mkv")), std::vector<std::string>{"V_MS/VFW/FOURCC"});
}

TEST_F(VideoCodecsTest, MatroskaVideoIntoAvi) {
  REQUIRE_PEERS();
  struct Case {
    const char* file;
    const char* options;
    const char* tag;
  } cases[] = {
      {"h264-b.mkv", "", "H264"},
      {"h264-mp3.mkv", "", "H264"},
      {"asp-b.mkv", "", "FMP4"},
      {"asp-b.mkv", "SET OPTION AVI ASPFOURCC XVID\n", "XVID"},
      // MP4 tracks take the same way.
      {"../mp4/h264_aac.mp4", "", "H264"},
      {"../mp4/mpeg4_mp3.mp4", "", "FMP4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.tag);
    std::filesystem::remove(Path("out.avi"));
    ASSERT_EQ(RunScript(Open({kCodecs + c.file}) + "SET OUTPUT OPTIONS\n" + c.options +
                        "SET OPTION VERIFY 1\nSTART out.avi\n"),
              0)
        << err;
    EXPECT_EQ(Tag(Path("out.avi")), std::string(c.tag) + "\n");
    const Decoded want = Decode(kCodecs + c.file), got = Decode(Path("out.avi"));
    ASSERT_GE(want.hashes.size(), 20u);
    EXPECT_EQ(got.errors, "");
    EXPECT_EQ(got.hashes, want.hashes);
    EXPECT_EQ(got.ptsUs.size(), want.ptsUs.size());
    if (std::string(c.tag) != "H264") {
      // MPEG-4 visual frames keep their bytes; the first gains the VOL headers in front.
      std::vector<std::string> a = peer::FrameHashes(Path("out.avi"), "v:0"),
                               b = peer::FrameHashes(kCodecs + c.file, "v:0");
      ASSERT_EQ(a.size(), b.size());
      EXPECT_NE(a[0], b[0]);
      EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1));
    }
    const std::string counted = peer::Run("mediainfo --Inform='Video;%FrameCount%' " + peer::Quote(Path("out.avi")));
    EXPECT_EQ(counted, std::to_string(want.hashes.size()) + "\n");
  }
}

}  // namespace
