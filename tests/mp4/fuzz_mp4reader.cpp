// Opens arbitrary bytes as MP4, then walks every track's samples through the cursor and the
// video and audio sources: every sample the reader keeps lies inside the file or is
// reported beyond its end, and the sources end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memblockstream.h"
#include "mp4/mp4reader.h"
#include "mp4/mp4sources.h"
#include "tests/common/fuzz.h"

namespace {
fuzz::QuietSink g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SetMessageSink(&g_sink);
  MEMBLOCKSTREAM s;
  s.Fill(data, int(size));
  Mp4Reader r;
  if (r.Open(&s) != 1) {
    CHECK(!r.Error().empty());
    return 0;
  }
  ByteBuffer b;
  for (size_t t = 0; t < r.Tracks().size(); t++) {
    Mp4SampleCursor c;
    c.Reset(&r.Tracks()[t].samples);
    Mp4Sample sample;
    for (int i = 0; i < 20000 && c.Get(sample); i++, c.Next()) {
      const int got = r.ReadSample(sample, b);
      CHECK(got == 0 || got == 1);
      // An empty sample reads nothing, wherever its table puts it.
      if (got == 1 && sample.size > 0) CHECK(sample.offset + sample.size <= size);
    }
    if (r.Tracks()[t].kind == MP4TRACK_VIDEO) {
      Mp4VideoSource v;
      if (v.Open(&r, int(t)) == 1) {
        std::shared_ptr<ByteBuffer> frame;
        VIDEOFRAMEINFO info;
        int64_t tc = 0;
        for (int i = 0; i < 20000 && v.GetFrameBuffer(frame, &tc, &info) >= 0; i++) {
        }
      }
    } else if (r.Tracks()[t].kind == MP4TRACK_AUDIO) {
      Mp4AudioSource a;
      if (a.Open(&r, int(t)) == 1) {
        std::vector<uint8_t> buf(1 << 16);
        for (int i = 0; i < 20000; i++) {
          const int n = a.Read(buf.data(), int(buf.size()), 100000, nullptr, nullptr, nullptr, nullptr, nullptr);
          if (n <= 0) break;
        }
      }
    }
  }
  return 0;
}
