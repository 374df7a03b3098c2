// Whole AVI jobs: the bramel program runs a script and the AVI files it writes are checked
// with ffprobe, ffmpeg, mkvmerge and mediainfo, frame by frame against what ffmpeg sees in
// the sources.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;
const std::string kVfw = kData + "/video/mkvmerge_vfw.mkv";

// "size, md5" of every packet of one stream as ffmpeg copies it, side data included.
std::vector<std::string> FrameHashes(const std::string& file, const std::string& map) {
  return peer::FrameHashes(file, map, std::string(), true);
}

std::string Flags(const std::string& file) {
  return peer::Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + peer::Quote(file));
}

std::string MediaInfo(const std::string& file, const std::string& inform) {
  return peer::Run("mediainfo --Inform=" + peer::Quote(inform) + " " + peer::Quote(file));
}

class AviJobTest : public ProgramDirTest {
protected:
  static std::string Head(const std::string& extra = std::string()) {
    return "Files " + kVfw + "\nSELECT FILE 1\nADD VIDEOSOURCE\n" + extra +
           "SET OUTPUT OPTIONS\nSET OPTION ALL AUDIO 1\nSET OPTION ALL SUBTITLES 1\nSET OPTION DONEDLG 0\n";
  }
  void ExpectPeersAccept(const std::string& file) {
    int status = 0;
    EXPECT_EQ(peer::Run("ffprobe -v error " + peer::Quote(file) + " 2>&1 >/dev/null"), "") << file;
    EXPECT_EQ(peer::Run("ffmpeg -nostdin -v error -i " + peer::Quote(file) + " -map 0 -c copy -f null - 2>&1", &status),
              "")
        << file;
    EXPECT_EQ(status, 0);
  }
};

}  // namespace

// Matroska with a V_MS/VFW/FOURCC track, MP3, AC3 and SRT into every AVI layout.
TEST_F(AviJobTest, MatroskaVfwToEveryLayout) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mediainfo");
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"standard", ""},
      {"standard-rec", "SET OPTION RECLISTS 1\nSET OPTION AUDIO INTERLEAVE 3 FR\n"},
      {"odml", "SET OPTION OPENDML 1\n"},
      {"odml-legacy-rec", "SET OPTION OPENDML 1\nSET OPTION LEGACY 1\nSET OPTION RECLISTS 1\n"},
      {"odml-lowoverhead", "SET OPTION OPENDML 1\nSET OPTION AVI HAALIMODE 1\nSET OPTION AUDIO INTERLEAVE 20 KB\n"},
      {"odml-preload", "SET OPTION OPENDML 1\nSET OPTION PRELOAD 300\nSET OPTION STDIDX 10 FRAMES\n"},
  };
  std::vector<std::string> video = FrameHashes(kVfw, "v:0");
  std::vector<std::string> mp3 = FrameHashes(kVfw, "a:0");
  std::vector<std::string> ac3 = FrameHashes(kVfw, "a:1");
  // The track keeps a dropped frame as a gap in time; the AVI keeps its place as an empty
  // chunk, so every packet sits at the source's time and the file counts one place more.
  std::vector<peer::Frame> packets = peer::Frames(kVfw, "v:0");
  ASSERT_FALSE(packets.empty());
  const int64_t places = packets.back().ptsUs / 40000 + 1;
  ASSERT_GT(places, int64_t(packets.size()));
  std::string srcFlags = peer::Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                                   peer::Quote(kVfw));
  ASSERT_FALSE(video.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outFile = Path(std::string(c.name) + ".avi");
    ASSERT_EQ(RunScript(Head() + c.options + "START " + outFile + "\n"), 0) << err;
    ExpectPeersAccept(outFile);
    EXPECT_EQ(FrameHashes(outFile, "v:0"), video);
    EXPECT_EQ(peer::Frames(outFile, "v:0"), packets);
    EXPECT_EQ(FrameHashes(outFile, "a:0"), mp3);
    EXPECT_EQ(FrameHashes(outFile, "a:1"), ac3);
    // Key flags as in the source (ffprobe prints K_ or __ for each).
    std::string flags = Flags(outFile);
    ASSERT_EQ(flags.size(), srcFlags.size());
    for (size_t i = 0; i < flags.size(); i += 3) EXPECT_EQ(flags[i], srcFlags[i]) << "frame " << i / 3;
    EXPECT_EQ(peer::Run("ffmpeg -v error -i " + peer::Quote(outFile) + " -map 0:s -f srt -"),
              peer::Run("ffmpeg -v error -i " + peer::Quote(kVfw) + " -map 0:s -f srt -"));
    std::string j = peer::Run("mkvmerge -J " + peer::Quote(outFile));
    EXPECT_NE(j.find("\"codec\": \"MPEG-4p2\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"codec\": \"MP3\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"codec\": \"AC-3\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"errors\": []"), std::string::npos) << j;
    // mediainfo: the same frame count and audio durations as in the source.
    EXPECT_EQ(MediaInfo(outFile, "Video;%FrameCount%"), std::to_string(places) + "\n");
    EXPECT_EQ(MediaInfo(outFile, "Audio;%Duration/String3%|"), MediaInfo(kVfw, "Audio;%Duration/String3%|"));
    EXPECT_EQ(MediaInfo(outFile, "Video;%FrameRate%"), "25.000\n");
  }
}

