// The row model, the command-line path, file-type registration, the instance lock, and
// the program itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include "converter/core/convlist.h"
#include "converter/core/instancelock.h"
#include "converter/core/pathnames.h"
#include "converter/core/registration.h"
#include "test_util.h"

using namespace bramelconv;
using files::ReadText;
using convtest::TempDir;

TEST(ConverterNames, Helpers) {
  EXPECT_EQ(FileNameOf("/a/b.c/d.ass"), "d.ass");
  EXPECT_EQ(ExtensionOf("/a/b.c/d"), "");  // a dot in a folder is no extension
  EXPECT_EQ(ExtensionOf("/a/d.x.ASS"), "ASS");
  EXPECT_EQ(FolderOf("/a/b/d.ass"), "/a/b/");
  EXPECT_EQ(BaseNameOf("/a/d.x.ass"), "d.x");
  EXPECT_EQ(OutputPathFor("/a/d.x.ass", "xsu"), "/a/d.x.xsu");
}

TEST(ConverterList, AddsOnlyRecognisedFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.ass");
  ConvList list;
  EXPECT_EQ(list.AddFile(dir.Copy("sample.ass")), 1);
  EXPECT_EQ(list.AddFile(dir.Copy("sample.xsu", "UPPER.XSU")), 1);
  EXPECT_EQ(list.AddFile(dir / "folder.ass"), 0);
  EXPECT_EQ(list.AddFile(dir / "notes.txt"), 0);
  EXPECT_EQ(list.AddFile(dir / "noext"), 0);
  ASSERT_EQ(list.Rows().size(), 2u);
  EXPECT_EQ(list.Rows()[0].strFileName, "sample.ass");
  EXPECT_EQ(list.Rows()[0].strTarget, "XSU");
  EXPECT_EQ(list.Rows()[0].strStatus, "");
  EXPECT_EQ(list.Rows()[0].strLocation, dir / "sample.ass");
  EXPECT_EQ(list.Rows()[1].strTarget, "ASS");
  list.Clear();
  EXPECT_TRUE(list.Rows().empty());
}

