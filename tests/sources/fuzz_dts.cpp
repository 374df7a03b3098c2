#include "fuzz_common.h"
#include "sources/dtssource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DTSSOURCE src;
  srcfuzz::Run(data, size, src, [&](BYTESTREAM* s) { return src.Open(s); }, false);
  return 0;
}
