// Repairs of AVI headers from the information report: the patches each repair makes on
// damaged files, the checked in-place write (a file changed since it was read, or one that
// cannot be opened, is left as it is), and the console's repair tool. Repaired files are
// checked with our own report and with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../app/app_fixture.h"
#include "../app/run_fixture.h"
#include "../avi/avibuilder.h"
#include "../common/files.h"
#include "../common/peer.h"
#include "app/avirepair.h"
#include "app/inforeport.h"
#include "avi/aviheaderpos.h"
#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

// Answers the frame-rate, flags and file dialogs as a test sets them.
class RepairFrontEnd : public RecordingFrontEnd {
public:
  int64_t frameNs = 0;  // 0: cancelled
  int flagsAnswer = -1;  // -1: cancelled, else the flags chosen
  std::string savePath;
  uint32_t flagsOffered = 0, fileFlagsOffered = 0;
  int64_t frameOffered = 0;
  int AskFrameDuration(int64_t current, int64_t& ns) override {
    frameOffered = current;
    ns = frameNs;
    return frameNs > 0 ? 1 : 0;
  }
  int AskAviFlags(uint32_t fileFlags, uint32_t& flags) override {
    fileFlagsOffered = fileFlags;
    flagsOffered = flags;
    if (flagsAnswer < 0) return 0;
    flags = uint32_t(flagsAnswer);
    return 1;
  }
  int AskSaveFile(const std::string&, const std::string&, std::string& path) override {
    path = savePath;
    return path.empty() ? 0 : 1;
  }
};

class AviRepairTest : public DialogTest<RepairFrontEnd> {
protected:
  // A copy of a fixture (under tests/data) to change.
  std::string Copy(const std::string& fixture, const std::string& name = "work.avi") {
    const std::string to = dir + "/" + name;
    files::WriteText(to, files::ReadText(kData + "/" + fixture));
    return to;
  }
  std::string Captions() const {
    std::string s;
    for (const RecordedMessage& m : fe.messages) s += m.caption + ": " + m.text + "\n";
    return s;
  }
  // A message of that text (its fixed pieces, in order) with that caption was shown.
  bool Shown(int text, int caption) const {
    const std::string format = GetText(text);
    for (const RecordedMessage& m : fe.messages) {
      if (m.caption != GetText(caption)) continue;
      size_t at = 0, from = 0;
      bool all = true;
      while (all && from <= format.size()) {
        size_t end = format.find("%s", from);
        if (end == std::string::npos) end = format.size();
        const std::string piece = format.substr(from, end - from);
        at = m.text.find(piece, at);
        all = at != std::string::npos;
        at += piece.size();
        from = end + 2;
      }
      if (all) return true;
    }
    return false;
  }

  const std::string& dir = home;  // the fixture's folder, where its files go
};

std::vector<std::string> Report(const std::string& path) {
  DISKFILESTREAM in;
  if (in.Open(path, DFS_READ) != 1) return {};
  std::vector<std::string> r = BuildAVIReport(&in);
  in.Close();
  return r;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The report finds no header at odds with the file.
void ExpectConsistentReport(const std::string& path) {
  const std::vector<std::string> r = Report(path);
  ASSERT_FALSE(r.empty());
  EXPECT_FALSE(Has(r, GetText(157))) << "frame rates differ";
  EXPECT_FALSE(Has(r, GetText(200))) << "total frames differ";
  EXPECT_FALSE(Has(r, "       " + GetText(166))) << "a super-index duration is wrong";
  EXPECT_FALSE(Has(r, GetText(TXT_INFO_DAMAGED)));
}

// Every byte that differs lies in a patch, and holds its new value.
void ExpectOnlyPatched(const std::string& before, const std::string& after, const std::vector<AVIPATCH>& patches) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    bool inPatch = false;
    for (const AVIPATCH& p : patches) inPatch |= p.bValid && int64_t(i) >= p.qwPosition && int64_t(i) < p.qwPosition + 4;
    ASSERT_TRUE(inPatch) << "byte " << i << " changed outside every patch";
  }
  for (const AVIPATCH& p : patches) {
    if (!p.bValid) continue;
    EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(after.data()) + p.qwPosition), uint64_t(p.qwNewValue)) << p.field;
  }
}

