// Shared body of the source fuzzers: open a source on the input from memory, read every
// frame under a read mode taken from the first byte, and check the invariants.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memblockstream.h"
#include "sources/audiosource.h"

namespace srcfuzz {

#define FUZZ_CHECK(x) \
  do {                \
    if (!(x)) std::abort(); \
  } while (0)

inline int ModeFromByte(uint8_t b) {
  static const int modes[] = {-2, -1, 1, 2, 3, 7, 0, -5};
  return modes[b & 7];
}

// bDuplicates: the source may deliver more bytes than it was given (replacement frames).
template <typename OpenFn>
void Run(const uint8_t* data, size_t size, STREAMAUDIOSOURCE& src, OpenFn open, bool bDuplicates) {
  if (size < 1 || size > (1u << 22)) return;
  const int mode = ModeFromByte(data[0]);
  const int64_t us = (data[0] >> 3) * 7919;
  MEMBLOCKSTREAM mem;
  mem.Fill(data + 1, static_cast<int>(size - 1));
  int r = open(&mem);
  FUZZ_CHECK(r == 0 || r == 1);
  if (r != 1) return;
  FUZZ_CHECK(src.GetSize() >= 0 && src.GetSize() <= static_cast<int64_t>(size));
  src.SetReadMode(mode);
  std::vector<uint8_t> buf(1 << 20);
  READINFO info;
  int64_t delivered = 0, lastTc = src.GetCurrentTimecode();
  const int64_t cap = static_cast<int64_t>(size) * 4 + 100000;
  int64_t reads = 0;
  for (;; reads++) {
    FUZZ_CHECK(reads < cap);  // every read makes progress, so the loop must end
    int64_t rus = -1, rns = -1, after = 0, before = 0;
    int n = src.Read(buf.data(), static_cast<int>(buf.size()), us, &rus, &rns, &after, &before,
                     &info);
    FUZZ_CHECK(n >= -1 && n <= static_cast<int>(buf.size()));
    if (n <= 0) {
      FUZZ_CHECK(src.IsEndOfStream());
      break;
    }
    FUZZ_CHECK(rus >= 0 && rns >= 0);
    FUZZ_CHECK(before == lastTc && after >= before);
    int64_t laced = 0;
    for (int s : info.frameSizes) {
      FUZZ_CHECK(s > 0);
      laced += s;
    }
    FUZZ_CHECK(info.frameSizes.empty() || laced == n);
    lastTc = after;
    delivered += n;
    if (!bDuplicates) FUZZ_CHECK(delivered <= static_cast<int64_t>(size));
  }
  // A rewind delivers the same first read again.
  FUZZ_CHECK(src.Rewind() == 1);
  FUZZ_CHECK(src.GetCurrentTimecode() == 0);
}

}  // namespace srcfuzz
