// Reads every frame of an elementary audio file through the sources, as a mux job would
// (one frame per read), and prints frames, bytes, the audio duration, the wall time and
// the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "sources/ac3source.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/wavfile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s mpa|ac3|dts|wav FILE\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  auto t0 = std::chrono::steady_clock::now();
  DISKFILESTREAM file;
  if (file.Open(argv[2], DFS_READ) != 1) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  std::unique_ptr<STREAMAUDIOSOURCE> src;
  WAVFILE wav;
  int r = 0;
  if (kind == "mpa") {
    src = std::make_unique<MPEGAUDIOSOURCE>();
    r = src->Open(&file);
  } else if (kind == "ac3") {
    src = std::make_unique<AC3SOURCE>();
    r = src->Open(&file);
  } else if (kind == "dts") {
    src = std::make_unique<DTSSOURCE>();
    r = src->Open(&file);
  } else if (kind == "wav") {
    src = std::make_unique<CBRAUDIOSOURCE>();
    r = wav.Open(&file, STREAM_READ) == 1 ? src->Open(&wav) : 0;
  }
  if (r != 1) {
    std::fprintf(stderr, "not a %s file: %s\n", kind.c_str(), argv[2]);
    return 1;
  }
  src->SetReadMode(READMODE_ONE);
  std::vector<uint8_t> buf(1 << 20);
  int64_t frames = 0, bytes = 0;
  uint32_t sum = 0;
  for (;;) {
    int64_t us, ns;
    int n = src->Read(buf.data(), static_cast<int>(buf.size()), 20000, &us, &ns, nullptr, nullptr,
                      nullptr);
    if (n <= 0) break;
    frames++;
    bytes += n;
    sum += buf[0] + buf[static_cast<size_t>(n) - 1];  // touch the data
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("frames=%lld bytes=%lld audio_s=%.3f wall_s=%.4f maxrss_kb=%ld check=%u\n",
              static_cast<long long>(frames), static_cast<long long>(bytes),
              static_cast<double>(src->GetCurrentTimecode()) / 1e6, secs, ru.ru_maxrss, sum);
  return 0;
}
