#include "platform/semaphore.h"

#include <chrono>
#include <map>
#include <random>

void CountingSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [this] { return count > 0; });
  --count;
}

bool CountingSemaphore::TryAcquire() {
  std::lock_guard<std::mutex> lock(mutex);
  if (count <= 0) return false;
  --count;
  return true;
}

bool CountingSemaphore::AcquireFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return count > 0; }))
    return false;
  --count;
  return true;
}

bool CountingSemaphore::Release(int n) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (n <= 0 || count > maximum - n) return false;
    count += n;
  }
  if (n == 1)
    cv.notify_one();
  else
    cv.notify_all();
  return true;
}

int CountingSemaphore::Count() const {
  std::lock_guard<std::mutex> lock(mutex);
  return count;
}

namespace {
std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<CountingSemaphore>>& Registry() {
  static std::map<std::string, std::weak_ptr<CountingSemaphore>> registry;
  return registry;
}
}  // namespace

std::shared_ptr<CountingSemaphore> CreateNamedSemaphore(const std::string& name, int initial,
                                                        int maximum) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto& registry = Registry();
  // Drop names whose semaphores are gone so the map stays small.
  for (auto it = registry.begin(); it != registry.end();) {
    if (it->second.expired())
      it = registry.erase(it);
    else
      ++it;
  }
  auto it = registry.find(name);
  if (it != registry.end()) {
    if (auto existing = it->second.lock()) return existing;
  }
  auto sem = std::make_shared<CountingSemaphore>(initial, maximum);
  registry[name] = sem;
  return sem;
}

std::shared_ptr<CountingSemaphore> OpenNamedSemaphore(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto& registry = Registry();
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : it->second.lock();
}

std::string RandomSemaphoreName(int length) {
  static thread_local std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string name;
  for (int i = 0; i < length; ++i) name += static_cast<char>(letter(rng));
  return name;
}
