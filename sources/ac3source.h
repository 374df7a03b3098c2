// Elementary AC3 (A/52): frame by frame, resynchronising after damaged data and keeping
// the duration intact with replacement frames (silence, or copies of the first frame).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/audiosource.h"
#include "sources/framescanner.h"
#include "sources/silenceprovider.h"

struct AC3HEADER {
  int iSampleRate = 0;
  int iBitRate = 0;    // kbit/s
  int iFrameSize = 0;  // bytes
  int iChannels = 0;   // without LFE
  int iFscod = 0;
  int iFrmsizecod = 0;
  int iAcmod = 0;
};

// Decodes the first 7 bytes of a sync frame; false without sync word or with an invalid
// sample-rate or frame-size code.
bool DecodeAC3Header(const uint8_t* p, AC3HEADER* lpHeader);

class AC3CODEC : public FRAMECODEC {
public:
  int GetHeaderSize() const override { return 7; }
  uint8_t GetSyncByte() const override { return 0x0B; }
  bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const override;
};

// Called after damaged data was skipped: (position where skipping began, bytes skipped,
// context). Low 16 bits 2: insert (result >> 16) replacement frames.
using AC3RESYNCCALLBACK = int (*)(int64_t qwPos, int64_t qwSkipped, void* lpContext);

class AC3SOURCE;

// Context of AC3ResyncCB.
struct AC3RESYNCCONTEXT {
  int iStream = 0;                           // 0-based; logged from 1
  int64_t qwAccumulated = 0;                 // skipped bytes not yet turned into frames
  AC3SOURCE* lpSource = nullptr;
  std::vector<std::string>* lpLog = nullptr;
};

// Logs the resynchronisation and turns whole frames of skipped data into replacement frames.
int AC3ResyncCB(int64_t qwPos, int64_t qwSkipped, void* lpContext);

class AC3SOURCE : public STREAMAUDIOSOURCE {
public:
  AC3SOURCE();

  int Open(BYTESTREAM* lpStream) override;
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  int Seek(int64_t qwPos) override;
  int GetFrequency() override { return header.iSampleRate; }
  int GetChannels() override { return header.iChannels; }
  int64_t GetAvgBytesPerSec() override { return int64_t(header.iBitRate) * 125; }
  int GetBlockSize() override { return header.iFrameSize; }
  int GetFormatTag() override { return WAVE_FORMAT_AC3_TAG; }
  bool IsCBR() override { return true; }
  CODECINFO GetCodecInfo() override;
  int64_t GetFrameDuration() override;
  std::string GetCodecID() override { return "A_AC3"; }

  void SetResyncCallback(AC3RESYNCCALLBACK lpCallback, void* lpContext) {
    callback = lpCallback;
    callbackContext = lpContext;
  }
  int GetBitRate() const { return header.iBitRate; }
  int GetFrameSize() const { return header.iFrameSize; }
  int GetPendingReplacementFrames() const { return iPending; }
  bool HasSilence() const { return bSilenceAvailable; }
  void SetUseSilence(bool bFlag) { bUseSilence = bFlag; }
  // Replaces the provider chosen at Open (tests, or a caller with its own files).
  void SetSilenceProvider(std::unique_ptr<SILENCEPROVIDER> provider);

  // One frame; with bSearch, damaged data before it is skipped. Bytes, or 0.
  int ReadFrame(void* lpDest, int iBufferSize, bool bSearch, int64_t* lpqwMicroSec,
                int64_t* lpqwNanoSec);

private:
  void FrameDuration(int iBytes, int64_t* lpqwMicroSec, int64_t* lpqwNanoSec) const;

  AC3CODEC codec;
  FRAMESCANNER scanner;
  AC3HEADER header;
  AC3RESYNCCALLBACK callback = nullptr;
  void* callbackContext = nullptr;
  int iPending = 0;
  bool bUseSilence = true;
  bool bSilenceAvailable = false;
  std::unique_ptr<SILENCEPROVIDER> silence;
  std::vector<uint8_t> repeatFrame;
};