// ffprobe takes the file without a word; its video frame rate as ffprobe gives it.
std::string ProbeFrameRate(const std::string& path) {
  int st = -1;
  const std::string err = peer::Run("ffprobe -v error -show_packets " + peer::Quote(path) + " 2>&1 >/dev/null", &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(err, "");
  std::string rate = peer::Run("ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of csv=p=0 " +
                               peer::Quote(path));
  while (!rate.empty() && (rate.back() == '\n' || rate.back() == '\r')) rate.pop_back();
  return rate;
}

struct Want {
  const char* field;
  int64_t oldValue, newValue;
};

TEST_F(AviRepairTest, RepairsMakeTheHeadersAgreeWithTheFile) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mediainfo");
  struct Case {
    const char* fixture;
    std::vector<uint16_t> commands;
    std::vector<Want> patches;
  } cases[] = {
      {"repair/headers.avi", {IDM_REPAIRMICROSECPERFRAME, IDM_REPAIRTOTALFRAMES},
       {{"avih.dwMicroSecPerFrame", 33367, 40000}, {"avih.dwTotalFrames", 7, 40}}},
      {"repair/odml.avi", {IDM_REPAIRDURATIONS, IDM_REPAIRTOTALFRAMES, IDM_REPAIRMICROSECPERFRAME},
       {{"indx[0][0].dwDuration", 153, 40}, {"indx[1][0].dwDuration", 153, 63}, {"avih.dwTotalFrames", 7, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    fe.messages.clear();
    const std::string path = Copy(c.fixture);
    AVIREPAIR repair;
    ASSERT_EQ(repair.Load(path), 1);
    for (uint16_t id : c.commands) EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, id), 1);
    std::vector<AVIPATCH> valid;
    for (const AVIPATCH& p : repair.Patches())
      if (p.bValid) valid.push_back(p);
    ASSERT_EQ(valid.size(), c.patches.size());
    for (size_t i = 0; i < valid.size(); ++i) {
      EXPECT_EQ(valid[i].field, c.patches[i].field);
      EXPECT_EQ(valid[i].qwOldValue, c.patches[i].oldValue) << valid[i].field;
      EXPECT_EQ(valid[i].qwNewValue, c.patches[i].newValue) << valid[i].field;
      EXPECT_EQ(valid[i].iSize, 4);
    }
    const std::string before = files::ReadText(path);
    EXPECT_EQ(ApplyAviRepair(*dlg, repair), 1) << Captions();
    ExpectOnlyPatched(before, files::ReadText(path), valid);
    ASSERT_EQ(fe.messages.size(), 2u) << Captions();
    EXPECT_EQ(fe.messages[0].text, GetText(TXT_CHANGES_WRITTEN_NOW));
    EXPECT_NE(fe.messages[1].text.find("flushed"), std::string::npos) << Captions();
    EXPECT_EQ(repair.ValidPatches(), 0);
    ExpectConsistentReport(path);
    EXPECT_EQ(ProbeFrameRate(path), "25/1");
    // mediainfo counts the frames by the super index's durations (153 before).
    EXPECT_EQ(peer::Run("mediainfo --Inform='Video;%FrameCount%' " + peer::Quote(path)), "40\n");
    // A second look finds nothing more to do.
    AVIREPAIR again;
    ASSERT_EQ(again.Load(path), 1);
    EXPECT_EQ(again.RepairDurations() + again.RepairMicroSecPerFrame() + again.RepairTotalFrames(), 0);
  }
}

TEST_F(AviRepairTest, NewFrameRateWritesTheMainAndStreamHeaders) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* text;
    int unit;
    uint32_t usPerFrame, scale;
    const char* probed;
  } cases[] = {
      {"25", FRAMERATE_FPS, 40000, 400000, "25/1"},
      {"40000", FRAMERATE_USPF, 40000, 400000, "25/1"},
      {"30000/1001", FRAMERATE_FPS, 33367, 333667, "10000000/333667"},
      {"41708375", FRAMERATE_NSPF, 41708, 417084, "2500000/104271"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Copy("repair/headers.avi");
    AVIREPAIR repair;
    ASSERT_EQ(repair.Load(path), 1);
    EXPECT_EQ(repair.FileFrameDurationNs(), 40000000);
    fe.frameNs = ParseFrameDurationText(c.text, c.unit);
    ASSERT_GT(fe.frameNs, 0);
    ASSERT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEFRAMERATE), 1);
    EXPECT_EQ(fe.frameOffered, 40000000);
    ASSERT_EQ(repair.RepairTotalFrames(), 1);
    ASSERT_EQ(ApplyAviRepair(*dlg, repair), 1) << Captions();
    DISKFILESTREAM in;
    ASSERT_EQ(in.Open(path, DFS_READ), 1);
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&in), AVI_OK);
    EXPECT_EQ(avi.GetMainHeader().dwMicroSecPerFrame, c.usPerFrame);
    const AVIStreamHeader* vh = avi.GetStreamHeader(avi.GetVideoStream());
    ASSERT_TRUE(vh);
    EXPECT_EQ(vh->dwRate, 10000000u);
    EXPECT_EQ(vh->dwScale, c.scale);
    avi.Close();
    in.Close();
    ExpectConsistentReport(path);
    EXPECT_EQ(ProbeFrameRate(path), c.probed);
  }
}

