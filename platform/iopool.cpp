#include "platform/iopool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int kThreads = 4;

// Set on the pool's own threads: a task there must never wait for other tasks, which could
// be queued behind it.
thread_local bool tl_bPoolThread = false;

class IoPool {
public:
  IoPool() {
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([this] { Run(); });
  }
  ~IoPool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      bStop = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
    }
    cv.notify_one();
  }

private:
  void Run() {
    tl_bPoolThread = true;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cv.wait(lock, [this] { return bStop || !tasks.empty(); });
      if (tasks.empty()) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool bStop = false;
  std::vector<std::thread> threads;
};

IoPool& Pool() {
  static IoPool pool;
  return pool;
}

}  // namespace

void RunInParallel(std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  if (tl_bPoolThread) {
    for (auto& task : tasks) task();
    return;
  }
  std::mutex m;
  std::condition_variable done;
  size_t left = tasks.size() - 1;
  for (size_t i = 1; i < tasks.size(); ++i) {
    Pool().Post([&, i] {
      tasks[i]();
      std::lock_guard<std::mutex> lock(m);
      if (--left == 0) done.notify_one();
    });
  }
  tasks[0]();
  std::unique_lock<std::mutex> lock(m);
  done.wait(lock, [&] { return left == 0; });
}

void IoTaskGroup::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++iRunning;
  }
  Pool().Post([this, task = std::move(task)] {
    task();
    std::lock_guard<std::mutex> lock(mutex);
    if (--iRunning == 0) cv.notify_all();
  });
}

void IoTaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [this] { return iRunning == 0; });
}
