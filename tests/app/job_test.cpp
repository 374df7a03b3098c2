// Whole jobs: the bramel program runs a script over real media files and the Matroska
// files it writes are checked with ffprobe, mkvmerge and mkvinfo, frame by frame against
// what ffmpeg sees in the sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

// Under ThreadSanitizer (the program is built with it too) a signal waits until its thread
// next calls into the C library: two signals sent together can then be handled apart, and
// the first one's stop may finish the file before the second arrives.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRAMEL_SIGNALS_HELD_BACK 1
#endif
#endif
#ifdef BRAMEL_SIGNALS_HELD_BACK
constexpr bool kSignalsHeldBack = true;
#else
constexpr bool kSignalsHeldBack = false;
#endif

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool IsRegularFileAt(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Starts the job script in the folder as a child process whose Matroska job holds once its
// file has 32 MiB, until it is stopped or killed: the test acts on a job in the middle of its
// file however the machine schedules the two.
pid_t StartHeldJob(const std::string& command) {
  const std::string held = "export BRAMEL_TEST_HOLD_MIB=32; " + command;
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", held.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits until the file has more than min bytes: false when the process ended first, or
// after two minutes, which only a job that does not get there takes.
bool GrowsPast(const std::string& path, int64_t min, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (FileSize(path) <= min) {
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

using peer::FrameHashes;
using peer::SrtOf;
using peer::StreamMd5;

struct Cue {
  int64_t begin = 0, end = 0;  // ms
  std::string text;
};

int64_t SrtTime(const std::string& t) {
  int h = 0, m = 0, sec = 0, ms = 0;
  std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &sec, &ms);
  return ((h * 60 + m) * 60 + sec) * 1000LL + ms;
}

std::vector<Cue> CuesOf(const std::string& srt) {
  std::vector<Cue> list;
  std::istringstream in(srt);
  std::string line;
  while (std::getline(in, line)) {
    size_t arrow = line.find(" --> ");
    if (arrow == std::string::npos) continue;
    Cue c;
    c.begin = SrtTime(line.substr(0, arrow));
    c.end = SrtTime(line.substr(arrow + 5));
    while (std::getline(in, line) && !line.empty()) c.text += line + "\n";
    list.push_back(c);
  }
  return list;
}

// Texts equal, times within a millisecond or two: Matroska sources keep ticks finer than
// the milliseconds of subtitle sources.
void ExpectSameCues(const std::string& a, const std::string& b) {
  std::vector<Cue> x = CuesOf(a), y = CuesOf(b);
  ASSERT_EQ(x.size(), y.size()) << a << b;
  ASSERT_FALSE(x.empty());
  for (size_t i = 0; i < x.size(); i++) {
    EXPECT_EQ(x[i].text, y[i].text);
    EXPECT_NEAR(double(x[i].begin), double(y[i].begin), 1.0) << i;
    EXPECT_NEAR(double(x[i].end), double(y[i].end), 2.0) << i;
  }
}

// First packet time of the file (seconds) and the format duration.
double FirstPts(const std::string& file) {
  std::string out = peer::Run("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " +
                              peer::Quote(file) + " | head -n 1");
  return std::atof(out.c_str());
}

double Duration(const std::string& file) {
  return std::atof(peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                             peer::Quote(file))
                       .c_str());
}

// One line per stream: "type|codec|title|language|default".
std::vector<std::string> StreamsOf(const std::string& file) {
  std::string out = peer::Run(
      "ffprobe -v error -show_entries stream=codec_type,codec_name:stream_tags=title,language:"
      "stream_disposition=default -of compact=p=0:nk=1 " +
      peer::Quote(file));
  return peer::Lines(out);
}

std::vector<std::string> ChapterTitles(const std::string& file) {
  std::string out = peer::Run("ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 " +
                              peer::Quote(file));
  return peer::Lines(out);
}


#define REQUIRE_PEERS() REQUIRE_PEER("ffmpeg", "ffprobe", "mkvmerge", "mkvinfo")

class JobTest : public ProgramDirTest {
protected:
  void ExpectSameFrames(const std::string& source, const std::string& sourceMap,
                        const std::string& output, const std::string& outputMap,
                        const std::string& bsf = std::string()) {
    std::vector<std::string> a = FrameHashes(source, sourceMap, bsf);
    std::vector<std::string> b = FrameHashes(output, outputMap);
    ASSERT_FALSE(a.empty()) << source;
    EXPECT_EQ(a, b) << source << " " << sourceMap << " vs " << output << " " << outputMap;
  }

};

// Every kind of elementary file in one job, with names, languages, default flags, a title
// and chapters.
TEST_F(JobTest, ElementaryAudioAndSubtitlesArriveWhole) {
  REQUIRE_PEERS();
  struct Source {
    std::string path, codecId, bsf;
  };
  const std::vector<Source> audio = {
      {kData + "/sources/cbr128-44k.mp3", "A_MPEG/L3", ""},
      {kData + "/sources/vbr-44k.mp3", "A_MPEG/L3", ""},
      {kData + "/sources/layer2-48k.mp2", "A_MPEG/L2", ""},
      {kData + "/sources/ac3-48k.ac3", "A_AC3", ""},
      {kData + "/sources/dts-48k.dts", "A_DTS", ""},
      {kData + "/audio2/sine44k-stereo.aac", "A_AAC/MPEG4/LC", "aac_adtstoasc"},
      {kData + "/audio2/sine44k-stereo.ogg", "A_VORBIS", ""},
      {kData + "/sources/chunks.wav", "A_PCM/INT/LIT", ""},
  };
  std::string script;
  for (const Source& s : audio) script += "Files " + s.path + "\n";
  script += "Files " + kData + "/subtitles/basic.srt\n";
  script += "Files " + kData + "/subtitles/basic.xsu\n";
  script +=
      "SET OUTPUT OPTIONS\n"
      "SET OPTION TITLE A job of every kind\n"
      "SET OPTION AUDIO NAME 1 Music one\n"
      "SET OPTION AUDIO LNGCODE 1 ger\n"
      "SET OPTION AUDIO DEFAULT 4 1\n"
      "SET OPTION SUBTITLE NAME 2 Events\n"
      "SET OPTION SUBTITLE LNGCODE 1 fre\n"
      "SET OPTION SUBTITLE DEFAULT 1 1\n"
      "WITH SET OPTION CHAPTERS\n"
      "ADD 0:00:00.000 0:00:01.000 eng 1 0 Opening\n"
      "ADD 0:00:01.000 END eng 1 0 Rest\n"
      "END WITH\n"
      "START all.mka\n";
  ASSERT_EQ(RunScript(script), 0) << err << out;
  const std::string mka = Path("all.mka");
  peer::ExpectMatroskaAccepted(mka);

  std::string json = peer::Run("mkvmerge -J " + peer::Quote(mka));
  for (const Source& s : audio)
    EXPECT_NE(json.find("\"codec_id\": \"" + s.codecId + "\""), std::string::npos) << s.codecId;
  EXPECT_NE(json.find("\"codec_id\": \"S_TEXT/UTF8\""), std::string::npos);
  // The dialect's header has V4+ styles: ASS.
  EXPECT_NE(json.find("\"codec_id\": \"S_TEXT/ASS\""), std::string::npos);
  EXPECT_NE(json.find("\"title\": \"A job of every kind\""), std::string::npos) << json;

  std::vector<std::string> streams = StreamsOf(mka);
  ASSERT_EQ(streams.size(), 10u);
  EXPECT_EQ(streams[0], "mp3|audio|0|ger|Music one");
  // Tracks given no language are "und" (ffprobe shows no tag), never the format's "eng".
  EXPECT_EQ(streams[3], "ac3|audio|1|ac3-48k");
  EXPECT_EQ(streams[1], "mp3|audio|0|vbr-44k");
  EXPECT_EQ(streams[8], "subrip|subtitle|1|fre|basic");
  EXPECT_EQ(streams[9], "ass|subtitle|0|Events");
  EXPECT_EQ(json.find("\"language\": \"eng\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"language\": \"und\""), std::string::npos) << json;

  for (size_t i = 0; i + 1 < audio.size(); i++)
    ExpectSameFrames(audio[i].path, "a:0", mka, "a:" + std::to_string(i), audio[i].bsf);
  EXPECT_EQ(StreamMd5(audio.back().path, "a:0"), StreamMd5(mka, "a:7"));

  EXPECT_EQ(SrtOf(kData + "/subtitles/basic.srt", "s:0"), SrtOf(mka, "s:0"));
  std::string ass = peer::Run("ffmpeg -v error -i " + peer::Quote(mka) + " -map 0:s:1 -f ass -");
  EXPECT_NE(ass.find("Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,Hello, world"),
            std::string::npos)
      << ass;
  EXPECT_NE(ass.find("Dialogue: 0,0:00:03.00,0:00:04.20,Top,Bob,0010,0020,0030,,Up {\\b1}here"),
            std::string::npos)
      << ass;

  EXPECT_EQ(ChapterTitles(mka), (std::vector<std::string>{"Opening", "Rest"}));
  // The last subtitle ends at 1:02:05.
  EXPECT_NEAR(Duration(mka), 3725.0, 0.1);
  EXPECT_NE(err.find("progress: "), std::string::npos) << err;
  EXPECT_TRUE(IsRegularFileAt(home + "/Project.x3P"));
}

// The choice buttons and the tree decide which streams go into the job, in which order.
TEST_F(JobTest, StreamChoicesAndOrder) {
  REQUIRE_PEERS();
  const std::string files = "Files " + kData + "/sources/cbr128-44k.mp3\n" + "Files " + kData +
                            "/sources/ac3-48k.ac3\n" + "Files " + kData +
                            "/sources/dts-48k.dts\n" + "Files " + kData +
                            "/subtitles/basic.srt\n";
  struct Case {
    const char* statements;
    std::vector<std::string> codecs;
  };
  const std::vector<Case> cases = {
      {"", {"mp3", "ac3", "dts", "subrip"}},
      // Not all audio: the ticked ones.
      {"SET OPTION ALL AUDIO 0\nDESELECT AUDIO 2\n", {"mp3", "dts", "subrip"}},
      {"SET OPTION ALL AUDIO 1\nDESELECT AUDIO 2\n", {"mp3", "ac3", "dts", "subrip"}},
      {"SET OPTION DEFAULT AUDIO ON\nSET OPTION DEFAULT AUDIO 3\n", {"dts", "subrip"}},
      {"SET OPTION ALL SUBTITLES 0\nDESELECT SUBTITLE 1\n", {"mp3", "ac3", "dts"}},
      {"SET OPTION NO SUBTITLES 1\n", {"mp3", "ac3", "dts"}},
      {"SET OPTION STREAMORDER 4 5 3 1 -1\n", {"dts", "ac3", "mp3", "subrip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    std::filesystem::remove(Path("o.mka"));
    ASSERT_EQ(RunScript(files + "SET OUTPUT OPTIONS\n" + c.statements + "START o.mka\n"), 0)
        << err;
    std::vector<std::string> got;
    for (const std::string& s : StreamsOf(Path("o.mka"))) got.push_back(s.substr(0, s.find('|')));
    EXPECT_EQ(got, c.codecs);
  }
  // No audio at all: nothing to mux.
  EXPECT_EQ(RunScript(files + "SET OUTPUT OPTIONS\nSET OPTION NO AUDIO 1\nSTART n.mka\n"), 2);
  EXPECT_NE(err.find("no job was started"), std::string::npos) << err;
  EXPECT_FALSE(IsRegularFileAt(Path("n.mka")));
}

// Matroska files without video, written by mkvmerge and by ffmpeg, become sources through
// SELECT FILE and ADD VIDEOSOURCE; every track's frames arrive.
TEST_F(JobTest, MatroskaAudioFilesThroughAddVideoSource) {
  REQUIRE_PEERS();
  const std::string a = kData + "/matroska/mkvmerge_laced.mkv";
  const std::string b = kData + "/matroska/ffmpeg_mp3_ac3_srt.mkv";
  std::string script = "Files " + a + "\nFiles " + b +
                       "\nSELECT FILE 1\nADD VIDEOSOURCE\nDESELECT FILE 1\nSELECT FILE 2\n"
                       "ADD VIDEOSOURCE\nSTART m.mka\n";
  ASSERT_EQ(RunScript(script), 0) << err << out;
  const std::string mka = Path("m.mka");
  peer::ExpectMatroskaAccepted(mka);
  std::vector<std::string> streams = StreamsOf(mka);
  ASSERT_EQ(streams.size(), 8u);
  // Audio tracks first (4 of a, 2 of b), then the subtitles of a and b.
  for (int i = 0; i < 4; i++) ExpectSameFrames(a, "a:" + std::to_string(i), mka, "a:" + std::to_string(i));
  for (int i = 0; i < 2; i++)
    ExpectSameFrames(b, "a:" + std::to_string(i), mka, "a:" + std::to_string(4 + i));
  ExpectSameCues(SrtOf(a, "s:0"), SrtOf(mka, "s:0"));
  ExpectSameCues(SrtOf(b, "s:0"), SrtOf(mka, "s:1"));
  // A second build from a file in use is refused.
  EXPECT_EQ(RunScript("Files " + a + "\nSELECT FILE 1\nADD VIDEOSOURCE\nADD VIDEOSOURCE\n"), 2);
}

// Audio files added without their streams are joined into one stream by ADD VIDEOSOURCE,
// with a chapter per file from the file names.
TEST_F(JobTest, AudioFilesJoinedIntoOneStream) {
  REQUIRE_PEERS();
  const std::string a = kData + "/sources/join1.mp3", b = kData + "/sources/join2.mp3";
  ASSERT_EQ(RunScript("SET INPUT OPTIONS\nSET OPTION ADD_IMMED 0\nSET OPTION CHAPTERS FROMFILENAMES 1\n"
                      "Files " + a + "\nFiles " + b +
                      "\nSELECT FILE 1\nSELECT FILE 2\nADD VIDEOSOURCE\nSTART j.mka\n"),
            0)
      << err;
  peer::ExpectMatroskaAccepted(Path("j.mka"));
  EXPECT_EQ(StreamsOf(Path("j.mka")).size(), 1u);
  std::vector<std::string> want = FrameHashes(a, "a:0"), second = FrameHashes(b, "a:0");
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(FrameHashes(Path("j.mka"), "a:0"), want);
  EXPECT_EQ(ChapterTitles(Path("j.mka")), (std::vector<std::string>{"join1", "join2"}));
}

// Split points by time and by chapter, and a size limit: numbered files, each from 0, with
// their share of the chapters; together they hold every frame.
TEST_F(JobTest, SplittingByTimeChapterAndSize) {
  REQUIRE_PEERS();
  const std::string ac3 = kData + "/sources/ac3-48k.ac3";  // 3.0 s
  const std::string head =
      "Files " + ac3 +
      "\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s-%d.mkv\n"
      "WITH SET OPTION CHAPTERS\nADD 0:00:00.000 END eng 1 0 First\n"
      "ADD 0:00:02.000 END eng 1 0 Second\nEND WITH\n";
  for (const char* point : {"0:00:02.000", "chapter 2"}) {
    SCOPED_TRACE(point);
    std::filesystem::remove(Path("s-1.mka"));
    std::filesystem::remove(Path("s-2.mka"));
    ASSERT_EQ(RunScript(head + "SET OPTION SPLIT POINTS ADD " + point +
                        "\nSET OPTION SPLIT POINTS ON\nSTART s.mka\n"),
              0)
        << err;
    ASSERT_TRUE(IsRegularFileAt(Path("s-1.mka")));
    ASSERT_TRUE(IsRegularFileAt(Path("s-2.mka")));
    EXPECT_FALSE(IsRegularFileAt(Path("s-3.mka")));
    peer::ExpectMatroskaAccepted(Path("s-1.mka"));
    peer::ExpectMatroskaAccepted(Path("s-2.mka"));
    EXPECT_NEAR(FirstPts(Path("s-2.mka")), 0.0, 0.001);
    EXPECT_NEAR(Duration(Path("s-1.mka")), 2.0, 0.04);
    std::vector<std::string> all = FrameHashes(Path("s-1.mka"), "a:0");
    std::vector<std::string> second = FrameHashes(Path("s-2.mka"), "a:0");
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(all, FrameHashes(ac3, "a:0"));
    EXPECT_EQ(ChapterTitles(Path("s-1.mka")), std::vector<std::string>{"First"});
    EXPECT_EQ(ChapterTitles(Path("s-2.mka")), std::vector<std::string>{"Second"});
  }

  // Size: 20 copies of the AC3 file make 1.4 MiB; a limit of 1 MiB gives two files.
  std::string big;
  std::string one = files::ReadText(ac3);
  for (int i = 0; i < 20; i++) big += one;
  Write("big.ac3", big);
  ASSERT_EQ(RunScript("Files big.ac3\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s.part%d.mkv\n"
                      "SET OPTION MAXFILESIZE 1\nSET OPTION MAXFILESIZE ON\nSTART z.mka\n"),
            0)
      << err;
  // The same job with a pattern without a number would write every file under one name.
  EXPECT_EQ(RunScript("Files big.ac3\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s.mkv\n"
                      "SET OPTION MAXFILESIZE 1\nSET OPTION MAXFILESIZE ON\nSTART y.mka\n"),
            2)
      << err;
  EXPECT_NE(err.find("has no \"%d\""), std::string::npos) << err;
  EXPECT_FALSE(IsRegularFileAt(Path("y.mka")));
  ASSERT_TRUE(IsRegularFileAt(Path("z.part1.mka")));
  ASSERT_TRUE(IsRegularFileAt(Path("z.part2.mka")));
  EXPECT_FALSE(IsRegularFileAt(Path("z.part3.mka")));
  EXPECT_LE(FileSize(Path("z.part1.mka")), 1048576 + 65536);
  EXPECT_NEAR(FirstPts(Path("z.part2.mka")), 0.0, 0.001);
  std::vector<std::string> all = FrameHashes(Path("z.part1.mka"), "a:0");
  std::vector<std::string> second = FrameHashes(Path("z.part2.mka"), "a:0");
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(all, FrameHashes(Path("big.ac3"), "a:0"));
}

// A split point that cannot begin a file of its own never leaves an empty file behind: one
// before the end of the first audio frame splits nothing (a warning, status 1); a frame
// number in a job without video stops the job before anything is written (status 2).
TEST_F(JobTest, SplitPointsThatCannotSplitLeaveNoEmptyFile) {
  REQUIRE_PEERS();
  const std::string ac3 = kData + "/sources/ac3-48k.ac3";
  struct Case {
    const char* point;
    int status;
    const char* message;
    bool written;
  };
  const Case cases[] = {
      {"1f", 1, "Warning: Split point 1f (00:00:00.001) comes before the first frame of its file", true},
      {"frame 25", 2, "Error: Split point frame 25 counts video frames, but the job has no video", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    for (const char* f : {"s-1.mka", "s-2.mka"}) std::filesystem::remove(Path(f));
    EXPECT_EQ(RunScript("Files " + ac3 + "\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s-%d.mka\n"
                        "SET OPTION SPLIT POINTS ADD " + c.point + "\nSET OPTION SPLIT POINTS ON\nSTART s.mka\n"),
              c.status)
        << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(IsRegularFileAt(Path("s-2.mka")));
    if (!c.written) {
      EXPECT_FALSE(IsRegularFileAt(Path("s-1.mka")));
      continue;
    }
    ASSERT_TRUE(IsRegularFileAt(Path("s-1.mka")));
    peer::ExpectMatroskaAccepted(Path("s-1.mka"));
    EXPECT_EQ(FrameHashes(Path("s-1.mka"), "a:0"), FrameHashes(ac3, "a:0"));
  }
}

// SIGINT and SIGTERM act as Stop: the file being written is finished and valid.
TEST_F(JobTest, SignalsStopTheJobWithAValidFile) {
  REQUIRE_PEERS();
  const uint32_t dataSize = 400u * 1048576u;
  WriteSilentWav("long.wav", dataSize);
  Write("job.x3s", "Files long.wav\nSTART long.mka\n");

  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(Path("long.mka"));
    pid_t pid = StartHeldJob(BramelCommand("job.x3s"));
    ASSERT_GE(pid, 0);
    // The file is written under a name of its own until it is complete.
    const bool writing = GrowsPast(Path("long.mka.incomplete"), 4 * 1048576, pid);
    if (!writing) kill(pid, SIGKILL);
    ASSERT_TRUE(writing) << files::ReadText(Path("err"));
    kill(pid, sig);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 128 + sig) << files::ReadText(Path("err"));
    EXPECT_LT(FileSize(Path("long.mka")), int64_t(dataSize));
    EXPECT_FALSE(std::filesystem::exists(Path("long.mka.incomplete")));
    peer::ExpectMatroskaAccepted(Path("long.mka"));
    std::string info = peer::Run("mkvinfo -v " + peer::Quote(Path("long.mka")) + " | grep '^|+'");
    EXPECT_NE(info.find("Cues"), std::string::npos);
    EXPECT_NE(info.find("Tracks"), std::string::npos);
    EXPECT_NE(info.find("Tags"), std::string::npos);
  }
}

// A job ended at once (SIGKILL, or a second signal) leaves its file only under the name it
// is written under, NAME.incomplete, readable up to where it got; the old file of the name
// stays as it was, also while the job runs. A second job that would write the same name
// meanwhile refuses before it writes anything.
TEST_F(JobTest, AKilledJobNeverLeavesACutFileUnderTheName) {
  REQUIRE_PEERS();
  // 4000 MiB in one file: the job is held at its start.
  WriteSilentWav("long.wav", 4000u * 1048576u);
  const std::string script =
      "Files long.wav\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION MAXFILESIZE OFF\nSTART long.mka\n";
  Write("job.x3s", script);
  const std::string old = "the file this job replaces once it is complete";
  // Two signals sent while the job is held arrive together: the second ends the program.
  const std::vector<int> cases[] = {{SIGKILL}, {SIGINT, SIGTERM}};
  for (const std::vector<int>& signals : cases) {
    if (signals.size() > 1 && kSignalsHeldBack) continue;
    const bool killed = signals[0] == SIGKILL;
    SCOPED_TRACE(signals.size());
    Write("long.mka", old);
    std::filesystem::remove(Path("long.mka.incomplete"));
    pid_t pid = StartHeldJob(BramelCommand("job.x3s"));
    ASSERT_GE(pid, 0);
    const bool writing = GrowsPast(Path("long.mka.incomplete"), 4 * 1048576, pid);
    // Stopped in the middle of its file: the job cannot finish it while the checks run.
    kill(pid, SIGSTOP);
    if (!writing) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << files::ReadText(Path("err"));
    }
    EXPECT_EQ(files::ReadText(Path("long.mka")), old);
    if (killed) {
      Write("second.x3s", script);
      std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) +
                        "/bramel' --yes second.x3s </dev/null >'" + dir + "/out2' 2>'" + dir + "/err2'";
      const int st = std::system(cmd.c_str());
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << st;
      EXPECT_NE(files::ReadText(Path("err2")).find("long.mka is being written by another job"), std::string::npos)
          << files::ReadText(Path("err2"));
      EXPECT_EQ(files::ReadText(Path("long.mka")), old);
    }
    for (int sig : signals) kill(pid, sig);
    kill(pid, SIGCONT);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
    } else {
      EXPECT_TRUE(WIFEXITED(st) && (WEXITSTATUS(st) == 128 + SIGINT || WEXITSTATUS(st) == 128 + SIGTERM)) << st;
    }
    EXPECT_EQ(files::ReadText(Path("long.mka")), old);
    // What was written is there to be read: a Matroska file with its audio track.
    const std::string kept = Path("long.mka.incomplete");
    EXPECT_GT(FileSize(kept), 4 * 1048576);
    const std::string json = peer::Run("mkvmerge -J " + peer::Quote(kept));
    EXPECT_NE(json.find("\"type\": \"audio\""), std::string::npos) << json;
  }
  // The next job of the name asks before it writes over what the killed one left.
  const int64_t size = FileSize(Path("long.mka.incomplete"));
  EXPECT_EQ(RunScript("Files long.wav\nSET OUTPUT OPTIONS\nSET OPTION MAXFILESIZE OFF\nSTART long.mka\n"), 2) << err;
  EXPECT_NE(err.find("long.mka\nlong.mka.incomplete\n"), std::string::npos) << err;
  EXPECT_EQ(FileSize(Path("long.mka.incomplete")), size);
}

