// A main window with a recording front end, the English texts and a private home folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/script.h"
#include "app/tessalydlg.h"
#include "core/texts.h"
#include "tests/common/files.h"

struct RecordedMessage {
  std::string text, caption;
  int flags;
};

class RecordingFrontEnd : public IFrontEnd {
public:
  std::vector<RecordedMessage> messages;
  std::vector<std::string> rows;
  int answer = -1;  // -1: the default button
  int MessageBox(const std::string& text, const std::string& caption, int flags) override {
    messages.push_back({text, caption, flags});
    if (!(flags & MSG_YESNO)) return MSG_ANSWER_OK;
    if (answer >= 0) return answer;
    return (flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_YES;
  }
  int AskOpenFiles(const std::string&, std::vector<std::string>&) override { return -1; }
  int AskSaveFile(const std::string&, const std::string&, std::string&) override { return -1; }
  void AddLogRow(const std::string&, const std::string& text, int) override {
    rows.push_back(text);
  }
  std::string AllRows() const {
    std::string all;
    for (const std::string& r : rows) all += r + "\n";
    return all;
  }
};

inline std::string MakeTempDir() {
  char tmpl[] = "/tmp/bramel-app-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

// The window's state over the front end FE, on a fresh home folder with the English texts.
template <class FE>
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = MakeTempDir();
    paths.homeDir = home;
    paths.dataDir = std::string(BRAMEL_SOURCE_DIR) + "/data";
    dlg = std::make_unique<TessalyDlg>(fe);
    dlg->InitBare(paths);
    auto table = LoadLanguageFile(paths.LanguageFolder() + "/English.lng");
    ASSERT_TRUE(table);
    dlg->languages.push_back(std::move(table));
    dlg->SetLanguageIndex(0);
  }
  void TearDown() override {
    dlg.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  FE fe;
  AppPaths paths;
  std::string home;
  std::unique_ptr<TessalyDlg> dlg;
};

class AppTest : public DialogTest<RecordingFrontEnd> {
protected:
  // Writes a script into the home folder and runs the script reader on it.
  bool Script(const std::string& text, const std::string& name = "s.x3s") {
    files::WriteText(home + "/" + name, text);
    return RunScriptFile(home + "/" + name);
  }
  bool RunScriptFile(const std::string& path) { return RunScript(path, dlg->session); }
  std::vector<AppCommand> Posted() const {
    return {dlg->Queue().Items().begin(), dlg->Queue().Items().end()};
  }
};
