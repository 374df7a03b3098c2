#include "sources/aacsource.h"

#include "core/strutil.h"

bool ADTSCODEC::ParseHeader(const uint8_t* p, FRAMEHEADER* out) const {
  ADTSHEADER h;
  if (!ParseADTSHeader(p, kADTSHeaderSize, &h)) return false;
  out->iFrameSize = h.iFrameLength;
  out->iSampleRate = h.iSampleRate;
  out->iChannels = h.iChannelConfig;
  out->iBitRate = 0;
  out->iSamples = 1024 * h.iRawBlocks;
  out->dwKey = uint32_t(h.iId) << 12 | uint32_t(h.iProfile) << 8 | uint32_t(h.iSamplingIndex) << 4 |
               uint32_t(h.iChannelConfig);
  out->dwRaw = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return true;
}

const ADTSCODEC& GetADTSCodec() {
  static const ADTSCODEC codec;
  return codec;
}

AACSOURCE::~AACSOURCE() {
  if (scanThread.joinable()) scanThread.join();
}

int AACSOURCE::Open(BYTESTREAM* lpStream) {
  if (!lpStream) return -1;
  lpStream->SetOffset(0);
  if (lpStream->Seek(0) != 1) return 0;
  if (STREAMAUDIOSOURCE::Open(lpStream) != 1) return -1;
  const uint8_t* p;
  int n = reader.Peek(kADTSHeaderSize + 2, &p);
  ADTSHEADER h;
  if (!ParseADTSHeader(p, n, &h)) return 0;
  last = h;
  iSamplingIndex = h.iSamplingIndex;
  iSampleRate = h.iSampleRate;
  iProfile = h.iProfile;
  iChannels = h.iChannelConfig;
  iMpegVersion = h.GetMpegVersion();
  Estimate();
  return 1;
}

int AACSOURCE::Close() {
  if (scanThread.joinable()) scanThread.join();
  return STREAMAUDIOSOURCE::Close();
}

// Duration and average rate from the first frames until a scan gives exact figures.
void AACSOURCE::Estimate() {
  int64_t bytes = 0, samples = 0;
  for (int i = 0; i < 64; i++) {
    const uint8_t* p;
    int n = reader.Peek(kADTSHeaderSize + 2, &p);
    ADTSHEADER h;
    if (!ParseADTSHeader(p, n, &h)) break;
    if (reader.Read(nullptr, h.iFrameLength) < h.iFrameLength) break;
    bytes += h.iFrameLength;
    samples += 1024 * h.iRawBlocks;
  }
  reader.Seek(0);
  if (bytes <= 0 || iSampleRate <= 0) return;
  qwAvgBytesPerSec = bytes * iSampleRate / samples;
  int64_t size = reader.GetSize();
  if (size > 0 && qwAvgBytesPerSec > 0)
    qwDuration = int64_t(static_cast<__int128>(size) * 1000000000 / qwAvgBytesPerSec);
}

int AACSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t, int64_t* lpqwMicroSecRead,
                          int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  if (!reader.GetStream()) return -1;
  // Frames without payload cannot be delivered on their own (0 means the end); their
  // time goes with the next frame so that the timeline keeps its length.
  int64_t ns = 0, us = 0;
  for (;;) {
    const uint8_t* p;
    int n = reader.Peek(kADTSHeaderSize + 2, &p);
    if (n == 0) return 0;
    ADTSHEADER h;
    if (!ParseADTSHeader(p, n, &h)) {
      // A few trailing bytes that cannot hold a header are the end, not a lost sync.
      return n < kADTSHeaderSize ? 0 : -1;
    }
    int body = h.iFrameLength - h.iHeaderSize;
    if (body > iBufferSize) return -1;
    int64_t start = reader.GetPos();
    if (reader.Read(nullptr, h.iHeaderSize) < h.iHeaderSize) return 0;
    if (reader.Read(lpDest, body) < body) {
      reader.Seek(start);  // a frame cut short by the end of the file is dropped
      reader.Read(nullptr, h.iFrameLength);
      return 0;
    }
    last = h;
    iSamplingIndex = h.iSamplingIndex;
    iSampleRate = h.iSampleRate;
    iProfile = h.iProfile;
    iChannels = h.iChannelConfig;
    iMpegVersion = h.GetMpegVersion();
    int64_t samples = 1024 * int64_t(h.iRawBlocks);
    us += samples * 1000000 / h.iSampleRate;
    ns += samples * 1000000000 / h.iSampleRate;
    if (body == 0) continue;
    if (lpqwMicroSecRead) *lpqwMicroSecRead = us;
    if (lpqwNanoSecRead) *lpqwNanoSecRead = ns;
    if (lpInfo) lpInfo->frameSizes.assign(1, body);
    return body;
  }
}

