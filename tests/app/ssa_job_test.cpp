// Standard ASS and SSA files as other programs write them, and the program's own dialect as
// its converter writes it, through the bramel program into Matroska and AVI: mkvmerge,
// mkvextract, ffprobe and ffmpeg must find every event of the file in the output. Matroska
// subtitle tracks under the other ids writers use go the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;
const std::string kSubs = kData + "/subtitles/";
const std::string kMp3 = kData + "/sources/cbr128-44k.mp3";
const std::string kVideo = kData + "/video/mkvmerge_vfw.mkv";

// The text with a leading mark and CRs removed.
std::string Plain(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

std::vector<std::string> DialogueLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& l : peer::Lines(Plain(text)))
    if (l.rfind("Dialogue:", 0) == 0) lines.push_back(l);
  return lines;
}

// The events as ffmpeg reads them from a file's subtitle stream.
std::vector<std::string> FfmpegEvents(const std::string& file, const std::string& map) {
  return DialogueLines(peer::Run("ffmpeg -v error -i " + peer::Quote(file) + " -map 0:" + map + " -f ass -"));
}

class SsaJobTest : public ProgramDirTest {
protected:
  int RunVerified(const std::string& script) {
    Write("job.x3s", script);
    return RunShell(BramelCommand("--yes --verify job.x3s"), "out", "err");
  }
};

