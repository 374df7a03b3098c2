// A fuzz target with undefined behaviour on purpose: with "overflow" (a signed overflow) or
// "float-cast" (a double far beyond int) as input it must fail.
#include <cstddef>
#include <cstdint>
#include <cstring>

volatile int64_t g_sink;
volatile int g_int;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 1 + sizeof(double) && data[0] == 'f') {
    double d;
    std::memcpy(&d, data + 1, sizeof d);
    g_int = int(d);  // out of range for the committed input
    return 0;
  }
  if (size < sizeof(int64_t)) return 0;
  int64_t v;
  std::memcpy(&v, data, sizeof v);
  g_sink = v * 1000;  // overflows for the committed input; a positive wrap passes unseen otherwise
  return 0;
}
