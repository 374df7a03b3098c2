#include "sources/audiosource.h"

#include <cstdint>

AUDIOSOURCE::AUDIOSOURCE() { qwTimecodeScale = 1000; }

int AUDIOSOURCE::IsCompatible(MEDIASOURCE* lpOther) {
  if (!lpOther || lpOther->GetType() != GetType()) return INCOMPATIBLE_TYPE;
  auto* other = static_cast<AUDIOSOURCE*>(lpOther);
  if (GetFormatTag() == 0 || other->GetFormatTag() == 0) {
    if (GetCodecID() != other->GetCodecID()) return INCOMPATIBLE_CODECID;
  } else if (GetFormatTag() != other->GetFormatTag() ||
             GetFormatInfo(FORMATINFO_FORMATID) != other->GetFormatInfo(FORMATINFO_FORMATID)) {
    return INCOMPATIBLE_FORMAT;
  }
  if (GetFrequency() != other->GetFrequency()) return INCOMPATIBLE_FREQUENCY;
  return COMPATIBLE;
}

int AUDIOSOURCE::Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                      int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode,
                      int64_t* lpqwTimecodeBefore, READINFO* lpInfo) {
  if (lpqwTimecodeBefore) *lpqwTimecodeBefore = GetCurrentTimecode();
  if (lpInfo) lpInfo->Clear();
  int64_t us = 0, ns = 0;
  int result = ReadFrames(lpDest, iBufferSize, qwMicroSecDesired, &us, &ns, lpInfo);
  if (result > 0)
    AddToCurrentTimecode(ns);
  else
    us = ns = 0;
  if (lpqwMicroSecRead) *lpqwMicroSecRead = us;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = ns;
  if (lpqwTimecode) *lpqwTimecode = GetCurrentTimecode();
  if (lpInfo && result > 0) lpInfo->qwEndTimecode = GetCurrentTimecode();
  return result;
}

int STREAMAUDIOSOURCE::Open(BYTESTREAM* lpStream) {
  if (!lpStream) return -1;
  reader.Attach(lpStream);
  sName = lpStream->GetName();
  resyncLog = std::make_unique<RESYNCLOG>();
  bEndOfStream = false;
  bFromStart = true;
  return 1;
}

int STREAMAUDIOSOURCE::Close() {
  reader.Attach(nullptr);
  return 0;
}

int STREAMAUDIOSOURCE::Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                            int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                            int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore, READINFO* lpInfo) {
  int result = AUDIOSOURCE::Read(lpDest, iBufferSize, qwMicroSecDesired, lpqwMicroSecRead,
                                 lpqwNanoSecRead, lpqwTimecode, lpqwTimecodeBefore, lpInfo);
  // A failed read ends the stream as well: a loop waiting for the end must not spin on it.
  if (result <= 0) {
    if (!bEndOfStream && bFromStart && qwCurrentTimecode > 0) qwDuration = qwCurrentTimecode;
    bEndOfStream = true;
  }
  return result;
}

bool STREAMAUDIOSOURCE::IsEndOfStream() {
  return bEndOfStream || !reader.GetStream() || reader.IsEndOfStream();
}

int STREAMAUDIOSOURCE::Seek(int64_t qwPos) {
  if (!reader.GetStream()) return 0;
  int result = reader.Seek(qwPos);
  int64_t rate = GetAvgBytesPerSec();
  if (qwPos == 0) {
    qwCurrentTimecode = 0;
  } else if (rate != 0) {
    qwCurrentTimecode =
        static_cast<int64_t>(static_cast<__int128>(qwPos) * 1000000000 / rate);
  }
  bEndOfStream = false;
  bFromStart = qwPos == 0;
  return result;
}

int64_t STREAMAUDIOSOURCE::GetSize() { return reader.GetStream() ? reader.GetSize() : 0; }
