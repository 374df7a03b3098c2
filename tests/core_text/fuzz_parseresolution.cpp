#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 720, h = 576;
  int rc = ParseResolution(std::string(reinterpret_cast<const char*>(data), size), w, h);
  if (rc != 1 && rc != -1) std::abort();
  if (rc == 1 && (w == 0 || h == 0)) std::abort();
  return 0;
}
