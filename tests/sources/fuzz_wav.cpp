#include "fuzz_common.h"
#include "core/messages.h"
#include "sources/wavfile.h"
#include "tests/common/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The zero-rate message would go to stderr for every such input.
  static fuzz::QuietSink quiet;
  SetMessageSink(&quiet);
  WAVFILE wav;
  CBRAUDIOSOURCE src;
  srcfuzz::Run(data, size, src, [&](BYTESTREAM* s) {
    int r = wav.Open(s, STREAM_READ);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r != 1) return 0;
    FUZZ_CHECK(wav.GetFormatChunk().size() >= 18);
    FUZZ_CHECK(wav.GetSize() >= 0 && wav.GetDataStart() + wav.GetSize() <= s->GetSize());
    return src.Open(&wav);
  }, false);
  return 0;
}
