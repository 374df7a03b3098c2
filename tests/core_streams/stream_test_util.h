#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/core_text/capture_sink.h"
#include "tests/common/files.h"

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// In the build tree, which lies on a real disk (direct transfers work there).
inline std::string ScratchFolder() {
  std::string dir = BRAMEL_BIN_DIR "/../scratch";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// A scratch file on a real disk (or in a chosen folder), removed at the end of the test.
class TempPath {
public:
  explicit TempPath(const std::string& folder = ScratchFolder()) {
    static int counter = 0;
    path = folder + "/streams_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  }
  ~TempPath() { std::remove(path.c_str()); }
  std::string path;
};

