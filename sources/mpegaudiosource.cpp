#include "sources/mpegaudiosource.h"

#include <cmath>

namespace {

// kbit/s by [table][index]: MPEG-1 Layer I, II, III; MPEG-2/2.5 Layer I; Layer II and III.
const int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
const int kRatesMPEG1[3] = {44100, 48000, 32000};
const int kRatesMPEG2[3] = {22050, 24000, 16000};

// Samples × 10^unit ÷ rate, rounded.
int64_t SamplesToTime(int64_t samples, int rate, double unit) {
  if (rate <= 0) return 0;
  return std::llround(static_cast<double>(samples) * unit / rate);
}

}  // namespace

bool DecodeMPAHeader(uint32_t h, MPAHEADER* out) {
  MPAHEADER m;
  m.dwHeader = h;
  m.bSync = h > 0xFFDFFFFFu;
  switch ((h >> 19) & 3) {
    case 3: m.iVersion = 1; break;
    case 2: m.iVersion = 2; break;
    case 0: m.iVersion = 4; break;
    default: m.iVersion = -1; break;
  }
  int layerBits = (h >> 17) & 3;
  m.iLayer = layerBits ? 4 - layerBits : 0;
  int brIndex = (h >> 12) & 15;
  int srIndex = (h >> 10) & 3;
  bool pad = (h >> 9) & 1;
  m.iChannels = ((h >> 6) & 3) == 3 ? 1 : 2;
  if (m.iLayer != 0 && m.iVersion > 0) {
    int table = m.iVersion == 1 ? m.iLayer - 1 : (m.iLayer == 1 ? 3 : 4);
    m.iBitRate = kBitRates[table][brIndex];
  }
  if (srIndex < 3) {
    if (m.iVersion == 1) m.iSampleRate = kRatesMPEG1[srIndex];
    if (m.iVersion == 2) m.iSampleRate = kRatesMPEG2[srIndex];
  }
  m.iPadding = pad ? (m.iLayer == 1 ? 4 : 1) : 0;
  if (m.iLayer == 1) m.iSamples = 384;
  else if (m.iLayer == 2) m.iSamples = 1152;
  else if (m.iLayer == 3) m.iSamples = m.iVersion == 1 ? 1152 : 576;
  if (m.iBitRate && m.iSampleRate) {
    // Layer I counts in 4-byte slots, so its size is a whole number of slots.
    if (m.iLayer == 1)
      m.iFrameSize = 12000 * m.iBitRate / m.iSampleRate * 4 + m.iPadding;
    else
      m.iFrameSize = m.iSamples / 8 * 1000 * m.iBitRate / m.iSampleRate + m.iPadding;
  }
  if (out) *out = m;
  return m.bSync && m.iSampleRate && m.iBitRate && m.iFrameSize >= 4;
}

bool MPACODEC::ParseHeader(const uint8_t* p, FRAMEHEADER* out) const {
  uint32_t h = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  MPAHEADER m;
  if (!DecodeMPAHeader(h, &m)) return false;
  out->iFrameSize = m.iFrameSize;
  out->iSampleRate = m.iSampleRate;
  out->iChannels = m.iChannels;
  out->iBitRate = m.iBitRate * 1000;
  out->iSamples = m.iSamples;
  out->dwKey = (h >> 17) & 0xF;             // version and layer
  out->dwKey = (out->dwKey << 2) | ((h >> 10) & 3);  // sample-rate index
  out->dwRaw = h;
  return true;
}

MPEGAUDIOSOURCE::MPEGAUDIOSOURCE() { scanner.Attach(&reader, &codec); }

int MPEGAUDIOSOURCE::Open(BYTESTREAM* lpStream) {
  int r = STREAMAUDIOSOURCE::Open(lpStream);
  if (r != 1) return r;
  if (reader.Seek(0) != 1) return 0;
  const int64_t limit = GetMaxFrameSize();
  int64_t searchFrom = 0;

  // An ID3v2 tag is skipped by its size: cover art easily outgrows the search window.
  const uint8_t* p;
  if (reader.Peek(10, &p) == 10 && p[0] == 'I' && p[1] == 'D' && p[2] == '3' && p[3] != 0xFF &&
      p[4] != 0xFF && !((p[6] | p[7] | p[8] | p[9]) & 0x80)) {
    int64_t tag = (int64_t(p[6]) << 21) | (int64_t(p[7]) << 14) | (int64_t(p[8]) << 7) | p[9];
    searchFrom = 10 + tag + ((p[5] & 0x10) ? 10 : 0);
    int64_t size = reader.GetSize();
    if (size >= 0 && searchFrom >= size) searchFrom = 0;
  }

  FRAMEHEADER fh;
  int64_t start = -1;
  if (searchFrom == 0 && scanner.PeekHeader(&fh)) {
    start = 0;
  } else if (reader.Seek(searchFrom) == 1) {
    int64_t skipped = 0;
    if (scanner.Find(searchFrom + limit - 4, 2, &fh, &skipped)) start = searchFrom + skipped;
  }
  if (start < 0 || start - searchFrom >= limit - 4) {
    reader.ResetBaseOffset();
    return 0;
  }
  reader.Seek(start);
  reader.MoveBaseOffset(start);
  if (reader.Seek(0) != 1 || !scanner.PeekHeader(&fh)) {
    reader.ResetBaseOffset();
    return 0;
  }
  DecodeMPAHeader(fh.dwRaw, &current);
  iSampleRate = current.iSampleRate;
  iChannels = current.iChannels;
  iLayer = current.iLayer;
  iVersion = current.iVersion;
  iSamplesPerFrame = current.iSamples;
  iFirstBitRate = current.iBitRate;
  iFirstFrameSize = current.iFrameSize;
  qwFirstFrameDurationNs = std::llround(current.iFrameSize * 8e6 / current.iBitRate);
  qwFrameDurationNs = SamplesToTime(iSamplesPerFrame, iSampleRate, 1e9);
  bitRates.fill(iFirstBitRate);
  iBitRateIndex = 0;
  iReadMode = READMODE_FRAMES;
  int64_t size = reader.GetSize();
  if (size <= 0) {
    reader.ResetBaseOffset();
    return 0;
  }
  qwDuration =
      static_cast<int64_t>(static_cast<__int128>(size) * 1000000000 / GetAvgBytesPerSec());
  return 1;
}

