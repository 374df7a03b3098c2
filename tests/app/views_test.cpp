// The information views as commands of the main window (progress of the RIFF tree, saving,
// CD images), and the file list's menu with its commands: Remove, the Matroska Segments,
// the raw copy of a CD image and its CRC switch, and the title of a selected line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/filemenu.h"
#include "app/inforeport.h"
#include "app_fixture.h"
#include "core/diskfilestream.h"
#include "core/m2f2sectorstream.h"
#include "core/numtext.h"
#include "tests/avi/avibuilder.h"

namespace {


class ViewFrontEnd : public RecordingFrontEnd {
public:
  std::vector<int> states;
  int stopAfter = 1 << 30;  // answers "stop" once this many MiB were reported
  struct Shown {
    std::string title, text, file;
  };
  std::vector<Shown> shown;
  std::string saveAnswer;
  int listsChanged = 0;
  std::string title;  // the title field

  bool ReportState(uint16_t command, int value) override {
    if (command == IDM_BUILDRIFFSTATE) states.push_back(value);
    return int(states.size()) < stopAfter;
  }
  void ShowText(const std::string& t, const std::string& text, const std::string& file) override {
    shown.push_back({t, text, file});
  }
  int AskSaveFile(const std::string&, const std::string&, std::string& path) override {
    path = saveAnswer;
    return path.empty() ? 0 : 1;
  }
  void ListsChanged() override { ++listsChanged; }
  void SetControlText(int control, const std::string& text) override {
    if (control == CTL_TITLE) title = text;
  }
};

class ViewsTest : public DialogTest<ViewFrontEnd> {
protected:
  void Run(uint16_t id, int32_t arg, const std::string& text) {
    dlg->PostCommand(id, arg, text);
    dlg->RunQueue();
  }
  void Add(const std::string& path) { Run(IDM_DOADDFILE, 0, path); }
  std::string Messages() const {
    std::string all;
    for (const RecordedMessage& m : fe.messages) all += m.caption + ": " + m.text + "\n";
    return all;
  }

};

// An AVI of about 3.8 MiB made here, so that the tree passes three MiB boundaries.
std::string BigAvi(const std::string& folder) {
  avitest::Stream v;
  v.format = avitest::VideoFormat(MakeFourCC("FMP4"));
  for (int i = 0; i < 40; ++i) {
    v.chunks.push_back(avitest::Mpeg4Frame(i % 10 == 0, 100000, uint8_t(i)));
    v.key.push_back(i % 10 == 0);
  }
  const std::vector<uint8_t> bytes = avitest::Build({v}, avitest::Layout());
  const std::string path = folder + "/big.avi";
  files::WriteBytes(path, bytes);
  return path;
}

std::string Joined(const std::vector<std::string>& lines, const char* eol) {
  std::string t;
  for (const std::string& l : lines) t += l + eol;
  return t;
}

std::vector<std::string> TreeOf(const std::string& path) {
  DISKFILESTREAM in;
  EXPECT_EQ(in.Open(path, DFS_READ), 1);
  std::vector<std::string> lines = BuildRIFFTree(&in);
  in.Close();
  return lines;
}

TEST_F(ViewsTest, RiffTreeReportsEachMiBOffTheQueueAndSavesWithCrLf) {
  const std::string avi = BigAvi(home);
  Run(IDM_INFOTREE, 0, InfoCommandText(avi, ""));
  EXPECT_EQ(fe.states, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(fe.shown.size(), 1u) << Messages();
  EXPECT_EQ(fe.shown[0].title, "RIFF-Tree");
  EXPECT_EQ(fe.shown[0].file, avi);
  const std::vector<std::string> lines = TreeOf(avi);
  EXPECT_EQ(fe.shown[0].text, Joined(lines, "\n"));

  // Saved: every line ended by CR LF, two blanks of indent per level, parents first.
  const std::string saved = home + "/tree.txt";
  Run(IDM_INFOTREE, 0, InfoCommandText(avi, saved));
  const std::string bytes = files::ReadText(saved);
  EXPECT_EQ(bytes, Joined(lines, "\r\n"));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
  EXPECT_EQ(bytes.rfind("RIFF AVI ", 0), 0u);
  const size_t movi = bytes.find("\r\n  LIST movi ");
  ASSERT_NE(movi, std::string::npos);
  EXPECT_LT(bytes.find("\r\n  LIST hdrl "), bytes.find("\r\n    avih "));
  EXPECT_NE(bytes.find("\r\n    00dc ", movi), std::string::npos);
  // The report is saved as the dialog shows it, lines joined by line feeds.
  Run(IDM_INFOREPORT, 0, InfoCommandText(avi, home + "/report.txt"));
  const std::string report = files::ReadText(home + "/report.txt");
  EXPECT_EQ(report.find('\r'), std::string::npos);
  EXPECT_NE(report.find("\nNumber of frames              :        40 "), std::string::npos) << report;

  // The front end can stop the walk (a window that closes).
  fe.states.clear();
  fe.stopAfter = 2;
  Run(IDM_INFOTREE, 0, InfoCommandText(avi, ""));
  EXPECT_EQ(fe.states, (std::vector<int>{1, 2}));
  ASSERT_EQ(fe.shown.size(), 2u);
  EXPECT_NE(fe.shown[1].text.find("(stopped before the end of the file)\n"), std::string::npos);
  EXPECT_TRUE(fe.messages.empty()) << Messages();
}

TEST_F(ViewsTest, CdImageViewsReadTheSectorPayload) {
  const std::string plain = files::Fixture("avi/mpeg4_mp3cbr.avi"), image = files::Fixture("avi/mpeg4_mp3cbr_m2f2.dat");
  Run(IDM_INFOTREE, 0, InfoCommandText(plain, ""));
  Run(IDM_INFOTREE, 0, InfoCommandText(image, ""));
  Run(IDM_INFOREPORT, 0, InfoCommandText(plain, ""));
  Run(IDM_INFOREPORT, 0, InfoCommandText(image, ""));
  ASSERT_EQ(fe.shown.size(), 4u) << Messages();
  const std::string& tree = fe.shown[0].text;
  EXPECT_EQ(fe.shown[1].text.substr(0, tree.size()), tree);
  EXPECT_EQ(fe.shown[1].text.substr(tree.size()).rfind("(", 0), 0u) << fe.shown[1].text.substr(tree.size());
  EXPECT_EQ(fe.shown[2].text, fe.shown[3].text);

  // A sector whose EDC is wrong: read as it is without the CRC check, refused with it.
  std::string bytes = files::ReadText(image);
  DISKFILESTREAM in;
  ASSERT_EQ(in.Open(image, DFS_READ), 1);
  M2F2SECTORSTREAM sectors;
  ASSERT_EQ(sectors.Open(&in), 1);
  const int64_t start = sectors.GetDataStart();
  sectors.Close();
  in.Close();
  const size_t movi = files::ReadText(plain).find("movi");
  ASSERT_NE(movi, std::string::npos);
  const size_t edc = size_t(start) + (movi / M2F2_USER_SIZE) * M2F2_SECTOR_SIZE + M2F2_SECTOR_SIZE - 4;
  bytes[edc] = char(bytes[edc] ^ 0x5A);
  const std::string bad = home + "/bad.dat";
  files::WriteText(bad, bytes);
  fe.shown.clear();
  Run(IDM_INFOTREE, 0, InfoCommandText(bad, ""));
  dlg->session.options.openOptions |= OO_M2F2_CRC;
  Run(IDM_INFOTREE, 0, InfoCommandText(bad, ""));
  ASSERT_EQ(fe.shown.size(), 2u) << Messages();
  EXPECT_EQ(fe.shown[0].text.substr(0, tree.size()), tree);
  EXPECT_NE(fe.shown[1].text, fe.shown[0].text);
  EXPECT_NE(fe.shown[1].text.find("the file ends at"), std::string::npos) << fe.shown[1].text;
}

// Commands of a menu, in order.
std::vector<int> Commands(const std::vector<FileMenuEntry>& menu) {
  std::vector<int> ids;
  for (const FileMenuEntry& e : menu) ids.push_back(e.command);
  return ids;
}

const FileMenuEntry* Entry(const std::vector<FileMenuEntry>& menu, int command) {
  for (const FileMenuEntry& e : menu)
    if (e.command == command) return &e;
  return nullptr;
}

TEST_F(ViewsTest, FileMenuOffersWhatEachLineAllows) {
  const std::string two = home + "/two.mkv";
  files::WriteText(two, files::ReadText(files::Fixture("video/join-1.mkv")) + files::ReadText(files::Fixture("side/all_kinds.mkv")));
  for (const std::string& f : {files::Fixture("avi/mpeg4_mp3cbr.avi"), two, files::Fixture("avi/mpeg4_mp3cbr_m2f2.dat"),
                               files::Fixture("sources/cbr128-44k.mp3")})
    Add(f);
  ASSERT_EQ(dlg->session.files.size(), 4u) << Messages();
  const int add = IDM_ADDFILE, remove = IDM_REMOVEFILE, clear = IDM_CLEARALL, info = IDM_VIDEOINFORMATION;
  const int seg0 = IDM_SETACTIVESEGMENT, seg1 = IDM_SETACTIVESEGMENT + 1, raw = IDM_EXTRACTM2F2, crc = IDM_M2F2CRC;
  const struct {
    int line;
    std::vector<int> commands;
  } cases[] = {
      {-1, {add}},
      {0, {add, remove, clear, info}},
      {1, {add, clear, info, seg0, seg1}},
      {2, {add, remove, clear, info, raw, crc}},
      {3, {add, clear}},
      {4, {add}},
  };
  for (const auto& c : cases) {
    const std::vector<FileMenuEntry> menu = FileContextMenu(*dlg, c.line);
    EXPECT_EQ(Commands(menu), c.commands) << "line " << c.line;
    for (const FileMenuEntry& e : menu)
      if (e.command != add && e.command != clear) {
        EXPECT_EQ(e.arg, c.line);
      }
  }
  const std::vector<FileMenuEntry> segments = FileContextMenu(*dlg, 1);
  EXPECT_EQ(Entry(segments, seg0)->text, "Segment 0: ");
  EXPECT_EQ(Entry(segments, seg1)->text, "Segment 1: Side fixture");
  EXPECT_TRUE(Entry(segments, seg0)->checked && Entry(segments, seg0)->checkable);
  EXPECT_FALSE(Entry(segments, seg1)->checked);
  EXPECT_TRUE(Entry(segments, seg1)->enabled);
  EXPECT_EQ(Entry(FileContextMenu(*dlg, 0), remove)->text, GetText(128));
  EXPECT_EQ(Entry(FileContextMenu(*dlg, 2), raw)->text, GetText(130));
  EXPECT_TRUE(Entry(FileContextMenu(*dlg, 2), crc)->checkable);
  EXPECT_FALSE(Entry(FileContextMenu(*dlg, 2), crc)->checked);
}

TEST_F(ViewsTest, SegmentsTitlesCrcSwitchAndRemove) {
  const std::string two = home + "/two.mkv";
  files::WriteText(two, files::ReadText(files::Fixture("video/join-1.mkv")) + files::ReadText(files::Fixture("side/all_kinds.mkv")));
  const std::string avi = BigAvi(home);
  for (const std::string& f : {avi, two, files::Fixture("avi/mpeg4_mp3cbr_m2f2.dat"), files::Fixture("avi/mpeg4_mp3cbr.avi")}) Add(f);
  ASSERT_EQ(dlg->session.files.size(), 4u) << Messages();

  // The title of the active Segment, and of an AVI file (none here).
  ShowFileTitle(*dlg, 1);
  EXPECT_EQ(dlg->session.fields.title, "");
  Run(IDM_SETACTIVESEGMENT + 1, 1, "");
  EXPECT_EQ(dlg->session.fields.title, "Side fixture");
  EXPECT_EQ(fe.title, "Side fixture");
  EXPECT_TRUE(Entry(FileContextMenu(*dlg, 1), IDM_SETACTIVESEGMENT + 1)->checked);
  EXPECT_FALSE(Entry(FileContextMenu(*dlg, 1), IDM_SETACTIVESEGMENT)->checked);
  ShowFileTitle(*dlg, 0);
  EXPECT_EQ(dlg->session.fields.title, "");
  // A Segment that is not there changes nothing.
  Run(IDM_SETACTIVESEGMENT + 5, 1, "");
  EXPECT_TRUE(Entry(FileContextMenu(*dlg, 1), IDM_SETACTIVESEGMENT + 1)->checked);

  // The CRC switch of the image flips at each use.
  EXPECT_FALSE(dlg->session.files[2].crcCheck);
  Run(IDM_M2F2CRC, 2, "");
  EXPECT_TRUE(dlg->session.files[2].crcCheck);
  EXPECT_TRUE(Entry(FileContextMenu(*dlg, 2), IDM_M2F2CRC)->checked);
  Run(IDM_M2F2CRC, 2, "");
  EXPECT_FALSE(dlg->session.files[2].crcCheck);

  // An AVI file that became a video source is in use: no Remove, and the command does nothing.
  Run(IDM_SELFILE, 0, "");
  Run(IDM_ADDAVILIST, 0, "");
  ASSERT_EQ(dlg->session.videoSources.size(), 1u) << Messages();
  ASSERT_TRUE(dlg->session.files[0].inUse);
  EXPECT_EQ(Entry(FileContextMenu(*dlg, 0), IDM_REMOVEFILE), nullptr);
  Run(IDM_REMOVEFILE, 0, "");
  ASSERT_EQ(dlg->session.files.size(), 4u);
  // A Matroska file is not removed either; the image is, and the lines below move up.
  Run(IDM_REMOVEFILE, 1, "");
  ASSERT_EQ(dlg->session.files.size(), 4u);
  const int changes = fe.listsChanged;
  Run(IDM_REMOVEFILE, 2, "");
  ASSERT_EQ(dlg->session.files.size(), 3u);
  EXPECT_GT(fe.listsChanged, changes);
  EXPECT_EQ(dlg->session.files[2].path, files::Fixture("avi/mpeg4_mp3cbr.avi"));
  Run(IDM_REMOVEFILE, 7, "");
  EXPECT_EQ(dlg->session.files.size(), 3u);
  EXPECT_TRUE(fe.messages.empty()) << Messages();
}

TEST_F(ViewsTest, RawCopyOfACdImage) {
  const std::string image = files::Fixture("avi/mpeg4_mp3cbr_m2f2.dat");
  Add(image);
  ASSERT_EQ(dlg->session.files.size(), 1u);
  // The save dialog's answer, or the name given with the command.
  fe.saveAnswer = home + "/raw.avi";
  Run(IDM_EXTRACTM2F2, 0, "");
  const std::string avi = files::ReadText(files::Fixture("avi/mpeg4_mp3cbr.avi"));
  std::string raw = files::ReadText(home + "/raw.avi");
  ASSERT_GE(raw.size(), avi.size()) << Messages();
  EXPECT_EQ(raw.size() % M2F2_USER_SIZE, 0u);
  EXPECT_LT(raw.size() - avi.size(), size_t(M2F2_USER_SIZE));
  EXPECT_EQ(raw.substr(0, avi.size()), avi);
  EXPECT_EQ(raw.find_first_not_of('\0', avi.size()), std::string::npos);
  EXPECT_NE(fe.AllRows().find("raw.avi: " + FormatGrouped(int64_t(raw.size())) + " bytes"), std::string::npos)
      << fe.AllRows();
  EXPECT_EQ(dlg->jobsDone, 1);
  ASSERT_TRUE(fe.messages.empty()) << Messages();

  // Never over a source, nor where no file can be made.
  const std::string copy = home + "/image.dat";
  files::WriteText(copy, files::ReadText(image));
  Add(copy);
  Run(IDM_EXTRACTM2F2, 1, copy);
  EXPECT_EQ(files::ReadText(copy), files::ReadText(image));
  Run(IDM_EXTRACTM2F2, 1, home + "/no/such/folder/x.avi");
  ASSERT_EQ(fe.messages.size(), 2u);
  EXPECT_NE(fe.messages[0].text.find(copy), std::string::npos);
  EXPECT_EQ(fe.messages[1].text.rfind(GetText(115), 0), 0u) << fe.messages[1].text;
  EXPECT_EQ(fe.messages[1].caption, GetText(106));

  // With the CRC check, a sector whose EDC is wrong ends the copy with a message.
  std::string bytes = files::ReadText(image);
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
  files::WriteText(copy, bytes);
  fe.messages.clear();
  Run(IDM_M2F2CRC, 1, "");
  Run(IDM_EXTRACTM2F2, 1, home + "/cut.avi");
  ASSERT_EQ(fe.messages.size(), 1u) << Messages();
  EXPECT_NE(fe.messages[0].text.find("the copy is incomplete"), std::string::npos) << Messages();
  EXPECT_LT(files::ReadText(home + "/cut.avi").size(), raw.size());
}

}  // namespace
