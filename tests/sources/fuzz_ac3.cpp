#include <string>
#include <vector>

#include "fuzz_common.h"
#include "sources/ac3source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AC3SOURCE src;
  std::vector<std::string> log;
  AC3RESYNCCONTEXT ctx{0, 0, &src, &log};
  srcfuzz::Run(data, size, src, [&](BYTESTREAM* s) {
    int r = src.Open(s);
    if (r == 1) src.SetResyncCallback(AC3ResyncCB, &ctx);
    return r;
  }, true);
  FUZZ_CHECK(ctx.qwAccumulated >= 0);
  return 0;
}
