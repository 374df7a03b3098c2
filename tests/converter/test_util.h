#pragma once
#include "tests/common/peer.h"
#include "tests/common/files.h"
// Small helpers for the converter tests: temporary folders, whole-file access, peer tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// REQUIRE_PEER comes from the shared peer helpers.
namespace convtest {

inline std::string Fixture(const std::string& name) {
  return std::string(BRAMEL_TEST_DATA) + "/converter/" + name;
}

// A temporary folder that takes fixtures in.
class TempDir : public files::TempDir {
 public:
  TempDir() : files::TempDir("convtest") {}
  // Copies a fixture in and returns its new path.
  std::string Copy(const std::string& fixture, const std::string& as = "") const {
    const std::string dst = *this / (as.empty() ? fixture : as);
    std::filesystem::copy_file(Fixture(fixture), dst,
                               std::filesystem::copy_options::overwrite_existing);
    return dst;
  }
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path())) ++n;
    return n;
  }
};

// Runs a shell command (paths are our own temporary ones); returns the exit status.
inline int Run(const std::string& cmd, std::string* out = nullptr, std::string* err = nullptr) {
  TempDir t;
  const std::string o = t / "out", e = t / "err";
  const int rc = std::system((cmd + " >'" + o + "' 2>'" + e + "'").c_str());
  if (out) *out = files::ReadText(o);
  if (err) *err = files::ReadText(e);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace convtest
