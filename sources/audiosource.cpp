#include "sources/audiosource.h"

#include <cstdint>

#include "sources/adtsheader.h"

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

int64_t AUDIOSOURCE::GetFormatInfo(int iId, int64_t qwValue, void* lpArg1, void* lpArg2) {
  if (iId == FORMATINFO_AAC_SETSBR) return SetSBR(qwValue != 0);
  if (iId == FORMATINFO_VORBIS_HEADERS) {
    int sizes[3] = {0, 0, 0};
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};
    if (GetVorbisHeaders(sizes, data) != 1) return 0;
    for (int i = 0; i < 3; i++) {
      if (lpArg1) static_cast<int*>(lpArg1)[i] = sizes[i];
      if (lpArg2) static_cast<const uint8_t**>(lpArg2)[i] = data[i];
    }
    return 1;
  }
  const CODECINFO c = GetCodecInfo();
  switch (c.codec) {
    case CODEC_MPA:
      if (iId == FORMATINFO_MPA_LAYER) return c.mpaLayer;
      if (iId == FORMATINFO_MPA_VERSION) return c.mpaVersion;
      if (iId == FORMATINFO_IS_MPA) return 1;
      break;
    case CODEC_AC3:
      if (iId == FORMATINFO_IS_AC3) return 1;
      break;
    case CODEC_DTS:
      if (iId == FORMATINFO_IS_DTS) return 1;
      break;
    case CODEC_AAC:
      switch (iId) {
        case FORMATINFO_AAC_PROFILE: return c.aacProfile;
        case FORMATINFO_AAC_MPEGVERSION: return c.aacMpegVersion;
        case FORMATINFO_AAC_SBR: return c.aacSbr ? 1 : 0;
        case FORMATINFO_IS_AAC: return 1;
        case FORMATINFO_AAC_SFI: return AACIndexOfSampleRate(GetFrequency());
        case FORMATINFO_AAC_SFI2: return AACIndexOfSampleRate(2 * GetFrequency());
        default: break;
      }
      break;
    case CODEC_VORBIS:
      if (iId == FORMATINFO_IS_VORBIS) return 1;
      if (iId == FORMATINFO_FORMATID) return c.formatId;
      break;
    default:
      break;
  }
  return 0;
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

TrackFormat AUDIOSOURCE::GetTrackFormat() {
  TrackFormat f = MEDIASOURCE::GetTrackFormat();
  f.codec.formatTag = GetFormatTag();
  f.sampleRate = GetFrequency();
  f.outputSampleRate = GetOutputFrequency();
  f.channels = GetChannels();
  f.bitsPerSample = GetBitsPerSample();
  f.avgBytesPerSec = GetAvgBytesPerSec();
  f.blockAlign = GetBlockSize();
  f.cbr = IsCBR();
  return f;
}