// The lines of each interleave unit and record list are a debug log's: a normal job log does
// not grow with the length of the video.
TEST_F(AviJobTest, UnitLinesOnlyInADebugLog) {
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string options = "SET OPTION OPENDML 1\nSET OPTION RECLISTS 1\nSET OPTION AUDIO INTERLEAVE 1 FR\n";
  ASSERT_EQ(RunScript(Head() + options + "START " + Path("plain.avi") + "\n"), 0) << err;
  for (const char* unitLine : {"frames total:", "audio: ", "begin rec list", "End rec list"}) EXPECT_EQ(count(out, unitLine), 0u) << out;
  EXPECT_NE(out.find("rec lists on"), std::string::npos) << out;
  const size_t lines = count(out, "\n");

  Write("job.x3s", Head() + options + "SET OPTION LOGFILE 1\nSTART " + Path("debug.avi") + "\n");
  ASSERT_EQ(RunShell(BramelCommand("--debug job.x3s"), "out", "err"), 0) << err;
  const size_t units = count(out, "End rec list");
  EXPECT_GT(units, 20u) << out;
  EXPECT_EQ(count(out, "begin rec list at frame "), units);
  EXPECT_NE(out.find("begin rec list at frame 0\n"), std::string::npos) << out;
  EXPECT_EQ(count(out, "frames total:"), units);
  EXPECT_GT(count(out, "\n"), lines + 3 * units);
  // The log file holds every row the console showed from the one that switched it on, in
  // order, though the details reach it in batches.
  auto rows = [](const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 14) r.push_back(line.substr(14));
    }
    return r;
  };
  std::string logFile;
  for (const auto& e : std::filesystem::directory_iterator(home))
    if (e.path().extension() == ".txt") logFile = e.path().string();
  ASSERT_FALSE(logFile.empty());
  const std::vector<std::string> shown = rows(out), logged = rows(files::ReadText(logFile));
  ASSERT_GT(logged.size(), 3 * units);
  ASSERT_LE(logged.size(), shown.size());
  EXPECT_TRUE(std::equal(logged.begin(), logged.end(), shown.end() - std::ptrdiff_t(logged.size())));
}

