// Conversion speed on a generated 50 000-event file, in memory and through files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "converter/core/subconvert.h"

using namespace bramelconv;

namespace {

std::string BigAss(int events) {
  std::string s =
      "[Script Info]\r\nTitle: bench\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
      "1,2,2,2,10,10,10,1\r\n\r\n[Events]\r\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  char line[256];
  for (int i = 0; i < events; ++i) {
    const int b = i * 150, e = b + 120;  // centiseconds
    std::snprintf(line, sizeof line,
                  "Dialogue: 0,%d:%02d:%02d.%02d,%d:%02d:%02d.%02d,Default,,0,0,0,,"
                  "Subtitle line number %d, with a comma and {\\i1}some{\\i0} markup\r\n",
                  b / 360000, b / 6000 % 60, b / 100 % 60, b % 100, e / 360000, e / 6000 % 60,
                  e / 100 % 60, e % 100, i);
    s += line;
  }
  return s;
}

const std::string& Input() {
  static const std::string text = BigAss(50000);
  return text;
}

void BM_AssToDialect(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    if (ConvertMemory(Input(), SubtitleForm::kDialect, out, nullptr) != kConvOk)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
}
BENCHMARK(BM_AssToDialect)->Unit(benchmark::kMillisecond);

void BM_DialectToAss(benchmark::State& state) {
  std::string dialect, out;
  (void)ConvertMemory(Input(), SubtitleForm::kDialect, dialect, nullptr);
  for (auto _ : state) {
    if (ConvertMemory(dialect, SubtitleForm::kAss, out, nullptr) != kConvOk)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dialect.size()));
}
BENCHMARK(BM_DialectToAss)->Unit(benchmark::kMillisecond);

void BM_ConvertFile(benchmark::State& state) {
  const std::string dir = "/tmp/bramel-bench-converter-" + std::to_string(::getpid());
  (void)std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string src = dir + "/big.ass", dst = dir + "/big.xsu";
  std::ofstream(src, std::ios::binary) << Input();
  for (auto _ : state) {
    if (ConvertFile(src, dst, SubtitleForm::kDialect, nullptr) != kConvOk)
      state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
