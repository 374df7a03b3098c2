#include "memblockstream.h"

#include <algorithm>
#include <cstring>

int MEMBLOCKSTREAM::Open(int n, bool allocate) {
  if (n < 0) return -1;
  size = n;
  pos = 0;
  if (allocate) block.assign(static_cast<size_t>(n), 0);
  iMode = STREAM_READ | STREAM_WRITE;
  return 1;
}

int MEMBLOCKSTREAM::Fill(const void* p, int n) {
  if (n < 0) return -1;
  block.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  size = n;
  pos = 0;
  iMode = STREAM_READ | STREAM_WRITE;
  return 1;
}

void MEMBLOCKSTREAM::Free() {
  block.clear();
  block.shrink_to_fit();
  size = pos = 0;
}

int MEMBLOCKSTREAM::Read(void* lpBuffer, int dwLength) {
  if (dwLength < 0) return -1;
  int n = std::min(dwLength, size - pos);
  if (n <= 0) return 0;
  if (lpBuffer && !block.empty()) std::memcpy(lpBuffer, block.data() + pos, static_cast<size_t>(n));
  pos += n;
  return n;
}

int MEMBLOCKSTREAM::Write(const void* lpBuffer, int dwLength) {
  if (dwLength < 0) return -1;
  int n = std::min(dwLength, size - pos);
  if (n <= 0) return 0;
  if (block.size() < static_cast<size_t>(size)) block.resize(static_cast<size_t>(size));
  std::memcpy(block.data() + pos, lpBuffer, static_cast<size_t>(n));
  pos += n;
  return n;
}

int MEMBLOCKSTREAM::Seek(int64_t qwPos) {
  if (qwPos < 0 || qwPos > size) return 0;
  pos = static_cast<int>(qwPos);
  return 1;
}