// Elementary audio files beside the video of a Matroska file; names and the title where
// an OpenDML file keeps them.
TEST_F(AviJobTest, ElementaryAudioBesideVideo) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  const std::string mp3 = kData + "/sources/cbr128-44k.mp3", ac3 = kData + "/sources/ac3-48k.ac3";
  std::string outFile = Path("elem.avi");
  std::string script = "Files " + kVfw + "\nSELECT FILE 1\nADD VIDEOSOURCE\nFiles " + mp3 + "\nFiles " + ac3 +
                       "\nSET OUTPUT OPTIONS\nSET OPTION ALL AUDIO 1\nSET OPTION NO SUBTITLES 1\n"
                       "SET OPTION DONEDLG 0\nSET OPTION OPENDML 1\nSET OPTION TITLE Holiday\nSTART " + outFile + "\n";
  ASSERT_EQ(RunScript(script), 0) << err;
  ExpectPeersAccept(outFile);
  EXPECT_EQ(FrameHashes(outFile, "v:0"), FrameHashes(kVfw, "v:0"));
  // The elementary streams follow the file's own two; the video is 3 s long, so the audio
  // is there up to that point, frame for frame.
  for (const auto& [map, file] : {std::pair<std::string, std::string>{"a:2", mp3}, {"a:3", ac3}}) {
    std::vector<std::string> a = FrameHashes(outFile, map), b = FrameHashes(file, "a:0");
    ASSERT_FALSE(a.empty()) << map;
    ASSERT_LE(a.size(), b.size()) << map;
    EXPECT_GE(a.size() + 4, b.size()) << map;
    for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i], b[i]) << map << " " << i;
  }
  std::string tags = peer::Run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + peer::Quote(outFile));
  EXPECT_NE(tags.find("title=Holiday"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Zelk Video File"), std::string::npos) << tags;
}

// Split by size, time and frame: every file starts with a key frame, together they hold
// every frame once.
TEST_F(AviJobTest, SplitFilesStartWithKeyFrames) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    const char* options;
    size_t files;
  } cases[] = {
      {"time", "SET OPTION SPLIT POINTS ADD 0:00:01.300\nSET OPTION SPLIT POINTS ON\n", 2},
      {"frame", "SET OPTION SPLIT POINTS ADD frame 40\nSET OPTION SPLIT POINTS ON\n", 2},
      {"chapter", "SET OPTION SPLIT POINTS ADD chapter 2\nSET OPTION SPLIT POINTS ON\n", 2},
  };
  std::vector<std::string> video = FrameHashes(kVfw, "v:0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = Path(c.name);
    ASSERT_EQ(RunScript(Head() + "SET OPTION NUMBERING %s-%d.avi\n" + c.options + "START " + base + ".avi\n"), 0)
        << err;
    std::vector<std::string> all;
    size_t n = 0;
    for (int i = 1; i < 10; i++) {
      char name[256];
      std::snprintf(name, sizeof name, "%s-%d.avi", base.c_str(), i);
      struct stat st;
      if (stat(name, &st) != 0) {
        std::snprintf(name, sizeof name, "%s %d.avi", base.c_str(), i);
        if (stat(name, &st) != 0) break;
      }
      n++;
      ExpectPeersAccept(name);
      EXPECT_EQ(Flags(name).substr(0, 2), "K_") << name;
      auto v = FrameHashes(name, "v:0");
      all.insert(all.end(), v.begin(), v.end());
    }
    EXPECT_EQ(n, c.files) << err;
    EXPECT_EQ(all, video);
  }
}

