// A temporary folder with its own user folder, in which the tests run the real program.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/peer.h"
#include "tests/common/files.h"

class ProgramDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = folder.path();
    ASSERT_FALSE(dir.empty());
    home = dir + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    files::WriteText(Path(name), text);
  }
  // Runs a shell command line; out and err get what the program printed to outFile/errFile.
  int RunShell(const std::string& cmd, const std::string& outFile, const std::string& errFile) {
    int st = std::system(cmd.c_str());
    out = files::ReadText(Path(outFile));
    err = files::ReadText(Path(errFile));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // bramel run in the folder on the arguments (quoted already) with the private user
  // folder, stdin from /dev/null, output into the files out and err.
  std::string BramelCommand(const std::string& args) const {
    return "cd '" + dir + "' && BRAMEL_HOME='" + home + "' exec '" + std::string(BRAMEL_BIN_DIR) +
           "/bramel' " + args + " </dev/null >'" + dir + "/out' 2>'" + dir + "/err'";
  }
  // Writes the script text as job.x3s and runs bramel on it; prefix goes before the
  // program in the shell.
  int RunScript(const std::string& text, const std::string& prefix = std::string()) {
    Write("job.x3s", text);
    const std::string cmd = BramelCommand("job.x3s");
    return RunShell(prefix.empty() ? cmd : "bash -c " + peer::Quote(prefix + "; " + cmd), "out", "err");
  }

  files::TempDir folder{"bramel-run"};
  std::string dir, home, out, err;
};
