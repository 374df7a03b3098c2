#include "diskfilestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "strutil.h"

namespace {
constexpr int kWriteBufferSize = 0x200000;
constexpr int kReadPiece = 131072;
}  // namespace

DISKFILESTREAM::DISKFILESTREAM() = default;
DISKFILESTREAM::~DISKFILESTREAM() { Close(); }

int DISKFILESTREAM::Open(const std::string& name, int flags) {
  if (fd >= 0) Close();
  int oflags = O_CLOEXEC;
  bWriting = (flags & (DFS_WRITE | DFS_UNBUFFERED | DFS_EXISTING)) != 0;
  if (bWriting) {
    oflags |= O_RDWR | O_CREAT;
    if (!(flags & DFS_EXISTING)) oflags |= O_TRUNC;
  } else {
    oflags |= O_RDONLY;
  }
  fd = ::open(name.c_str(), oflags, 0644);
  if (fd < 0) return -1;
  sName = name;
  iMode = bWriting ? (STREAM_READ | STREAM_WRITE) : STREAM_READ;
  qwPhysPos = 0;
  qwWritten = 0;
  qwSizeCache = 0;
  iPending = 0;
  if (bWriting) writeBuffer.resize(kWriteBufferSize);
  return 1;
}

int DISKFILESTREAM::Read(void* lpBuffer, int dwLength) {
  if (fd < 0 || dwLength < 0) return -1;
  Flush();
  int total = 0;
  char* p = static_cast<char*>(lpBuffer);
  while (total < dwLength) {
    int piece = std::min(kReadPiece, dwLength - total);
    ssize_t n = ::pread(fd, p + total, static_cast<size_t>(piece), qwPhysPos + total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  qwPhysPos += total;
  return total;
}

int DISKFILESTREAM::WriteRaw(const void* lpBuffer, int dwLength) {
  const char* p = static_cast<const char*>(lpBuffer);
  int done = 0;
  while (done < dwLength) {
    ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(dwLength - done), qwPhysPos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetWriteError(StrFormat("%s: %s", sName.c_str(), std::strerror(n < 0 ? errno : ENOSPC)));
      break;
    }
    done += static_cast<int>(n);
  }
  return done;
}

int DISKFILESTREAM::Flush() {
  if (fd < 0 || !bWriting || iPending == 0) return 1;
  int n = WriteRaw(writeBuffer.data(), iPending);
  qwPhysPos += n;
  iPending = 0;
  qwSizeCache = 0;
  return n >= 0 ? 1 : -1;
}

int DISKFILESTREAM::Write(const void* lpBuffer, int dwLength) {
  if (fd < 0 || !bWriting || dwLength < 0) return -1;
  if (iPending + dwLength > kWriteBufferSize) Flush();
  if (dwLength < kWriteBufferSize) {
    std::memcpy(writeBuffer.data() + iPending, lpBuffer, static_cast<size_t>(dwLength));
    iPending += dwLength;
  } else {
    int n = WriteRaw(lpBuffer, dwLength);
    qwPhysPos += n;
  }
  qwWritten += dwLength;
  qwSizeCache = 0;
  return HasWriteError() ? -1 : dwLength;
}

int64_t DISKFILESTREAM::GetPos() { return qwPhysPos + iPending - iOffset; }

int64_t DISKFILESTREAM::GetSize() {
  if (fd < 0) return -1;
  if (bWriting) Flush();
  if (qwSizeCache == 0 || bWriting) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    qwSizeCache = st.st_size;
  }
  return qwSizeCache - iOffset;
}

int DISKFILESTREAM::Seek(int64_t qwPos) {
  if (qwPos < 0) return -1;
  if (bWriting) Flush();
  qwPhysPos = qwPos + iOffset;
  return 1;
}

bool DISKFILESTREAM::IsEndOfStream() { return GetPos() >= GetSize(); }

int DISKFILESTREAM::Truncate(int64_t qwSize) {
  if (fd < 0) return -1;
  Flush();
  if (!bWriting) {
    int64_t pos = GetPos();
    std::string name = sName;
    int off = iOffset;
    if (Open(name, DFS_EXISTING) < 0) return -1;
    iOffset = off;
    Seek(pos);
  }
  if (::ftruncate(fd, qwSize + iOffset) != 0) return -1;
  qwSizeCache = 0;
  return 1;
}

int DISKFILESTREAM::Close() {
  if (fd < 0) return -1;
  Flush();
  if (bWriting && ::fsync(fd) != 0 && errno != EINVAL) {
    // Deferred write-back errors surface here.
    SetWriteError(StrFormat("%s: %s", sName.c_str(), std::strerror(errno)));
  }
  if (::close(fd) != 0 && bWriting) SetWriteError(StrFormat("%s: %s", sName.c_str(), std::strerror(errno)));
  fd = -1;
  writeBuffer.clear();
  writeBuffer.shrink_to_fit();
  iMode = 0;
  return 1;
}