// A full disk: the write error ends the job with text 1590 and status 2.
TEST_F(JobTest, WriteErrorEndsTheJob) {
  REQUIRE_PEERS();
  std::string script = "Files " + kData + "/sources/cbr128-44k.mp3\nFiles " + kData +
                       "/sources/ac3-48k.ac3\nSTART full.mka\n";
  // 100 blocks of 512 bytes: 50 KiB of a 140 KiB file.
  EXPECT_EQ(RunScript(script, "trap '' XFSZ; ulimit -f 100"), 2) << err;
  EXPECT_NE(err.find("Writing the output file failed; the job was stopped:"), std::string::npos)
      << err;
  EXPECT_NE(err.find("full.mka"), std::string::npos) << err;
  EXPECT_EQ(err.find("The job is done"), std::string::npos) << err;
}

TEST_F(JobTest, BadOutputAndInputEndWithStatusTwo) {
  const std::string mp3 = "Files " + kData + "/sources/cbr128-44k.mp3\n";
  Write("plain", "a file, not a folder");
  struct Case {
    std::string script, message;
  };
  const std::vector<Case> cases = {
      {mp3 + "START nowhere/x.mka\n", "The output folder nowhere does not exist"},
      {mp3 + "START plain/x.mka\n", "The output folder plain does not exist"},
      {mp3 + "START x.wav\n", "has no output extension"},
      {mp3 + "START x.avi\n", "AVI output needs a video stream: x.avi"},
      {"Files missing.mp3\n" + mp3 + "START x.mka\n", "missing.mp3 cannot be opened"},
      {mp3 + "SET OPTION BOGUS 1\nSTART x.mka\n", "Error in option"},
      {mp3 + "SET OPTION BOGUS 1\nSTART x.mka\n", "an error was shown before; no job"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(Path("x.mka"));
    EXPECT_EQ(RunScript(c.script), 2) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("The job is done"), std::string::npos) << err;
    EXPECT_FALSE(IsRegularFileAt(Path("x.mka")));
  }
  // An output name that is a source file is refused even when overwriting is allowed.
  std::string mka = files::ReadText(kData + "/matroska/ffmpeg_mp3_ac3_srt.mkv");
  Write("src.mka", mka);
  EXPECT_EQ(RunScript("Files src.mka\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                      "SET OPTION OVERWRITEDLG 0\nSTART src.mka\n"),
            2)
      << err;
  EXPECT_NE(err.find("is one of the source files"), std::string::npos) << err;
  EXPECT_EQ(files::ReadText(Path("src.mka")), mka);
  // Damaged: MPEG audio frames cut into pieces are no MPEG audio file.
  std::string bytes = files::ReadText(kData + "/sources/cbr128-44k.mp3");
  std::string damaged;
  for (size_t i = 0; i + 100 < bytes.size(); i += 1000) damaged += bytes.substr(i, 100);
  Write("damaged.mp3", damaged);
  EXPECT_EQ(RunScript("Files damaged.mp3\nSTART d.mka\n"), 2) << err;
  EXPECT_FALSE(IsRegularFileAt(Path("d.mka")));
  EXPECT_EQ(files::ReadText(kData + "/sources/cbr128-44k.mp3"), bytes);
}

// Delays from DELAY statements and from file names shift the streams.
TEST_F(JobTest, DelaysShiftStreams) {
  REQUIRE_PEERS();
  Write("fx DELAY 250ms.ac3", files::ReadText(kData + "/sources/ac3-48k.ac3"));
  ASSERT_EQ(RunScript("Files " + kData + "/sources/cbr128-44k.mp3\nFiles fx DELAY 250ms.ac3\n"
                      "SET OUTPUT OPTIONS\nSET OPTION DELAY 1 500\nSTART d.mka\n"),
            0)
      << err;
  auto first = [&](const std::string& map) {
    return std::atof(peer::Run("ffprobe -v error -select_streams " + map +
                               " -show_entries packet=pts_time -of csv=p=0 " +
                               peer::Quote(Path("d.mka")) + " | head -n 1")
                         .c_str());
  };
  EXPECT_NEAR(first("a:0"), 0.5, 0.001);
  EXPECT_NEAR(first("a:1"), 0.25, 0.001);
  EXPECT_EQ(FrameHashes(Path("d.mka"), "a:1"), FrameHashes(kData + "/sources/ac3-48k.ac3", "a:0"));
}

// A negative delay cuts the frames it puts before time 0: they are counted as dropped with
// the reason, the rest keep their bytes, and a delay longer than the source warns that the
// track stays empty.
TEST_F(JobTest, NegativeDelaysCutTheFramesBeforeTheStart) {
  REQUIRE_PEERS();
  const std::string mp3 = kData + "/sources/cbr128-44k.mp3";
  std::vector<std::string> whole = FrameHashes(mp3, "a:0");
  std::vector<double> times;
  for (const std::string& t : peer::Lines(peer::Run("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " +
                                                     peer::Quote(mp3))))
    times.push_back(std::atof(t.c_str()));
  ASSERT_EQ(times.size(), whole.size());
  const std::string total = std::to_string(whole.size());
  struct Case {
    int delay;
    size_t cut;  // source frames that start before -delay
  };
  std::vector<Case> cases = {{-300, 0}, {-5000, whole.size()}};
  while (cases[0].cut < times.size() && times[cases[0].cut] < 0.3) cases[0].cut++;
  ASSERT_GT(cases[0].cut, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    std::filesystem::remove(Path("n.mka"));
    const bool empty = c.cut == whole.size();
    ASSERT_EQ(RunScript("Files " + mp3 + "\nSET OUTPUT OPTIONS\nSET OPTION VERIFY 1\nSET OPTION DELAY 1 " +
                        std::to_string(c.delay) + "\nSTART n.mka\n"),
              empty ? 1 : 0)
        << err;
    const std::string cut = std::to_string(c.cut);
    EXPECT_NE(out.find("audio 1: " + total + " frames read, " + std::to_string(whole.size() - c.cut) + " written, " +
                       cut + " dropped (the delay put them before the start)"),
              std::string::npos)
        << out;
    EXPECT_EQ(err.find("puts every frame before the start") != std::string::npos, empty) << err;
    // The self-verification cuts the same frames from the source.
    EXPECT_NE(out.find("Verification: every frame of the output equals its source."), std::string::npos) << out;
    if (empty) {
      // A file without a single block holds one empty Cluster, so every peer reads its
      // empty track.
      peer::ExpectMatroskaAccepted(Path("n.mka"));
      int st = -1;
      std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("n.mka")), &st);
      EXPECT_EQ(st, 0) << json;
      EXPECT_NE(json.find("\"codec\": \"MP3\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"warnings\": []"), std::string::npos) << json;
      continue;
    }
    peer::ExpectMatroskaAccepted(Path("n.mka"));
    EXPECT_EQ(FrameHashes(Path("n.mka"), "a:0"), std::vector<std::string>(whole.begin() + long(c.cut), whole.end()));
    EXPECT_NEAR(FirstPts(Path("n.mka")), times[c.cut] - 0.3, 0.001);
  }
}

