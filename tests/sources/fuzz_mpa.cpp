#include "fuzz_common.h"
#include "sources/mpegaudiosource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MPEGAUDIOSOURCE src;
  srcfuzz::Run(data, size, src, [&](BYTESTREAM* s) {
    int r = src.Open(s);
    if (r == 1 && size > 1 && (data[1] & 1)) src.CheckCBR(size & 2 ? -1 : 1000);
    return r;
  }, false);
  return 0;
}
