// Whole files and fixture paths for tests: fixtures are small, so reading them whole is fine.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace files {

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The text of a file, bytes as they are; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A private folder below the temporary folder, removed with all it holds when it goes;
// path() is empty when none could be made.
class TempDir {
public:
  explicit TempDir(const std::string& tag = "bramel") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / (tag + ".XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~TempDir() {
    if (dir.empty()) return;
    // A test may have taken the owner's rights away to provoke a failure.
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return dir; }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
  std::string dir;
};

// A committed fixture: rel is its path below tests/data (module folder first).
inline std::string Fixture(const std::string& rel) { return std::string(BRAMEL_TEST_DATA) + "/" + rel; }

}  // namespace files
