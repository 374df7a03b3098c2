// AVI files into Matroska through the bramel program: ffmpeg's files (MPEG-4 Part 2 or
// H.264 with MP3 CBR/VBR, MP2, AC3, DTS, PCM, AAC), the layouts ffmpeg does not write
// (OpenDML AVIX parts, 'rec ' lists, no legacy index) rebuilt from them, joined files and
// cut files. Every video frame must arrive with its bytes, key flag and time (frame
// number × frame duration), every audio frame with its bytes, as ffprobe sees them in the
// ffmpeg file.
#include <memory>

#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "tests/avi/avibuilder.h"
#include "videojob_util.h"

using namespace videojob;

namespace {

const std::string kAvi = std::string(BRAMEL_TEST_DATA) + "/avi/";

// The file's streams, chunk for chunk, as the test writer takes them.
std::vector<avitest::Stream> StreamsOf(const std::string& path) {
  DISKFILESTREAM f;
  EXPECT_EQ(f.Open(path, DFS_READ), 1);
  AVIFILEEX avi;
  EXPECT_EQ(avi.Open(&f), AVI_OK);
  std::vector<avitest::Stream> list;
  for (int s = 0; s < avi.GetStreamCount(); s++) {
    const AVIStreamHeader* h = avi.GetStreamHeader(s);
    avitest::Stream st;
    st.type = h->fccType;
    st.handler = h->fccHandler;
    st.scale = h->dwScale;
    st.rate = h->dwRate;
    st.sampleSize = h->dwSampleSize;
    st.start = h->dwStart;
    st.format = *avi.GetFormatChunk(s);
    std::vector<uint8_t> buf(avi.GetLargestChunk(s) + 1);
    for (int64_t i = 0; i < avi.GetChunkCount(s); i++) {
      AVICHUNKINFO info;
      int n = avi.ReadChunk(s, i, buf.data(), int(buf.size()), &info);
      EXPECT_GE(n, 0);
      st.chunks.emplace_back(buf.begin(), buf.begin() + std::max(n, 0));
      st.key.push_back(info.iKind == AVICHUNK_KEY);
    }
    list.push_back(st);
  }
  return list;
}

class AviJobTest : public VideoJobTest {
protected:
  // Every video frame and every audio stream of the output against the ffmpeg file.
  void ExpectSameStreams(const std::string& original, const std::string& outPath) {
    std::vector<Frame> want = Frames(original, "v:0");
    ASSERT_GT(want.size(), 20u);
    EXPECT_EQ(Frames(outPath, "v:0"), want);
    // Frame n at n × 40 ms, drop frames keeping their place.
    for (const Frame& f : want) EXPECT_EQ(f.ptsUs % 40000, 0) << f;
    for (int a = 0; a < 2; a++) {
      const std::string sel = "a:" + std::to_string(a);
      std::vector<std::string> w = Payloads(original, sel);
      if (w.empty()) break;
      std::string codec = peer::Run("ffprobe -v error -select_streams " + sel +
                                    " -show_entries stream=codec_name -of csv=p=0 " + peer::Quote(original));
      if (codec.rfind("pcm", 0) == 0) {
        // PCM is cut into packets anywhere: the bytes as a whole.
        auto md5 = [&](const std::string& f) {
          return peer::Run("ffmpeg -v error -i " + peer::Quote(f) + " -map 0:" + sel + " -c copy -f md5 -");
        };
        EXPECT_EQ(md5(outPath), md5(original)) << sel;
      } else {
        EXPECT_EQ(Payloads(outPath, sel), w) << sel;
      }
    }
  }
};

TEST_F(AviJobTest, FfmpegFilesBecomeMatroska) {
  REQUIRE_PEERS();
  struct Case {
    const char* file;
    std::vector<std::string> tracks;
  };
  const std::vector<Case> cases = {
      {"mpeg4_mp3cbr.avi", {"V_MS/VFW/FOURCC", "A_MPEG/L3", "S_TEXT/UTF8"}},
      {"mpeg4_mp3vbr_mp2.avi", {"V_MS/VFW/FOURCC", "A_MPEG/L3", "A_MPEG/L2", "S_TEXT/UTF8"}},
      {"h264_ac3.avi", {"V_MS/VFW/FOURCC", "A_AC3", "S_TEXT/UTF8"}},
      {"mpeg4_dts.avi", {"V_MS/VFW/FOURCC", "A_DTS", "S_TEXT/UTF8"}},
      {"mpeg4_pcm.avi", {"V_MS/VFW/FOURCC", "A_PCM/INT/LIT", "S_TEXT/UTF8"}},
      // The stream's AudioSpecificConfig (ffmpeg signals "no SBR" in it) goes along.
      {"h264_aac.avi", {"V_MS/VFW/FOURCC", "A_AAC", "S_TEXT/UTF8"}},
  };
  Write("subs.srt", "1\n00:00:00,200 --> 00:00:00,900\nfirst\n\n2\n00:00:01,000 --> 00:00:01,400\nsecond\n\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(Path("out.mkv"));
    ASSERT_EQ(RunScript(Open({kAvi + c.file}) + "Files subs.srt\nSTART out.mkv\n"), 0) << err;
    peer::ExpectMatroskaAccepted(Path("out.mkv"));
    EXPECT_EQ(Tracks(Path("out.mkv")), c.tracks);
    ExpectSameStreams(kAvi + c.file, Path("out.mkv"));
    EXPECT_EQ(Srt(Path("out.mkv")), Srt(Path("subs.srt")));
    // The BITMAPINFOHEADER as the stream's format says.
    std::string priv;
    Tracks(Path("out.mkv"), &priv);
    EXPECT_EQ(priv.substr(0, 8), "28000000") << priv;
  }
}

// Layouts ffmpeg does not write, rebuilt from its files' chunks.
TEST_F(AviJobTest, OpenDmlPartsRecListsAndMissingIndex) {
  REQUIRE_PEERS();
  struct Case {
    const char* name;
    avitest::Layout layout;
    int status;  // a file without a usable index is read from its movi lists, with a warning
  };
  avitest::Layout odml;
  odml.odml = true;
  odml.ticksPerPart = 12;
  avitest::Layout odmlIdx1Rec = odml;
  odmlIdx1Rec.recLists = true;
  odmlIdx1Rec.idx1 = true;
  avitest::Layout noIndex;
  noIndex.idx1 = false;
  avitest::Layout odmlOnly = odml;
  odmlOnly.idx1 = false;
  const std::vector<Case> cases = {
      {"avix", odmlOnly, 0}, {"avix+idx1+rec", odmlIdx1Rec, 0}, {"no index", noIndex, 1}};
  for (const char* file : {"mpeg4_mp3cbr.avi", "h264_ac3.avi"}) {
    std::vector<avitest::Stream> streams = StreamsOf(kAvi + file);
    ASSERT_EQ(streams.size(), 2u);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + " " + c.name);
      std::vector<uint8_t> bytes = avitest::Build(streams, c.layout);
      Write("variant.avi", std::string(bytes.begin(), bytes.end()));
      std::filesystem::remove(Path("out.mkv"));
      ASSERT_EQ(RunScript(Open({"variant.avi"}) + "START out.mkv\n"), c.status) << err;
      if (c.status == 1) {
        EXPECT_NE(err.find("variant.avi"), std::string::npos) << err;
      }
      peer::ExpectMatroskaAccepted(Path("out.mkv"));
      ExpectSameStreams(kAvi + file, Path("out.mkv"));
    }
  }
}

