// Frame reading speed of the elementary sources over a file in memory: what the parser
// and the stream reader cost, without the disk.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memblockstream.h"
#include "sources/ac3source.h"
#include "sources/mpegaudiosource.h"

namespace {

// n frames of one header, the rest of each frame zero.
std::vector<uint8_t> Repeat(const uint8_t* header, int headerLen, int frameSize, int n) {
  std::vector<uint8_t> v(static_cast<size_t>(frameSize) * n, 0);
  for (int i = 0; i < n; i++) std::memcpy(v.data() + static_cast<size_t>(i) * frameSize, header, headerLen);
  return v;
}

template <typename SOURCE>
void ReadEveryFrame(benchmark::State& state, const std::vector<uint8_t>& data) {
  MEMBLOCKSTREAM mem;
  mem.Fill(data.data(), static_cast<int>(data.size()));
  std::vector<uint8_t> buf(1 << 20);
  int64_t frames = 0;
  for (auto _ : state) {
    SOURCE src;
    if (src.Open(&mem) != 1) {
      state.SkipWithError("open failed");
      return;
    }
    src.SetReadMode(READMODE_ONE);
    int64_t us, ns;
    while (src.Read(buf.data(), static_cast<int>(buf.size()), 20000, &us, &ns, nullptr, nullptr,
                    nullptr) > 0)
      frames++;
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Mp3Frames(benchmark::State& state) {
  const uint8_t h[4] = {0xFF, 0xFB, 0x90, 0x64};  // 128 kbit/s, 44.1 kHz, 417 bytes
  static const auto data = Repeat(h, 4, 417, 20000);
  ReadEveryFrame<MPEGAUDIOSOURCE>(state, data);
}
BENCHMARK(BM_Mp3Frames);

void BM_Ac3Frames(benchmark::State& state) {
  const uint8_t h[7] = {0x0B, 0x77, 0, 0, 0x14, 0x40, 0x40};  // 192 kbit/s, 48 kHz, 768 bytes
  static const auto data = Repeat(h, 7, 768, 20000);
  ReadEveryFrame<AC3SOURCE>(state, data);
}
BENCHMARK(BM_Ac3Frames);

}  // namespace

BENCHMARK_MAIN();
