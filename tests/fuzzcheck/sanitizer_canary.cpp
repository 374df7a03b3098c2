// Undefined behaviour on purpose, for the sanitizer build: a double far beyond int cast to
// int ("cast"), or a signed overflow ("overflow"). Each must end the run with a UBSan report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  volatile double d = std::atof(argv[2]);
  volatile int64_t v = std::atoll(argv[2]);
  if (std::strcmp(argv[1], "cast") == 0) std::printf("%d\n", int(d));
  else std::printf("%lld\n", static_cast<long long>(v * 1000));
  return 0;
}