// Two files, one continuous video: frame counts and times add up, the audio continues, a
// chapter per file at its start; frame durations that differ only note it.
TEST_F(AviJobTest, JoinedFilesContinue) {
  REQUIRE_PEERS();
  std::vector<avitest::Stream> a = StreamsOf(kAvi + "mpeg4_mp3cbr.avi");
  Write("part-one.avi", files::ReadText(kAvi + "mpeg4_mp3cbr.avi"));
  Write("part-two.avi", files::ReadText(kAvi + "mpeg4_mp3cbr.avi"));
  ASSERT_EQ(RunScript(Open({"part-one.avi", "part-two.avi"}, "SET INPUT OPTIONS\nSET OPTION CHAPTERS FROMFILENAMES 1\n") +
                      "START joined.mkv\n"),
            0)
      << err;
  peer::ExpectMatroskaAccepted(Path("joined.mkv"));
  std::vector<Frame> one = Frames(kAvi + "mpeg4_mp3cbr.avi", "v:0");
  const int64_t length = int64_t(a[0].chunks.size()) * 40000;  // frames × 40 ms
  std::vector<Frame> want = one, two = Shifted(one, length);
  want.insert(want.end(), two.begin(), two.end());
  EXPECT_EQ(Frames(Path("joined.mkv"), "v:0"), want);
  std::vector<std::string> audio = Payloads(kAvi + "mpeg4_mp3cbr.avi", "a:0"), twice = audio;
  twice.insert(twice.end(), audio.begin(), audio.end());
  EXPECT_EQ(Payloads(Path("joined.mkv"), "a:0"), twice);
  EXPECT_EQ(Chapters(Path("joined.mkv")), (std::vector<Chapter>{{0, "part-one"}, {length / 1000, "part-two"}}));

  // A second file at 24.999 frames per second: noted once, joined, but no longer for AVI.
  std::vector<avitest::Stream> slower = a;
  slower[0].scale = 1000;
  slower[0].rate = 24999;
  std::vector<uint8_t> bytes = avitest::Build(slower, avitest::Layout());
  Write("slower.avi", std::string(bytes.begin(), bytes.end()));
  const std::string join = Open({"part-one.avi", "slower.avi"});
  ASSERT_EQ(RunScript(join + "START mixed.mkv\n"), 0) << err;
  EXPECT_NE(err.find("frame rates of the files differ slightly"), std::string::npos) << err;
  EXPECT_EQ(Frames(Path("mixed.mkv"), "v:0").size(), 2 * one.size());
  EXPECT_EQ(RunScript(join + "START mixed.avi\n"), 2) << err;
  EXPECT_FALSE(Exists(Path("mixed.avi")));
}

