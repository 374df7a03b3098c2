#include "sources/ac3source.h"

#include <cmath>
#include <cstring>

#include "core/numtext.h"
#include "core/strutil.h"

namespace {

const int kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                           192, 224, 256, 320, 384, 448, 512, 576, 640};
// 16-bit words per frame at 44100 Hz for each even frmsizecod; odd codes add one word.
const int kWords44[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                          417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
const int kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

bool DecodeAC3Header(const uint8_t* p, AC3HEADER* out) {
  if (p[0] != 0x0B || p[1] != 0x77) return false;
  int fscod = p[4] >> 6;
  int frmsizecod = p[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= 38) return false;
  AC3HEADER h;
  h.iFscod = fscod;
  h.iFrmsizecod = frmsizecod;
  h.iAcmod = p[6] >> 5;
  h.iBitRate = kBitRates[frmsizecod / 2];
  int words;
  switch (fscod) {
    case 0: h.iSampleRate = 48000; words = h.iBitRate * 2; break;
    case 1: h.iSampleRate = 44100; words = kWords44[frmsizecod / 2] + (frmsizecod & 1); break;
    default: h.iSampleRate = 32000; words = h.iBitRate * 3; break;
  }
  h.iFrameSize = words * 2;
  h.iChannels = kChannels[h.iAcmod];
  if (out) *out = h;
  return true;
}

bool AC3CODEC::ParseHeader(const uint8_t* p, FRAMEHEADER* out) const {
  AC3HEADER h;
  if (!DecodeAC3Header(p, &h)) return false;
  out->iFrameSize = h.iFrameSize;
  out->iSampleRate = h.iSampleRate;
  out->iChannels = h.iChannels;
  out->iBitRate = h.iBitRate * 1000;
  out->iSamples = 1536;
  out->dwKey = static_cast<uint32_t>(h.iFscod);
  out->dwRaw = static_cast<uint32_t>(p[4]) << 8 | p[6];
  return true;
}

int AC3ResyncCB(int64_t qwPos, int64_t qwSkipped, void* lpContext) {
  auto* ctx = static_cast<AC3RESYNCCONTEXT*>(lpContext);
  if (!ctx || !ctx->lpSource) return 1;
  ctx->qwAccumulated += qwSkipped;
  double ms = CheckedDivideFloat(static_cast<double>(qwPos) * 1000.0,
                                 static_cast<double>(ctx->lpSource->GetAvgBytesPerSec()),
                                 "AC3ResyncCB::lpac3log->ac3source->GetAvgBytesPerSec()");
  int h, m, s, msec;
  SplitMilliseconds(static_cast<int64_t>(ms), h, m, s, msec);
  if (ctx->lpLog)
    ctx->lpLog->push_back(StrFormat("  Stream %d, Pos. %1d:%02d:%02d.%03d: %d bytes  ",
                                    ctx->iStream + 1, h, m, s, msec,
                                    static_cast<int>(qwSkipped)));
  int frameSize = ctx->lpSource->GetFrameSize();
  if (frameSize > 0 && ctx->qwAccumulated >= frameSize) {
    int64_t frames = ctx->qwAccumulated / frameSize;
    ctx->qwAccumulated %= frameSize;
    if (frames > 0x7FFF) frames = 0x7FFF;
    return 2 | static_cast<int>(frames << 16);
  }
  return 1;
}

AC3SOURCE::AC3SOURCE() { scanner.Attach(&reader, &codec); }

void AC3SOURCE::SetSilenceProvider(std::unique_ptr<SILENCEPROVIDER> provider) {
  silence = std::move(provider);
  bSilenceAvailable = false;
  if (!silence || header.iFrameSize <= 0) return;
  silence->Load();
  bSilenceAvailable = silence->Select(CODEC_AC3, header.iChannels, header.iSampleRate, header.iBitRate) == 1;
}

int AC3SOURCE::Open(BYTESTREAM* lpStream) {
  if (!lpStream) return -1;
  lpStream->SetOffset(0);
  int r = STREAMAUDIOSOURCE::Open(lpStream);
  if (r != 1) return r;
  if (reader.Seek(0) != 1) return 0;
  FRAMEHEADER fh;
  int64_t skipped = 0;
  if (!scanner.PeekHeader(&fh)) {
    const uint8_t* p;
    // A first frame with a sync word but an invalid header is not searched past.
    if (reader.Peek(2, &p) == 2 && p[0] == 0x0B && p[1] == 0x77) return 0;
    if (!scanner.Find(GetMaxFrameSize(), 1, &fh, &skipped)) return 0;
    reader.MoveBaseOffset(skipped);
    reader.Seek(0);
  }
  const uint8_t* p;
  if (reader.Peek(7, &p) < 7 || !DecodeAC3Header(p, &header)) {
    reader.ResetBaseOffset();
    return 0;
  }
  repeatFrame.resize(static_cast<size_t>(header.iFrameSize));
  int n = reader.Read(repeatFrame.data(), header.iFrameSize);
  if (n < header.iFrameSize) {
    reader.ResetBaseOffset();
    return 0;
  }
  reader.Seek(0);
  iPending = 0;
  iReadMode = READMODE_FRAMES;
  SetSilenceProvider(CreateSilenceProvider());
  int64_t size = reader.GetSize();
  if (size > 0)
    qwDuration = static_cast<int64_t>(static_cast<__int128>(size) * 1000000000 /
                                      GetAvgBytesPerSec());
  return 1;
}

int AC3SOURCE::Seek(int64_t qwPos) {
  iPending = 0;
  return STREAMAUDIOSOURCE::Seek(qwPos);
}

CODECINFO AC3SOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_AC3;
  c.elementary = true;
  c.formatTag = GetFormatTag();
  c.frameSize = header.iFrameSize;
  return c;
}

