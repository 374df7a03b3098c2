// Counting semaphores, and a process-local registry that stands in for named ones:
// creating a name that exists hands out the same semaphore, as long as anyone holds it.
#pragma once
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CountingSemaphore {
public:
  explicit CountingSemaphore(int initial, int max = INT_MAX)
      : count(initial), maximum(max) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  void Acquire();
  bool TryAcquire();
  // false when the count did not become available within the time.
  bool AcquireFor(int milliseconds);
  // false (and nothing released) when the count would pass the maximum.
  bool Release(int n = 1);
  int Count() const;

private:
  mutable std::mutex mutex;
  std::condition_variable cv;
  int count;
  int maximum;
};

// Returns the semaphore of that name, creating it with the counts when it does not exist.
std::shared_ptr<CountingSemaphore> CreateNamedSemaphore(const std::string& name, int initial,
                                                        int maximum);
// nullptr when no semaphore of that name is alive.
std::shared_ptr<CountingSemaphore> OpenNamedSemaphore(const std::string& name);
// A name of lower-case letters, for semaphores nobody else needs to find.
std::string RandomSemaphoreName(int length);
