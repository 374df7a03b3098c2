// A few process-wide threads for reads that run beside the caller: pieces of one large
// direct read, and read-aheads. Direct transfers bypass the system's own read-ahead, so
// without these the device would only ever see one request at a time.
#pragma once
#include <functional>
#include <vector>

// Runs every task, some on pool threads and the first on the calling thread, and returns
// when all have finished. Called on a pool thread, it runs them all there, one by one.
void RunInParallel(std::vector<std::function<void()>>& tasks);

#include <condition_variable>
#include <mutex>

// Tasks posted to the pool that someone must be able to wait for, e.g. before the file
// they read from is closed. The group waits for its tasks when it is destroyed.
class IoTaskGroup {
public:
  IoTaskGroup() = default;
  IoTaskGroup(const IoTaskGroup&) = delete;
  IoTaskGroup& operator=(const IoTaskGroup&) = delete;
  ~IoTaskGroup() { Wait(); }
  void Post(std::function<void()> task);
  void Wait();

private:
  std::mutex mutex;
  std::condition_variable cv;
  int iRunning = 0;
};