int64_t AC3SOURCE::GetFrameDuration() {
  if (header.iBitRate <= 0) return -1;
  return std::llround(header.iFrameSize * 8000000.0 / header.iBitRate);
}

void AC3SOURCE::FrameDuration(int iBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec) const {
  double kbps = header.iBitRate > 0 ? header.iBitRate : 1;
  *lpqwMicroSec = std::llround(iBytes * 8000.0 / kbps);
  *lpqwNanoSec = std::llround(iBytes * 8000000.0 / kbps);
}

int AC3SOURCE::ReadFrame(void* lpDest, int iBufferSize, bool bSearch, int64_t* lpqwMicroSec,
                         int64_t* lpqwNanoSec) {
  *lpqwMicroSec = *lpqwNanoSec = 0;
  if (iPending > 0) {
    int n = 0;
    if (bUseSilence && bSilenceAvailable) n = silence->GetFrame(lpDest, iBufferSize);
    if (n <= 0) {
      n = static_cast<int>(repeatFrame.size());
      if (n > iBufferSize || n == 0) return 0;
      std::memcpy(lpDest, repeatFrame.data(), static_cast<size_t>(n));
    }
    iPending--;
    FrameDuration(n, lpqwMicroSec, lpqwNanoSec);
    return n;
  }
  const int64_t start = reader.GetPos();
  const uint8_t* p;
  int avail = reader.Peek(7, &p);
  if (avail < 7) return 0;
  if (p[0] != 0x0B || p[1] != 0x77) {
    if (!bSearch) return 0;
    FRAMEHEADER fh;
    int64_t skipped = 0;
    if (!scanner.Find(start + GetMaxFrameSize(), 1, &fh, &skipped)) return 0;
    if (callback) {
      int code = callback(start, skipped, callbackContext);
      if ((code & 0xFFFF) == 2) iPending += (code >> 16) & 0x7FFF;
    }
    if (reader.Peek(7, &p) < 7) return 0;
  }
  AC3HEADER h;
  if (!DecodeAC3Header(p, &h)) return 0;
  if (h.iFrameSize > iBufferSize) return 0;
  const int64_t framePos = reader.GetPos();
  int n = reader.Read(lpDest, h.iFrameSize);
  if (n < h.iFrameSize) {
    reader.Seek(framePos);
    return 0;
  }
  FrameDuration(n, lpqwMicroSec, lpqwNanoSec);
  return n;
}

int AC3SOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                          int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  *lpqwMicroSecRead = *lpqwNanoSecRead = 0;
  if (!reader.GetStream() || !lpDest || iBufferSize <= 0) return 0;
  const int m = iReadMode;
  int frames;
  if (m == READMODE_ONE || m == READMODE_BYTES)
    frames = 1;
  else if (m == READMODE_FRAMES)
    frames = 2 + static_cast<int>(((qwMicroSecDesired / 1000 + 16) / 32) % 2 != 0);
  else if (m > 1)
    frames = m;
  else
    frames = 2;
  auto* dest = static_cast<uint8_t*>(lpDest);
  int total = 0;
  for (int i = 0; i < frames; i++) {
    int64_t us, ns;
    int n = ReadFrame(dest + total, iBufferSize - total, true, &us, &ns);
    if (n <= 0) break;
    total += n;
    *lpqwMicroSecRead += us;
    *lpqwNanoSecRead += ns;
    if (lpInfo) lpInfo->frameSizes.push_back(n);
  }
  return total;
}
