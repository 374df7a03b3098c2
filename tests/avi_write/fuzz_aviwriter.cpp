// Random stream sets and chunk sequences go through the writer; our reader must give back
// every chunk of every stream exactly, with the key flags of the video.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "avi/avireader.h"
#include "aviw_testutil.h"

using namespace aviw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  size_t p = 0;
  auto next = [&]() -> uint8_t { return p < size ? data[p++] : 0; };
  uint8_t mode = next();
  int kind = (mode & 1) ? AVIKIND_OPENDML : AVIKIND_STANDARD;
  bool legacy = mode & 2, recs = mode & 4, haali = mode & 8;
  int alignment = (mode & 16) ? 512 : 2;
  int nAudio = next() % 4;
  uint64_t riffLimit = 4096 + uint64_t(next()) * 2048;
  uint64_t avixLimit = 4096 + uint64_t(next()) * 4096;
  uint32_t interval = 1 + next() % 16;

  VectorStream out;
  AVIWRITER w;
  if (w.Open(&out, 2, kind) != AVIW_OK || w.SetStreamCount(1 + nAudio) != AVIW_OK) std::abort();
  auto vh = VideoHeader(1), vf = VideoFormat();
  (void)w.SetStreamHeader(0, vh.data(), 56);
  (void)w.SetStreamFormat(0, vf.data(), 40);
  for (int s = 1; s <= nAudio; s++) {
    auto ah = PcmHeader(), af = PcmFormat();
    (void)w.SetStreamHeader(s, ah.data(), 56);
    (void)w.SetStreamFormat(s, af.data(), 18);
  }
  w.SetLegacyIndex(legacy);
  w.SetHaaliMode(haali);
  w.SetChunkAlignment(alignment);
  w.SetRiffAviSizeLimit(riffLimit);
  w.SetAvixSizeLimit(avixLimit);
  w.SetStdIndexInterval(interval);

  Written written;
  uint32_t fill = 1;
  while (p + 2 <= size) {
    uint8_t op = next();
    uint8_t arg = next();
    int s = op % (1 + nAudio);
    if ((op >> 5) == 7) {
      if (w.IsRecordListOpen())
        (void)w.EndRecordList();
      else if (recs)
        (void)w.BeginRecordList();
      continue;
    }
    if ((op >> 5) == 6) {
      (void)w.FlushCache();
      continue;
    }
    int n = (op & 0x10) ? int(arg) * 257 : int(arg);
    std::vector<uint8_t> chunk(static_cast<size_t>(n));
    for (auto& b : chunk) b = uint8_t(fill = fill * 1103515245u + 12345u);
    bool key = s != 0 || (op & 0x08);
    if (w.WriteChunk(s, chunk.data(), n, key ? AVIW_CHUNK_KEYFRAME : 0) != AVIW_OK) std::abort();
    written.frames[s].push_back(std::move(chunk));
    written.keys[s].push_back(key);
  }
  if (w.Close() != AVIW_OK) std::abort();

  AVIFILEEX r;
  if (r.Open(&out) != 1) std::abort();
  if (r.GetStreamCount() != 1 + nAudio) std::abort();
  std::vector<uint8_t> back(65536 * 4);
  for (int s = 0; s <= nAudio; s++) {
    if (r.GetChunkCount(s) != int64_t(written.frames[s].size())) std::abort();
    for (size_t i = 0; i < written.frames[s].size(); i++) {
      AVICHUNKINFO info;
      int n = r.ReadChunk(s, int64_t(i), back.data(), int(back.size()), &info);
      const auto& want = written.frames[s][i];
      if (n != int(want.size()) || !std::equal(want.begin(), want.end(), back.begin())) std::abort();
      if (s == 0 && n > 0 && (info.iKind == AVICHUNK_KEY) != written.keys[0][i]) std::abort();
    }
  }
  return 0;
}
