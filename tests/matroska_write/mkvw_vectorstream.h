// In-memory stream of the Matroska writer tests and fuzzer.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bytestream.h"

namespace mkvw {

// Stream over a vector; can refuse writes beyond a limit, like a full disk.
class VectorStream : public BYTESTREAM {
public:
  std::vector<uint8_t> data;
  int64_t pos = 0;
  int64_t limit = -1;

  int Write(const void* p, int n) override {
    if (limit >= 0 && pos + n > limit) {
      SetWriteError("disk full");
      return -1;
    }
    if (size_t(pos + n) > data.size()) data.resize(size_t(pos + n));
    std::memcpy(data.data() + pos, p, size_t(n));
    pos += n;
    return n;
  }
  int Read(void* p, int n) override {
    int k = int(std::min<int64_t>(n, int64_t(data.size()) - pos));
    if (k <= 0) return 0;
    std::memcpy(p, data.data() + pos, size_t(k));
    pos += k;
    return k;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return int64_t(data.size()); }
  int Seek(int64_t p) override {
    pos = p;
    return 1;
  }
  bool IsEndOfStream() override { return pos >= int64_t(data.size()); }
};

}  // namespace mkvw
