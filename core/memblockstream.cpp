#include "core/memblockstream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kAlignment = 65536;
}

bool MEMBLOCKSTREAM::EnsureBlock() {
  if (block.size() >= static_cast<size_t>(size) && (size == 0 || block.data())) return true;
  if (!block.Allocate(static_cast<size_t>(size), kAlignment)) {
    size = pos = 0;
    return false;
  }
  std::memset(block.data(), 0, block.size());
  return true;
}

int MEMBLOCKSTREAM::Open(int n, bool allocate) {
  if (n < 0) return -1;
  if (static_cast<size_t>(n) > block.size()) block.Free();
  size = n;
  pos = 0;
  iMode = STREAM_READ | STREAM_WRITE;
  if (allocate) {
    if (!EnsureBlock()) return -1;
    if (block.data()) std::memset(block.data(), 0, static_cast<size_t>(n));
  }
  return 1;
}

int MEMBLOCKSTREAM::Fill(const void* p, int n) {
  if (n < 0 || (!p && n)) return -1;
  if (static_cast<size_t>(n) > block.size()) block.Free();
  size = n;
  pos = 0;
  iMode = STREAM_READ | STREAM_WRITE;
  if (!EnsureBlock()) return -1;
  if (n) std::memcpy(block.data(), p, static_cast<size_t>(n));
  return 1;
}

void MEMBLOCKSTREAM::Free() {
  block.Free();
  size = pos = 0;
}

int MEMBLOCKSTREAM::Read(void* lpBuffer, int dwLength) {
  if (dwLength < 0) return -1;
  int n = std::min(dwLength, size - pos);
  if (n <= 0) return 0;
  if (lpBuffer) {
    // A block never written reads as zeros.
    if (block.data())
      std::memcpy(lpBuffer, block.data() + pos, static_cast<size_t>(n));
    else
      std::memset(lpBuffer, 0, static_cast<size_t>(n));
  }
  pos += n;
  return n;
}

int MEMBLOCKSTREAM::Write(const void* lpBuffer, int dwLength) {
  if (dwLength < 0 || (!lpBuffer && dwLength)) return -1;
  int n = std::min(dwLength, size - pos);
  if (n <= 0) return 0;
  if (!EnsureBlock()) return -1;
  std::memcpy(block.data() + pos, lpBuffer, static_cast<size_t>(n));
  pos += n;
  return n;
}

int MEMBLOCKSTREAM::Seek(int64_t qwPos) {
  if (qwPos < 0 || qwPos > size) return 0;
  pos = static_cast<int>(qwPos);
  return 1;
}
