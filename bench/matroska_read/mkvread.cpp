// Reads every block of every track of a Matroska file, as the mux loop would get them,
// and prints blocks, frames, bytes, wall time and peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "core/diskfilestream.h"
#include "matroska/mkvreader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.mkv\n", argv[0]);
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  DISKFILESTREAM file;
  if (file.Open(argv[1], DFS_READ) != 1) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  MKVSetParserMessages(false);
  MatroskaReader reader;
  if (reader.Open(&file) != 1) {
    std::fprintf(stderr, "not a Matroska file: %s\n", argv[1]);
    return 1;
  }
  long long blocks = 0, frames = 0, bytes = 0, unusable = 0;
  unsigned checksum = 0;
  for (;;) {
    MKVBlockPtr b;
    int r = reader.ReadBlock(&b);
    if (r == MKVR_END) break;
    if (r == MKVR_UNUSABLE) unusable++;
    if (!b) continue;
    blocks++;
    frames += b->FrameCount();
    bytes += (long long)b->data.Length();
    if (b->data.Length()) checksum += b->data.Data()[0];  // keeps the copy observable
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("blocks %lld frames %lld bytes %lld unusable %lld check %u time %.3f s peak_rss %.1f MiB\n", blocks,
              frames, bytes, unusable, checksum, secs, double(ru.ru_maxrss) / 1024.0);
  return 0;
}
