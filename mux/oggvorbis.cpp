#include "mux/oggvorbis.h"

#include <algorithm>

#include "mux/elementaryoutput.h"
#include "mux/oggwriter.h"

int GetOggExtractionPageSize(CAttribs& settings) {
  int64_t v = settings.GetInt(SETTING_OGG_PAGE_SIZE);
  if (v < 0) v = 0;
  if (v > kOggMaxPageData) v = kOggMaxPageData;
  return int(v) + 512;
}

int WriteVorbisToOgg(AUDIOSOURCE* src, BYTESTREAM* out, CAttribs& settings, std::atomic<int>* lpStop,
                     const std::function<void(int64_t)>& progress, OGGVORBISRESULT* lpResult) {
  OGGVORBISRESULT result;
  if (lpResult) *lpResult = result;
  if (!src || !out) return 0;
  std::unique_ptr<ElementaryOutput> ogg = CreateElementaryOutput("ogg", settings);
  if (!ogg) return 0;
  if (ogg->AddTrack(ElementaryAudioTrack(*src)) < 0) return 0;
  if (ogg->BeginFile(out) != 1) return -1;
  TrackCopy how;
  how.room = size_t(std::max(src->GetMaxFrameSize(), 1 << 20));
  how.positionAtEnd = false;
  how.failureIsStop = true;
  how.stop = lpStop;
  if (progress) how.progress = [&](int64_t ms, int64_t) { progress(ms); };
  TrackCopyResult copied;
  int status = CopyAudioTrack(*src, *ogg, how, copied);
  if (ogg->EndFile(true) != 1) status = -1;
  result.qwPackets = ogg->Frames();
  result.qwEndMs = copied.endMs;
  result.bStopped = copied.stopped;
  if (progress) progress(copied.endMs);
  if (lpResult) *lpResult = result;
  return status;
}
