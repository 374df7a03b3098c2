// The script reader: statements become commands, in order, with the Part's error rules.
#include "app/script.h"

#include "app_fixture.h"

namespace {

struct Expected {
  uint16_t id;
  int32_t arg;
  std::string text;  // "@" + name: the path of name in the script's folder
};

struct ScriptCase {
  const char* name;
  std::string script;
  bool result;
  std::vector<Expected> commands;
  // Filled text 216 when an error message is expected: (combined line, token).
  std::string errorLine;
  std::string errorToken;
  // Set when the error is a first word that is no statement: its line (errorToken is the
  // word), and the keyword a wrong case hints at.
  int unknownLine = 0;
  std::string hint = "";
};

class ScriptCases : public AppTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCases, PostsCommands) {
  const ScriptCase& c = GetParam();
  EXPECT_EQ(Script(c.script), c.result);
  std::vector<AppCommand> got = Posted();
  ASSERT_EQ(got.size(), c.commands.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, c.commands[i].id) << i;
    EXPECT_EQ(got[i].arg, c.commands[i].arg) << i;
    std::string text = c.commands[i].text;
    if (!text.empty() && text[0] == '@') text = home + "/" + text.substr(1);
    EXPECT_EQ(got[i].text, text) << i;
  }
  if (!c.errorLine.empty()) {
    ASSERT_EQ(fe.messages.size(), 1u);
    std::string expected =
        c.unknownLine ? "Line " + std::to_string(c.unknownLine) + " of the script " + home + "/s.x3s: \"" +
                            c.errorToken + "\" is not a statement. The rest of the script is skipped."
                      : "Error in script line \"" + c.errorLine + "\" at \"" + c.errorToken +
                            "\". The rest of the script is skipped.";
    if (!c.hint.empty()) expected += " Keywords are case-sensitive: did you mean \"" + c.hint + "\"?";
    EXPECT_EQ(fe.messages[0].text, expected);
    EXPECT_EQ(fe.messages[0].caption, "Error");
    EXPECT_EQ(fe.messages[0].flags & 0xF0, MSG_ERROR);
  } else {
    EXPECT_TRUE(fe.messages.empty());
  }
}

const std::string kLong = std::string(1100 - 17, 'x');

INSTANTIATE_TEST_SUITE_P(
    Statements, ScriptCases,
    ::testing::Values(
        ScriptCase{"SelectAll", "SELECT AUDIO 0\nSELECT FILE 0\nDESELECT SUBTITLE 3\n", true,
                   {{IDM_SELAUDIO, -1, ""}, {IDM_SELFILE, -1, ""}, {IDM_DESELSUB, 2, ""}},
                   "", ""},
        ScriptCase{"SelectRestIsAtoi", "SELECT AUDIO 2x\nDESELECT AUDIO\nDESELECT FILE 7\n", true,
                   {{IDM_SELAUDIO, 1, ""}, {IDM_DESELAUDIO, -1, ""}, {IDM_DESELFILE, 6, ""}},
                   "", ""},
        ScriptCase{"HeaderAndFiles", "Bramel\nFiles a.avi\n", true,
                   {{IDM_CLEARALL_NC, 0, ""}, {IDM_DOADDFILE, 0, "@a.avi"}}, "", ""},
        ScriptCase{"AbsoluteFilesPathKept", "Project\nFiles /media/x y.mkv\n", true,
                   {{IDM_CLEARALL_NC, 0, ""}, {IDM_DOADDFILE, 0, "/media/x y.mkv"}}, "", ""},
        ScriptCase{"WithBlock", "WITH SET OPTION\nOPENDML 1\nEND WITH\n", true,
                   {{IDM_SETOPTION, 0, "OPENDML 1"}}, "", ""},
        ScriptCase{"SecondEndWith", "WITH SET OPTION\nOPENDML 1\nEND WITH\nEND WITH\n", true,
                   {{IDM_SETOPTION, 0, "OPENDML 1"}}, "END WITH", "WITH"},
        ScriptCase{"NestedWith",
                   "WITH SET OPTION\nWITH CHAPTERS\nADD 0:00 END\nEND WITH\nTITLE t\nEND WITH\n"
                   "START  out.mkv\n",
                   true,
                   {{IDM_SETOPTION, 0, "CHAPTERS ADD 0:00 END"},
                    {IDM_SETOPTION, 0, "TITLE t"},
                    {IDM_STARTMUXING, 0, "out.mkv"}},
                   "", ""},
        ScriptCase{"RemTopLevelAndInWith",
                   "REM a comment\nWITH SET OPTION\nREM inside\nEND WITH\n", true,
                   {{IDM_SETOPTION, 0, "REM inside"}}, "", ""},
        ScriptCase{"BlankLineClears", "Files a\n\nFiles b\n   \n", true,
                   {{IDM_DOADDFILE, 0, "@a"},
                    {IDM_CLEARALL_NC, 2, "@s.x3s"},
                    {IDM_DOADDFILE, 0, "@b"},
                    {IDM_CLEARALL_NC, 4, "@s.x3s"}},
                   "", ""},
        ScriptCase{"LongLineSplit", "SET OPTION TITLE " + kLong + "\n", true,
                   {{IDM_SETOPTION, 0, "TITLE " + std::string(1022 - 17, 'x')}},
                   std::string(77, 'x'), std::string(77, 'x'), 2},
        ScriptCase{"SetForms",
                   "SET OUTPUT OPTIONS\nSET INPUT OPTIONS\nSET OPTION  USE CACHE 0\nSET FOO\n",
                   true,
                   {{IDM_SETOUTPUTOPTIONS, 0, ""},
                    {IDM_SETINPUTOPTIONS, 0, ""},
                    {IDM_SETOPTION, 0, "USE CACHE 0"}},
                   "SET FOO", "FOO"},
        ScriptCase{"SetOutputWithoutOptions", "REM x\nSET OUTPUT OPTION\n", true, {},
                   "SET OUTPUT OPTION", "OPTION"},
        ScriptCase{"AddWords", "ADD VIDEOSOURCE\nADD MMSOURCE\nADD SOMETHING\n", true,
                   {{IDM_ADDAVILIST, 0, ""}, {IDM_ADDAVILIST, 0, ""}}, "", ""},
        ScriptCase{"UnknownSelectWord", "SELECT AUDIO 1\nSELECT VIDEO 1\nSELECT AUDIO 2\n", true,
                   {{IDM_SELAUDIO, 0, ""}}, "SELECT VIDEO 1", "VIDEO"},
        ScriptCase{"KeywordsAreCaseSensitive", "START\nstart\n", true,
                   {{IDM_STARTMUXING, 0, ""}}, "start", "start", 2, "START"},
        ScriptCase{"WrongCaseOfAWordHints", "REM\nSELECT audio 1\nSET output OPTIONS\n", true, {},
                   "SELECT audio 1", "audio", 0, "AUDIO"},
        ScriptCase{"WrongCaseOnTheFirstLineIsAScriptError", "files a.avi\nSTART\n", true, {},
                   "files a.avi", "files", 1, "Files"},
        ScriptCase{"TabIsPartOfToken", "REM\nSET\tOUTPUT OPTIONS\n", true, {},
                   "SET\tOUTPUT OPTIONS", "SET\tOUTPUT", 2},
        ScriptCase{"EndWithoutWith", "START x\nEND WITH\n", true, {{IDM_STARTMUXING, 0, "x"}},
                   "END WITH", "WITH"},
        ScriptCase{"EndInsideWithIsRawToken", "WITH SET OPTION\nEND FOO\n", true, {},
                   "SET OPTION END FOO", "FOO"},
        ScriptCase{"FirstLineFailsIsNoScript", "NOT A SCRIPT\nSTART\n", false, {}, "", ""},
        ScriptCase{"EmptyFileIsScript", "", true, {}, "", ""},
        ScriptCase{"CarriageReturnsDropped", "START a.mkv\r\nSELECT AUDIO 1\r\n", true,
                   {{IDM_STARTMUXING, 0, "a.mkv"}, {IDM_SELAUDIO, 0, ""}}, "", ""}),
    [](const ::testing::TestParamInfo<ScriptCase>& tp) { return std::string(tp.param.name); });

