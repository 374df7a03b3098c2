#pragma once
// "Another instance is running": a per-user lock file held with flock for the life of
// the program.
#include <string>

namespace bramelconv {

// $XDG_RUNTIME_DIR/bramel-converter.lock, or /tmp/bramel-converter-<uid>.lock.
[[nodiscard]] std::string DefaultLockPath();

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  // 1 when this process now holds the lock, 0 when another instance holds it, negative
  // when the lock file cannot be used.
  [[nodiscard]] int Acquire(const std::string& path);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace bramelconv