// Three RIFF parts made by the test writer: every entry of both super indices is checked.
TEST_F(AviRepairTest, DurationsOfEverySuperIndexEntry) {
  avitest::Map map;
  std::vector<uint8_t> bytes = avitest::ThreePartOpenDml(&map);
  // Parts of 10 frames and of 10 chunks of 400 bytes (1000 samples of 4 bytes); the test
  // writer counts the audio in chunks, so its three entries are wrong, and one video entry.
  PutLE32(bytes.data() + map.indxPos[0] + 24 + 16 + 12, 11);
  const std::string path = dir + "/parts.avi";
  files::WriteText(path, std::string(bytes.begin(), bytes.end()));
  AVIREPAIR repair;
  ASSERT_EQ(repair.Load(path), 1);
  EXPECT_EQ(repair.RepairDurations(), 4);
  std::vector<std::string> lines = repair.PatchLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], GetText(174) + ": 4");
  EXPECT_NE(lines[1].find("indx[0][1].dwDuration"), std::string::npos) << lines[1];
  // (Appended, not prefixed: g++ 12 warns falsely on a literal before a string.)
  std::string position = FormatGrouped(map.indxPos[0] + 24 + 16 + 12);
  position += ':';
  EXPECT_NE(lines[1].find(position), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("11 -> 10"), std::string::npos) << lines[1];
  for (int e = 0; e < 3; ++e)
    EXPECT_NE(lines[size_t(2 + e)].find("10 -> 1,000"), std::string::npos) << lines[size_t(2 + e)];
  const std::string before = files::ReadText(path);
  const std::vector<AVIPATCH> patches = repair.Patches();
  ASSERT_EQ(ApplyAviRepair(*dlg, repair), 1) << Captions();
  ExpectOnlyPatched(before, files::ReadText(path), patches);
  const std::vector<std::string> r = Report(path);
  int ok = 0;
  for (const std::string& line : r) ok += line.find(" OK") != std::string::npos;
  EXPECT_EQ(ok, 6);
}

TEST_F(AviRepairTest, ConsistentFileHasNothingToChange) {
  const std::string path = Copy("avi/mpeg4_mp3cbr.avi");
  const std::string before = files::ReadText(path);
  AVIREPAIR repair;
  ASSERT_EQ(repair.Load(path), 1);
  for (uint16_t id : {IDM_REPAIRDURATIONS, IDM_REPAIRMICROSECPERFRAME, IDM_REPAIRTOTALFRAMES})
    EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, id), 1);
  // The file's own flags change nothing either.
  fe.flagsAnswer = int(repair.FileFlags());
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEAVIFLAGS), 1);
  EXPECT_EQ(repair.ValidPatches(), 0);
  EXPECT_EQ(ApplyAviRepair(*dlg, repair), 0);
  ASSERT_EQ(fe.messages.size(), 1u) << Captions();
  EXPECT_EQ(fe.messages[0].text, GetText(TXT_NOTHING_TO_CHANGE));
  EXPECT_EQ(fe.messages[0].caption, GetText(TXT_NOTE));
  EXPECT_EQ(files::ReadText(path), before);
}

