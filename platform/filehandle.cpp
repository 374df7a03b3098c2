#include "platform/filehandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/iopool.h"

namespace {

int OpenRetrying(const char* name, int oflags, mode_t mode) {
  int f;
  do f = ::open(name, oflags, mode);
  while (f < 0 && errno == EINTR);
  return f;
}

// The file a name stands for: a symbolic link is followed, so that the link stays and its
// target gets the new bytes, as writing through it would do.
std::string TargetOf(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;
  std::string target(real);
  std::free(real);
  return target;
}

// Opens NAME.incomplete without following a link, locked for this writer alone, and empty.
// The lock is taken before anything is changed, and the file must still be the one under
// the name once it is held: a writer that just renamed it away keeps its bytes.
int OpenStaged(const std::string& temp, mode_t mode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int f = OpenRetrying(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (f < 0) return -errno;
    struct stat a, b;
    if (::fstat(f, &a) != 0 || !S_ISREG(a.st_mode)) {
      ::close(f);
      return -EEXIST;
    }
    int rc;
    do rc = ::flock(f, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    // A file system without locks still gets the staged file, only unguarded.
    if (rc != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      const int err = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(f);
      return -err;
    }
    if (::stat(temp.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
      ::close(f);
      continue;
    }
    // A file that is empty already is left alone: truncating to nothing makes ext4 write the
    // whole file out when it is closed, as a replacement of its contents.
    if (b.st_size != 0 && ::ftruncate(f, 0) != 0) {
      const int err = errno;
      ::close(f);
      return -err;
    }
    return f;
  }
  return -EBUSY;
}

}  // namespace

std::string StagedFileName(const std::string& name) { return name + ".incomplete"; }

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsBeingWritten(const std::string& name) {
  const std::string temp = StagedFileName(TargetOf(name));
  int f = OpenRetrying(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (f < 0) return false;
  int rc;
  do rc = ::flock(f, LOCK_SH | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  const bool busy = rc != 0 && errno == EWOULDBLOCK;
  ::close(f);
  return busy;
}

int FileHandle::Open(const std::string& name, int access) {
  Close();
  sFinal.clear();
  int f = -1;
  std::string path = name;
  if ((access & FH_STAGED) && (access & FH_WRITE)) {
    const std::string target = TargetOf(name);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return -EISDIR;
    if (!exists || S_ISREG(st.st_mode)) {
      // A file the user may not write stays refused, as opening it would be.
      if (exists && ::access(target.c_str(), W_OK) != 0) return -errno;
      path = StagedFileName(target);
      f = OpenStaged(path, exists ? (st.st_mode & 0777) : 0644);
      if (f < 0) return f;
      // The new file takes the permissions of the one it is to replace.
      if (exists) (void)::fchmod(f, st.st_mode & 07777);
      sFinal = target;
    }
  }
  if (f < 0) {
    int oflags = O_CLOEXEC;
    oflags |= (access & FH_WRITE) ? O_RDWR : O_RDONLY;
    if (access & FH_CREATE) oflags |= O_CREAT;
    if (access & FH_TRUNCATE) oflags |= O_TRUNC;
    f = OpenRetrying(name.c_str(), oflags, 0644);
    if (f < 0) return -errno;
    struct stat st;
    if (::fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(f);
      return -EISDIR;
    }
  }
  fd = f;
  sName = path;
  iAccess = access;
  bDirectTried = false;
  bDirectRefused = false;
  return 1;
}

int FileHandle::Publish() {
  if (fd < 0) return -EBADF;
  if (sFinal.empty()) return 1;
  // Renamed while the lock is held: no other writer can take the file over in between.
  if (::rename(sName.c_str(), sFinal.c_str()) != 0) return -errno;
  sName = sFinal;
  sFinal.clear();
  return 1;
}

int FileHandle::Discard() {
  const std::string staged = sFinal.empty() ? std::string() : sName;
  int rc = 1;
  if (!staged.empty() && ::unlink(staged.c_str()) != 0) rc = -errno;
  const int closed = Close();
  return rc < 0 ? rc : closed < 0 ? closed : 1;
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
    // The name may have been replaced since the first open: only the same file will do.
    struct stat a, b;
    if (f >= 0 && (::fstat(fd, &a) != 0 || ::fstat(f, &b) != 0 || a.st_dev != b.st_dev ||
                   a.st_ino != b.st_ino)) {
      ::close(f);
      f = -1;
    }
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

namespace {
// Pieces of a large direct transfer that run at the same time.
constexpr size_t kSplitPiece = 1024 * 1024;
constexpr size_t kMaxPieces = 4;

// One piece to its end: bytes moved, or -errno. Reads stop early at the end of the file.
ssize_t TransferAll(int f, bool write, char* p, size_t length, int64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write ? ::pwrite(f, p + done, length - done, offset + static_cast<int64_t>(done))
                      : ::pread(f, p + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The bytes a read got before the failure are given; the next read meets it.
      if (!write && done) break;
      return -errno;
    }
    if (n == 0) {
      if (write) return -ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// A direct transfer; a large read is split into pieces that run in parallel (they give the
// bytes up to the first short piece). Writes stay whole: parallel writes that extend a file
// only queue up behind each other in the file system.
ssize_t DirectTransfer(int f, bool write, char* p, size_t length, int64_t offset) {
  if (write || length < 2 * kSplitPiece) return TransferAll(f, write, p, length, offset);
  size_t pieces = std::min(kMaxPieces, length / kSplitPiece);
  size_t each = (length / pieces + FileHandle::kDirectAlign - 1) / FileHandle::kDirectAlign *
                FileHandle::kDirectAlign;
  std::vector<ssize_t> results(pieces, 0);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < pieces; ++i) {
    size_t from = i * each;
    size_t n = i + 1 == pieces ? length - from : std::min(each, length - from);
    tasks.push_back([=, &results] {
      results[i] = TransferAll(f, write, p + from, n, offset + static_cast<int64_t>(from));
    });
  }
  RunInParallel(tasks);
  size_t total = 0;
  for (size_t i = 0; i < pieces; ++i) {
    size_t n = i + 1 == pieces ? length - i * each : std::min(each, length - i * each);
    if (results[i] < 0) return total && !write ? static_cast<ssize_t>(total) : results[i];
    total += static_cast<size_t>(results[i]);
    if (static_cast<size_t>(results[i]) < n) break;
  }
  return static_cast<ssize_t>(total);
}
}  // namespace

namespace {
// Whether every page of a range is in the system cache, asked without side effects
// (cachestat, Linux 6.5). False when the system cannot tell.
bool RangeCached(int f, size_t length, int64_t offset) {
#if defined(__linux__) && defined(__x86_64__)
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed) || length == 0) return false;
  struct Range {
    uint64_t off, len;
  } range{static_cast<uint64_t>(offset), length};
  struct Stat {
    uint64_t nrCache, nrDirty, nrWriteback, nrEvicted, nrRecentlyEvicted;
  } st{};
  constexpr long kCachestat = 451;
  if (::syscall(kCachestat, f, &range, &st, 0) != 0) {
    if (errno == ENOSYS || errno == EOPNOTSUPP) unsupported = true;
    return false;
  }
  const uint64_t page = 4096;
  uint64_t first = static_cast<uint64_t>(offset) / page;
  uint64_t last = (static_cast<uint64_t>(offset) + length + page - 1) / page;
  return st.nrCache >= last - first;
#else
  (void)f, (void)length, (void)offset;
  return false;
#endif
}
}  // namespace

ssize_t FileHandle::Transfer(bool write, char* p, size_t length, int64_t offset, bool direct) {
  if (fd < 0) return -EBADF;
  size_t done = 0;
  // A direct read of bytes that the system cache holds anyway would only make the device
  // read them again (competing with the writes); they are copied from the cache instead,
  // which brings nothing new into it.
  if (!write && direct && DirectPrefix(p, length, offset) > 0 && RangeCached(fd, length, offset))
    direct = false;
  while (done < length) {
    size_t piece = direct ? DirectPrefix(p + done, length - done, offset + done) : 0;
    ssize_t n;
    if (piece) {
      n = DirectTransfer(fdDirect, write, p + done, piece, offset + static_cast<int64_t>(done));
      if (n == -EINVAL) {
        // This file system takes no direct transfers after all.
        RefuseDirect();
        continue;
      }
    } else {
      piece = length - done;
      n = TransferAll(fd, write, p + done, piece, offset + static_cast<int64_t>(done));
    }
    if (n < 0) return done && !write ? static_cast<ssize_t>(done) : n;
    done += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < piece) break;  // end of file
  }
  return static_cast<ssize_t>(done);
}

ssize_t FileHandle::PRead(void* buffer, size_t length, int64_t offset, bool direct) {
  return Transfer(false, static_cast<char*>(buffer), length, offset, direct);
}

ssize_t FileHandle::PWrite(const void* buffer, size_t length, int64_t offset, bool direct) {
  // The buffer is only read from on this path.
  return Transfer(true, const_cast<char*>(static_cast<const char*>(buffer)), length, offset,
                  direct);
}

ssize_t FileHandle::PWriteGather(const struct iovec* pieces, int count, int64_t offset) {
  if (fd < 0) return -EBADF;
  if (count < 0 || (count && !pieces)) return -EINVAL;
  std::vector<iovec> v(pieces, pieces + count);
  size_t done = 0;
  int first = 0;
  while (first < count) {
    if (v[size_t(first)].iov_len == 0) {
      first++;
      continue;
    }
    int n = std::min(count - first, IOV_MAX);
    ssize_t r = ::pwritev(fd, v.data() + first, n, offset + static_cast<int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (r == 0) return -ENOSPC;
    done += static_cast<size_t>(r);
    // A short write leaves the rest of its pieces for the next round.
    size_t k = static_cast<size_t>(r);
    while (first < count && k >= v[size_t(first)].iov_len) {
      k -= v[size_t(first)].iov_len;
      first++;
    }
    if (k) {
      v[size_t(first)].iov_base = static_cast<char*>(v[size_t(first)].iov_base) + k;
      v[size_t(first)].iov_len -= k;
    }
  }
  return static_cast<ssize_t>(done);
}

int FileHandle::Truncate(int64_t size) {
  if (fd < 0) return -EBADF;
  if (size < 0) return -EINVAL;
  while (::ftruncate(fd, size) != 0) {
    if (errno != EINTR) return -errno;
  }
  return 1;
}

int64_t FileHandle::Size() {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int FileHandle::Sync() {
  if (fd < 0) return -EBADF;
  if (::fsync(fd) == 0) return 1;
  // Character devices and some special files cannot be synced; nothing is lost there.
  if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 1;
  return -errno;
}

int FileHandle::Close() {
  if (fd < 0 && fdDirect < 0) return 0;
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
  sFinal.clear();
  return err ? -err : 1;
}
