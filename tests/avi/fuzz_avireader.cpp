// Opens arbitrary bytes as AVI (with and without the oversize rule), then walks every
// access path: chunk info and reads of every stream, video by number and in order, key
// frame queries, byte seeks and reads through the stream adapter. Every result code must
// stay inside its defined set and nothing may point outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avi/aviaudio.h"
#include "avi/avireader.h"
#include "avi/avistream.h"
#include "core/bytestream.h"
#include "core/messages.h"
#include "tests/common/fuzz.h"

namespace {
fuzz::QuietSink g_sink;

class ViewStream final : public BYTESTREAM {
public:
  ViewStream(const uint8_t* p, size_t n) : data(p), size(n) { iMode = STREAM_READ; }
  int Read(void* dst, int n) override {
    if (n <= 0 || pos >= int64_t(size)) return 0;
    size_t k = std::min<size_t>(size_t(n), size - size_t(pos));
    if (dst) memcpy(dst, data + pos, k);
    pos += int64_t(k);
    return int(k);
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return int64_t(size); }
  int Seek(int64_t p) override {
    if (p < 0) return -1;
    pos = p;
    return 1;
  }
  bool IsEndOfStream() override { return pos >= int64_t(size); }
  int Close() override { return 1; }
  std::string GetName() override { return "fuzz.avi"; }

private:
  const uint8_t* data;
  size_t size;
  int64_t pos = 0;
};

bool IsReadResult(int r) { return r >= 0 || r == AVIERR_RANGE || r == AVIERR_READ || r == AVIERR_BUFFER; }

void Exercise(AVIFILEEX& avi, int64_t fileSize, uint8_t seed) {
  std::vector<uint8_t> buf(1 << 16);
  CHECK(avi.GetStreamCount() >= 0 && avi.GetStreamCount() <= int(AVIFILEEX::kMaxStreams));
  CHECK(avi.GetKind() == AVI_KIND_STANDARD || avi.GetKind() == AVI_KIND_OPENDML);
  CHECK(avi.GetWarnings().size() <= AVIFILEEX::kMaxWarnings);
  CHECK(avi.GetNanoSecPerFrame() >= 0);
  for (int s = 0; s < avi.GetStreamCount(); s++) {
    int64_t n = avi.GetChunkCount(s);
    CHECK(n >= 0 && n <= fileSize / 8 + 16);
    int64_t total = 0;
    for (int64_t i = 0; i < n; i++) {
      AVICHUNKINFO info;
      CHECK(avi.GetChunkInfo(s, i, &info) == 1);
      CHECK(info.qwPos >= 0 && info.qwPos + 8 + int64_t(info.dwSize) <= fileSize);
      CHECK(info.iKind == AVICHUNK_KEY || info.iKind == AVICHUNK_DELTA || info.iKind == AVICHUNK_EMPTY);
      CHECK(info.qwBytesBefore == total);
      total += info.dwSize;
      if (i < 256) {
        int r = avi.ReadChunk(s, i, buf.data(), int(buf.size()));
        CHECK(IsReadResult(r));
        CHECK(r <= int(info.dwSize));
      }
    }
    CHECK(total == avi.GetStreamSize(s));
    CHECK(avi.GetChunkInfo(s, n, nullptr) == AVIERR_RANGE);

    // Byte view: a seek somewhere, reads in odd pieces to the end.
    AVISTREAMADAPTER a;
    CHECK(a.Open(&avi, s, seed % 7) == 1);
    int64_t size = a.GetSize();
    CHECK(size >= 0);
    CHECK(a.Seek(size / 3) == 1);
    int64_t got = size / 3;
    for (int k = 0; k < 64; k++) {
      int r = a.Read(buf.data(), 1 + (seed + k * 977) % 5000);
      CHECK(r >= 0);
      if (r == 0) break;
      got += r;
      CHECK(got <= size);
    }
    CHECK(a.Seek(size + 1) == 0);
    CHECK(avi.SeekStreamTime(s, 1000 + seed) == 1 || avi.GetStreamType(s) != AVISTREAM_AUDIO ||
          avi.GetAvgBytesPerSec(s) == 0);
    // Frame view.
    CHECK(a.SeekFrame(n / 2) == 1);
    for (int k = 0; k < 16; k++) {
      int r = a.ReadFrame(buf.data(), int(buf.size()));
      CHECK(IsReadResult(r) || r == -1);
      if (r == -1) break;
    }
  }
  // Audio streams as sources: whatever the tag, reading ends and never overruns.
  for (int s = 0; s < avi.GetStreamCount(); s++) {
    std::unique_ptr<AUDIOSOURCE> src = OpenAviAudioSource(&avi, s);
    if (!src) continue;
    src->SetReadMode(READMODE_ONE);
    for (int k = 0; k < 200; k++) {
      int r = src->Read(buf.data(), int(buf.size()), 50000, nullptr, nullptr, nullptr, nullptr, nullptr);
      CHECK(r <= int(buf.size()));
      if (r <= 0) break;
    }
    (void)src->Rewind();
  }
  int64_t frames = avi.GetVideoFrameCount();
  if (avi.GetVideoStream() >= 0) {
    int kind = 0;
    for (int64_t i = 0; i < frames && i < 64; i++) {
      int r = avi.GetVideoChunk(AVIFRAME_NEXT, buf.data(), int(buf.size()), &kind);
      CHECK(IsReadResult(r));
      int64_t k = avi.GetPreviousKeyFrame(i);
      CHECK(k >= 0 && k <= i);
    }
    CHECK(avi.SeekVideo(frames / 2) == 1);
    CHECK(IsReadResult(avi.GetVideoChunk(frames + seed, buf.data(), int(buf.size()), &kind)));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageSink(&g_sink);
  if (size > (1 << 22) || size < 1) return 0;
  // The first byte picks reader options, the rest is the file.
  uint8_t opt = data[0];
  ViewStream f(data + 1, size - 1);
  AVIFILEEX avi;
  if (opt & 1) avi.SetOversizeLimit(1u << (8 + (opt >> 4)), (opt & 2) != 0);
  if (opt & 4) avi.SetFieldMode(1);
  avi.EnableDebugLog((opt & 8) != 0);
  int rc = avi.Open(&f);
  CHECK(rc == AVI_OK || rc == AVI_BADHEADER || rc == AVIERR_NOMOVI);
  CHECK(avi.IsOpen() == (rc == AVI_OK));
  if (rc == AVI_OK) Exercise(avi, int64_t(size - 1), opt);
  avi.Close();
  return 0;
}
