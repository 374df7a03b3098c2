// The main window: command order, adding files, start-up, projects and the log file.
#include <dirent.h>

#include "app/options.h"
#include "app/profile.h"
#include "app_fixture.h"

#include <filesystem>
#include "core/attribs.h"

namespace {

TEST_F(AppTest, NestedScriptRunsAfterOuterCommands) {
  // The inner script's option is read as an output option only because the outer script's
  // SET OUTPUT OPTIONS, posted after "Files inner", runs before the inner script's commands.
  files::WriteText(home + "/inner.x3s", "SET OPTION MKV LACE 1\n");
  files::WriteText(home + "/outer.x3s", "Files inner.x3s\nSET OUTPUT OPTIONS\n");
  dlg->PostCommand(IDM_DOADDFILE, 0, home + "/outer.x3s");
  dlg->RunQueue();
  EXPECT_EQ(dlg->session.settings->GetInt("output/mkv/lacing/style"), 1);
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(AppTest, ScriptThatAddsItselfStops) {
  files::WriteText(home + "/a.x3s", "SET OUTPUT OPTIONS\nFiles b.x3s\n");
  files::WriteText(home + "/b.x3s", "REM\nFiles a.x3s\n");
  dlg->PostCommand(IDM_DOADDFILE, 0, home + "/a.x3s");
  EXPECT_LT(dlg->RunQueue(100), 100);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_NE(fe.messages[0].text.find("adds itself"), std::string::npos);
  // The same script given twice by the user is no loop.
  fe.messages.clear();
  files::WriteText(home + "/c.x3s", "SET OUTPUT OPTIONS\n");
  dlg->PostCommand(IDM_DOADDFILE, 0, home + "/c.x3s");
  dlg->PostCommand(IDM_DOADDFILE, 0, home + "/c.x3s");
  dlg->RunQueue();
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(AppTest, UnknownFileShowsText112) {
  files::WriteText(home + "/noise.bin", std::string("\x01\x02\x03 binary\nmore\n", 17));
  dlg->AddFile(home + "/noise.bin", -1, false);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].caption, "Error");
  EXPECT_NE(fe.messages[0].text.find("not supported"), std::string::npos);
}

TEST_F(AppTest, MissingFileIsAnErrorUnlessQuiet) {
  dlg->AddFile(home + "/missing.x3s", -1, true);
  EXPECT_TRUE(fe.rows.empty());
  EXPECT_TRUE(fe.messages.empty());
  EXPECT_EQ(dlg->jobsFailed, 0);
  dlg->AddFile(home + "/missing.x3s", -1, false);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_NE(fe.messages[0].text.find("cannot be opened"), std::string::npos);
  EXPECT_EQ(dlg->jobsFailed, 1);
  dlg->AddFile(home, -1, false);  // a folder is no file
  EXPECT_EQ(dlg->jobsFailed, 2);
  EXPECT_EQ(fe.messages.size(), 2u);
}

TEST_F(AppTest, ProjectWithTwoFilesClearsFourTimesAndReopensBoth) {
  dlg->session.files.push_back({});
  dlg->session.files.back().path = "/media/one.avi";
  dlg->session.files.push_back({});
  dlg->session.files.back().path = "/media/two.mkv";
  std::string project = home + "/p.x3P";
  ASSERT_EQ(dlg->WriteProject(project, true), 1);
  EXPECT_EQ(files::ReadText(project),
            "\xEF\xBB\xBF" "Bramel\n \nProject\n \nFiles /media/one.avi\nFiles /media/two.mkv\n");
  ASSERT_TRUE(RunScriptFile(project));
  std::vector<uint16_t> ids;
  for (const AppCommand& c : Posted()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{IDM_CLEARALL_NC, IDM_CLEARALL_NC, IDM_CLEARALL_NC,
                                        IDM_CLEARALL_NC, IDM_DOADDFILE, IDM_DOADDFILE}));
  EXPECT_EQ(Posted()[5].text, "/media/two.mkv");
}

