#include "platform/filehandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int FileHandle::Open(const std::string& name, int access) {
  Close();
  int oflags = O_CLOEXEC;
  oflags |= (access & FH_WRITE) ? O_RDWR : O_RDONLY;
  if (access & FH_CREATE) oflags |= O_CREAT;
  if (access & FH_TRUNCATE) oflags |= O_TRUNC;
  int f;
  do f = ::open(name.c_str(), oflags, 0644);
  while (f < 0 && errno == EINTR);
  if (f < 0) return errno;
  struct stat st;
  if (::fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(f);
    return EISDIR;
  }
  fd = f;
  sName = name;
  iAccess = access;
  bDirectTried = false;
  bDirectRefused = false;
  return 0;
}

bool FileHandle::EnableDirect() {
  if (fd < 0) return false;
  if (!bDirectTried) {
    bDirectTried = true;
    // Never create or truncate here: the ordinary descriptor already did.
    int oflags = O_CLOEXEC | O_DIRECT | ((iAccess & FH_WRITE) ? O_RDWR : O_RDONLY);
    int f;
    do f = ::open(sName.c_str(), oflags);
    while (f < 0 && errno == EINTR);
    fdDirect = f;
  }
  return DirectAvailable();
}

void FileHandle::RefuseDirect() { bDirectRefused = true; }

size_t FileHandle::DirectPrefix(const void* buffer, size_t length, int64_t offset) const {
  if (!DirectAvailable()) return 0;
  if (reinterpret_cast<uintptr_t>(buffer) % kDirectAlign != 0) return 0;
  if (offset < 0 || static_cast<uint64_t>(offset) % kDirectAlign != 0) return 0;
  return length / kDirectAlign * kDirectAlign;
}

ssize_t FileHandle::PRead(void* buffer, size_t length, int64_t offset, bool direct) {
  if (fd < 0) return -EBADF;
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    size_t piece = direct ? DirectPrefix(p + done, length - done, offset + done) : 0;
    int f = piece ? fdDirect : fd;
    if (!piece) piece = length - done;
    ssize_t n = ::pread(f, p + done, piece, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (f == fdDirect && errno == EINVAL) {
        RefuseDirect();
        continue;
      }
      return done ? static_cast<ssize_t>(done) : -errno;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t FileHandle::PWrite(const void* buffer, size_t length, int64_t offset, bool direct) {
  if (fd < 0) return -EBADF;
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < length) {
    size_t piece = direct ? DirectPrefix(p + done, length - done, offset + done) : 0;
    int f = piece ? fdDirect : fd;
    if (!piece) piece = length - done;
    ssize_t n = ::pwrite(f, p + done, piece, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (f == fdDirect && errno == EINVAL) {
        RefuseDirect();
        continue;
      }
      return -errno;
    }
    if (n == 0) return -ENOSPC;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int FileHandle::Truncate(int64_t size) {
  if (fd < 0) return EBADF;
  if (size < 0) return EINVAL;
  while (::ftruncate(fd, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int64_t FileHandle::Size() {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int FileHandle::Sync() {
  if (fd < 0) return EBADF;
  if (::fsync(fd) == 0) return 0;
  // Character devices and some special files cannot be synced; nothing is lost there.
  if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
  return errno;
}

int FileHandle::Close() {
  int err = 0;
  if (fdDirect >= 0) {
    if (::close(fdDirect) != 0 && errno != EINTR) err = errno;
    fdDirect = -1;
  }
  if (fd >= 0) {
    if (::close(fd) != 0 && errno != EINTR && !err) err = errno;
    fd = -1;
  }
  bDirectTried = false;
  return err;
}