CODECINFO AACSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_AAC;
  c.elementary = true;
  c.formatTag = GetFormatTag();
  c.aacProfile = iProfile;
  c.aacMpegVersion = iMpegVersion;
  c.aacSbr = bSBR;
  return c;
}

int64_t AACSOURCE::GetFrameDuration() {
  return iSampleRate > 0 ? int64_t(1024) * 1000000000 / iSampleRate : -1;
}

std::string AACSOURCE::GetCodecID() {
  static const char* const kProfiles[4] = {"MAIN", "LC", "SSR", "LTP"};
  std::string id = StrFormat("A_AAC/MPEG%d/%s", iMpegVersion, kProfiles[iProfile & 3]);
  if (bSBR && iProfile == 1) id += "/SBR";
  return id;
}

int AACSOURCE::BuildADTSFrames(const void* lpData, int iLength, const std::vector<int>& sizes,
                               std::vector<uint8_t>& out) const {
  const uint8_t* src = static_cast<const uint8_t*>(lpData);
  std::vector<int> one;
  const std::vector<int>* list = &sizes;
  if (sizes.empty()) {
    one.push_back(iLength);
    list = &one;
  }
  int64_t used = 0;
  for (int n : *list) {
    if (n < 0 || used + n > iLength) return 0;
    uint8_t hdr[kADTSHeaderSize];
    if (!BuildADTSHeader(hdr, n, iProfile, iSamplingIndex, iChannels, iMpegVersion)) return 0;
    out.insert(out.end(), hdr, hdr + kADTSHeaderSize);
    out.insert(out.end(), src + used, src + used + n);
    used += n;
  }
  return 1;
}

int AACSOURCE::Scan(const std::function<void(int)>& progress) {
  if (!reader.GetStream()) return 0;
  reader.Seek(0);
  int64_t size = reader.GetSize();
  int64_t bytes = 0, samples = 0, frames = 0;
  bool same = true;
  int lastReported = -1;
  ADTSHEADER first;
  for (;;) {
    const uint8_t* p;
    int n = reader.Peek(kADTSHeaderSize + 2, &p);
    ADTSHEADER h;
    if (!ParseADTSHeader(p, n, &h)) break;
    if (reader.Read(nullptr, h.iFrameLength) < h.iFrameLength) break;
    if (frames == 0) {
      first = h;
    } else if (h.iSamplingIndex != first.iSamplingIndex || h.iChannelConfig != first.iChannelConfig ||
               h.iProfile != first.iProfile || h.iId != first.iId || h.iRawBlocks != first.iRawBlocks) {
      same = false;
    }
    frames++;
    bytes += h.iFrameLength;
    samples += 1024 * h.iRawBlocks;
    if (progress && size > 0) {
      int permille = int(bytes * 1000 / size);
      if (permille != lastReported) {
        progress(permille);
        lastReported = permille;
      }
    }
  }
  if (frames > 0 && iSampleRate > 0) {
    qwDuration = int64_t(static_cast<__int128>(samples) * 1000000000 / iSampleRate);
    qwAvgBytesPerSec = samples ? bytes * iSampleRate / samples : 0;
  }
  iScanResult = same && frames > 0 ? 1 : 0;
  Seek(0);
  return iScanResult;
}

int AACSOURCE::StartScan(std::function<void(int)> progress) {
  if (scanThread.joinable()) return 0;
  scanThread = std::thread([this, progress = std::move(progress)] {
    Scan(progress);
    scanDone.release();
  });
  return 1;
}

int AACSOURCE::WaitScan() {
  if (!scanThread.joinable()) return iScanResult;
  scanDone.acquire();
  scanThread.join();
  return iScanResult;
}