TEST_F(AppTest, ProjectChaptersComeBack) {
  for (const char* t : {"CHAPTERS ADD 0:00 END eng 1 0 Start", "CHAPTERS SUB BEGIN",
                        "CHAPTERS ADD 0:00:10 0:00:20 ger 0 1 Inner title", "CHAPTERS SUB END",
                        "CHAPTERS ADD 0:05:00.250 END und 1 0 Later"})
    ASSERT_EQ(ParseOutputOption(dlg->session, t), 1);
  std::vector<std::string> before = dlg->session.chapters.ScriptLines();
  std::string project = home + "/c.x3P";
  ASSERT_EQ(dlg->WriteProject(project, false), 1);
  std::string text = files::ReadText(project);
  const std::string head = "\xEF\xBB\xBFSET OUTPUT OPTIONS\nWITH SET OPTION CHAPTERS\n";
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "END WITH\n");

  dlg->ClearAll();
  dlg->session.optionTarget = 0;
  EXPECT_TRUE(dlg->session.chapters.Empty());
  dlg->PostCommand(IDM_DOADDFILE, 0, project);
  dlg->RunQueue();
  EXPECT_EQ(dlg->session.chapters.ScriptLines(), before);
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(AppTest, ClearAllEmptiesTheWindow) {
  ASSERT_EQ(ParseOutputOption(dlg->session, "CHAPTERS ADD 0:00 END eng 1 0 A"), 1);
  ASSERT_EQ(ParseOutputOption(dlg->session, "CHAPTERS SUB BEGIN"), 1);
  ASSERT_EQ(ParseOutputOption(dlg->session, "TITLE t"), 1);
  ASSERT_EQ(ParseOutputOption(dlg->session, "SPLIT POINTS ADD 0:10"), 1);
  dlg->session.streams.Add(STI_AUDIO, "a", "");
  dlg->PostCommand(IDM_CLEARALL);
  fe.answer = MSG_ANSWER_NO;
  dlg->RunQueue();
  EXPECT_EQ(dlg->session.streams.Count(), 1);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].caption, "Question");
  dlg->PostCommand(IDM_CLEARALL_NC);
  dlg->RunQueue();
  EXPECT_EQ(dlg->session.streams.Count(), 0);
  EXPECT_TRUE(dlg->session.chapters.Empty());
  EXPECT_EQ(dlg->session.chapters.Level(), 0);
  EXPECT_EQ(dlg->session.fields.title, "");
  EXPECT_EQ(dlg->session.splitPoints.GetCount(), 0);
}

TEST_F(AppTest, StartWithoutStreamsStartsNoJob) {
  dlg->PostCommand(IDM_STARTMUXING, 0, "out.mkv");
  dlg->RunQueue();
  EXPECT_EQ(dlg->jobsFailed, 1);
  EXPECT_FALSE(dlg->session.options.hasOutputName);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_NE(fe.messages[0].text.find("no job"), std::string::npos);
}

TEST_F(AppTest, AddVideoSourceWithoutSelectionShowsText111) {
  dlg->PostCommand(IDM_ADDAVILIST);
  dlg->RunQueue();
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].text, "No file is selected.");
}

TEST_F(AppTest, SetLanguageMatchesNameIgnoringCase) {
  auto other = std::make_unique<LanguageTable>();
  other->name = "Test";
  other->numbers = {106};
  other->texts = {"Fehler"};
  dlg->languages.push_back(std::move(other));
  dlg->PostCommand(IDM_SETLANGUAGE, 0, "tEST");
  dlg->RunQueue();
  EXPECT_EQ(dlg->currentLanguage, 1);
  EXPECT_EQ(dlg->captions[2], "Fehler");
  dlg->PostCommand(IDM_SETLANGUAGE, 0, "0");
  dlg->PostCommand(IDM_LANG1);
  dlg->RunQueue();
  EXPECT_EQ(dlg->currentLanguage, 0);
}

TEST_F(AppTest, LogFileFollowsTheSetting) {
  dlg->Log("before", 4);
  EXPECT_FALSE(dlg->log.HasFile());
  dlg->session.settings->Set("output/general/logfile/on", 1);
  dlg->Log("dropped", 3);
  EXPECT_FALSE(dlg->log.HasFile());
  dlg->Log("first\nsecond", 4);
  ASSERT_TRUE(dlg->log.HasFile());
  std::string path = dlg->log.FilePath();
  dlg->log.CloseFile();
  std::string text = files::ReadText(path);
  ASSERT_GT(text.size(), 3u);
  EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
  // "hh:mm:ss.mmm  first" then 14 blanks before the continuation.
  EXPECT_EQ(text.substr(3 + 12, 9), "  first\r\n");
  EXPECT_EQ(text.substr(3 + 21), std::string(14, ' ') + "second\r\n");
  EXPECT_EQ(fe.rows, (std::vector<std::string>{"before", "first", "second"}));

  // Saving the log list: mark, then "%15s %s" per row.
  ASSERT_EQ(dlg->log.SaveRows(home + "/saved.txt"), 1);
  std::string saved = files::ReadText(home + "/saved.txt");
  ASSERT_EQ(dlg->log.Rows().size(), 3u);
  EXPECT_EQ(saved, "\xEF\xBB\xBF   " + dlg->log.Rows()[0].time + " before\n   " +
                       dlg->log.Rows()[1].time + " first\n" + std::string(15, ' ') + " second\n");
}

class StartUpTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = MakeTempDir();
    paths.homeDir = home;
    paths.dataDir = std::string(BRAMEL_SOURCE_DIR) + "/data";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  RecordingFrontEnd fe;
  AppPaths paths;
  std::string home;
};

