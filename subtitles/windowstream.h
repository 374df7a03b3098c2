// A window onto another stream, starting at an offset and reading whole requests: the
// subtitle file inside a GAB2 chunk, or any text file for the line reader, which takes a
// byte-order mark from its first read and so must not see a short one.
#pragma once
#include <cstdint>

#include "core/bytestream.h"

class WINDOWSTREAM : public BYTESTREAM {
public:
  WINDOWSTREAM(BYTESTREAM* from, int64_t start, int64_t length)
      : base(from), offset(start), size(length) {
    iMode = STREAM_READ;
  }
  int Read(void* p, int n) override {
    if (n < 0) return -1;
    const int64_t left = size - pos;
    if (left <= 0) return 0;
    if (n > left) n = static_cast<int>(left);
    // Fills the request even from a stream that delivers a few bytes per read: the line
    // reader takes the byte-order mark from its first read.
    auto* q = static_cast<uint8_t*>(p);
    int total = 0;
    while (total < n) {
      const int got = base->Read(q + total, n - total);
      if (got <= 0) break;
      total += got;
    }
    pos += total;
    return total > 0 ? total : 0;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return size; }
  int Seek(int64_t p) override {
    if (p < 0 || p > size) return 0;
    pos = p;
    return base->Seek(offset + p);
  }
  bool IsEndOfStream() override { return pos >= size; }
  int Close() override { return 1; }

private:
  BYTESTREAM* base;
  int64_t offset;
  int64_t size;
  int64_t pos = 0;
};
