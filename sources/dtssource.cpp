#include "sources/dtssource.h"

#include <cmath>

namespace {

const int kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
const int kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                        44100, 0, 0, 12000, 24000, 48000, 0, 0};
const double kBitRates[32] = {32,   56,   64,   96,   112,    128,  192,     224,
                              256,  320,  384,  448,  512,    576,  640,     754.5,
                              960,  1024, 1152, 1280, 1344,   1408, 1411.2,  1472,
                              1509.75, 1920, 2048, 3072, 3840, 0,    0,       0};

struct BitReader {
  const uint8_t* p;
  int bit = 0;
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, bit++) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
  }
};

}  // namespace

bool DecodeDTSHeader(const uint8_t* p, DTSHEADER* out) {
  if (p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01) return false;
  BitReader br{p, 32};
  DTSHEADER h;
  h.iFrameType = static_cast<int>(br.Get(1));
  h.iDeficit = static_cast<int>(br.Get(5));
  h.iCRC = static_cast<int>(br.Get(1));
  h.iBlocks = static_cast<int>(br.Get(7)) + 1;
  h.iFrameSize = static_cast<int>(br.Get(14)) + 1;
  h.iArrangement = static_cast<int>(br.Get(6));
  int sfreq = static_cast<int>(br.Get(4));
  h.iRateCode = static_cast<int>(br.Get(5));
  h.iChannels = h.iArrangement < 16 ? kChannels[h.iArrangement] : 0;
  h.iSampleRate = kRates[sfreq];
  h.dBitRate = kBitRates[h.iRateCode];
  if (h.iFrameSize < 10) return false;
  if (out) *out = h;
  return true;
}

bool DTSCODEC::ParseHeader(const uint8_t* p, FRAMEHEADER* out) const {
  DTSHEADER h;
  if (!DecodeDTSHeader(p, &h)) return false;
  out->iFrameSize = h.iFrameSize;
  out->iSampleRate = h.iSampleRate;
  out->iChannels = h.iChannels;
  out->iBitRate = static_cast<int>(h.dBitRate * 1000);
  out->iSamples = h.iBlocks * 32;
  out->dwKey = static_cast<uint32_t>(h.iSampleRate);
  out->dwRaw = 0;
  return true;
}

DTSSOURCE::DTSSOURCE() { scanner.Attach(&reader, &codec); }

int DTSSOURCE::Open(BYTESTREAM* lpStream) {
  int r = CBRAUDIOSOURCE::Open(lpStream);
  if (r != 1) return r;
  format = nullptr;  // the values come from the frame headers
  if (reader.Seek(0) != 1) return 0;
  FRAMEHEADER fh;
  int64_t skipped = 0;
  if (!scanner.Find(GetMaxFrameSize(), 0, &fh, &skipped)) return 0;
  if (skipped > 0) reader.MoveBaseOffset(skipped);
  reader.Seek(0);
  const uint8_t* p;
  if (reader.Peek(10, &p) < 10 || !DecodeDTSHeader(p, &header)) {
    reader.ResetBaseOffset();
    return 0;
  }
  iReadMode = READMODE_FRAMES;
  int64_t rate = GetAvgBytesPerSec();
  int64_t size = reader.GetSize();
  if (rate > 0 && size > 0)
    qwDuration = static_cast<int64_t>(static_cast<__int128>(size) * 1000000000 / rate);
  return 1;
}

CODECINFO DTSSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_DTS;
  c.elementary = true;
  c.formatTag = GetFormatTag();
  c.frameSize = header.iFrameSize;
  return c;
}

int64_t DTSSOURCE::GetAvgBytesPerSec() {
  if (header.iSampleRate > 0 && header.iBlocks > 0)
    return int64_t(header.iFrameSize) * header.iSampleRate / (int64_t(header.iBlocks) * 32);
  return static_cast<int64_t>(header.dBitRate * 125.0);
}

void DTSSOURCE::FrameDuration(int iBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec) const {
  // The sample count is exact; the nominal bit rate of the header is not the frame rate
  // of padded streams.
  if (header.iSampleRate > 0 && header.iFrameSize > 0) {
    double samples = static_cast<double>(header.iBlocks) * 32.0 * iBytes / header.iFrameSize;
    *lpqwMicroSec = std::llround(samples * 1e6 / header.iSampleRate);
    *lpqwNanoSec = std::llround(samples * 1e9 / header.iSampleRate);
  } else if (header.dBitRate > 0) {
    *lpqwMicroSec = std::llround(iBytes / header.dBitRate * 8000.0);
    *lpqwNanoSec = std::llround(iBytes / header.dBitRate * 8000000.0);
  } else {
    *lpqwMicroSec = *lpqwNanoSec = 0;
  }
}

int64_t DTSSOURCE::GetFrameDuration() {
  int64_t us, ns;
  FrameDuration(header.iFrameSize, &us, &ns);
  return ns > 0 ? ns : -1;
}

int DTSSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                          int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  *lpqwMicroSecRead = *lpqwNanoSecRead = 0;
  if (!reader.GetStream() || !lpDest || iBufferSize <= 0 || header.iFrameSize <= 0) return 0;
  const int m = iReadMode;
  const int maxFrames = m > 1 ? m : 1;
  const int minFrames = m > 1 ? 2 : 1;
  auto* dest = static_cast<uint8_t*>(lpDest);
  int total = 0;
  for (int i = 0; i < maxFrames; i++) {
    if (i >= minFrames && *lpqwMicroSecRead >= qwMicroSecDesired) break;
    if (total + header.iFrameSize > iBufferSize) break;
    int64_t pos = reader.GetPos();
    int n = reader.Read(dest + total, header.iFrameSize);
    if (n < header.iFrameSize) {
      reader.Seek(pos);  // a cut last frame ends the stream
      break;
    }
    int64_t us, ns;
    FrameDuration(n, &us, &ns);
    total += n;
    *lpqwMicroSecRead += us;
    *lpqwNanoSecRead += ns;
    if (lpInfo) lpInfo->frameSizes.push_back(n);
  }
  return total;
}
