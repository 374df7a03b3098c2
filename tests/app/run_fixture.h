// A temporary folder with its own user folder, in which the tests run the real program.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // A 48 kHz stereo 16-bit WAV file of silence with dataSize bytes of samples; they are a
  // hole in the file, so that a long one costs nothing to make.
  void WriteSilentWav(const std::string& name, uint32_t dataSize) {
    std::string header = "RIFF";
    auto le = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; i++) header.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(36 + dataSize, 4);
    header += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(48000, 4);
    le(192000, 4);
    le(4, 2);
    le(16, 2);
    header += "data";
    le(dataSize, 4);
    Write(name, header);
    ASSERT_EQ(truncate(Path(name).c_str(), off_t(header.size()) + off_t(dataSize)), 0);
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
