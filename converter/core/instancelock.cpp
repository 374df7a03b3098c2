#include "converter/core/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace bramelconv {

std::string DefaultLockPath() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (run && run[0] == '/' && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(run) + "/bramel-converter.lock";
  return "/tmp/bramel-converter-" + std::to_string(::getuid()) + ".lock";
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int InstanceLock::Acquire(const std::string& path) {
  Release();
  // /tmp is shared: never follow a planted link, and only trust a file we own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return -2;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? 0 : -3;
  }
  fd_ = fd;
  return 1;
}

}  // namespace bramelconv