// Settings that cannot make a good file stop the job with a message and write nothing.
TEST_F(AviJobTest, BadSettingsGiveAClearMessage) {
  struct Case {
    const char* options;
    const char* message;
  } cases[] = {
      {"SET OPTION AUDIO INTERLEAVE 100000 FR\n", "Audio interleave 100000 frames is out of range"},
      {"SET OPTION AUDIO INTERLEAVE 9000000 KB\n", "is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string outFile = Path("bad.avi");
    EXPECT_EQ(RunScript(Head() + c.options + "START " + outFile + "\n"), 2) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    struct stat st;
    EXPECT_NE(stat(outFile.c_str(), &st), 0);
  }
}

// AVI files made by ffmpeg into standard and OpenDML AVI: every video frame with its key
// flag, every audio byte (also what follows the video's end).
TEST_F(AviJobTest, AviToAvi) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  const char* inputs[] = {"mpeg4_mp3cbr", "mpeg4_pcm", "h264_ac3", "mpeg4_dts", "mpeg4_mp3vbr_mp2", "h264_aac"};
  for (const char* name : inputs) {
    for (const char* kind : {"0", "1"}) {
      SCOPED_TRACE(std::string(name) + " OpenDML " + kind);
      std::string in = kData + "/avi/" + name + ".avi", outFile = Path(std::string(name) + kind + ".avi");
      std::string script = "Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                           "SET OPTION ALL AUDIO 1\nSET OPTION DONEDLG 0\nSET OPTION OPENDML " + kind +
                           "\nSTART " + outFile + "\n";
      ASSERT_EQ(RunScript(script), 0) << err;
      ExpectPeersAccept(outFile);
      EXPECT_EQ(FrameHashes(outFile, "v:0"), FrameHashes(in, "v:0"));
      EXPECT_EQ(Flags(outFile), Flags(in));
      for (const char* a : {"a:0", "a:1"}) {
        std::string md5 = "ffmpeg -v error -i %s -map 0:" + std::string(a) + " -c copy -f md5 - 2>/dev/null";
        auto run = [&](const std::string& f) {
          std::string cmd = md5;
          cmd.replace(cmd.find("%s"), 2, peer::Quote(f));
          return peer::Run(cmd);
        };
        EXPECT_EQ(run(outFile), run(in)) << a;
      }
    }
  }
}