// The SBR flag of an AAC stream reaches its codec id.
TEST_F(JobTest, SbrStatementReachesTheTrack) {
  REQUIRE_PEERS();
  const std::string aac = "Files " + kData + "/audio2/noise48k-mono.aac\n";
  ASSERT_EQ(RunScript(aac + "SET OUTPUT OPTIONS\nSET OPTION AUDIO SBR 1 1\nSTART sbr.mka\n"), 0) << err;
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("sbr.mka")));
  EXPECT_NE(json.find("\"codec_id\": \"A_AAC/MPEG4/LC/SBR\""), std::string::npos) << json;
  ASSERT_EQ(RunScript(aac + "START plain.mka\n"), 0) << err;
  json = peer::Run("mkvmerge -J " + peer::Quote(Path("plain.mka")));
  EXPECT_NE(json.find("\"codec_id\": \"A_AAC/MPEG4/LC\""), std::string::npos) << json;
  EXPECT_EQ(FrameHashes(Path("sbr.mka"), "a:0"), FrameHashes(Path("plain.mka"), "a:0"));
}

// MPEG audio Layer II from every kind of source is "A_MPEG/L2" in Matroska (it had been
// "A_MS/ACM" without a format, which mkvmerge could not read), frame for frame.
TEST_F(JobTest, Mp2FromEveryKindOfSourceIsMpegAudio) {
  REQUIRE_PEERS();
  struct Case {
    const char* name;
    std::string file;
    bool container;  // joined into a video source
    const char* map;  // the MP2 stream, in the source and in the output
    const char* out;
  } cases[] = {
      {"elementary", kData + "/sources/layer2-48k.mp2", false, "a:0", "mp2.mka"},
      {"AVI", kData + "/avi/mpeg4_mp3vbr_mp2.avi", true, "a:1", "mp2.mkv"},
      {"Matroska", kData + "/matroska/mkvmerge_mp2.mka", true, "a:0", "mp2.mka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outName = c.out;
    std::filesystem::remove(Path(outName));
    ASSERT_EQ(RunScript("Files " + c.file + "\n" + (c.container ? "SELECT FILE 1\nADD VIDEOSOURCE\n" : "") + "START " +
                        outName + "\n"),
              0)
        << err;
    peer::ExpectMatroskaAccepted(Path(outName));
    std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path(outName)));
    EXPECT_NE(json.find("\"codec_id\": \"A_MPEG/L2\""), std::string::npos) << json;
    EXPECT_EQ(json.find("A_MS/ACM"), std::string::npos) << json;
    ExpectSameFrames(c.file, c.map, Path(outName), c.map);
  }
}

