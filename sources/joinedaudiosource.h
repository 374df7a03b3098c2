// Several audio sources joined end to end: timecodes continue across parts, durations
// add up, and the parts answer format questions for the list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sources/audiosource.h"

class JOINEDAUDIOSOURCE : public AUDIOSOURCE {
public:
  // Appends a part (the list owns it from now on) and rewinds it. Returns the number of
  // parts, or -1 for null.
  int Append(std::unique_ptr<AUDIOSOURCE> lpSource);
  int GetPartCount() const { return static_cast<int>(parts.size()); }
  AUDIOSOURCE* GetPart(int i) { return i >= 0 && i < GetPartCount() ? parts[i].get() : nullptr; }

  int Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
           int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore,
           READINFO* lpInfo) override;
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  int64_t GetDuration() override;
  int64_t GetUnstretchedDuration() override { return GetDuration(); }
  bool IsEndOfStream() override;
  // Only the start can be sought: every part rewinds.
  int Seek(int64_t qwPos) override;
  int Close() override;
  int SetActive(int iActive) override;
  int64_t GetSize() override;

  CODECINFO GetCodecInfo() override;
  int SetSBR(bool bFlag) override;
  int GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) override {
    return First() ? First()->GetVorbisHeaders(sizes, data) : 0;
  }
  int64_t GetFrameDuration() override { return First() ? First()->GetFrameDuration() : -1; }
  bool HasStoredTimes() override { return First() && First()->HasStoredTimes(); }
  int64_t GetStoredStartNs() override { return First() ? First()->GetStoredStartNs() : 0; }
  std::string GetCodecID() override { return First() ? First()->GetCodecID() : std::string(); }
  TrackFormat GetTrackFormat() override {
    TrackFormat f = AUDIOSOURCE::GetTrackFormat();
    if (First()) {
      const TrackFormat p = First()->GetTrackFormat();
      f.keptElements = p.keptElements;
      f.codecDelayNs = p.codecDelayNs;
      f.seekPreRollNs = p.seekPreRollNs;
    }
    return f;
  }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  int GetFormatTag() override { return First() ? First()->GetFormatTag() : 0; }
  int GetBitsPerSample() override { return First() ? First()->GetBitsPerSample() : 0; }
  int QueryAudioFeature(int iFeature) override;
  int HasDefaultDuration() override { return First() ? First()->HasDefaultDuration() : 0; }
  int GetFrequency() override { return First() ? First()->GetFrequency() : 0; }
  int GetOutputFrequency() override { return First() ? First()->GetOutputFrequency() : 0; }
  int GetBlockSize() override { return First() ? First()->GetBlockSize() : 0; }
  int GetChannels() override { return First() ? First()->GetChannels() : 0; }
  int64_t GetAvgBytesPerSec() override;
  int GetStreamProperty() override { return First() ? First()->GetStreamProperty() : 0; }
  bool IsCBR() override;
  void SetReadMode(int iMode) override;
  void SetMaxFrameSize(int iSize) override;
  BYTESTREAM* GetSource() override { return Current() ? Current()->GetSource() : nullptr; }

private:
  AUDIOSOURCE* First() { return parts.empty() ? nullptr : parts.front().get(); }
  AUDIOSOURCE* Current() { return iCurrent < parts.size() ? parts[iCurrent].get() : nullptr; }
  // Unstretched ns: the part's running time plus its bias.
  static int64_t PartTimeNs(AUDIOSOURCE* part) {
    return part->GetBias(BIAS_NS) + part->GetCurrentTimecodeNs();
  }

  std::vector<std::unique_ptr<AUDIOSOURCE>> parts;
  size_t iCurrent = 0;
  bool bEnded = false;
};
