// A fuzz target with a signed overflow on purpose: with "overflow" as input it must fail.
#include <cstddef>
#include <cstdint>
#include <cstring>

volatile int64_t g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(int64_t)) return 0;
  int64_t v;
  std::memcpy(&v, data, sizeof v);
  g_sink = v * 1000;  // overflows for the committed input; a positive wrap passes unseen otherwise
  return 0;
}