// An AAC track of a Matroska file keeps its AudioSpecificConfig (mkvmerge's HE-AAC has
// five bytes with explicit SBR signalling; ffmpeg's plain AAC two) and its output rate,
// unless the SBR flag is changed: then the config no longer holds and the id says it.
TEST_F(JobTest, AacConfigOfMatroskaTracksIsKept) {
  REQUIRE_PEERS();
  struct Case {
    const char* name;
    std::string file, options, codecId, config;  // config: hex, empty = none
    const char* outputRate;                      // as mkvinfo shows it, null = none
  } cases[] = {
      {"HE-AAC", kData + "/matroska/mkvmerge_aac_sbr.mka", "", "A_AAC", "131056e598", "48000"},
      {"HE-AAC, SBR on", kData + "/matroska/mkvmerge_aac_sbr.mka", "SET OPTION AUDIO SBR 1 1\n", "A_AAC",
       "131056e598", "48000"},
      {"HE-AAC, SBR off", kData + "/matroska/mkvmerge_aac_sbr.mka", "SET OPTION AUDIO SBR 1 0\n", "A_AAC/MPEG4/LC",
       "", nullptr},
      {"LC", kData + "/matroska/ffmpeg_aac_vorbis.mkv", "", "A_AAC", "1208", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("k.mka"));
    ASSERT_EQ(RunScript("Files " + c.file + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n" + c.options +
                        "START k.mka\n"),
              0)
        << err;
    peer::ExpectMatroskaAccepted(Path("k.mka"));
    std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("k.mka")));
    EXPECT_NE(json.find("\"codec_id\": \"" + c.codecId + "\""), std::string::npos) << json;
    if (c.config.empty()) {
      EXPECT_EQ(json.find("\"codec_private_data\""), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find("\"codec_private_data\": \"" + c.config + "\""), std::string::npos) << json;
    }
    std::string info = peer::Run("mkvinfo " + peer::Quote(Path("k.mka")));
    if (c.outputRate) {
      EXPECT_NE(info.find(std::string("Output sampling frequency: ") + c.outputRate), std::string::npos) << info;
    } else {
      EXPECT_EQ(info.find("Output sampling frequency: 48000"), std::string::npos) << info;
    }
    EXPECT_EQ(FrameHashes(Path("k.mka"), "a:0"), FrameHashes(c.file, "a:0"));
  }
}

