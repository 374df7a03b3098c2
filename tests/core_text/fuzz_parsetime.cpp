#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/timetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t ms = ParseTime(std::string(reinterpret_cast<const char*>(data), size));
  if (ms < -1) std::abort();  // only -1 stands for invalid
  return 0;
}
