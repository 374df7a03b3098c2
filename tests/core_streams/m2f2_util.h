#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/m2f2sectorstream.h"

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A CDXA file: RIFF header, a "fmt " chunk, then "data" with Mode 2 Form 2 sectors whose
// user data is the given bytes (zero-padded to whole sectors) and whose EDC is right.
inline std::vector<uint8_t> MakeCdxa(const std::vector<uint8_t>& user) {
  size_t sectors = (user.size() + M2F2_USER_SIZE - 1) / M2F2_USER_SIZE;
  std::vector<uint8_t> f(12 + 8 + 16 + 8 + sectors * M2F2_SECTOR_SIZE, 0);
  std::memcpy(f.data(), "RIFF", 4);
  PutLe32(f.data() + 4, static_cast<uint32_t>(f.size() - 8));
  std::memcpy(f.data() + 8, "CDXA", 4);
  std::memcpy(f.data() + 12, "fmt ", 4);
  PutLe32(f.data() + 16, 16);
  std::memcpy(f.data() + 36, "data", 4);
  PutLe32(f.data() + 40, static_cast<uint32_t>(sectors * M2F2_SECTOR_SIZE));
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* sec = f.data() + 44 + s * M2F2_SECTOR_SIZE;
    sec[0] = 0;
    std::memset(sec + 1, 0xFF, 10);
    sec[11] = 0;
    sec[15] = 2;               // mode 2
    sec[18] = sec[22] = 0x20;  // sub-header: form 2
    size_t from = s * M2F2_USER_SIZE;
    size_t n = std::min<size_t>(M2F2_USER_SIZE, user.size() - from);
    std::memcpy(sec + M2F2_USER_START, user.data() + from, n);
    PutLe32(sec + 2348, M2F2Edc(sec + 16, 2348 - 16));
  }
  return f;
}