TEST_F(AviRepairTest, LaterPatchesOfAFieldReplaceEarlierOnes) {
  const std::string path = Copy("repair/headers.avi");
  AVIREPAIR repair;
  ASSERT_EQ(repair.Load(path), 1);
  EXPECT_EQ(repair.RepairMicroSecPerFrame(), 1);
  EXPECT_EQ(repair.RepairMicroSecPerFrame(), 0);
  // 50 fps: the derived value is replaced, the stream header gets rate and scale.
  EXPECT_EQ(repair.SetFrameDuration(20000000), 3);
  EXPECT_EQ(repair.ValidPatches(), 3);
  // Flags: the dialog starts from what the patches give; putting the file's back withdraws.
  fe.flagsAnswer = int(repair.FileFlags() & ~AVIF_ISINTERLEAVED);
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEAVIFLAGS), 1);
  EXPECT_EQ(fe.fileFlagsOffered, 0x910u);
  EXPECT_EQ(repair.PatchedFlags(), 0x810u);
  EXPECT_EQ(repair.ValidPatches(), 4);
  fe.flagsAnswer = int(repair.FileFlags());
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEAVIFLAGS), 1);
  EXPECT_EQ(fe.flagsOffered, 0x810u);
  EXPECT_EQ(repair.ValidPatches(), 3);
  // Only the six flags are the dialog's; other bits stay as the file has them.
  EXPECT_EQ(repair.SetFlags(0xFFFFFFFFu), 1);
  EXPECT_EQ(repair.PatchedFlags(), 0x910u | AviFlagsMask());
  std::vector<int64_t> positions;
  for (const AVIPATCH& p : repair.Patches()) {
    if (!p.bValid) continue;
    EXPECT_EQ(std::count(positions.begin(), positions.end(), p.qwPosition), 0) << p.field;
    positions.push_back(p.qwPosition);
  }
  const std::vector<AVIPATCH> valid = repair.Patches();
  const std::string before = files::ReadText(path);
  ASSERT_EQ(ApplyAviRepair(*dlg, repair), 1);
  ExpectOnlyPatched(before, files::ReadText(path), valid);
  // Cancelled dialogs add nothing.
  fe.frameNs = 0;
  fe.flagsAnswer = -1;
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEFRAMERATE), 0);
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {}, IDM_CHANGEAVIFLAGS), 0);
  EXPECT_EQ(repair.ValidPatches(), 0);
}

