// `bramel mux` through the built program: the usage errors the line refuses itself, the
// job's own checks and questions, and what the lines write, checked with the peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kSource = BRAMEL_SOURCE_DIR;

class MuxCliTest : public ProgramDirTest {
protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_EQ(symlink((kSource + "/data").c_str(), Path("data").c_str()), 0);
    ASSERT_EQ(symlink((kSource + "/tests").c_str(), Path("tests").c_str()), 0);
  }
  int Mux(const std::string& args) { return RunShell(BramelCommand("mux " + args), "out", "err"); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
};

// Wrong arguments are refused before anything runs, with exit status 2 and a message that
// names the argument.
TEST_F(MuxCliTest, UsageErrorsNameTheArgument) {
  struct Bad {
    const char* args;
    const char* named;
  };
  const std::vector<Bad> cases = {
      {"data/demo/video.avi", "-o OUT"},
      {"-o out.mkv --language 5:eng data/demo/video.avi", "--language 5:eng: data/demo/video.avi has no track 5"},
      {"-o out.mkv --sync 0:100 data/demo/video.avi",
       "--sync 0:100: track 0 of data/demo/video.avi is no audio track; only audio tracks can be delayed"},
      {"-o out.mkv -s 1 tests/data/video/mkvmerge_vfw.mkv",
       "-s 1: track 1 of tests/data/video/mkvmerge_vfw.mkv is no subtitle track"},
      {"-o out.mkv --split size:10 data/demo/video.avi", "--split size:10"},
      {"-o out.mkv --chapters data/demo/music.mp3 data/demo/video.avi", "--chapters data/demo/music.mp3"},
      {"-o out.mkv data/demo/demo.x3s", "data/demo/demo.x3s: not a media file"},
      {"-o out.webm data/demo/video.avi", "-o out.webm"},
      {"-o out.mkv --frobnicate data/demo/video.avi", "--frobnicate: unknown option"},
      {"-o out.mkv --split size:1M --split duration:10s data/demo/video.avi",
       "--split: one --split only; --split size:1M is given already"},
      {"-o out.mkv -o other.mkv data/demo/video.avi", "-o: one output only; out.mkv is named already"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.args);
    EXPECT_EQ(Mux(b.args), 2);
    EXPECT_NE(err.find("bramel mux: "), std::string::npos) << err;
    EXPECT_NE(err.find(b.named), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(Exists("out.mkv"));
  }
  EXPECT_EQ(Mux("--help"), 0);
  EXPECT_EQ(out.compare(0, 18, "Usage: bramel mux "), 0) << out;
}

// The job's own checks, questions and exit statuses, as a script gets them.
TEST_F(MuxCliTest, TheJobAsksAndRefusesAsItsScriptWould) {
  ASSERT_EQ(Mux("-o film.mkv data/demo/video.avi"), 0) << err;
  const std::string first = files::ReadText(Path("film.mkv"));
  ASSERT_FALSE(first.empty());
  // An existing output: the question's default is no without a terminal...
  EXPECT_EQ(Mux("-o film.mkv --title Other data/demo/video.avi"), 2);
  EXPECT_NE(err.find("Overwrite them?"), std::string::npos) << err;
  EXPECT_NE(err.find("(answered no)"), std::string::npos) << err;
  EXPECT_EQ(files::ReadText(Path("film.mkv")), first);
  // ...and --yes answers it.
  EXPECT_EQ(Mux("--yes -o film.mkv --title Other data/demo/video.avi"), 0) << err;
  EXPECT_NE(files::ReadText(Path("film.mkv")), first);
  EXPECT_NE(peer::Run("mkvmerge -J " + peer::Quote(Path("film.mkv"))).find("\"title\": \"Other\""), std::string::npos);
  // A file that cannot be opened, and a split at a chapter the job does not have.
  EXPECT_EQ(Mux("-o gone.mkv data/nothing.avi"), 2);
  EXPECT_NE(err.find("data/nothing.avi cannot be opened."), std::string::npos) << err;
  EXPECT_FALSE(Exists("gone.mkv"));
  EXPECT_EQ(Mux("-o parts.mkv --split chapters:all --no-chapters tests/data/video/mkvmerge_vfw.mkv"), 2);
  EXPECT_NE(err.find("names a chapter that does not exist"), std::string::npos) << err;
  EXPECT_FALSE(Exists("parts-001.mkv"));
}

// Lines whose effect the peers can see: which frames end up where.
TEST_F(MuxCliTest, LinesWriteTheFramesTheyName) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  using peer::FrameHashes;
  const std::string vfw = kSource + "/tests/data/video/mkvmerge_vfw.mkv";
  // Elementary audio files joined into one track, and read back.
  ASSERT_EQ(Mux("--verify -o both.mka tests/data/sources/join1.mp3 +tests/data/sources/join2.mp3"), 0) << err;
  EXPECT_NE(out.find("every frame of the output equals its source"), std::string::npos) << out;
  std::vector<std::string> want = FrameHashes(kSource + "/tests/data/sources/join1.mp3", "a:0");
  std::vector<std::string> second = FrameHashes(kSource + "/tests/data/sources/join2.mp3", "a:0");
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(FrameHashes(Path("both.mka"), "a:0"), want);
  // No audio, no subtitles, no chapters of a Matroska file: its video alone.
  ASSERT_EQ(Mux("-o video.mkv -A -S --no-chapters tests/data/video/mkvmerge_vfw.mkv"), 0) << err;
  EXPECT_EQ(peer::Run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + peer::Quote(Path("video.mkv"))),
            "video\n");
  EXPECT_EQ(peer::Run("ffprobe -v error -show_entries chapter=id -of csv=p=0 " + peer::Quote(Path("video.mkv"))), "");
  EXPECT_EQ(FrameHashes(Path("video.mkv"), "v:0"), FrameHashes(vfw, "v:0"));
  // The video of an AVI file named, in a language.
  ASSERT_EQ(Mux("-o named.mkv --track-name '0:Main film' --language 0:ger data/demo/video.avi"), 0) << err;
  EXPECT_EQ(peer::Run("ffprobe -v error -select_streams v:0 -show_entries stream_tags=language,title -of csv=p=0 " +
                      peer::Quote(Path("named.mkv"))),
            "ger,Main film\n");
  // Every audio track but the MP3 one, a split at every chapter, the default flag off.
  ASSERT_EQ(Mux("-o ac3.mkv -a !1 --default-track-flag 2:0 --split chapters:all tests/data/video/mkvmerge_vfw.mkv"), 0)
      << err;
  std::vector<std::string> parts;
  for (const char* name : {"ac3-001.mkv", "ac3-002.mkv"}) {
    SCOPED_TRACE(name);
    peer::ExpectProbeAndMergeSilent(Path(name));
    EXPECT_EQ(peer::Run("ffprobe -v error -show_entries stream=codec_name:stream_disposition=default -of csv=p=0 " +
                        peer::Quote(Path(name))),
              "mpeg4,1\nac3,0\nsubrip,1\n");
    std::vector<std::string> p = FrameHashes(Path(name), "v:0");
    parts.insert(parts.end(), p.begin(), p.end());
  }
  EXPECT_FALSE(Exists("ac3-003.mkv"));
  EXPECT_EQ(parts, FrameHashes(vfw, "v:0"));
  // At most two files: the second takes the rest of the recording.
  ASSERT_EQ(Mux("-o talk.mka --split 60s --split-max-files 2 tests/data/docs/talk.aac"), 0) << err;
  EXPECT_FALSE(Exists("talk-003.mka"));
  const double rest = std::atof(peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                            peer::Quote(Path("talk-002.mka"))).c_str());
  EXPECT_NEAR(rest, 90.1, 0.2);
}