TEST(ConverterList, FailuresAreShownAndTheNextRowGoesOn) {
  TempDir dir;
  ConvList list;
  list.AddFile(dir.Copy("notsub.ass"));
  list.AddFile(dir.Copy("sample.ssa"));
  list.AddFile(dir.Copy("sample.xsu"));
  list.AddFile(dir.Copy("sample.ass", "gone.ass"));
  std::filesystem::remove(dir / "gone.ass");
  std::vector<std::string> seen;
  int failed = -1;
  EXPECT_EQ(list.ConvertAll([&](size_t i) { seen.push_back(list.Rows()[i].strStatus); }, &failed), 2);
  EXPECT_EQ(failed, 2);
  const auto& rows = list.Rows();
  EXPECT_EQ(rows[0].state, RowState::kFailed);
  EXPECT_EQ(rows[0].strStatus.rfind("Failed: not a subtitle file", 0), 0u) << rows[0].strStatus;
  EXPECT_EQ(rows[1].state, RowState::kDone);
  EXPECT_EQ(rows[1].strStatus.rfind("Done ", 0), 0u);
  EXPECT_EQ(rows[2].state, RowState::kDone);
  EXPECT_EQ(rows[3].strStatus, "Failed: file not found");
  EXPECT_FALSE(std::filesystem::exists(dir / "notsub.xsu"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sample.xsu"));  // from sample.ssa
  EXPECT_TRUE(std::filesystem::exists(dir / "sample.ass"));  // from sample.xsu
  EXPECT_NE(std::find(seen.begin(), seen.end(), RunningText()), seen.end());

  // Converting again converts nothing that is done; a fixed file is retried.
  std::filesystem::remove(dir / "sample.xsu");
  dir.Copy("sample.ass", "notsub.ass");
  EXPECT_EQ(list.ConvertAll({}, &failed), 1);
  EXPECT_EQ(failed, 1);  // the missing file
  EXPECT_EQ(rows[0].state, RowState::kDone);
  EXPECT_FALSE(std::filesystem::exists(dir / "sample.xsu"));  // done rows are skipped
}

TEST(ConverterCommandLine, OnePathQuotesRemovedMadeCanonical) {
  TempDir dir;
  std::filesystem::create_directory(dir / "My Films");
  dir.Copy("sample.ass", "My Films/a b.ass");
  std::filesystem::create_symlink(dir / "My Films", dir / "link");
  EXPECT_EQ(CommandLinePath({"\"" + dir.path() + "/link/../My", "Films/a", "b.ass\""}),
            std::filesystem::canonical(dir / "My Films/a b.ass").string());
  EXPECT_EQ(CommandLinePath({dir.path() + "/link/a b.ass"}),
            std::filesystem::canonical(dir / "My Films/a b.ass").string());
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(CommandLinePath({"./My Films/../x.ass"}),
            std::filesystem::canonical(dir.path()).string() + "/x.ass");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(CommandLinePath({"\"\""}), "");
}

TEST(ConverterRegistration, WritesOnlyWhatIsMissingOrPointsElsewhere) {
  TempDir home;
  const std::string exe = "/opt/my apps/100%/bramel-converter";
  EXPECT_EQ(RegisterFileTypes(exe, home.path()), 1);
  const std::string entry = ReadText(home / "applications/bramel-converter.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/100%%/bramel-converter\" %f\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("MimeType=text/x-ssa;text/x-xsu;"), std::string::npos);
  const std::string mime = ReadText(home / "mime/packages/bramel-converter.xml");
  for (const char* glob : {"*.ass", "*.ssa", "*.xsu"})
    EXPECT_NE(mime.find(glob), std::string::npos) << glob;
  EXPECT_EQ(RegisterFileTypes(exe, home.path()), 0);
  EXPECT_EQ(RegisterFileTypes("/usr/bin/bramel-converter", home.path()), 1);
  EXPECT_NE(ReadText(home / "applications/bramel-converter.desktop")
                .find("Exec=\"/usr/bin/bramel-converter\" %f"),
            std::string::npos);
  // Characters the shell would act on stay quoted.
  EXPECT_NE(DesktopEntryText("/x/a\"$b`\\c").find("Exec=\"/x/a\\\\\"\\\\$b\\\\`\\\\\\\\c\" %f"),
            std::string::npos)
      << DesktopEntryText("/x/a\"$b`\\c");
  // A place that cannot be written fails without a crash.
  files::WriteText(home / "file", "");
  EXPECT_LT(RegisterFileTypes(exe, home / "file"), 0);
}

TEST(ConverterInstance, SecondInstanceSeesTheLock) {
  TempDir dir;
  const std::string path = dir / "lock";
  InstanceLock first, second;
  EXPECT_EQ(first.Acquire(path), 1);
  EXPECT_EQ(second.Acquire(path), 0);
  first.Release();
  EXPECT_EQ(second.Acquire(path), 1);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "planted");
  InstanceLock third;
  EXPECT_LT(third.Acquire(dir / "planted"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  EXPECT_NE(DefaultLockPath().find("bramel-converter"), std::string::npos);
}

TEST(ConverterProgram, ConvertsTheFileOnItsCommandLine) {
  const std::string exe = std::string(BRAMEL_BIN_DIR) + "/bramel-converter";
  ASSERT_TRUE(std::filesystem::exists(exe));
  TempDir dir;
  dir.Copy("sample.ass", "in put.ass");
  std::string out, err;
  // Unquoted blanks: the whole command line is one path.
  EXPECT_EQ(convtest::Run("cd '" + dir.path() + "' && QT_QPA_PLATFORM=offscreen '" + exe +
                              "' in put.ass",
                          &out, &err),
            0)
      << err;
  EXPECT_TRUE(std::filesystem::exists(dir / "in put.xsu"));
}

TEST(ConverterProgram, StartWithoutArgumentsRegistersAndYieldsToARunningInstance) {
  const std::string exe = std::string(BRAMEL_BIN_DIR) + "/bramel-converter";
  TempDir dir;
  std::filesystem::create_directory(dir / "run");
  std::string out, err;
#ifdef CONVERTER_HAS_WINDOW
  // Another instance holds the lock: the program registers its types and ends at once.
  InstanceLock other;
  ASSERT_EQ(other.Acquire(dir / "run/bramel-converter.lock"), 1);
  EXPECT_EQ(convtest::Run("XDG_RUNTIME_DIR='" + dir.path() + "/run' XDG_DATA_HOME='" +
                              dir.path() + "/data' QT_QPA_PLATFORM=offscreen timeout 20 '" + exe + "'",
                          &out, &err),
            0)
      << err;
  const std::string entry = ReadText(dir / "data/applications/bramel-converter.desktop");
  EXPECT_NE(entry.find("bramel-converter\" %f"), std::string::npos) << entry;
  EXPECT_TRUE(std::filesystem::exists(dir / "data/mime/packages/bramel-converter.xml"));
#else
  // The console form has nothing to do without a file.
  EXPECT_EQ(convtest::Run("'" + exe + "'", &out, &err), 2);
  EXPECT_NE(err.find("usage"), std::string::npos);
#endif
}

// On the command line the program needs no display, answers its options, reports a failure
// and ends (never waiting for a click), and leaves an existing result alone unless forced.
TEST(ConverterProgram, CommandLineWorksWithoutADisplayAndNeverWaits) {
  const std::string exe = std::string(BRAMEL_BIN_DIR) + "/bramel-converter";
  TempDir dir;
  dir.Copy("sample.ass", "a.ass");
  dir.Copy("notsub.ass", "bad.ass");
  const std::string headless = "cd '" + dir.path() +
                               "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                               "timeout 20 '" + exe + "' ";
  const std::string offscreen =
      "cd '" + dir.path() + "' && QT_QPA_PLATFORM=offscreen timeout 20 '" + exe + "' ";
  struct Case {
    std::string cmd;
    int rc;
    const char* out;  // text expected on stdout
    const char* err;  // text expected on stderr
  };
  const Case cases[] = {
      {headless + "--help", 0, "usage: bramel-converter", ""},
      {headless + "--version", 0, "bramel-converter " BRAMEL_CONVERTER_VERSION, ""},
      {headless + "--bogus", 2, "", "unknown option \"--bogus\""},
      {headless + "a.ass", 0, "a.ass -> XSU: Done", ""},
      {offscreen + "bad.ass", 1, "", "bad.ass -> XSU: Failed: not a subtitle file"},
      {headless + "bad.ass", 1, "", "Failed: not a subtitle file"},
      {headless + "notes.txt", 1, "", "not a file of a known subtitle type"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(convtest::Run(c.cmd, &out, &err), c.rc) << c.cmd << "\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.cmd << "\n" << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.cmd << "\n" << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.xsu"));

  // a.xsu exists now: it stays unless --force is given, and no temporary file is left.
  files::WriteText(dir / "a.xsu", "keep me");
  for (const std::string& cmd : {headless + "a.ass", offscreen + "a.ass"}) {
    std::string out, err;
    EXPECT_EQ(convtest::Run(cmd, &out, &err), 1) << cmd;
    EXPECT_NE(err.find("exists already (--force replaces it)"), std::string::npos) << err;
    EXPECT_EQ(ReadText(dir / "a.xsu"), "keep me");
  }
  std::string out, err;
  EXPECT_EQ(convtest::Run(headless + "--force a.ass", &out, &err), 0) << err;
  EXPECT_NE(ReadText(dir / "a.xsu").find("XSU"), std::string::npos);
  EXPECT_EQ(dir.Entries(), 3u);  // a.ass, bad.ass, a.xsu
}

TEST(ConverterFile, NoReplaceLeavesAnExistingTargetAndLeavesNoTemporary) {
  TempDir dir;
  const std::string src = dir.Copy("sample.ass");
  files::WriteText(dir / "sample.xsu", "old");
  std::string error;
  EXPECT_EQ(ConvertFile(src, dir / "sample.xsu", SubtitleForm::kDialect, &error, false),
            kConvTargetExists);
  EXPECT_EQ(ReadText(dir / "sample.xsu"), "old");
  std::filesystem::remove(dir / "sample.xsu");
  EXPECT_EQ(ConvertFile(src, dir / "sample.xsu", SubtitleForm::kDialect, &error, false), kConvOk)
      << error;
  EXPECT_EQ(dir.Entries(), 2u);
}
