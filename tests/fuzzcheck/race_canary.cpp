// A data race on purpose, for the ThreadSanitizer build: two threads add to one plain int.
// The run must end with a ThreadSanitizer report, or that build would miss the races it is for.
#include <cstdio>
#include <thread>

int main() {
  int shared = 0;
  auto add = [&shared] {
    for (int i = 0; i < 1000; ++i) shared = shared + 1;
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  std::printf("%d\n", shared);
  return 0;
}
