// Audio sources: the abstract AUDIOSOURCE and STREAMAUDIOSOURCE, the base of every codec
// parser that reads an elementary stream through a BYTESTREAM.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestream.h"
#include "sources/mediasource.h"
#include "sources/streamreader.h"

// WAVE format tags reported by GetFormatTag.
enum : int {
  WAVE_FORMAT_PCM_TAG = 0x0001,
  WAVE_FORMAT_IEEE_FLOAT_TAG = 0x0003,
  WAVE_FORMAT_MPEG_TAG = 0x0050,
  WAVE_FORMAT_MPEGLAYER3_TAG = 0x0055,
  WAVE_FORMAT_AAC_TAG = 0x00FF,
  WAVE_FORMAT_AC3_TAG = 0x2000,
  WAVE_FORMAT_DTS_TAG = 0x2001,
};

// PCM samples, integer or float: a stream that may be cut at any whole sample.
inline bool IsPcmSamples(const CODECINFO& c) {
  return c.codec == CODEC_PCM || c.formatTag == WAVE_FORMAT_IEEE_FLOAT_TAG;
}

// Read modes (SetReadMode): how much one Read delivers. Values > 1 ask for that many frames.
enum : int {
  READMODE_BYTES = -2,   // CBR data: exactly the requested duration in bytes
  READMODE_FRAMES = -1,  // whole frames covering the requested duration
  READMODE_ONE = 1,      // one frame
};

class AUDIOSOURCE : public MEDIASOURCE {
public:
  AUDIOSOURCE();

  int GetType() override { return MEDIATYPE_AUDIO; }
  int64_t GetUnstretchedDuration() override { return GetDuration(); }
  // 1, or INCOMPATIBLE_TYPE / INCOMPATIBLE_CODECID / INCOMPATIBLE_FORMAT / INCOMPATIBLE_FREQUENCY.
  int IsCompatible(MEDIASOURCE* lpOther) override;

  // The FORMATINFO_ queries, answered from GetCodecInfo, SetSBR and GetVorbisHeaders.
  int64_t GetFormatInfo(int iId, int64_t qwValue = 0, void* lpArg1 = nullptr,
                        void* lpArg2 = nullptr) override;
  // AAC: switches the SBR signalling of the stream; 1 when the source is AAC, else 0.
  virtual int SetSBR(bool bFlag) { return 0; }
  // Vorbis: the three header packets (sizes and data stay valid while the source lives);
  // 1, or 0 when the source has none.
  virtual int GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) { return 0; }

  // Joined lists: the next part continues where the previous part's data ended.
  virtual bool GetContinuousTimecodes() { return bContinuous; }
  virtual int GetBitsPerSample() { return 0; }
  // The WAVE format tag; 0 = none (then the codec ids are compared when joining).
  virtual int GetFormatTag() { return 0; }
  // 1 for feature 1 (the stream can be saved as an elementary file), else 0.
  virtual int QueryAudioFeature(int iFeature) { return iFeature == 1 ? 1 : 0; }
  virtual int HasDefaultDuration() { return 0; }
  virtual int GetReadMode() { return iReadMode; }
  virtual int GetFrequency() { return 0; }
  virtual int GetOutputFrequency() { return GetFrequency(); }
  // Bytes of one CBR block (block alignment / frame size); 0 = not known.
  virtual int GetBlockSize() { return 0; }
  virtual int GetChannels() { return 0; }
  virtual int64_t GetAvgBytesPerSec() { return 0; }
  virtual int GetStreamProperty() { return 0; }
  virtual bool IsCBR() { return false; }
  virtual void SetContinuousTimecodes(bool bFlag) { bContinuous = bFlag; }
  // With the audio facts: rates, channels, bits, average rate, block size, CBR reading and
  // the WAVE format tag (codec.formatTag = GetFormatTag).
  TrackFormat GetTrackFormat() override;

  // Reads up to qwMicroSecDesired of audio (how much exactly depends on the read mode)
  // into lpDest, which holds iBufferSize bytes. Returns the bytes delivered (0 at the
  // end, negative on failure). Outputs may be null: the delivered duration (µs and ns),
  // the timecode after and before the read (units) and the frame layout.
  virtual int Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                   int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                   int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore, READINFO* lpInfo);
  virtual void SetReadMode(int iMode) { iReadMode = iMode; }
  // Codec-level read behind Read; the same contract without the timecode handling.
  virtual int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                         int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
    return -1;
  }
  virtual int GetMaxFrameSize() { return iMaxFrameSize; }
  virtual BYTESTREAM* GetSource() { return nullptr; }
  virtual void SetMaxFrameSize(int iSize) { iMaxFrameSize = iSize > 0 ? iSize : kDefaultMaxFrameSize; }

  static constexpr int kDefaultMaxFrameSize = 0x20000;

protected:
  bool bContinuous = false;
  int iReadMode = 0;
  int iMaxFrameSize = kDefaultMaxFrameSize;
};

// Lines logged while a parser resynchronised after damaged data.
struct RESYNCLOG {
  std::vector<std::string> lines;
};

class STREAMAUDIOSOURCE : public AUDIOSOURCE {
public:
  STREAMAUDIOSOURCE() = default;
  ~STREAMAUDIOSOURCE() override = default;

  // Keeps the stream (not owned) and takes its name as track name. 1, or -1 for null.
  // Codec subclasses call this first, then parse; their Open returns 0 when the data is
  // not theirs.
  virtual int Open(BYTESTREAM* lpStream);
  int Close() override;

  int Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
           int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore,
           READINFO* lpInfo) override;
  bool IsEndOfStream() override;
  // Byte position; the timecode follows from GetAvgBytesPerSec.
  int Seek(int64_t qwPos) override;
  int64_t GetSize() override;
  BYTESTREAM* GetSource() override { return reader.GetStream(); }
  RESYNCLOG* GetResyncLog() { return resyncLog.get(); }

protected:
  STREAMREADER reader;   // all reads of the codec go through it
  std::unique_ptr<RESYNCLOG> resyncLog;
  bool bEndOfStream = false;
  bool bFromStart = true;  // read from position 0 on, so the end gives the exact duration
};
