// Whole jobs with video: the bramel program muxes Matroska files with video (mkvmerge's
// V_MS/VFW/FOURCC, ffmpeg's H.264 with B-frames), joins them, splits them and copes with
// cut files; every output is checked with ffprobe, mkvmerge and mkvinfo, frame by frame
// (bytes, key flag, presentation time) against what ffprobe sees in the sources.
#include <cstdlib>

#include "videojob_util.h"

using namespace videojob;

namespace {

// Every track arrives: video frames with their bytes, key flags and presentation times (B-
// frames included), the video's codec private data, audio frames and subtitles.
TEST_F(VideoJobTest, MatroskaWithVideoKeepsEveryTrack) {
  REQUIRE_PEERS();
  struct Case {
    const char* file;
    std::vector<std::string> tracks;
    int audio;
  };
  const std::vector<Case> cases = {
      {"mkvmerge_vfw.mkv", {"V_MS/VFW/FOURCC", "A_MPEG/L3", "A_AC3", "S_TEXT/UTF8"}, 2},
      {"ffmpeg_avc_bframes.mkv", {"V_MPEG4/ISO/AVC", "A_AAC", "A_AC3", "S_TEXT/UTF8"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = kVideo + c.file, outFile = Path("out.mkv");
    std::filesystem::remove(outFile);
    ASSERT_EQ(RunScript(Open({in}) + "START out.mkv\n"), 0) << err;
    ASSERT_TRUE(Exists(outFile));
    EXPECT_FALSE(Exists(Path("out.mka")));
    peer::ExpectMatroskaAccepted(outFile);
    std::string privateIn, privateOut;
    std::vector<std::string> tracks = Tracks(outFile, &privateOut);
    Tracks(in, &privateIn);
    ASSERT_EQ(tracks.size(), c.tracks.size());
    EXPECT_EQ(tracks[0], c.tracks[0]);
    EXPECT_FALSE(privateIn.empty());
    EXPECT_EQ(privateOut, privateIn);
    std::vector<Frame> want = Frames(in, "v:0");
    ASSERT_GT(want.size(), 50u);
    EXPECT_EQ(Frames(outFile, "v:0"), want);
    for (int a = 0; a < c.audio; a++)
      EXPECT_EQ(Payloads(outFile, "a:" + std::to_string(a)), Payloads(in, "a:" + std::to_string(a))) << a;
    EXPECT_EQ(Srt(outFile), Srt(in));
  }
}

// The streams the script chose, and only those.
TEST_F(VideoJobTest, StreamsAsSelected) {
  REQUIRE_PEERS();
  const std::string in = kVideo + "mkvmerge_vfw.mkv";
  struct Case {
    const char* statements;
    std::vector<std::string> tracks;
  };
  const std::vector<Case> cases = {
      {"SET OPTION ALL AUDIO 0\nDESELECT AUDIO 1\n", {"V_MS/VFW/FOURCC", "A_AC3", "S_TEXT/UTF8"}},
      {"SET OPTION NO AUDIO 1\nSET OPTION NO SUBTITLES 1\n", {"V_MS/VFW/FOURCC"}},
      {"SET OPTION STREAMORDER 2 1 -1\n", {"V_MS/VFW/FOURCC", "A_AC3", "A_MPEG/L3", "S_TEXT/UTF8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    std::filesystem::remove(Path("sel.mkv"));
    ASSERT_EQ(RunScript(Open({in}) + "SET OUTPUT OPTIONS\n" + c.statements + "START sel.mkv\n"), 0) << err;
    EXPECT_EQ(Tracks(Path("sel.mkv")), c.tracks);
    EXPECT_EQ(Frames(Path("sel.mkv"), "v:0"), Frames(in, "v:0"));
  }
  // A video that AVI cannot describe is never left out of an AVI file: no job, nothing written.
  EXPECT_EQ(RunScript(Open({std::string(BRAMEL_TEST_DATA) + "/videocodecs/mpeg2.mkv"}) + "START out.avi\n"), 2) << err;
  EXPECT_NE(err.find("cannot be written to AVI output"), std::string::npos) << err;
  EXPECT_FALSE(Exists(Path("out.avi")));
}

// Two files joined: frames, times and audio continue; a chapter per file from the file
// names, with each file's own chapters below it at its start.
TEST_F(VideoJobTest, JoinedMatroskaFilesContinue) {
  REQUIRE_PEERS();
  const std::string a = kVideo + "join-1.mkv", b = kVideo + "join-2.mkv";
  ASSERT_EQ(RunScript(Open({a, b}, "SET INPUT OPTIONS\nSET OPTION CHAPTERS FROMFILENAMES 1\n") +
                      "START joined.mkv\n"),
            0)
      << err;
  const std::string outFile = Path("joined.mkv");
  peer::ExpectMatroskaAccepted(outFile);
  // The first file lasts 2.040 s (51 frames of 40 ms, the second of them empty).
  std::vector<Frame> want = Frames(a, "v:0");
  std::vector<Frame> second = Shifted(Frames(b, "v:0"), 2040000);
  ASSERT_EQ(want.size(), 50u);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(Frames(outFile, "v:0"), want);
  std::vector<std::string> audio = Payloads(a, "a:0"), audio2 = Payloads(b, "a:0");
  audio.insert(audio.end(), audio2.begin(), audio2.end());
  EXPECT_EQ(Payloads(outFile, "a:0"), audio);
  EXPECT_EQ(Chapters(outFile), (std::vector<Chapter>{{0, "join-1"}, {0, "Start"}, {1600, "Middle"}, {2040, "join-2"}}));
  // 2.040 s and 1.640 s of video; the audio of the second file ends 5.5 ms after its video.
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(outFile));
  EXPECT_NE(json.find("\"duration\": 3685500000"), std::string::npos) << json;
}

// Split by time, by chapter, by frame: every file begins with a key frame at 0 and has its
// chapters; together the files hold every frame once.
TEST_F(VideoJobTest, SplitFilesBeginWithKeyFrames) {
  REQUIRE_PEERS();
  const std::string in = kVideo + "mkvmerge_vfw.mkv";  // 3 s, chapters at 0 and 1.6 s
  struct Case {
    const char* point;
    int64_t atUs;  // the second file begins at the first key frame at or after it
  };
  // "1f" is 1 ms: inside the first frame, the first file runs to the next key frame.
  const std::vector<Case> cases = {
      {"0:00:01.100", 1100000}, {"chapter 2", 1600000}, {"frame 30", 1200000}, {"1f", 1000}};
  std::vector<Frame> source = Frames(in, "v:0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Case expect = c;
    for (const Frame& f : source)
      if (f.key && f.ptsUs >= c.atUs) {
        expect.atUs = f.ptsUs;
        break;
      }
    ASSERT_GT(expect.atUs, c.atUs);  // not on a key frame: the file goes on to the next
    for (const char* f : {"s-1.mkv", "s-2.mkv", "s-3.mkv"}) std::filesystem::remove(Path(f));
    ASSERT_EQ(RunScript(Open({in}) + "SET OUTPUT OPTIONS\nSET OPTION NUMBERING %s-%d.mkv\n"
                                     "SET OPTION SPLIT POINTS ADD " + c.point +
                        "\nSET OPTION SPLIT POINTS ON\nSTART s.mkv\n"),
              0)
        << err;
    ASSERT_TRUE(Exists(Path("s-2.mkv")));
    EXPECT_FALSE(Exists(Path("s-3.mkv")));
    std::vector<Frame> all;
    for (const char* f : {"s-1.mkv", "s-2.mkv"}) {
      peer::ExpectMatroskaAccepted(Path(f));
      std::vector<Frame> part = Frames(Path(f), "v:0");
      ASSERT_FALSE(part.empty());
      EXPECT_TRUE(part[0].key) << f;
      EXPECT_EQ(part[0].ptsUs, 0) << f;
      // The audio keeps up with the video to the file's end: none of it waits for the next
      // file, where it would begin before that file's start.
      for (const char* a : {"a:0", "a:1"}) {
        std::vector<Frame> sound = Frames(Path(f), a);
        ASSERT_FALSE(sound.empty()) << f << " " << a;
        EXPECT_LT(std::llabs(sound.front().ptsUs), 40000) << f << " " << a;
        if (all.empty()) {
          EXPECT_GT(sound.back().ptsUs, expect.atUs - 100000) << f << " " << a;
        }
      }
      std::vector<Frame> back = Shifted(part, all.empty() ? 0 : expect.atUs);
      all.insert(all.end(), back.begin(), back.end());
    }
    EXPECT_EQ(all, source);
    // A chapter reaching into a file starts it; the split file ends the first file's chapters.
    std::vector<Chapter> first = Chapters(Path("s-1.mkv")), second = Chapters(Path("s-2.mkv"));
    const int64_t split = expect.atUs / 1000;
    if (split <= 1600) {
      EXPECT_EQ(first, (std::vector<Chapter>{{0, "Start"}}));
      EXPECT_EQ(second, (std::vector<Chapter>{{0, "Start"}, {1600 - split, "Middle"}}));
    } else {
      EXPECT_EQ(first, (std::vector<Chapter>{{0, "Start"}, {1600, "Middle"}}));
      EXPECT_EQ(second, (std::vector<Chapter>{{0, "Middle"}}));
    }
    std::vector<std::string> audio = Payloads(Path("s-1.mkv"), "a:1"), audio2 = Payloads(Path("s-2.mkv"), "a:1");
    audio.insert(audio.end(), audio2.begin(), audio2.end());
    EXPECT_EQ(audio, Payloads(in, "a:1"));
  }
}

// A cut file is muxed as far as it goes, with a warning that names it and the time reached.
TEST_F(VideoJobTest, CutFileIsMuxedAsFarAsItGoes) {
  REQUIRE_PEERS();
  const std::string whole = files::ReadText(kVideo + "mkvmerge_vfw.mkv");
  Write("cut.mkv", whole.substr(0, whole.size() * 6 / 10));
  ASSERT_EQ(RunScript(Open({"cut.mkv"}) + "START out.mkv\n"), 1) << err;
  EXPECT_NE(err.find("./cut.mkv ends early: its video was muxed as far as it goes, up to 00:00:0"),
            std::string::npos)
      << err;
  peer::ExpectMatroskaAccepted(Path("out.mkv"));
  std::vector<Frame> got = Frames(Path("out.mkv"), "v:0"), all = Frames(kVideo + "mkvmerge_vfw.mkv", "v:0");
  ASSERT_GT(got.size(), 10u);
  ASSERT_LT(got.size(), all.size());
  EXPECT_EQ(got, std::vector<Frame>(all.begin(), all.begin() + long(got.size())));
}

}  // namespace
