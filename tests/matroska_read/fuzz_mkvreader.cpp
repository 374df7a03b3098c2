// Opens arbitrary bytes as Matroska, walks every block of every track, seeks and pulls per
// track; every result code must stay inside its defined set and every block must be
// consistent (frame sizes add up to the data, track index in range).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/memblockstream.h"
#include "core/messages.h"
#include "matroska/mkvaudiosource.h"
#include "matroska/mkvreader.h"
#include "tests/common/fuzz.h"

namespace {
fuzz::QuietSink g_sink;

void CheckBlock(MatroskaReader& r, const MKVBlock& b) {
  CHECK(b.trackIndex >= 0 && b.trackIndex < r.GetTrackCount());
  uint64_t sum = 0;
  for (uint32_t s : b.frameSizes) sum += s;
  CHECK(sum == b.data.Length());
  CHECK(!b.frameSizes.empty());
  CHECK(b.frameSizes.size() <= 256);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageSink(&g_sink);
  if (size > (1 << 22)) return 0;
  MEMBLOCKSTREAM mem;
  mem.Fill(data, int(size));
  mem.Seek(0);
  MatroskaReader r;
  int rc = r.Open(&mem);
  CHECK(rc == 1 || rc == -1);
  if (rc != 1) return 0;
  CHECK(r.GetSegmentCount() >= 1);
  int blocks = 0;
  for (int i = 0; i < 200000; i++) {
    MKVBlockPtr b;
    int x = r.ReadBlock(&b);
    CHECK(x == MKVR_OK || x == MKVR_END || x == MKVR_UNUSABLE);
    if (b) {
      CHECK(x == MKVR_OK);
      CheckBlock(r, *b);
      blocks++;
    }
    if (x == MKVR_END) break;
  }
  // Seeks to times taken from the input, then per-track pulls.
  for (size_t k = 0; k < 4 && k + 2 <= size; k++) {
    int64_t t = int64_t(data[k] << 8 | data[k + 1]) * (k + 1) - 100;
    int s = r.Seek(t);
    CHECK(s == 0 || s == 1);
    MKVBlockPtr b;
    int x = r.ReadBlock(&b);
    CHECK(x == MKVR_OK || x == MKVR_END || x == MKVR_UNUSABLE);
    if (b) {
      CheckBlock(r, *b);
      CHECK(b->timecode >= t);
    }
  }
  r.Seek(INT64_MIN);
  for (int t = 0; t < r.GetTrackCount() && t < 8; t++) {
    for (int i = 0; i < 2000; i++) {
      MKVBlockPtr b;
      int x = r.PullBlock(t, b);
      CHECK(x == MKVR_OK || x == MKVR_END || x == MKVR_TRACKENDED || x == MKVR_NOTFOUND);
      if (x != MKVR_OK) break;
      CHECK(b && b->trackIndex == t);
      CheckBlock(r, *b);
    }
  }
  // Audio tracks as sources.
  for (int t = 0; t < r.GetTrackCount() && t < 4; t++) {
    MKVAUDIOSOURCE src;
    int o = src.Open(&r, t);
    CHECK(o == 1 || o == -1);
    if (o != 1) continue;
    std::vector<uint8_t> buf(1 << 16);
    for (int i = 0; i < 500; i++) {
      int n = src.Read(buf.data(), int(buf.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr);
      CHECK(n >= -1 && n <= int(buf.size()));
      if (n <= 0) break;
    }
  }
  return 0;
}