TEST_F(SsaJobTest, EveryEventReachesMatroskaAndComesBack) {
  REQUIRE_PEER("ffmpeg", "ffprobe", "mkvmerge", "mkvinfo", "mkvextract");
  // The converter turns the editor's file into the program's own dialect beside it.
  Write("editor.ass", files::ReadText(kSubs + "editor.ass"));
  const std::string converter = std::string(BRAMEL_BIN_DIR) + "/bramel-converter";
  const std::string convert = peer::Quote(converter) + " " + peer::Quote(Path("editor.ass"));
  ASSERT_EQ(RunShell(convert + " >" + peer::Quote(Path("out")) + " 2>" + peer::Quote(Path("err")), "out", "err"), 0)
      << err;
  struct Case {
    std::string file, codecId, events;  // events: the file whose events the track must hold
    size_t count;
    bool sameHeader;  // a standard file's header goes into the track as it stands
  };
  const std::vector<Case> cases = {
      {kSubs + "ffmpeg.ass", "S_TEXT/ASS", kSubs + "ffmpeg.ass", 3, true},
      {kSubs + "editor.ass", "S_TEXT/ASS", kSubs + "editor.ass", 3, true},
      {kSubs + "legacy.ssa", "S_TEXT/SSA", kSubs + "legacy.ssa", 2, true},
      // The dialect's header has V4+ styles, so its track is ASS, with each event's layer.
      {Path("editor.xsu"), "S_TEXT/ASS", kSubs + "editor.ass", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string mka = Path("out.mka");
    std::remove(mka.c_str());
    ASSERT_EQ(RunVerified("Files " + kMp3 + "\nFiles " + c.file + "\nSTART out.mka\n"), 0) << err << out;
    EXPECT_NE(out.find("Verification: every frame of the output equals its source."), std::string::npos) << out;
    peer::ExpectMatroskaAccepted(mka);
    const std::string json = peer::Run("mkvmerge -J " + peer::Quote(mka));
    EXPECT_NE(json.find("\"codec_id\": \"" + c.codecId + "\""), std::string::npos) << json;

    const std::string source = files::ReadText(c.events);
    const std::vector<std::string> want = DialogueLines(source);
    ASSERT_EQ(want.size(), c.count);
    const std::string ext = c.codecId.substr(7);
    peer::Run("mkvextract " + peer::Quote(mka) + " tracks 1:" + peer::Quote(Path("theirs." + ext)) + " >/dev/null 2>&1");
    const std::string theirs = files::ReadText(Path("theirs." + ext));
    EXPECT_EQ(DialogueLines(theirs), want) << theirs;
    ASSERT_EQ(RunShell(BramelCommand("extract --yes out.mka 1:ours." + ext), "out", "err"), 0) << err;
    const std::string ours = files::ReadText(Path("ours." + ext));
    EXPECT_EQ(DialogueLines(ours), want) << ours;
    if (c.sameHeader) {
      const std::string head = Plain(source).substr(0, Plain(source).find("[Events]"));
      EXPECT_EQ(Plain(ours).substr(0, Plain(ours).find("[Events]")), head);
      EXPECT_EQ(Plain(theirs).substr(0, Plain(theirs).find("[Events]")), head);
    } else {
      // The dialect's V4+ header goes into the track with the ASS column names.
      EXPECT_NE(theirs.find(", OutlineColour, "), std::string::npos) << theirs;
      EXPECT_EQ(theirs.find("TertiaryColour"), std::string::npos) << theirs;
    }
    EXPECT_EQ(FfmpegEvents(mka, "s"), FfmpegEvents(c.events, "s"));
  }
}

TEST_F(SsaJobTest, StandardFilesIntoAviAreGab2ChunksPeersRead) {
  REQUIRE_PEER("ffmpeg", "ffprobe");
  ASSERT_EQ(RunVerified("Files " + kVideo + "\nSELECT FILE 1\nADD VIDEOSOURCE\nFiles " + kSubs + "editor.ass\nFiles " +
                        kSubs + "legacy.ssa\nSET OUTPUT OPTIONS\nSET OPTION ALL SUBTITLES 1\nSET OPTION DONEDLG 0\n"
                        "START out.avi\n"),
            0)
      << err << out;
  EXPECT_NE(out.find("Verification: every frame of the output equals its source."), std::string::npos) << out;
  const std::string avi = Path("out.avi");
  EXPECT_EQ(peer::Run("ffprobe -v error " + peer::Quote(avi) + " 2>&1 >/dev/null"), "");
  // The video file brings a subtitle track of its own first.
  EXPECT_EQ(FfmpegEvents(avi, "s:1"), FfmpegEvents(kSubs + "editor.ass", "s"));
  EXPECT_EQ(FfmpegEvents(avi, "s:2"), FfmpegEvents(kSubs + "legacy.ssa", "s"));
  EXPECT_EQ(FfmpegEvents(avi, "s:2").size(), 2u);
}

TEST_F(SsaJobTest, TracksUnderOtherWritersIdsAreMuxedAndExtracted) {
  REQUIRE_PEER("ffmpeg", "ffprobe", "mkvmerge", "mkvextract");
  struct Case {
    std::string file, codecId, ext;  // the id and file kind the program writes
  };
  const std::vector<Case> cases = {
      {kData + "/matroska/mkvmerge_ascii_srt.mkv", "S_TEXT/UTF8", "srt"},  // S_TEXT/ASCII
      {kData + "/matroska/mkvmerge_s_ssa.mkv", "S_TEXT/SSA", "ssa"},      // S_SSA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    peer::Run("mkvextract " + peer::Quote(c.file) + " tracks 0:" + peer::Quote(Path("source." + c.ext)) +
              " >/dev/null 2>&1");
    const std::string source = Plain(files::ReadText(Path("source." + c.ext)));
    ASSERT_FALSE(source.empty());
    const std::string mka = Path("out.mka"), avi = Path("out.avi");
    std::remove(mka.c_str());
    std::remove(avi.c_str());
    const std::string mux = "mux --yes --verify -o ";
    ASSERT_EQ(RunShell(BramelCommand(mux + "out.mka " + kMp3 + " " + c.file), "out", "err"), 0) << err << out;
    const std::string json = peer::Run("mkvmerge -J " + peer::Quote(mka));
    EXPECT_NE(json.find("\"codec_id\": \"" + c.codecId + "\""), std::string::npos) << json;
    peer::Run("mkvextract " + peer::Quote(mka) + " tracks 1:" + peer::Quote(Path("theirs." + c.ext)) +
              " >/dev/null 2>&1");
    EXPECT_EQ(Plain(files::ReadText(Path("theirs." + c.ext))), source);
    // Extracted from the source and from the output, the file is the one the track holds.
    for (const std::string& from : {c.file + " 0", mka + " 1"}) {
      const std::string file = from.substr(0, from.rfind(' ')), id = from.substr(from.rfind(' ') + 1);
      ASSERT_EQ(RunShell(BramelCommand("extract --yes " + peer::Quote(file) + " " + id + ":ours." + c.ext), "out", "err"), 0)
          << err;
      EXPECT_EQ(Plain(files::ReadText(Path("ours." + c.ext))), source) << from;
    }
    ASSERT_EQ(RunShell(BramelCommand(mux + "out.avi " + kVideo + " " + c.file), "out", "err"), 0) << err << out;
    // The video file brings a subtitle track of its own first.
    EXPECT_EQ(FfmpegEvents(avi, "s:1"), FfmpegEvents(c.file, "s"));
  }
}

TEST_F(SsaJobTest, EntriesAFileHoldsAndTheOutputLacksAreReported) {
  // A file without an entry is a warning that names it; the job goes on.
  ASSERT_EQ(RunVerified("Files " + kMp3 + "\nFiles " + kSubs + "noevents.ass\nSTART none.mka\n"), 1) << err << out;
  EXPECT_NE((out + err).find("noevents.ass holds no subtitle entry"), std::string::npos) << out << err;
  // Two blank lines end the reading of an SRT file: its second entry never reaches the
  // output, and verification says so.
  const std::string video = "Files " + kVideo + "\nSELECT FILE 1\nADD VIDEOSOURCE\n";
  const std::string srt = "Files " + kSubs + "twoblank.srt\n";
  for (const std::string& job : {video + srt + "START lost.avi\n", "Files " + kMp3 + "\n" + srt + "START lost.mka\n"}) {
    SCOPED_TRACE(job);
    EXPECT_EQ(RunVerified(job), 2) << err << out;
    EXPECT_NE((out + err).find("the source file holds 2"), std::string::npos) << out << err;
  }
}

}  // namespace
