// Elementary MPEG-1/MPEG-2 audio, Layer I-III: found behind tags and junk, delivered frame
// by frame, or in blocks once the data is known to be constant-bit-rate.
#pragma once
#include <array>
#include <cstdint>

#include "sources/audiosource.h"
#include "sources/framescanner.h"

// One decoded MPEG audio frame header (the big-endian 32-bit value h at the frame start).
struct MPAHEADER {
  uint32_t dwHeader = 0;
  bool bSync = false;    // h > 0xFFDFFFFF
  int iVersion = -1;     // 1 = MPEG-1, 2 = MPEG-2, 4 = MPEG-2.5, -1 = reserved
  int iLayer = 0;        // 1..3, 0 = reserved
  int iBitRate = 0;      // kbit/s, 0 for free format and index 15
  int iSampleRate = 0;   // Hz, 0 when not usable
  int iPadding = 0;      // bytes
  int iChannels = 0;
  int iSamples = 0;      // samples per frame
  int iFrameSize = 0;    // bytes, padding included
};

// Decodes a header; true when it has sync, a sample rate, a bit rate and a frame size.
bool DecodeMPAHeader(uint32_t dwHeader, MPAHEADER* lpHeader);

class MPACODEC : public FRAMECODEC {
public:
  int GetHeaderSize() const override { return 4; }
  uint8_t GetSyncByte() const override { return 0xFF; }
  bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const override;
};

class MPEGAUDIOSOURCE : public STREAMAUDIOSOURCE {
public:
  MPEGAUDIOSOURCE();

  // 1 when a valid first frame was found, else 0 (-1 for a null stream).
  int Open(BYTESTREAM* lpStream) override;
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  int GetFrequency() override { return iSampleRate; }
  int GetChannels() override { return iChannels; }
  int64_t GetAvgBytesPerSec() override;
  bool IsCBR() override { return bCBR; }
  int GetFormatTag() override { return WAVE_FORMAT_MPEGLAYER3_TAG; }
  CODECINFO GetCodecInfo() override;
  int64_t GetFrameDuration() override;
  std::string GetCodecID() override;

  // Reads one whole frame: bytes, or 0 at the end or at a broken frame (the position
  // then stays at the bad header).
  int ReadFrame(void* lpDest, int iBufferSize, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec);
  int GetLayer() const { return iLayer; }
  int GetBitRateRounded() const { return iFirstBitRate; }  // kbit/s
  int GetMPEGVersion() const { return iVersion; }
  int GetBitRate() const { return iFirstBitRate; }
  int GetCBRFrameSize() const { return bCBR ? iFirstFrameSize : 0; }
  int GetSamplesPerFrame() const { return iSamplesPerFrame; }
  // Walks up to iLimit frames (-1: all) from the current position; true when every frame
  // has the first frame's size give or take the padding byte. The position is restored.
  bool CheckCBR(int iLimit);
  void SetCBR(bool bFlag) { bCBR = bFlag; }

private:
  MPACODEC codec;
  FRAMESCANNER scanner;
  MPAHEADER current;
  int iSampleRate = 0;
  int iChannels = 0;
  int iLayer = 0;
  int iVersion = 0;
  int iSamplesPerFrame = 0;
  int iFirstBitRate = 0;
  int iFirstFrameSize = 0;
  int64_t qwFirstFrameDurationNs = 0;
  int64_t qwFrameDurationNs = 0;
  std::array<int, 1024> bitRates{};
  int iBitRateIndex = 0;
  bool bCBR = false;
};
