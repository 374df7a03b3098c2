// The bramel program itself, run on script files with a private home folder.
#include <dirent.h>
#include <gtest/gtest.h>

#include "run_fixture.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class CliTest : public ProgramDirTest {
protected:
  // Runs bramel with the arguments (already quoted for the shell), stdin from /dev/null.
  int Run(const std::string& args) {
    std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" +
                      std::string(BRAMEL_BIN_DIR) + "/bramel' " + args + " <" +
                      (stdinText.empty() ? std::string("/dev/null") : "'" + dir + "/stdin'") +
                      " >'" + dir + "/stdout' 2>'" + dir + "/stderr'";
    if (!stdinText.empty()) Write("stdin", stdinText);
    return RunShell(cmd, "stdout", "stderr");
  }
  std::string LogFileInHome() {
    std::string found;
    if (DIR* d = opendir(home.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() == 19 && n.substr(15) == ".txt") found = home + "/" + n;
      }
      closedir(d);
    }
    return found;
  }

  std::string stdinText;
};

TEST_F(CliTest, HelpVersionAndUsage) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(out.find("Usage: bramel"), std::string::npos);
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(out.compare(0, 7, "Bramel "), 0);
  EXPECT_EQ(Run(""), 2);
  EXPECT_NE(err.find("Usage"), std::string::npos);
  EXPECT_EQ(Run("--frobnicate x"), 2);
  EXPECT_NE(err.find("unknown option --frobnicate"), std::string::npos);
}

