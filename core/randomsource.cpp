#include "core/randomsource.h"

#include <cstdlib>
#include <mutex>
#include <random>

namespace {

struct Source {
  std::mutex lock;
  std::mt19937_64 engine;
  bool seeded = false;

  void Seed() {
    const char* fixed = std::getenv("BRAMEL_RANDOM_SEED");
    if (fixed && *fixed) {
      engine.seed(std::strtoull(fixed, nullptr, 10));
    } else {
      std::random_device device;
      std::seed_seq seq{device(), device(), device(), device()};
      engine.seed(seq);
    }
    seeded = true;
  }
};

Source& TheSource() {
  static Source s;
  return s;
}

}  // namespace

uint64_t RandomNumber() {
  Source& s = TheSource();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.seeded) s.Seed();
  return s.engine();
}

void ResetRandomSource() {
  Source& s = TheSource();
  std::lock_guard<std::mutex> guard(s.lock);
  s.Seed();
}