// A source cut short is muxed as far as it goes and named in a warning (status 1).
TEST_F(JobTest, TruncatedSourcesAreMuxedAndReported) {
  REQUIRE_PEERS();
  struct Case {
    std::string source, name;
    int64_t cut;
  };
  const std::vector<Case> cases = {
      {kData + "/sources/ac3-48k.ac3", "cut.ac3", 30000},
      {kData + "/sources/cbr128-44k.mp3", "cut.mp3", 30000},
      {kData + "/audio2/sine44k-stereo.aac", "cut.aac", 12000},
      {kData + "/sources/dts-48k.dts", "cut.dts", 50000},
      // PCM in blocks of 4 bytes: the cut leaves 1 byte of the last one.
      {kData + "/sources/chunks.wav", "cut.wav", 30003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, files::ReadText(c.source).substr(0, size_t(c.cut)));
    std::filesystem::remove(Path("cut.mka"));
    ASSERT_EQ(RunScript("Files " + c.name + "\nSTART cut.mka\n"), 1) << err;
    EXPECT_NE(err.find("Warning: ./" + c.name + " ends early: its last frame, at byte "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" of " + std::to_string(c.cut) + ", is incomplete"), std::string::npos) << err;
    peer::ExpectMatroskaAccepted(Path("cut.mka"));
    if (c.name == "cut.wav") {
      // Every whole block is there: the output's samples begin the whole file's samples.
      auto decode = [](const std::string& f) { return "ffmpeg -v error -i " + peer::Quote(f) + " -f s16le - | "; };
      const long bytes = std::atol(peer::Run(decode(Path("cut.mka")) + "wc -c").c_str());
      EXPECT_GT(bytes, 20000);
      EXPECT_EQ(peer::Run(decode(Path("cut.mka")) + "md5sum"),
                peer::Run(decode(c.source) + "head -c " + std::to_string(bytes) + " | md5sum"));
      continue;
    }
    // Every whole frame is there: the output's frames begin the whole file's frames.
    std::vector<std::string> whole = FrameHashes(c.source, "a:0", c.name == "cut.aac" ? "aac_adtstoasc" : "");
    std::vector<std::string> got = FrameHashes(Path("cut.mka"), "a:0");
    ASSERT_FALSE(got.empty());
    ASSERT_LT(got.size(), whole.size());
    EXPECT_EQ(got, std::vector<std::string>(whole.begin(), whole.begin() + long(got.size())));
    EXPECT_GE(FileSize(Path("cut.mka")), c.cut * 9 / 10);
  }
}

