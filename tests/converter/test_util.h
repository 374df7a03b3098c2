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

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "convtest.XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Copies a fixture in and returns its new path.
  std::string Copy(const std::string& fixture, const std::string& as = "") const {
    const std::string dst = *this / (as.empty() ? fixture : as);
    std::filesystem::copy_file(Fixture(fixture), dst,
                               std::filesystem::copy_options::overwrite_existing);
    return dst;
  }
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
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
