// ADTS AAC source over arbitrary bytes: open, read every frame, frame them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memblockstream.h"
#include "sources/aacsource.h"
#include "tests/common/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  ADTSHEADER h;
  if (ParseADTSHeader(data, int(size), &h)) {
    CHECK(h.iFrameLength >= h.iHeaderSize && h.iFrameLength <= kADTSMaxFrameLength);
    CHECK(h.iSampleRate > 0 && h.iRawBlocks >= 1 && h.iRawBlocks <= 4);
  }
  MEMBLOCKSTREAM mem;
  if (mem.Fill(data, int(size)) != 1) return 0;
  AACSOURCE src;
  int open = src.Open(&mem);
  CHECK(open == 0 || open == 1);
  if (open != 1) return 0;
  CHECK(src.GetFrequency() > 0);
  std::vector<uint8_t> buf(kADTSMaxFrameLength);
  int64_t total = 0, frames = 0;
  for (;;) {
    int64_t us = -1, ns = -1;
    READINFO info;
    int n = src.Read(buf.data(), int(buf.size()), 0, &us, &ns, nullptr, nullptr, &info);
    CHECK(n >= -1 && n <= int(buf.size()));
    if (n <= 0) break;
    CHECK(us > 0 && ns > 0 && ns / 1000 >= us - 1);
    CHECK(info.frameSizes.size() == 1 && info.frameSizes[0] == n);
    std::vector<uint8_t> adts;
    CHECK(src.BuildADTSFrames(buf.data(), n, {}, adts) == 1);
    CHECK(adts.size() == size_t(n) + kADTSHeaderSize);
    ADTSHEADER back;
    CHECK(ParseADTSHeader(adts.data(), int(adts.size()), &back) == 1);
    CHECK(back.iFrameLength == int(adts.size()));
    total += n;
    CHECK(total <= int64_t(size));
    CHECK(++frames <= int64_t(size) / kADTSHeaderSize);
  }
  CHECK(src.IsEndOfStream());
  int scan = src.Scan(nullptr);
  CHECK(scan == 0 || scan == 1);
  return 0;
}