// A cut source is named with the time reached in it, whatever delay the job gave it, into
// either container, and in a job after one that delayed it.
TEST_F(JobTest, CutSourceIsNamedWithItsOwnTime) {
  Write("cut.mp3", files::ReadText(kData + "/sources/cbr128-44k.mp3").substr(0, 30000));
  const std::string head = "Files cut.mp3\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\n";
  auto reached = [&](const std::string& script) {
    std::vector<std::string> times;
    if (RunScript(head + script) != 1) return times;
    const std::string mark = "muxed as far as it goes, up to ";
    for (size_t p = err.find(mark); p != std::string::npos; p = err.find(mark, p + 1))
      times.push_back(err.substr(p + mark.size(), 12));
    return times;
  };
  const std::vector<std::string> plain = reached("START plain.mka\n");
  ASSERT_EQ(plain.size(), 1u) << err;
  EXPECT_EQ(reached("SET OPTION DELAY 1 700\nSTART late.mka\nSET OPTION DELAY 1 0\nSTART after.mka\n"),
            std::vector<std::string>(2, plain[0]))
      << err;
}

// CLOSEAPP ends the program after the job: the rest of the script does not run.
TEST_F(JobTest, CloseAppEndsAfterTheJob) {
  const std::string mp3 = "Files " + kData + "/sources/cbr128-44k.mp3\n";
  ASSERT_EQ(RunScript(mp3 + "SET OUTPUT OPTIONS\nSET OPTION CLOSEAPP 1\nSTART a.mka\nSTART b.mka\n"), 0)
      << err;
  EXPECT_TRUE(IsRegularFileAt(Path("a.mka")));
  EXPECT_FALSE(IsRegularFileAt(Path("b.mka")));
  // Without it the second job runs after the first.
  ASSERT_EQ(RunScript(mp3 + "START c.mka\nSTART d.mka\n"), 0) << err;
  EXPECT_TRUE(IsRegularFileAt(Path("c.mka")));
  EXPECT_TRUE(IsRegularFileAt(Path("d.mka")));
}