// A cut AVI is muxed as far as it goes, named in a warning with the time reached.
TEST_F(AviJobTest, CutFileIsMuxedAsFarAsItGoes) {
  REQUIRE_PEERS();
  const std::string whole = files::ReadText(kAvi + "mpeg4_mp3cbr.avi");
  Write("cut.avi", whole.substr(0, whole.size() * 6 / 10));
  ASSERT_EQ(RunScript(Open({"cut.avi"}) + "START out.mkv\n"), 1) << err;
  EXPECT_NE(err.find("cut.avi ends early: its video was muxed as far as it goes, up to 00:00:0"), std::string::npos)
      << err;
  peer::ExpectMatroskaAccepted(Path("out.mkv"));
  std::vector<Frame> got = Frames(Path("out.mkv"), "v:0"), all = Frames(kAvi + "mpeg4_mp3cbr.avi", "v:0");
  ASSERT_GT(got.size(), 5u);
  ASSERT_LT(got.size(), all.size());
  EXPECT_EQ(got, std::vector<Frame>(all.begin(), all.begin() + long(got.size())));
}

}  // namespace

namespace {

// The demo the README's main command runs: AVI in, Matroska out, with chapters and subtitles.
TEST_F(AviJobTest, DemoJob) {
  REQUIRE_PEERS();
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo/";
  ASSERT_TRUE(std::filesystem::create_directory(Path("out")));
  Write("job.x3s", files::ReadText(demo + "demo.x3s"));
  ASSERT_EQ(RunShell("cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) + "/bramel' --yes '" +
                         demo + "demo.x3s' </dev/null >'" + dir + "/out.log' 2>'" + dir + "/err.log'",
                     "out.log", "err.log"),
            0)
      << err;
  const std::string mkv = Path("out/demo.mkv");
  peer::ExpectMatroskaAccepted(mkv);
  EXPECT_EQ(Tracks(mkv), (std::vector<std::string>{"V_MS/VFW/FOURCC", "A_MPEG/L3", "A_AAC/MPEG4/LC", "A_AC3",
                                                   "S_TEXT/UTF8"}));
  std::vector<Frame> frames = Frames(demo + "video.avi", "v:0");
  ASSERT_EQ(frames.size(), 200u);  // 8 s at 25 frames per second
  EXPECT_EQ(Frames(mkv, "v:0"), frames);
  EXPECT_EQ(Payloads(mkv, "a:0"), Payloads(demo + "music.mp3", "a:0"));
  EXPECT_EQ(Srt(mkv), Srt(demo + "subtitles.srt"));
  std::vector<Chapter> chapters = Chapters(mkv);
  EXPECT_EQ(chapters, (std::vector<Chapter>{{0, "Opening"}, {4000, "Main part"}, {4000, "Main part, scene one"},
                                            {5500, "Main part, scene two"}, {7500, "Credits"}}));
}

}  // namespace
