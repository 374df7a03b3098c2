#include "matroska/mkvoutput.h"

#include "core/diskfilestream.h"
#include "core/linecachestream.h"

namespace {
constexpr int kCacheLines = 4;
constexpr int kCacheLineSize = 2097152;
}  // namespace

MatroskaOutputFile::MatroskaOutputFile() = default;

// A file nobody closed is not known to be whole: it keeps its staged name.
MatroskaOutputFile::~MatroskaOutputFile() { Close(false); }

int MatroskaOutputFile::Open(const std::string& name, bool unbuffered, bool overlapped) {
  Close();
  failed = false;
  file = std::make_unique<DISKFILESTREAM>();
  int flags = (unbuffered ? (DFS_WRITE | DFS_UNBUFFERED) : DFS_WRITE) | DFS_STAGED;
  if (overlapped) flags |= DFS_OVERLAPPED;
  lastPath.clear();
  if (const int rc = file->Open(name, flags); rc != 1) {
    file.reset();
    return rc == DFS_ERR_BEING_WRITTEN ? rc : -1;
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

std::string MatroskaOutputFile::PathOnDisk() const { return file ? file->GetPathOnDisk() : lastPath; }

void MatroskaOutputFile::Discard() {
  if (!file) return;
  // The file goes first; what the cache still holds has nowhere to go then.
  (void)file->Discard();
  cache.reset();
  file.reset();
  lastPath.clear();
}

int MatroskaOutputFile::Close(bool complete) {
  if (!file) return failed ? -1 : 1;
  if (complete) file->MarkComplete();
  if (cache) {
    cache->Close();  // writes back, truncates to the written size and closes the file
  } else {
    file->Close();
  }
  failed = HasWriteError();
  lastPath = file->GetPathOnDisk();
  cache.reset();
  file.reset();
  return failed ? -1 : 1;
}
