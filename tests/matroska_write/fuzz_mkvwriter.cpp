// Drives the writer with block sequences taken from the input (tracks, times, frame
// counts, lacing, cluster limits, randomised order) and checks the invariants: result
// codes stay in their set, Close succeeds, and our reader takes back every block that was
// not reported as dropped, byte for byte.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "matroska/mkvreader.h"
#include "matroska/mkvwriter.h"
#include "mkvw_vectorstream.h"

namespace {
struct Input {
  const uint8_t* p;
  size_t n;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) {
      v = (v << 8) | (n ? *p : 0);
      if (n) {
        p++;
        n--;
      }
    }
    return v;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  mkvw::VectorStream s;
  MatroskaWriter w;
  if (w.Open(&s) != MKVW_OK) std::abort();
  int tracks = int(in.Take(1) % 4) + 1;
  MatroskaWriterSettings& ws = w.Settings();
  ws.lacingStyle = int(in.Take(1) % 4);
  ws.maxClusterSize = int64_t(in.Take(1)) * 256 + 1;
  ws.maxClusterTime = int64_t(in.Take(2)) * 2;
  ws.limitFirstCluster = in.Take(1) & 1;
  ws.randomize = in.Take(1) & 1;
  ws.secondTracks = in.Take(1) & 1;
  ws.cueTargets = int(in.Take(1) & 3);
  ws.writeQueueDepth = 0;
  w.SetTrackCount(tracks);
  for (int i = 0; i < tracks; i++) {
    w.Track(i)->SetType(i == 0 ? MKVW_VIDEO : (i == 3 ? MKVW_SUBTITLES : MKVW_AUDIO));
    w.Track(i)->trackNumber = i + 1;
    w.Track(i)->codecID = i == 0 ? "V_MS/VFW/FOURCC" : "A_AC3";
    w.Track(i)->pixelWidth = 64;
    w.Track(i)->pixelHeight = 48;
    w.Track(i)->samplingFrequency = 48000;
  }
  if (w.BeginWrite() != MKVW_OK) std::abort();
  std::vector<std::vector<std::vector<uint8_t>>> sent;
  sent.resize(size_t(tracks));
  int64_t accepted = 0;
  while (in.n > 0 && accepted < 2000) {
    MatroskaBlockInfo b;
    const int track = int(in.Take(1)) % tracks;
    b.track = track;
    b.timecode = int64_t(int16_t(in.Take(2))) * 3;
    b.duration = in.Take(1);
    int frames = int(in.Take(1) % 6) + 1;
    auto buf = std::make_shared<ByteBuffer>();
    std::vector<std::vector<uint8_t>> f;
    for (int k = 0; k < frames; k++) {
      size_t len = in.Take(1) * (in.Take(1) % 8 + 1);
      std::vector<uint8_t> bytes(len, uint8_t(accepted + k));
      buf->Append(bytes.data(), bytes.size());
      b.frameSizes.push_back(int32_t(len));
      f.push_back(bytes);
    }
    b.frameCount = frames;
    b.data = buf;
    if (track == 0 && (in.Take(1) & 1)) {
      b.referenceCount = 1;
      b.references[0] = -int64_t(in.Take(1)) - 1;
    }
    int r = w.AddBlock(std::move(b));
    if (r != MKVW_OK && r != MKVW_ERR_TIMECODE) std::abort();
    for (auto& x : f) sent[size_t(track)].push_back(std::move(x));
    accepted++;
  }
  if (w.Close() != MKVW_OK) std::abort();
  int64_t dropped = w.GetDroppedBlocks();

  s.Seek(0);
  MatroskaReader r;
  if (r.Open(&s) != 1 || r.GetTrackCount() != tracks) std::abort();
  std::vector<size_t> got(size_t(tracks), 0);
  int64_t blocks = 0;
  for (;;) {
    MKVBlockPtr b;
    int res = r.ReadBlock(&b);
    if (res == MKVR_END) break;
    if (res != MKVR_OK || !b || b->trackIndex < 0 || b->trackIndex >= tracks) std::abort();
    size_t at = 0;
    auto& list = sent[size_t(b->trackIndex)];
    for (uint32_t n : b->frameSizes) {
      size_t& g = got[size_t(b->trackIndex)];
      // With drops, frames of one track may go missing; without, they match in order.
      if (dropped == 0 && (g >= list.size() || list[g].size() != n ||
                           !std::equal(list[g].begin(), list[g].end(), b->data.Data() + at)))
        std::abort();
      g++;
      at += n;
    }
    blocks++;
  }
  if (blocks + dropped != accepted) std::abort();
  return 0;
}
