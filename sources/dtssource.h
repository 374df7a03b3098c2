// Elementary DTS core streams (16-bit big-endian form), read in whole frames.
#pragma once
#include <cstdint>

#include "sources/cbraudiosource.h"
#include "sources/framescanner.h"

struct DTSHEADER {
  int iFrameType = 0;
  int iDeficit = 0;
  int iCRC = 0;
  int iBlocks = 0;      // number of PCM sample blocks (each 32 samples)
  int iFrameSize = 0;   // bytes
  int iArrangement = 0;
  int iChannels = 0;
  int iSampleRate = 0;  // 0 for reserved codes
  int iRateCode = 0;
  double dBitRate = 0;  // kbit/s, 0 for open, variable and lossless
};

// Decodes the first 10 bytes of a core frame; false without sync or with a frame size
// below the header.
bool DecodeDTSHeader(const uint8_t* p, DTSHEADER* lpHeader);

class DTSCODEC : public FRAMECODEC {
public:
  int GetHeaderSize() const override { return 10; }
  uint8_t GetSyncByte() const override { return 0x7F; }
  bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const override;
};

class DTSSOURCE : public CBRAUDIOSOURCE {
public:
  DTSSOURCE();

  int Open(BYTESTREAM* lpStream) override;
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  int GetFrequency() override { return header.iSampleRate; }
  int GetChannels() override { return header.iChannels; }
  // From the frames when their sample count is known: encoders pad frames beyond the
  // nominal rate of the header. Otherwise the header's rate.
  int64_t GetAvgBytesPerSec() override;
  int GetBlockSize() override { return header.iFrameSize; }
  int GetFormatTag() override { return WAVE_FORMAT_DTS_TAG; }
  int GetBitsPerSample() override { return 0; }
  CODECINFO GetCodecInfo() override;
  int64_t GetFrameDuration() override;
  std::string GetCodecID() override { return "A_DTS"; }
  int GetFrameSize() const { return header.iFrameSize; }
  double GetBitRate() const { return header.dBitRate; }

private:
  void FrameDuration(int iBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec) const;

  DTSCODEC codec;
  FRAMESCANNER scanner;
  DTSHEADER header;
};
