// Reading and rendering large SRT files. With "--roundtrip FILE" the program reads FILE
// and writes its SRT rendering to standard output once (what bench/subtitles.sh times
// against ffmpeg); otherwise it runs the in-process benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "core/strutil.h"
#include "subtitles/subtitlesource.h"

namespace {

std::string MakeSrt(int n) {
  std::string s;
  s.reserve(static_cast<size_t>(n) * 80);
  for (int i = 0; i < n; ++i) {
    const int64_t b = int64_t(i) * 1500, e = b + 1200;
    s += StrFormat("%d\r\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\r\nSubtitle line number %d\r\nsecond line\r\n\r\n",
                   i + 1, int(b / 3600000), int(b / 60000 % 60), int(b / 1000 % 60), int(b % 1000),
                   int(e / 3600000), int(e / 60000 % 60), int(e / 1000 % 60), int(e % 1000), i);
  }
  return s;
}

const std::string& Big() {
  static const std::string s = MakeSrt(100000);
  return s;
}

void BM_ReadSrt(benchmark::State& state) {
  const std::string& text = Big();
  for (auto _ : state) {
    MEMBLOCKSTREAM m;
    m.Fill(text.data(), static_cast<int>(text.size()));
    SUBTITLES s;
    if (s.Open(&m) != 1) state.SkipWithError("not read");
    benchmark::DoNotOptimize(s.GetEntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadSrt)->Unit(benchmark::kMillisecond);

void BM_RenderSrt(benchmark::State& state) {
  const std::string& text = Big();
  MEMBLOCKSTREAM m;
  m.Fill(text.data(), static_cast<int>(text.size()));
  SUBTITLES s;
  if (s.Open(&m) != 1) state.SkipWithError("not read");
  std::string out;
  for (auto _ : state) {
    s.SetRange(0, INT64_MAX);
    benchmark::DoNotOptimize(s.RenderRange(out, false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_RenderSrt)->Unit(benchmark::kMillisecond);

void BM_MatroskaBlocks(benchmark::State& state) {
  const std::string& text = Big();
  MEMBLOCKSTREAM m;
  m.Fill(text.data(), static_cast<int>(text.size()));
  SUBTITLES s;
  if (s.Open(&m) != 1) state.SkipWithError("not read");
  std::vector<uint8_t> block;
  int64_t tc, dur;
  for (auto _ : state) {
    s.Rewind();
    while (s.ReadSubtitle(block, tc, dur) == 1) benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.GetEntryCount());
}
BENCHMARK(BM_MatroskaBlocks)->Unit(benchmark::kMillisecond);

int RoundTrip(const char* name) {
  DISKFILESTREAM in;
  if (in.Open(name, DFS_READ) != 1) {
    std::fprintf(stderr, "cannot open %s\n", name);
    return 1;
  }
  SUBTITLES s;
  if (s.Open(&in) != 1) {
    std::fprintf(stderr, "%s is no subtitle file\n", name);
    return 1;
  }
  std::string out;
  s.SetRange(0, INT64_MAX);
  s.RenderRange(out, false);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--roundtrip") == 0) return RoundTrip(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