// On a terminal the progress is one line of stderr rewritten in place.
TEST_F(JobTest, ProgressLineOnATerminal) {
  REQUIRE_PEER("script");
  Write("job.x3s", "Files " + kData + "/sources/ac3-48k.ac3\nSTART t.mka\n");
  std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' script -qc \"'" +
                    std::string(BRAMEL_BIN_DIR) + "/bramel' job.x3s >/dev/null\" /dev/null";
  std::string tty = peer::Run(cmd);
  size_t cr = tty.find("\r");
  ASSERT_NE(cr, std::string::npos) << tty;
  size_t clear = tty.find("\033[K", cr);
  ASSERT_NE(clear, std::string::npos) << tty;
  std::string line = tty.substr(cr + 1, clear - cr - 1);
  EXPECT_NE(line.find(" / 00:00:03.0"), std::string::npos) << line;
  EXPECT_NE(line.find("audio "), std::string::npos) << line;
  EXPECT_NE(line.find("KB/s"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(tty.find("progress: "), std::string::npos) << tty;
}

// Existing output files are asked about; the default answer keeps them.
TEST_F(JobTest, ExistingOutputIsKeptUnlessAllowed) {
  const std::string mp3 = "Files " + kData + "/sources/cbr128-44k.mp3\n";
  Write("keep.mka", "precious");
  EXPECT_EQ(RunScript(mp3 + "START keep.mka\n"), 2) << err;
  EXPECT_NE(err.find("These output files exist already"), std::string::npos) << err;
  EXPECT_EQ(files::ReadText(Path("keep.mka")), "precious");
  EXPECT_EQ(RunScript(mp3 + "SET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\n"
                            "START keep.mka\n"),
            0)
      << err;
  EXPECT_GT(FileSize(Path("keep.mka")), 40000);
  EXPECT_EQ(err.find("The job is done"), std::string::npos) << err;
}

}  // namespace