TEST_F(CliTest, ScriptOptionsAreLoggedWithTime) {
  Write("s.x3s", "SET OUTPUT OPTIONS\nSET OPTION MKV LACE 7\nSET OPTION CHAPTERS ADD 0:01:00.000 "
                 "END eng 1 0 Intro\n");
  EXPECT_EQ(Run("s.x3s -b0rk"), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("output option: MKV LACE 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("output/mkv/lacing/style = 3"), std::string::npos);
  EXPECT_NE(out.find("chapter 00:01:00.000 - end> Intro (eng)"), std::string::npos);
  // Time column "hh:mm:ss.mmm" on the first row of a message.
  ASSERT_GT(out.size(), 12u);
  EXPECT_EQ(out[2], ':');
  EXPECT_EQ(out[8], '.');
}

TEST_F(CliTest, ScriptErrorIsShownOnStderrAndFails) {
  Write("bad.x3s", "SET OUTPUT OPTIONS\nSET OPTION AUDIO INTERLEAVE 100 XX\nSELECT NOTHING\n");
  EXPECT_EQ(Run("bad.x3s"), 2);
  EXPECT_NE(err.find("Error: Error in script line \"SELECT NOTHING\" at \"NOTHING\"."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Error: Error in option \"AUDIO INTERLEAVE 100 XX\" at \"XX\"."),
            std::string::npos)
      << err;
}

TEST_F(CliTest, NonScriptAndMissingFiles) {
  Write("data.bin", std::string("\x7f" "ELF\x02\x01\n", 7));
  EXPECT_EQ(Run("data.bin"), 2);
  EXPECT_NE(err.find("Error: The file data.bin is not supported. Bramel reads AVI, Matroska (MKV, MKA) and MP4"),
            std::string::npos)
      << err;
  EXPECT_EQ(Run("missing.x3s"), 2);
  EXPECT_NE(err.find("missing.x3s cannot be opened"), std::string::npos) << err;
}

// What goes wrong in a script is named: the statement and its line, the right spelling of a
// keyword in the wrong case, a file of a kind not read, files a blank line throws away, an
// option of the other kind.
TEST_F(CliTest, ScriptMistakesAreNamed) {
  const std::string wav = files::Fixture("sourcelist/tone8k.wav");
  // An MP4 file starts with a box size: NUL bytes, not a blank first line. This one has no
  // movie box.
  Write("movie.mp4", std::string("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2\n" "junk\n", 30));
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string message;  // "" = no message at all
  } cases[] = {
      {"lower case on the first line", "files x.avi\n", 2,
       "Error: Line 1 of the script s.x3s: \"files\" is not a statement. The rest of the script is "
       "skipped. Keywords are case-sensitive: did you mean \"Files\"?\n"},
      {"unknown statement", "REM\nSET OUTPUT OPTIONS\nFROB 1\n", 2,
       "Error: Line 3 of the script s.x3s: \"FROB\" is not a statement. The rest of the script is "
       "skipped.\n"},
      {"word in the wrong case", "REM\nSELECT Audio 1\n", 2, "Keywords are case-sensitive: did you mean \"AUDIO\"?"},
      {"no statement, no media", "Hello world\n", 2,
       "Error: The file s.x3s is not supported: it is no media file, and its first line \"Hello "
       "world\" is not a script statement. Bramel reads AVI, Matroska (MKV, MKA) and MP4/QuickTime files"},
      {"MP4 file without its movie", "Files movie.mp4\n", 2,
       "Error: ./movie.mp4 cannot be read as an MP4 or QuickTime file: it has no movie box (moov)."},
      {"blank line discards files", "Files " + wav + "\n\nSET OUTPUT OPTIONS\n", 1,
       "Warning: Line 2 of the script s.x3s is blank: a blank line clears the file list and every "
       "stream, so these files, which no START used, were discarded: " +
           wav + "."},
      {"blank line after START", "Files " + wav + "\nSTART out.mka\n\n", 0, ""},
      {"output option read as input option", "SET OPTION TITLE x\n", 2,
       "Error: Error in option \"\" at \"TITLE\". \"TITLE\" is an output option: put \"SET OUTPUT OPTIONS\" "
       "before it.\n"},
      {"input option read as output option", "SET OUTPUT OPTIONS\nSET OPTION USE CACHE 1\n", 2,
       "\"USE\" is an input option: put \"SET INPUT OPTIONS\" before it.\n"},
      {"option word in the wrong case", "SET OUTPUT OPTIONS\nSET OPTION MKV lace 1\n", 2,
       "Error: Error in option \"MKV lace 1\" at \"lace\". Keywords are case-sensitive: did you mean \"LACE\"?\n"},
      {"blank line with nothing to discard", "REM\n\nFiles " + wav + "\n", 0, ""},
  };
  for (const Case& c : cases) {
    Write("s.x3s", c.script);
    EXPECT_EQ(Run("--yes s.x3s"), c.status) << c.name << "\n" << err;
    if (c.message.empty()) {
      EXPECT_EQ(err.find("Warning"), std::string::npos) << c.name << "\n" << err;
      EXPECT_EQ(err.find("Error"), std::string::npos) << c.name << "\n" << err;
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.name << "\n" << err;
    }
  }
}

TEST_F(CliTest, StartWithoutStreamsFails) {
  Write("start.x3s", "START out.mkv\n");
  EXPECT_EQ(Run("--yes start.x3s"), 2);
  EXPECT_NE(err.find("no job was started"), std::string::npos) << err;
}

TEST_F(CliTest, StartUpScriptRunsFirstAndProjectIsWrittenOnClose) {
  std::ofstream(home + "/TEMP:.vek") << "SET OUTPUT OPTIONS\n";
  Write("s.x3s", "SET OPTION TITLE from the argument\n");
  EXPECT_EQ(Run("s.x3s"), 0) << err;
  EXPECT_NE(out.find("output option: TITLE from the argument"), std::string::npos) << out;
  EXPECT_EQ(files::ReadText(home + "/last-session.x3P"), "\xEF\xBB\xBF");
  // The start-up script alone is enough to run.
  EXPECT_EQ(Run(""), 0) << err;
}

TEST_F(CliTest, LogFileWhenSwitchedOn) {
  Write("log.x3s", "SET OUTPUT OPTIONS\nSET OPTION LOGFILE 1\nSET OPTION OPENDML 1\n");
  EXPECT_EQ(Run("log.x3s"), 0) << err;
  std::string path = LogFileInHome();
  ASSERT_FALSE(path.empty());
  std::string text = files::ReadText(path);
  EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_NE(text.find("  output option: OPENDML 1\r\n" + std::string(14, ' ') +
                      "    output/avi/opendml/on = 1\r\n"),
            std::string::npos)
      << text;
}

// A program folder of its own: the executable in bin, its data in share/bramel.
TEST_F(CliTest, LanguageWarningsGiveStatusOne) {
  std::filesystem::create_directories(dir + "/inst/bin");
  std::filesystem::create_directories(dir + "/inst/share/bramel/lang");
  std::filesystem::copy_file(std::string(BRAMEL_BIN_DIR) + "/bramel", dir + "/inst/bin/bramel");
  std::filesystem::copy_file(std::string(BRAMEL_SOURCE_DIR) + "/data/lang/English.lng",
                             dir + "/inst/share/bramel/lang/English.lng");
  Write("inst/share/bramel/lang/SysBramel.dll", "number=2\nmissing.lng\nEnglish.lng\n");
  Write("ok.x3s", "REM nothing\n");
  std::string prog = "'" + dir + "/inst/bin/bramel'";
  std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' " + prog +
                    " ok.x3s </dev/null >out 2>err";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(files::ReadText(dir + "/err"), "Warning: Error! Please, Install Zelk Codec  \n");

  Write("inst/share/bramel/lang/SysBramel.dll", "number=1\nmissing.lng\n");
  st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_NE(files::ReadText(dir + "/err").find("WARNING: Bramel Couldn't open any language file!"),
            std::string::npos);
}

// A language file need not list its texts in number order: each text is found by its number.
TEST_F(CliTest, LanguageFileInAnyOrder) {
  std::filesystem::create_directories(dir + "/inst/bin");
  std::filesystem::create_directories(dir + "/inst/share/bramel/lang");
  std::filesystem::copy_file(std::string(BRAMEL_BIN_DIR) + "/bramel", dir + "/inst/bin/bramel");
  // The five head lines, then number, text and a blank line per text: those backwards.
  std::istringstream in(files::ReadText(std::string(BRAMEL_SOURCE_DIR) + "/data/lang/English.lng"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 100u);
  std::string reversed;
  for (size_t i = 0; i < 5; ++i) reversed += lines[i] + "\n";
  for (size_t i = (lines.size() - 5) / 3; i-- > 0;)
    reversed += lines[5 + 3 * i] + "\n" + lines[6 + 3 * i] + "\n\n";
  Write("inst/share/bramel/lang/English.lng", reversed);
  Write("inst/share/bramel/lang/SysBramel.dll", "number=1\nEnglish.lng\n");
  Write("bad.x3s", "SET OUTPUT OPTIONS\nSET OPTION AUDIO INTERLEAVE 100 XX\nfiles x.avi\n");
  EXPECT_EQ(Run("bad.x3s"), 2);
  const std::string shipped = err;
  ASSERT_NE(shipped.find("Error in option \"AUDIO INTERLEAVE 100 XX\""), std::string::npos) << shipped;
  ASSERT_NE(shipped.find("did you mean \"Files\"?"), std::string::npos) << shipped;
  const std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + dir +
                          "/inst/bin/bramel' bad.x3s </dev/null >out 2>err";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_EQ(files::ReadText(dir + "/err"), shipped);
}

// The locale or the settings choose the language: a job's log and its question in German.
TEST_F(CliTest, LanguageFromLocaleOrSettings) {
  Write("job.x3s", "Files " + std::string(BRAMEL_TEST_DATA) + "/sourcelist/join-a.mkv\nSELECT FILE 0\nADD VIDEOSOURCE\n"
                   "SET OUTPUT OPTIONS\nSET OPTION DONEDLG 0\nSTART out.mka\n");
  const std::vector<std::string> german = {
      "Frage: Diese Ausgabedateien gibt es schon:\nout.mka\n", "\nÜberschreiben?\n(mit ja beantwortet)\n"};
  const std::vector<std::string> germanLog = {"Auftrag gestartet.\n", "  Sprache: ger\n",
                                              "Audio 1: 78 Frames gelesen, 78 geschrieben, 0 ausgelassen\n",
                                              "Auftrag beendet.\n"};
  const std::vector<std::string> english = {"Question: These output files exist already:\nout.mka\n",
                                            "\nOverwrite them?\n(answered yes)\n"};
  const std::vector<std::string> englishLog = {"Job started.\n", "audio 1: 78 frames read, 78 written, 0 dropped\n"};
  struct Case {
    const char* env;
    const char* setting;  // "language" in the settings, or none
    bool inGerman;
  } cases[] = {
      {"LANG=de_DE.UTF-8", nullptr, true},
      {"LANG=en_GB.UTF-8 LC_MESSAGES=de_AT.UTF-8", nullptr, true},
      {"LANG=de_DE.UTF-8 LC_ALL=C", nullptr, false},
      {"LANG=de_DE.UTF-8", "English", false},
      {"LANG=C.UTF-8", "german", true},
      {"LANG=de_CH.UTF-8", "Klingon", true},  // a name no file has: the locale decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + (c.setting ? std::string(" language=") + c.setting : ""));
    std::filesystem::remove(home + "/settings.ini");
    if (c.setting) files::WriteText(home + "/settings.ini", std::string("[config]\nlanguage=") + c.setting + "\n");
    Write("out.mka", "old");
    const std::string cmd = "cd '" + dir + "' && env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + c.env +
                            " BRAMEL_HOME='" + home + "' '" + BRAMEL_BIN_DIR + "/bramel' --yes job.x3s </dev/null"
                            " >'" + dir + "/stdout' 2>'" + dir + "/stderr'";
    EXPECT_EQ(RunShell(cmd, "stdout", "stderr"), 0) << err;
    for (const std::string& want : c.inGerman ? german : english) EXPECT_NE(err.find(want), std::string::npos) << want << err;
    for (const std::string& want : c.inGerman ? germanLog : englishLog) EXPECT_NE(out.find(want), std::string::npos) << want << out;
  }
  // Without --yes and without a terminal the question takes its default answer (no job), in German too.
  Write("out.mka", "old");
  std::filesystem::remove(home + "/settings.ini");
  EXPECT_EQ(RunShell("cd '" + dir + "' && env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 BRAMEL_HOME='" + home + "' '" +
                         BRAMEL_BIN_DIR + "/bramel' job.x3s </dev/null >'" + dir + "/stdout' 2>'" + dir + "/stderr'",
                     "stdout", "stderr"),
            2);
  EXPECT_NE(err.find("\nÜberschreiben?\n(mit nein beantwortet)\n"), std::string::npos) << err;
  EXPECT_EQ(files::ReadText(dir + "/out.mka"), "old");
}

TEST_F(CliTest, DemoScriptRuns) {
  std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo/demo.x3s";
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
  EXPECT_EQ(Run("--yes '" + demo + "'"), 0) << err;
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  EXPECT_NE(out.find("output/mkv/lacing/style = 3"), std::string::npos);
  EXPECT_NE(out.find("Main part, scene two"), std::string::npos);
  EXPECT_NE(out.find("Job finished."), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat((dir + "/out/demo.mkv").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 250000);
}

}  // namespace