// Plain inputs the job writes right must verify: the read back compares each stream as the
// job cut it, and the peers see the source's frames in the output.
TEST_F(MuxCliTest, PlainInputsVerify) {
  REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* args;
    const char* output;  // checked with the peers: the stream of the extra file
    const char* map;     // in the output
    const char* source;  // the extra file, its frames as ffmpeg sees them (empty: not compared)
  };
  const std::vector<Case> cases = {
      // Float samples go as the byte stream they are.
      {"-o f32.mkv data/demo/video.avi tests/data/side/wav_f32.wav", "f32.mkv", "a:1", "tests/data/side/wav_f32.wav"},
      {"-o f32.mka data/demo/video.avi tests/data/side/wav_f32.wav", "f32.mka", "a:1", "tests/data/side/wav_f32.wav"},
      {"-o f32s.mkv --split 2s data/demo/video.avi tests/data/side/wav_f32.wav", "f32s-001.mkv", "a:1",
       "tests/data/side/wav_f32.wav"},
      // SSA times in AVI are in hundredths of a second.
      {"-o ssa.avi data/demo/video.avi -D tests/data/subtitles/subs.mkv", "", "", ""},
      // An SRT entry with X2 0 is left out of the file; a Matroska entry's line breaks are LF
      // alone, the file's CR LF.
      {"-o pos.avi data/demo/video.avi tests/data/subtitles/positioned.srt", "", "", ""},
      {"-o lf.avi data/demo/video.avi -D tests/data/matroska/ffmpeg_mp3_ac3_srt.mkv", "", "", ""},
      {"-o lf2.avi data/demo/video.avi -D tests/data/matroska/live_unknown_sizes.mkv", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Mux(std::string("--yes --verify ") + c.args), 0) << err << out;
    EXPECT_NE(out.find("every frame of the output equals its source"), std::string::npos) << out;
    if (*c.source) {
      EXPECT_EQ(peer::FrameHashes(Path(c.output), c.map), peer::FrameHashes(kSource + "/" + c.source, "a:0"));
    }
  }
  // A negative delay cuts PCM at the sample, not at the read: the source's samples from
  // 250 ms on, at time 0.
  ASSERT_EQ(Mux("--yes --verify -o early.mkv data/demo/video.avi --sync 0:-250 tests/data/sources/chunks.wav"), 0)
      << err << out;
  const std::string pcm = peer::Run("ffmpeg -v error -i " + peer::Quote(kSource + "/tests/data/sources/chunks.wav") +
                                    " -f s16le -");
  ASSERT_EQ(pcm.size(), 32000u);
  const std::string early = peer::Quote(Path("early.mkv"));
  EXPECT_TRUE(peer::Run("ffmpeg -v error -i " + early + " -map 0:a:1 -f s16le -") == pcm.substr(8000));
  EXPECT_EQ(peer::Run("ffprobe -v error -select_streams a:1 -show_entries packet=pts_time -of csv=p=0 " + early)
                .substr(0, 9),
            "0.000000\n");
}