// A positive delay on AC3 becomes the shipped silent frames, found by the program in the
// build tree and by an installed one in its share/bramel; an installed program without
// that folder refuses the job before writing anything.
TEST_F(AviJobTest, AC3DelayFilledWithShippedSilence) {
  REQUIRE_PEER("ffprobe");
  const std::string ac3 = kData + "/sources/ac3-48k.ac3";
  const std::string prefix = Path("inst");
  int st = -1;
  std::string log = peer::Run(std::string(BRAMEL_CMAKE) + " --install " + peer::Quote(BRAMEL_BUILD_DIR) +
                                  " --prefix " + peer::Quote(prefix) + " 2>&1",
                              &st);
  ASSERT_EQ(st, 0) << log;
  const std::string silenceFolder = prefix + "/share/bramel/silence files";
  const std::vector<uint8_t> silence = files::ReadBytes(silenceFolder + "/FILL-2ch-192kbps.ac3");
  ASSERT_EQ(silence.size(), 768u);
  const std::vector<peer::Frame> source = peer::Frames(ac3, "a:0");
  ASSERT_GT(source.size(), 20u);
  struct Case {
    const char* name;
    std::string program;
    bool removeFolder;
  } cases[] = {
      {"build tree", std::string(BRAMEL_BIN_DIR) + "/bramel", false},
      {"installed", prefix + "/bin/bramel", false},
      {"installed without silence", prefix + "/bin/bramel", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.removeFolder) std::filesystem::remove_all(silenceFolder);
    const std::string avi = Path("delay.avi");
    std::filesystem::remove(avi);
    // Stream 4: the Matroska file's two audio streams and its subtitles come first.
    Write("job.x3s", Head() + "Files " + ac3 + "\nSET OUTPUT OPTIONS\nSET OPTION NO SUBTITLES 1\n"
                     "SET OPTION DELAY 4 300\nSTART " + avi + "\n");
    int rc = RunShell("cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + c.program +
                          "' job.x3s </dev/null >out 2>err",
                      "out", "err");
    if (c.removeFolder) {
      EXPECT_EQ(rc, 2);
      EXPECT_NE(err.find("Audio stream 3 needs silence for its delay of 300 ms"), std::string::npos) << err;
      EXPECT_NE(err.find("(" + silenceFolder + ")"), std::string::npos) << err;
      EXPECT_FALSE(std::filesystem::exists(avi));
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
    EXPECT_NE(out.find("delay of 300 ms filled with silence"), std::string::npos);
    // 300 ms are nine frames of 32 ms and a little: nine silent frames, then the source's own.
    std::vector<peer::Frame> got = peer::Frames(avi, "a:2");
    ASSERT_EQ(got.size(), source.size() + 9);
    for (size_t i = 0; i < got.size(); i++) {
      const std::string want = i < 9 ? peer::AdlerText(silence.data(), silence.size()) : source[i - 9].hash;
      EXPECT_EQ(got[i].hash, want) << i;
    }
  }
}

// A delay into AVI is met as closely as the stream can say it: whole frames cut or of
// silence, the stream header's start for the rest where its units allow (AC3: bytes), the
// nearest frame where they do not (VBR MP3: frames). The log gives what is left over, and
// the job's verification measures the same.
TEST_F(AviJobTest, DelaysAreMetAsCloselyAsTheStreamAllows) {
  REQUIRE_PEER("ffprobe");
  const std::string ac3 = kData + "/sources/ac3-48k.ac3";
  struct Case {
    int stream;        // in the script's numbering (the Matroska file's two audio streams and its subtitles first)
    int audio;         // among the output's audio streams
    int delay;         // ms
    double maxOffMs;   // what may be left over
    double tolUs;      // of the time measurements (the Matroska source's times are whole ms)
  } cases[] = {
      {4, 3, -300, 0.05, 50}, {4, 3, 300, 0.05, 50}, {4, 3, -100, 0.05, 50},
      {1, 1, -300, 13.1, 600}, {1, 1, 250, 13.1, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stream " + std::to_string(c.stream) + " delay " + std::to_string(c.delay));
    const std::string avi = Path("d.avi");
    std::filesystem::remove(avi);
    ASSERT_EQ(RunScript(Head() + "Files " + ac3 + "\nSET OUTPUT OPTIONS\nSET OPTION NO SUBTITLES 1\n"
                        "SET OPTION VERIFY 1\nSET OPTION DELAY " + std::to_string(c.stream) + " " +
                        std::to_string(c.delay) + "\nSTART " + avi + "\n"),
              0)
        << err;
    // "delay of D ms: W ms of whole frames, S ms in the stream header's start, R ms off"
    const std::string head = "delay of " + std::to_string(c.delay) + " ms: ";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    double whole = 0, start = 0, off = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + head.size(),
                          "%lf ms of whole frames, %lf ms in the stream header's start, %lf ms off", &whole, &start, &off),
              3);
    EXPECT_NEAR(whole + start + off, c.delay, 0.15);
    EXPECT_LE(std::abs(off), c.maxOffMs);
    // ffprobe sees the source's frames at their time plus the delay, but for what is left.
    const std::string sel = "a:" + std::to_string(c.audio - 1);
    const std::string source = c.stream == 4 ? ac3 : kVfw;
    std::vector<peer::Frame> src = peer::Frames(source, "a:0"), got = peer::Frames(avi, sel);
    // Where three frames in a row agree: silence comes first, cut frames are missing.
    auto same = [&](size_t g, size_t s) {
      for (size_t k = 0; k < 3; k++)
        if (g + k >= got.size() || s + k >= src.size() || got[g + k].hash != src[s + k].hash) return false;
      return true;
    };
    size_t g = 0, s = 0;
    if (c.delay > 0)
      while (g < got.size() && !same(g, 0)) g++;
    else
      while (s < src.size() && !same(0, s)) s++;
    ASSERT_LT(g, got.size());
    ASSERT_LT(s, src.size());
    const double wantUs = double(src[s].ptsUs) + c.delay * 1000.0;
    EXPECT_NEAR(double(got[g].ptsUs) - wantUs, -off * 1000, c.tolUs) << got[g].ptsUs;
    // The verification measures what the log says is left.
    const std::string v = "verified audio " + std::to_string(c.audio) + ": ";
    const size_t vat = out.find(v);
    ASSERT_NE(vat, std::string::npos) << out;
    const size_t dev = out.find("largest time deviation ", vat);
    ASSERT_NE(dev, std::string::npos);
    const double devMs = std::atof(out.c_str() + dev + 23) / 1e6;
    EXPECT_NEAR(devMs, std::abs(off), 0.1 + c.tolUs / 1000) << out.substr(vat, 200);
  }
}
