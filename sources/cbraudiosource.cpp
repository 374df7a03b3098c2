#include "sources/cbraudiosource.h"

#include <cmath>

#include "core/numtext.h"

int CBRAUDIOSOURCE::Open(BYTESTREAM* lpStream) {
  int r = STREAMAUDIOSOURCE::Open(lpStream);
  if (r != 1) return r;
  format = dynamic_cast<AUDIOSTREAMFORMAT*>(lpStream);
  reader.Seek(0);
  int64_t rate = GetAvgBytesPerSec();
  int64_t size = GetSize();
  if (rate > 0 && size > 0)
    qwDuration = static_cast<int64_t>(static_cast<__int128>(size) * 1000000000 / rate);
  return 1;
}

CODECINFO CBRAUDIOSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.formatTag = GetFormatTag();
  if (c.formatTag == WAVE_FORMAT_PCM_TAG) c.codec = CODEC_PCM;
  c.elementary = true;
  c.frameSize = GetBlockSize();
  return c;
}

std::string CBRAUDIOSOURCE::GetCodecID() {
  if (GetFormatTag() == WAVE_FORMAT_PCM_TAG) return "A_PCM/INT/LIT";
  return std::string();
}

void CBRAUDIOSOURCE::BytesToDuration(int64_t qwBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec) {
  double rate = static_cast<double>(GetAvgBytesPerSec());
  double seconds;
  if (rate == 0.0 && bRateWarned) {
    seconds = 0.0;  // the message was shown once for this source
  } else {
    if (rate == 0.0) bRateWarned = true;
    seconds = CheckedDivideFloat(static_cast<double>(qwBytes), rate,
                                 "CBRAUDIOSOURCE::Read: GetAvgBytesPerSec()");
  }
  *lpqwMicroSec = std::llround(seconds * 1e6);
  *lpqwNanoSec = std::llround(seconds * 1e9);
}

int CBRAUDIOSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                               int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                               READINFO* lpInfo) {
  *lpqwMicroSecRead = *lpqwNanoSecRead = 0;
  if (!reader.GetStream() || !lpDest || iBufferSize <= 0) return 0;
  int64_t block = GetBlockSize();
  int64_t rate = GetAvgBytesPerSec();
  if (qwMicroSecDesired < 0) qwMicroSecDesired = 0;
  int64_t bytes = static_cast<int64_t>(static_cast<__int128>(qwMicroSecDesired) * rate / 1000000);
  if (rate <= 0) bytes = block;  // no rate to size the read by: one block, duration 0
  if (block > 1) bytes = (bytes + block - 1) / block * block;
  if (bytes > iBufferSize) bytes = block > 1 ? iBufferSize / block * block : iBufferSize;
  if (bytes <= 0) return 0;
  int n = reader.Read(lpDest, static_cast<int>(bytes));
  if (n <= 0) return 0;
  BytesToDuration(n, lpqwMicroSecRead, lpqwNanoSecRead);
  return n;
}
