#include "matroska/mkvoutput.h"

#include "core/diskfilestream.h"
#include "core/linecachestream.h"

namespace {
constexpr int kCacheLines = 4;
constexpr int kCacheLineSize = 2097152;
}  // namespace

MatroskaOutputFile::MatroskaOutputFile() = default;

MatroskaOutputFile::~MatroskaOutputFile() { Close(); }

int MatroskaOutputFile::Open(const std::string& name, bool unbuffered, bool overlapped) {
  Close();
  failed = false;
  file = std::make_unique<DISKFILESTREAM>();
  int flags = unbuffered ? (DFS_WRITE | DFS_UNBUFFERED) : DFS_WRITE;
  if (overlapped) flags |= DFS_OVERLAPPED;
  if (file->Open(name, flags) != 1) {
    file.reset();
    return -1;
  }
  if (unbuffered) {
    cache = std::make_unique<LINECACHESTREAM>(kCacheLines, kCacheLineSize);
    if (cache->Open(file.get(), LCS_WRITE) != 1) {
      cache.reset();
      file->Close();
      file.reset();
      return -1;
    }
  }
  return 1;
}

BYTESTREAM* MatroskaOutputFile::Stream() {
  if (cache) return cache.get();
  return file.get();
}

bool MatroskaOutputFile::HasWriteError() const {
  return failed || (cache && cache->HasWriteError()) || (file && file->HasWriteError());
}

int MatroskaOutputFile::Close() {
  if (!file) return failed ? -1 : 1;
  if (cache) {
    cache->Close();  // writes back, truncates to the written size and closes the file
  } else {
    file->Close();
  }
  failed = HasWriteError();
  cache.reset();
  file.reset();
  return failed ? -1 : 1;
}
