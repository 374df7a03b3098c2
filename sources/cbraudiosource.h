// Constant-bit-rate audio read in whole blocks of a requested duration (PCM, DTS, and
// any stream whose format is known from its container).
#pragma once
#include <cstdint>

#include "sources/audiosource.h"

// Implemented by byte streams that know the audio format of their data (the WAV data
// stream, container streams); CBRAUDIOSOURCE takes its values from it.
class AUDIOSTREAMFORMAT {
public:
  virtual ~AUDIOSTREAMFORMAT() = default;
  virtual int GetFormatTag() = 0;
  virtual int GetChannels() = 0;
  virtual int GetFrequency() = 0;
  virtual int64_t GetAvgBytesPerSec() = 0;
  virtual int GetBlockAlign() = 0;
  virtual int GetBitsPerSample() = 0;
};

class CBRAUDIOSOURCE : public STREAMAUDIOSOURCE {
public:
  int Open(BYTESTREAM* lpStream) override;

  // Requested duration × GetAvgBytesPerSec, rounded up to whole blocks.
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  bool IsCBR() override { return true; }
  int GetFormatTag() override { return format ? format->GetFormatTag() : 0; }
  int GetChannels() override { return format ? format->GetChannels() : 0; }
  int GetFrequency() override { return format ? format->GetFrequency() : 0; }
  int64_t GetAvgBytesPerSec() override { return format ? format->GetAvgBytesPerSec() : 0; }
  int GetBlockSize() override { return format ? format->GetBlockAlign() : 0; }
  int GetBitsPerSample() override { return format ? format->GetBitsPerSample() : 0; }
  std::string GetCodecID() override;
  CODECINFO GetCodecInfo() override;

protected:
  // Bytes / GetAvgBytesPerSec in µs and ns, rounded; 0 (with the division message) when
  // the rate is 0.
  void BytesToDuration(int64_t qwBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec);

  AUDIOSTREAMFORMAT* format = nullptr;  // the stream's format, when it has one
  bool bRateWarned = false;
};
