// Ogg page reader and Vorbis source over arbitrary bytes: open, read every packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memblockstream.h"
#include "sources/oggpage.h"
#include "sources/vorbisheaders.h"
#include "sources/vorbissource.h"
#include "tests/common/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  MEMBLOCKSTREAM mem;
  if (mem.Fill(data, int(size)) != 1) return 0;

  // Raw packets: each is made of page data, so all of them fit in the input.
  {
    OGGREADER ogg;
    int open = ogg.Open(&mem);
    CHECK(open == 0 || open == 1);
    if (open == 1) {
      std::vector<uint8_t> p;
      int64_t total = 0;
      std::vector<std::vector<uint8_t>> first;
      for (;;) {
        int n = ogg.ReadPacket(p);
        CHECK(n >= -1 && n == (n < 0 ? -1 : int(p.size())));
        if (n < 0) break;
        total += n;
        CHECK(total <= int64_t(size));
        if (first.size() < 3) first.push_back(p);
      }
      CHECK(ogg.IsEndOfStream());
      if (first.size() == 3) {
        const uint8_t* d[3] = {first[0].data(), first[1].data(), first[2].data()};
        const int s[3] = {int(first[0].size()), int(first[1].size()), int(first[2].size())};
        VORBISINFO info;
        if (ParseVorbisHeaders(d, s, &info)) {
          CHECK(info.iChannels > 0 && info.iSampleRate > 0);
          CHECK(info.iBlockSize[0] >= 64 && info.iBlockSize[0] <= info.iBlockSize[1] &&
                info.iBlockSize[1] <= 8192);
          CHECK(!info.modeBlockFlag.empty() && info.modeBlockFlag.size() <= 64);
        }
        auto cp = BuildVorbisCodecPrivate(d, s);
        std::vector<uint8_t> split[3];
        CHECK(SplitVorbisCodecPrivate(cp.data(), int(cp.size()), split) == 1);
        for (int i = 0; i < 3; i++) CHECK(split[i] == first[size_t(i)]);
      }
      int64_t g = ogg.FindLastGranule();
      CHECK(g >= -1);
      CHECK(ogg.Seek(int64_t(size) / 2) == 1);
      while (ogg.ReadPacket(p) >= 0) {
      }
    }
  }

  mem.Seek(0);
  OGGREADER ogg;
  if (ogg.Open(&mem) != 1) return 0;
  VORBISSOURCE src;
  int open = src.Open(&ogg);
  CHECK(open == 0 || open == 1);
  if (open != 1) return 0;
  std::vector<uint8_t> buf(size + 1);
  int64_t total = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (;;) {
      int64_t us = -1, ns = -1;
      READINFO info;
      int n = src.Read(buf.data(), int(buf.size()), 0, &us, &ns, nullptr, nullptr, &info);
      CHECK(n >= -1 && n <= int(buf.size()));
      if (n <= 0) break;
      CHECK(us >= 0 && ns >= 0 && ns <= int64_t(8192) * 1000000000);
      total += n;
      CHECK(total <= 2 * int64_t(size));
    }
    CHECK(src.Seek(0) == 1);
  }
  return 0;
}