TEST_F(StartUpTest, SettingsFileAndStartUpScriptOrder) {
  files::WriteText(home + "/TEMP:", "[config]\nnoaudio=1\nallaudio=1\nmaxsize=700\nusenumbering=0\n"
                             "format=%s-%d.zelk\nopenfileoptionsflags=1\n");
  files::WriteText(paths.StartupScript(), "SET OUTPUT OPTIONS\n");
  files::WriteText(home + "/arg.x3s", "SET OPTION MKV LACE 2\n");
  TessalyDlg dlg(fe);
  ASSERT_EQ(dlg.Init(paths, {"-B0RK", home + "/arg.x3s"}), 1);
  EXPECT_TRUE(dlg.session.fields.noAudio);
  EXPECT_FALSE(dlg.session.fields.allAudio);
  EXPECT_FALSE(dlg.session.fields.defAudio);
  EXPECT_TRUE(dlg.session.fields.allSubtitles);
  EXPECT_TRUE(dlg.session.fields.stretchVisible);
  EXPECT_EQ(dlg.session.options.maxFileSize, 700);
  EXPECT_EQ(dlg.session.options.numberingOff, 1);
  EXPECT_EQ(dlg.session.options.numberingFormat, "%s-%d.zelk");
  EXPECT_EQ(dlg.session.options.openOptions, 0x10001u);
  EXPECT_EQ(dlg.session.settings->GetInt("output/mkv/lacing/style"), 3);  // defaults are in place
  dlg.RunQueue();
  EXPECT_EQ(dlg.session.settings->GetInt("output/mkv/lacing/style"), 2);
  EXPECT_TRUE(fe.messages.empty());
  dlg.Close();
  EXPECT_EQ(files::ReadText(paths.ClosingProject()), "\xEF\xBB\xBF");
}

TEST_F(StartUpTest, DefaultsWithoutSettingsFile) {
  TessalyDlg dlg(fe);
  ASSERT_EQ(dlg.Init(paths, {}), 1);
  EXPECT_FALSE(dlg.session.fields.noAudio);
  EXPECT_TRUE(dlg.session.fields.allAudio);
  EXPECT_EQ(dlg.session.options.numberingFormat, "%s.zelk");
  EXPECT_EQ(dlg.session.options.openOptions, 520u | 0x10000u);
  EXPECT_EQ(dlg.session.options.maxFiles, 2);
  EXPECT_EQ(dlg.session.options.preload, 200);
  EXPECT_EQ(dlg.captions[3], "Question");
  dlg.RunQueue();
  EXPECT_TRUE(fe.messages.empty());
  EXPECT_TRUE(fe.rows.empty());  // the missing start-up script is dropped silently
}

// The language menu's choice is kept in the settings and holds at the next start.
TEST_F(StartUpTest, LanguageMenuChoiceIsKept) {
  {
    TessalyDlg dlg(fe);
    ASSERT_EQ(dlg.Init(paths, {}), 1);
    ASSERT_EQ(dlg.languages.size(), 2u);
    ASSERT_EQ(dlg.languages[1]->name, "German");
    dlg.PostCommand(IDM_LANG1 + 1, 0, std::string());
    dlg.RunQueue();
    EXPECT_EQ(dlg.currentLanguage, 1);
    EXPECT_EQ(dlg.captions[3], "Frage");
    dlg.Close();
  }
  ProfileFile ini;
  ASSERT_EQ(ini.Load(paths.SettingsFile()), 1);
  EXPECT_EQ(ini.GetString("config", "language", ""), "German");
  TessalyDlg again(fe);
  ASSERT_EQ(again.Init(paths, {}), 1);
  EXPECT_EQ(again.currentLanguage, 1);
  EXPECT_EQ(GetText(TXT_ERROR), "Fehler");
}

TEST_F(StartUpTest, MissingLanguageListQuits) {
  paths.dataDir = home + "/nowhere";
  TessalyDlg dlg(fe);
  EXPECT_EQ(dlg.Init(paths, {}), -1);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].text, "Error! Please, Install Zelk  ");
}

TEST_F(StartUpTest, UnusableLanguageFileIsSkipped) {
  paths.dataDir = home;
  std::filesystem::create_directories(home + "/lang");
  files::WriteText(home + "/lang/SysBramel.dll", "number=2\nbad.lng\nok.lng\n");
  files::WriteText(home + "/lang/bad.lng", "Something\n");
  files::WriteText(home + "/lang/ok.lng", "SysBramel\n\nNAME\nOk\n\n106\nErr\n\n");
  TessalyDlg dlg(fe);
  ASSERT_EQ(dlg.Init(paths, {}), 1);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].caption, "Warning");
  EXPECT_EQ(dlg.languages.size(), 1u);
  EXPECT_EQ(dlg.captions[2], "Err");
}

}  // namespace