TEST_F(AviRepairTest, FileChangedSinceItWasReadIsLeftUntouched) {
  struct Case {
    const char* what;
    int text;
    void (*change)(std::string& bytes, int64_t patchPos);
  } cases[] = {
      {"a value at a patch position", TXT_REPAIR_VALUE_CHANGED,
       [](std::string& b, int64_t pos) { b[size_t(pos)] = char(b[size_t(pos)] ^ 1); }},
      {"its size", TXT_REPAIR_SIZE_CHANGED, [](std::string& b, int64_t) { b += "JUNK"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fe.messages.clear();
    const std::string path = Copy("repair/headers.avi");
    AVIREPAIR repair;
    ASSERT_EQ(repair.Load(path), 1);
    ASSERT_EQ(repair.RepairTotalFrames(), 1);
    ASSERT_EQ(repair.RepairMicroSecPerFrame(), 1);
    std::string changed = files::ReadText(path);
    c.change(changed, repair.Patches().back().qwPosition);
    files::WriteText(path, changed);
    EXPECT_EQ(ApplyAviRepair(*dlg, repair), -2);
    EXPECT_EQ(files::ReadText(path), changed);
    EXPECT_TRUE(Shown(c.text, TXT_ERROR)) << Captions();
    EXPECT_EQ(repair.ValidPatches(), 2);
  }
}

TEST_F(AviRepairTest, FileThatCannotBeOpenedGetsText115) {
  struct Case {
    const char* what;
    bool (*make)(const std::string& path);
  } cases[] = {
      {"removed", [](const std::string& p) { return ::unlink(p.c_str()) == 0; }},
      {"a folder in its place", [](const std::string& p) { return ::unlink(p.c_str()) == 0 && ::mkdir(p.c_str(), 0755) == 0; }},
      // The superuser may write any file.
      {"read-only", [](const std::string& p) { return ::geteuid() != 0 && ::chmod(p.c_str(), 0444) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fe.messages.clear();
    const std::string path = Copy("repair/headers.avi", std::string("w") + std::to_string(&c - cases) + ".avi");
    const std::string before = files::ReadText(path);
    AVIREPAIR repair;
    ASSERT_EQ(repair.Load(path), 1);
    ASSERT_EQ(repair.RepairTotalFrames(), 1);
    if (!c.make(path)) continue;
    EXPECT_EQ(ApplyAviRepair(*dlg, repair), -1);
    ASSERT_FALSE(fe.messages.empty());
    EXPECT_EQ(fe.messages.back().caption, GetText(106));
    EXPECT_EQ(fe.messages.back().text.rfind(GetText(115), 0), 0u) << Captions();
    if (std::filesystem::is_regular_file(path)) {
      EXPECT_EQ(files::ReadText(path), before);
    }
  }
}

TEST_F(AviRepairTest, FileOfTheListIsClosedFirstUnlessInUse) {
  const std::string path = Copy("repair/headers.avi");
  dlg->AddFile(path, -1, false);
  ASSERT_EQ(dlg->session.files.size(), 1u);
  {
    AVIREPAIR repair;
    ASSERT_EQ(repair.Load(path), 1);
    ASSERT_EQ(repair.RepairTotalFrames(), 1);
    EXPECT_EQ(ApplyAviRepair(*dlg, repair), 1) << Captions();
    EXPECT_TRUE(dlg->session.files.empty());
  }
  // Its video source reads the file: it stays open and unchanged.
  fe.messages.clear();
  dlg->AddFile(path, -1, false);
  ASSERT_EQ(dlg->session.files.size(), 1u);
  dlg->session.files[0].selected = true;
  dlg->BuildVideoSource();
  ASSERT_TRUE(dlg->session.files[0].inUse) << Captions();
  AVIREPAIR repair;
  ASSERT_EQ(repair.Load(path), 1);
  ASSERT_EQ(repair.RepairMicroSecPerFrame(), 1);
  const std::string before = files::ReadText(path);
  fe.messages.clear();
  EXPECT_EQ(ApplyAviRepair(*dlg, repair), -1);
  EXPECT_TRUE(Shown(TXT_REPAIR_IN_USE, TXT_ERROR)) << Captions();
  EXPECT_EQ(dlg->session.files.size(), 1u);
  EXPECT_EQ(files::ReadText(path), before);
}

TEST_F(AviRepairTest, ReportSavedWithCrLf) {
  const std::string out = dir + "/report.txt";
  fe.savePath = out;
  AVIREPAIR repair;
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {"first", "", "  third \xC3\xA0"}, IDM_SAVEREPORTAS), 1);
  EXPECT_EQ(files::ReadText(out), "first\r\n\r\n  third \xC3\xA0\r\n");
  fe.savePath = dir + "/missing/report.txt";
  EXPECT_EQ(OnReportMenuCommand(*dlg, repair, {"x"}, IDM_SAVEREPORTAS), 0);
  EXPECT_TRUE(Shown(115, 106)) << Captions();
}

TEST(AviRepairTexts, FlagLists) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t set, clear;
  } cases[] = {
      {"HASINDEX,ISINTERLEAVED", true, AVIF_HASINDEX | AVIF_ISINTERLEAVED,
       AviFlagsMask() & ~(AVIF_HASINDEX | AVIF_ISINTERLEAVED)},
      {"avif_trustcktype", true, AVIF_TRUSTCKTYPE, AviFlagsMask() & ~AVIF_TRUSTCKTYPE},
      {"none", true, 0, AviFlagsMask()},
      {"+COPYRIGHTED,-MUSTUSEINDEX", true, AVIF_COPYRIGHTED, AVIF_MUSTUSEINDEX},
      {"+HASINDEX,ISINTERLEAVED", false, 0, 0},
      {"+HASINDEX,-HASINDEX", false, 0, 0},
      {"HASINDEX,,ISINTERLEAVED", false, 0, 0},
      {"KEYFRAME", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    AVIREPAIRREQUEST r;
    EXPECT_EQ(ParseAviFlagList(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.flagsSet, c.set) << c.text;
    EXPECT_EQ(r.flagsClear, c.clear) << c.text;
  }
}

// The console's repair runs on the same code.
class RepairCliTest : public ProgramDirTest {
protected:
  int Run(const std::string& args) {
    const std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) +
                            "/bramel' repair " + args + " </dev/null >'" + dir + "/stdout' 2>'" + dir + "/stderr'";
    return RunShell(cmd, "stdout", "stderr");
  }
  std::string Copy(const std::string& fixture, const std::string& name) {
    Write(name, files::ReadText(kData + "/" + fixture));
    return Path(name);
  }
};

TEST_F(RepairCliTest, ListsThenWritesOnlyWhatWasAsked) {
  REQUIRE_PEER("ffprobe");
  const std::string damaged = files::ReadText(kData + "/repair/headers.avi");
  Copy("repair/headers.avi", "a.avi");
  // A dry run lists and leaves the file alone.
  EXPECT_EQ(Run("-n a.avi"), 0) << err;
  EXPECT_NE(out.find("avih.dwMicroSecPerFrame"), std::string::npos) << out;
  EXPECT_NE(out.find("33,367 -> 40,000"), std::string::npos) << out;
  EXPECT_NE(out.find("7 -> 40"), std::string::npos) << out;
  EXPECT_NE(err.find("Dry run"), std::string::npos) << err;
  EXPECT_EQ(files::ReadText(Path("a.avi")), damaged);
  // Only the frame count.
  EXPECT_EQ(Run("--totalframes a.avi"), 0) << err;
  EXPECT_EQ(out.find("dwMicroSecPerFrame"), std::string::npos) << out;
  EXPECT_NE(err.find("flushed"), std::string::npos) << err;
  // No option: what is left to mend, then nothing.
  EXPECT_EQ(Run("a.avi"), 0) << err;
  EXPECT_NE(out.find("Patches: 1"), std::string::npos) << out;
  EXPECT_EQ(Run("a.avi"), 0) << err;
  EXPECT_NE(err.find("There is nothing to change."), std::string::npos) << err;
  // A new rate and flags.
  EXPECT_EQ(Run("--fps 50 --flags -ISINTERLEAVED a.avi"), 0) << err;
  EXPECT_NE(out.find("0x00000910 -> 0x00000810"), std::string::npos) << out;
  EXPECT_EQ(ProbeFrameRate(Path("a.avi")), "50/1");
  EXPECT_EQ(Run("--nspf 40000000 a.avi"), 0) << err;
  EXPECT_EQ(ProbeFrameRate(Path("a.avi")), "25/1");
}

TEST_F(RepairCliTest, RefusalsAndBadUsageEndWithStatus2) {
  Write("text.avi", std::string("RIFF\x04\x00\x00\x00WAVE", 12));
  Copy("repair/headers.avi", "a.avi");
  const std::string before = files::ReadText(Path("a.avi"));
  struct Case {
    const char* args;
    const char* message;  // in stderr
  } cases[] = {
      {"text.avi", "no AVI file"},
      {"missing.avi", "cannot be opened"},
      {"--fps 0 a.avi", "not a frame duration"},
      {"--fps 25 --nspf 100 a.avi", "Usage"},
      {"--flags +HASINDEX,BOGUS a.avi", "not a list of AVIF flag names"},
      {"--bogus a.avi", "Usage"},
      {"", "Usage"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.args << "\n" << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << "\n" << err;
  }
  EXPECT_EQ(files::ReadText(Path("a.avi")), before);
}

}  // namespace

namespace {

// The examples of docs/side-functions.md, as they stand, on a damaged file.
TEST_F(RepairCliTest, DocumentedExamplesRun) {
  REQUIRE_PEER("ffprobe");
  const std::string doc = files::ReadText(std::string(BRAMEL_SOURCE_DIR) + "/docs/side-functions.md");
  const size_t at = doc.find("```\nbramel repair -n movie.avi\n");
  ASSERT_NE(at, std::string::npos) << "the repair examples are not in docs/side-functions.md";
  const size_t end = doc.find("```", at + 3);
  ASSERT_NE(end, std::string::npos);
  Copy("repair/headers.avi", "movie.avi");
  const std::string damaged = files::ReadText(Path("movie.avi"));
  int examples = 0;
  size_t p = at + 4;
  while (p < end) {
    const size_t e = doc.find('\n', p);
    const std::string line = doc.substr(p, e - p);
    p = e + 1;
    ASSERT_EQ(line.rfind("bramel repair ", 0), 0u) << line;
    EXPECT_EQ(Run(line.substr(14)), 0) << line << "\n" << err;
    // The dry run leaves the file alone; the others each change it.
    EXPECT_EQ(files::ReadText(Path("movie.avi")) == damaged, examples == 0) << line;
    ++examples;
  }
  EXPECT_EQ(examples, 4);
  ExpectConsistentReport(Path("movie.avi"));
  EXPECT_EQ(ProbeFrameRate(Path("movie.avi")), "25/1");
  AVIREPAIR repair;
  ASSERT_EQ(repair.Load(Path("movie.avi")), 1);
  EXPECT_EQ(repair.FileFlags(), 0x810u);
}

}  // namespace
