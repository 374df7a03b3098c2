// Preloaded into a program under test: reads of a chosen file fail with EIO from a chosen
// byte on, as a failing disk or a file cut while it is read would make them fail.
// BRAMEL_READ_FAULT="SUFFIX:OFFSET": the file is any whose path ends with SUFFIX.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace {

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

bool Faulty(int fd, off_t* from) {
  const char* rule = getenv("BRAMEL_READ_FAULT");
  if (!rule) return false;
  const char* colon = strrchr(rule, ':');
  if (!colon) return false;
  const size_t suffix = size_t(colon - rule);
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0 || size_t(n) < suffix) return false;
  if (strncmp(target + n - ssize_t(suffix), rule, suffix) != 0) return false;
  *from = off_t(strtoll(colon + 1, nullptr, 10));
  return true;
}

ssize_t Faulted(PreadFn real, int fd, void* buf, size_t count, off_t offset) {
  off_t from = 0;
  if (Faulty(fd, &from)) {
    if (offset >= from) {
      errno = EIO;
      return -1;
    }
    if (off_t(count) > from - offset) count = size_t(from - offset);
  }
  return real(fd, buf, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
  return Faulted(real, fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
  return Faulted(real, fd, buf, count, offset);
}
