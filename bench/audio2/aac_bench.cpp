// Reads every frame of an ADTS AAC file (BRAMEL_BENCH_AAC) through the AAC source, from
// the page cache. bench/audio2.sh makes the file and runs ffmpeg on it side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "sources/aacsource.h"

namespace {

long ReadStatusKb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) v = std::atol(line + n);
  std::fclose(f);
  return v;
}

void BM_AACReadAllFrames(benchmark::State& state) {
  const char* path = std::getenv("BRAMEL_BENCH_AAC");
  if (!path) {
    state.SkipWithError("BRAMEL_BENCH_AAC is not set (run bench/audio2.sh)");
    return;
  }
  std::vector<uint8_t> buf(AUDIOSOURCE::kDefaultMaxFrameSize);
  int64_t frames = 0, bytes = 0;
  long rssBefore = ReadStatusKb("VmRSS:");
  for (auto _ : state) {
    DISKFILESTREAM f;
    if (f.Open(path, DFS_READ) != 1) {
      state.SkipWithError("cannot open the file");
      return;
    }
    AACSOURCE src;
    if (src.Open(&f) != 1) {
      state.SkipWithError("not an ADTS file");
      return;
    }
    frames = bytes = 0;
    for (;;) {
      int64_t ns = 0;
      int n = src.Read(buf.data(), int(buf.size()), 0, nullptr, &ns, nullptr, nullptr, nullptr);
      if (n <= 0) break;
      frames++;
      bytes += n;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["frames"] = double(frames);
  state.counters["bytes_per_second"] =
      benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_growth_kb"] = double(ReadStatusKb("VmRSS:") - rssBefore);
  state.counters["peak_rss_kb"] = double(ReadStatusKb("VmHWM:"));
}

}  // namespace

BENCHMARK(BM_AACReadAllFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
