// Video sources over hostile input. The first byte chooses: Matroska bytes for the track
// source (open, every frame, seeks, rewind), or a frame table (counts, sizes, key flags,
// durations, early ends) for AVI sources, their joined list and the re-timing wrapper.
// Result codes stay in their sets, frame numbers and sizes add up, and times of frame
// sources never go backwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/memblockstream.h"
#include "core/messages.h"
#include "fake_frames.h"
#include "matroska/mkvreader.h"
#include "matroska/mkvvideosource.h"
#include "sources/avivideosource.h"
#include "sources/videosource.h"
#include "tests/common/fuzz.h"

namespace {
fuzz::QuietSink g_sink;

// Reads every frame; the count read.
int64_t Drain(VIDEOSOURCE& v, std::vector<uint8_t>& buf, bool monotonic, int64_t limit) {
  int64_t count = 0, previous = INT64_MIN;
  for (; count < limit; count++) {
    int64_t tc = 0;
    VIDEOFRAMEINFO info;
    int n = v.GetFrame(buf.data(), int(buf.size()), &tc, &info);
    CHECK(n >= VIDEO_TOO_SMALL);
    if (n == VIDEO_TOO_SMALL) {
      buf.resize(buf.size() * 2);
      if (buf.size() > (64u << 20)) break;
      count--;
      continue;
    }
    if (n < 0) break;
    CHECK(size_t(n) <= buf.size());
    CHECK(info.iReferenceCount >= 0 && info.iReferenceCount <= 2);
    CHECK(info.bKeyFrame == (info.iReferenceCount == 0));
    if (monotonic) {
      CHECK(tc >= previous);
      CHECK(info.qwEndTimecode >= tc);
    }
    previous = tc;
  }
  return count;
}

void FrameTable(const uint8_t* data, size_t size) {
  // Per part: frames (byte), frame duration in ms (byte, 0 = unusable), then per frame a
  // size byte (0 = drop frame) whose top bit marks a key frame; a last byte cuts the part.
  size_t p = 1;
  std::vector<std::unique_ptr<FakeFrames>> streams;
  JOINEDVIDEOSOURCE joined;
  while (p + 2 <= size && streams.size() < 8) {
    int frames = data[p++];
    int64_t ms = data[p++];
    auto f = std::make_unique<FakeFrames>(frames, ms * 1000000, 0);
    std::vector<bool> keys(size_t(frames), false);
    for (int i = 0; i < frames && p < size; i++, p++) {
      f->sizes[size_t(i)] = (data[p] & 0x7F) * 3;
      keys[size_t(i)] = data[p] & 0x80;
    }
    if (p < size) f->readableFrames = data[p++] % (frames + 2) - 1;
    if (p < size && (data[p] & 1)) f->format[4] = data[p];  // another width
    auto v = std::make_unique<AVIVIDEOSOURCE>();
    int rc = v->Open(f.get());
    CHECK(rc == 1 || rc == -1);
    streams.push_back(std::move(f));
    if (rc != 1) continue;
    CHECK(v->GetNbrOfFrames() == frames);
    int a = joined.Append(std::move(v));
    CHECK(a == 0 || a == 1);
  }
  std::vector<uint8_t> buf(256);
  int64_t total = joined.GetNbrOfFrames();
  int64_t read = Drain(joined, buf, true, 100000);
  CHECK(read <= total || total == 0);
  CHECK(joined.IsEndOfStream());
  joined.Seek(int64_t(data[0]) * 10000);
  Drain(joined, buf, true, 100000);
  joined.Rewind();
  CHECK(Drain(joined, buf, true, 100000) == read);

  if (streams.empty()) return;
  auto v = std::make_unique<AVIVIDEOSOURCE>();
  if (v->Open(streams[0].get()) != 1) return;
  RETIMEDVIDEOSOURCE r;
  CHECK(r.SetInner(std::move(v)) == 1);
  int64_t ns = (int64_t(data[size - 1]) + 1) * 1000000;
  int rc = r.SetFrameDuration(ns);
  CHECK(rc == 1 || rc == -1);
  if (rc == 1) {
    for (int64_t i = 0; i < r.GetNbrOfFrames(); i++) CHECK(r.MapFrame(i) >= 0 && r.MapFrame(i) < streams[0]->GetFrameCount());
  }
  Drain(r, buf, true, 100000);
}

void Matroska(const uint8_t* data, size_t size) {
  MEMBLOCKSTREAM mem;
  mem.Fill(data + 1, int(size - 1));
  mem.Seek(0);
  MatroskaReader reader;
  if (reader.Open(&mem) != 1) return;
  MKVVIDEOSOURCE::samplingSeconds = 0.5;
  MKVVIDEOSOURCE v;
  int rc = v.Open(&reader, data[0] & 1 ? -1 : int(data[0] >> 1) % 4);
  CHECK(rc == 1 || rc == -1);
  if (rc != 1) return;
  v.SetTimecodeScale(1);
  std::vector<uint8_t> buf(4096);
  int64_t n = Drain(v, buf, false, 200000);
  CHECK(v.IsEndOfStream());
  CHECK(v.IsNextFrameKeyFrame() == -1);
  v.Seek(int64_t(data[0]) * 1000000);
  Drain(v, buf, false, 200000);
  v.Rewind();
  CHECK(Drain(v, buf, false, 200000) == n);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageSink(&g_sink);
  if (size < 2 || size > (1 << 22)) return 0;
  if (data[0] == 0xFF)
    FrameTable(data, size);
  else
    Matroska(data, size);
  return 0;
}
