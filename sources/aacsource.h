// AAC in ADTS framing (elementary ".aac" files): delivers raw frames without their ADTS
// headers, as Matroska stores them, and frames them again for extraction.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>
#include <vector>

#include "sources/adtsheader.h"
#include "sources/audiosource.h"
#include "sources/framescanner.h"

// ADTS header decoding for the shared frame scanner (probing and resynchronisation).
class ADTSCODEC : public FRAMECODEC {
public:
  int GetHeaderSize() const override { return kADTSHeaderSize; }
  uint8_t GetSyncByte() const override { return 0xFF; }
  bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const override;
};
const ADTSCODEC& GetADTSCodec();

class AACSOURCE : public STREAMAUDIOSOURCE {
public:
  AACSOURCE() = default;
  ~AACSOURCE() override;

  // 1 when the stream starts with an ADTS frame, 0 when not, -1 for no stream.
  int Open(BYTESTREAM* lpStream) override;
  int Close() override;
  // One frame per call, header removed. 0 at the end (also for a frame cut short), -1
  // when no ADTS header is found where the next frame should start.
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;

  int GetFormatTag() override { return WAVE_FORMAT_AAC_TAG; }
  CODECINFO GetCodecInfo() override;
  int SetSBR(bool bFlag) override {
    bSBR = bFlag;
    return 1;
  }
  int64_t GetFrameDuration() override;
  std::string GetCodecID() override;
  int GetFrequency() override { return iSampleRate; }
  int GetOutputFrequency() override { return bSBR ? 2 * iSampleRate : iSampleRate; }
  int GetChannels() override { return iChannels; }
  int64_t GetAvgBytesPerSec() override { return qwAvgBytesPerSec; }

  // Frames raw AAC data as ADTS: one header per frame, with this stream's profile,
  // sampling index, channels and MPEG version. sizes lists the frames in lpData (empty:
  // all iLength bytes are one frame). Appends to out; 1, or 0 when a frame is too large.
  int BuildADTSFrames(const void* lpData, int iLength, const std::vector<int>& sizes,
                      std::vector<uint8_t>& out) const;

  // Whole-file scan: reads every frame once, reports progress in per mille, notes whether
  // every frame matched the first one (sampling index, channels, profile, MPEG version),
  // fixes duration and average rate, and rewinds. Returns the result (1 consistent, 0 not).
  int Scan(const std::function<void(int)>& progress);
  // The same on a worker thread; WaitScan blocks until it is done and returns the result.
  int StartScan(std::function<void(int)> progress);
  int WaitScan();
  int GetScanResult() const { return iScanResult; }

  int GetProfile() const { return iProfile; }
  int GetSamplingIndex() const { return iSamplingIndex; }
  int GetMpegVersion() const { return iMpegVersion; }

private:
  void Estimate();

  int iChannels = 0;
  int iSampleRate = 0;
  int iSamplingIndex = 0;
  int iProfile = 0;
  int iMpegVersion = 4;
  bool bSBR = false;
  ADTSHEADER last;
  int64_t qwAvgBytesPerSec = 0;
  int iScanResult = -1;  // -1 = not scanned
  std::thread scanThread;
  std::binary_semaphore scanDone{0};
};