TEST_F(AppTest, WithLevelsAreLimited) {
  std::string s;
  for (int i = 0; i < kMaxWithLevels; ++i) s += "WITH SET\n";
  s += "WITH OPTION\n";
  EXPECT_TRUE(Script(s));
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_NE(fe.messages[0].text.find("at \"WITH\""), std::string::npos);
}

TEST_F(AppTest, CombinedLineLimitIsAnError) {
  // Two prefixes of about 1000 bytes each and a line of 600: more than 2559 bytes combined.
  std::string p(999, 'p');
  std::string s = "REM\nWITH SET " + p + "\nWITH " + p + "\n" + std::string(600, 'q') + "\nSTART\n";
  EXPECT_TRUE(Script(s));
  EXPECT_TRUE(Posted().empty());
  ASSERT_EQ(fe.messages.size(), 1u);
}

TEST_F(AppTest, Utf8MarkIsSkippedAndAnsiConverted) {
  EXPECT_TRUE(Script("\xEF\xBB\xBFSET OPTION TITLE Caf\xC3\xA9\n"));
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].text, "TITLE Caf\xC3\xA9");
  dlg->RunQueue();
  EXPECT_TRUE(Script("SET OPTION TITLE Caf\xE9\n", "ansi.x3s"));
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].text, "TITLE Caf\xC3\xA9");
}

TEST(TokenCursorTest, BlanksOnly) {
  std::string t = "  A\tB   C  ";
  TokenCursor c(t);
  EXPECT_EQ(c.Next(), "A\tB");
  EXPECT_EQ(c.Rest(), "C  ");
  EXPECT_EQ(c.Next(), "C");
  EXPECT_EQ(c.Next(), "");
  EXPECT_EQ(c.Next(), "");
}

TEST(NumberChecks, UnsignedAndSigned) {
  EXPECT_TRUE(IsUnsignedToken("0"));
  EXPECT_FALSE(IsUnsignedToken(""));
  EXPECT_FALSE(IsUnsignedToken("-1"));
  EXPECT_FALSE(IsUnsignedToken("1x"));
  EXPECT_TRUE(IsSignedToken("-120"));
  EXPECT_TRUE(IsSignedToken("5"));
  EXPECT_FALSE(IsSignedToken("-"));
  EXPECT_FALSE(IsSignedToken("+5"));
}

}  // namespace