// A split by size: PCM made here, so that the input is larger than the smallest size (1 MiB)
// without a large fixture.
TEST_F(MuxCliTest, SplitBySizeNumbersTheFilesAndKeepsEveryFrame) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  int st = -1;
  peer::Run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=12 -ac 2 -ar 48000 -c:a pcm_s16le " +
                peer::Quote(Path("tone.wav")),
            &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(Mux("-o tone.mka --split size:1M --split-max-files 3 tone.wav"), 0) << err;
  for (const char* name : {"tone-001.mka", "tone-002.mka", "tone-003.mka"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Exists(name));
    peer::ExpectProbeAndMergeSilent(Path(name));
  }
  EXPECT_FALSE(Exists("tone-004.mka"));
  // The three parts hold the samples of the source, in order.
  const std::string joined = peer::Run("cd " + peer::Quote(dir) + " && for f in tone-001 tone-002 tone-003; do "
                                       "ffmpeg -v error -i $f.mka -f s16le -; done | md5sum | cut -c1-32");
  EXPECT_EQ(joined, peer::Run("ffmpeg -v error -i " + peer::Quote(Path("tone.wav")) + " -f s16le - | md5sum | cut -c1-32"));
}

// --progress=machine: one key=value line per update, for wrappers; the last one says 100 %
// and the bytes of the file.
TEST_F(MuxCliTest, MachineProgressLines) {
  ASSERT_EQ(Mux("--progress=machine -o film.mkv data/demo/video.avi"), 0) << err;
  const std::regex form("percent=(-1|[0-9]+\\.[0-9]{2}) done_ms=-?[0-9]+ total_ms=-?[0-9]+ bytes=([0-9]+)");
  std::vector<std::string> lines = peer::Lines(err);
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
    if (i > 0) {
      EXPECT_NE(lines[i], lines[i - 1]) << "the same update twice";
    }
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines.back(), m, form));
  EXPECT_EQ(m[1].str(), "100.00");
  EXPECT_EQ(std::stoull(m[2].str()), std::filesystem::file_size(Path("film.mkv")));
  // The same for a script, and a wrong form is a usage error.
  Write("s.x3s", "Bramel\n");
  EXPECT_EQ(RunShell(BramelCommand("--progress=machine " + peer::Quote(kSource + "/docs/examples/split-every-minute.x3s")),
                     "out", "err"),
            0);
  for (const std::string& l : peer::Lines(err)) EXPECT_TRUE(std::regex_match(l, form)) << l;
  EXPECT_EQ(RunShell(BramelCommand("--progress=fast s.x3s"), "out", "err"), 2);
  EXPECT_NE(err.find("--progress=fast"), std::string::npos);
}

// The completion offers the subcommands, the options of each and the forms of a split.
TEST_F(MuxCliTest, BashCompletion) {
  if (!peer::HaveTool("bash")) GTEST_SKIP();
  auto complete = [&](const std::string& words) {
    const std::string script = "source " + peer::Quote(kSource + "/frontends/console/bramel.bash") +
                               "; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _bramel; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
    return peer::Run("cd " + peer::Quote(dir) + " && bash -c " + peer::Quote(script));
  };
  EXPECT_EQ(complete("bramel mu"), "mux ");
  EXPECT_EQ(complete("bramel mux --split-m"), "--split-max-files ");
  EXPECT_EQ(complete("bramel mux --split ''"), "chapters: chapters:all duration: frames: size: timestamps: ");
  EXPECT_EQ(complete("bramel mux --progress = ''"), "human machine ");
  EXPECT_EQ(complete("bramel --progress = m"), "machine ");
  EXPECT_EQ(complete("bramel mux -o x.mkv +dat"), "+data ");
  EXPECT_EQ(complete("bramel info --j"), "--json ");
  EXPECT_EQ(complete("bramel repair --flags HAS"), "HASINDEX ");
  EXPECT_EQ(complete("bramel --ver"), "--verify --version ");
}

}  // namespace
