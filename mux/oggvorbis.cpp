#include "mux/oggvorbis.h"

#include <chrono>
#include <vector>

#include "core/messages.h"
#include "core/strutil.h"
#include "mux/oggwriter.h"

int GetOggExtractionPageSize(CAttribs& settings) {
  int64_t v = settings.GetInt(SETTING_OGG_PAGE_SIZE);
  if (v < 0) v = 0;
  if (v > kOggMaxPageData) v = kOggMaxPageData;
  return int(v) + 512;
}

int WriteVorbisToOgg(AUDIOSOURCE* src, BYTESTREAM* out, CAttribs& settings,
                     std::atomic<int>* lpStop, const std::function<void(int64_t)>& progress,
                     OGGVORBISRESULT* lpResult) {
  OGGVORBISRESULT result;
  if (lpResult) *lpResult = result;
  if (!src || !out) return 0;
  int sizes[3] = {0, 0, 0};
  const uint8_t* headers[3] = {nullptr, nullptr, nullptr};
  if (src->GetVorbisHeaders(sizes, headers) != 1) return 0;
  for (int i = 0; i < 3; i++)
    if (!headers[i] || sizes[i] <= 0) return 0;
  const int64_t rate = src->GetFrequency();
  if (rate <= 0) return 0;

  int pageSize = GetOggExtractionPageSize(settings);
  LogLine(4, StrFormat("using page size of %d KB", pageSize / 1024));
  OGGWRITER w;
  if (w.Open(out) != 1) return -1;
  w.SetPageLimit(pageSize);
  w.SetGranuleMode(OGG_GRANULE_ABSOLUTE);
  if (w.WritePacket(headers[0], sizes[0], 0) != 1 || w.FlushPage() != 1) return -1;
  if (w.WritePacket(headers[1], sizes[1], 0) != 1 || w.WritePacket(headers[2], sizes[2], 0) != 1 ||
      w.FlushPage() != 1)
    return -1;

  const int64_t scale = src->GetTimecodeScale();
  std::vector<uint8_t> buf(size_t(std::max(src->GetMaxFrameSize(), 1 << 20)));
  auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  int64_t position = 0;
  int status = 1;
  while (!src->IsEndOfStream()) {
    if (lpStop && lpStop->load()) {
      result.bStopped = true;
      break;
    }
    READINFO info;
    int64_t tc = 0;
    int n = src->Read(buf.data(), int(buf.size()), 1000000, nullptr, nullptr, &tc, nullptr, &info);
    if (n < 0) {
      if (lpStop) lpStop->store(1);
      result.bStopped = true;
      break;
    }
    if (n == 0) break;
    int64_t end = info.qwEndTimecode >= 0 ? info.qwEndTimecode : tc;
    // Rounded to the nearest sample; 128-bit so that long streams cannot overflow.
    int64_t granule = int64_t((static_cast<__int128>(end) * scale * rate + 500000000) / 1000000000);
    int64_t laced = 0;
    for (int s : info.frameSizes) laced += s;
    int r;
    if (info.frameSizes.size() > 1 && laced == n)
      r = w.WriteLace(buf.data(), int(info.frameSizes.size()), info.frameSizes.data(), granule);
    else
      r = w.WritePacket(buf.data(), n, granule);
    if (r != 1) {
      status = -1;
      break;
    }
    result.qwPackets += int64_t(info.frameSizes.size() > 1 ? info.frameSizes.size() : 1);
    position = int64_t(static_cast<__int128>(tc) * scale / 1000000);
    auto now = std::chrono::steady_clock::now();
    if (progress && now - lastShown >= std::chrono::milliseconds(100)) {
      progress(position);
      lastShown = now;
    }
  }
  if (w.Close() != 1) status = -1;
  result.qwEndMs = position;
  if (progress) progress(position);
  if (lpResult) *lpResult = result;
  return status;
}