int64_t MPEGAUDIOSOURCE::GetAvgBytesPerSec() {
  int64_t sum = 0;
  for (int i = 0; i < 1000; i++) sum += bitRates[i];
  return sum / 8;
}

CODECINFO MPEGAUDIOSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_MPA;
  c.elementary = true;
  c.formatTag = GetFormatTag();
  c.mpaLayer = iLayer;
  c.mpaVersion = iVersion;
  c.samplesPerFrame = iSamplesPerFrame;
  c.frameSize = GetCBRFrameSize();
  return c;
}

int64_t MPEGAUDIOSOURCE::GetFrameDuration() { return iFirstBitRate ? qwFrameDurationNs : -1; }

std::string MPEGAUDIOSOURCE::GetCodecID() {
  if (iLayer < 1 || iLayer > 3) return std::string();
  return std::string("A_MPEG/L") + static_cast<char>('0' + iLayer);
}

int MPEGAUDIOSOURCE::ReadFrame(void* lpDest, int iBufferSize, int64_t* lpqwMicroSec,
                               int64_t* lpqwNanoSec) {
  FRAMEHEADER fh;
  int n = scanner.ReadFrame(lpDest, iBufferSize, &fh);
  if (n <= 0) return 0;
  DecodeMPAHeader(fh.dwRaw, &current);
  bitRates[iBitRateIndex] = current.iBitRate;
  iBitRateIndex = (iBitRateIndex + 1) % 1024;
  // Duration from the sample count: a byte count would drift with the padding.
  if (lpqwMicroSec) *lpqwMicroSec = SamplesToTime(current.iSamples, current.iSampleRate, 1e6);
  if (lpqwNanoSec) *lpqwNanoSec = SamplesToTime(current.iSamples, current.iSampleRate, 1e9);
  return n;
}

int MPEGAUDIOSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                                int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                                READINFO* lpInfo) {
  *lpqwMicroSecRead = *lpqwNanoSecRead = 0;
  if (!reader.GetStream() || !lpDest || iBufferSize <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(lpDest);
  const int m = iReadMode;
  int frames;
  int64_t minBytes = 0;
  if (bCBR) {
    int64_t n = iFirstBitRate > 0 ? qwMicroSecDesired * iFirstBitRate / 8000 : 0;
    if (n < 0) n = 0;
    if (m == READMODE_BYTES) {
      if (n > iBufferSize) n = iBufferSize;
      int got = n > 0 ? reader.Read(dest, static_cast<int>(n)) : 0;
      if (got <= 0) return 0;
      *lpqwMicroSecRead = std::llround(got * 8000.0 / iFirstBitRate);
      *lpqwNanoSecRead = std::llround(got * 8000000.0 / iFirstBitRate);
      return got;
    }
    if (m == READMODE_FRAMES) {
      frames = 1 << 30;
      minBytes = n;
    } else if (m == READMODE_ONE) {
      frames = 1;
    } else {
      return 0;
    }
  } else {
    frames = m > 1 ? m : 1;
  }
  int total = 0;
  for (int i = 0; i < frames; i++) {
    if (i > 0 && minBytes > 0 && total >= minBytes) break;
    if (i > 0 && frames == (1 << 30) && minBytes == 0) break;
    int64_t us = 0, ns = 0;
    int n = ReadFrame(dest + total, iBufferSize - total, &us, &ns);
    if (n <= 0) break;
    total += n;
    *lpqwMicroSecRead += us;
    *lpqwNanoSecRead += ns;
    if (lpInfo) lpInfo->frameSizes.push_back(n);
  }
  return total;
}

bool MPEGAUDIOSOURCE::CheckCBR(int iLimit) {
  if (!reader.GetStream()) return false;
  const int64_t pos = reader.GetPos();
  FRAMEHEADER fh;
  bool constant = true;
  int checked = 0;
  while (iLimit == -1 || checked < iLimit) {
    if (!scanner.PeekHeader(&fh)) break;  // the end, or a broken frame: no difference seen
    if (std::abs(fh.iFrameSize - iFirstFrameSize) >= 2) {
      constant = false;
      break;
    }
    checked++;
    if (reader.Seek(reader.GetPos() + fh.iFrameSize) != 1) break;
  }
  reader.Seek(pos);
  if (constant && iLimit == -1) bCBR = true;
  return constant;
}
