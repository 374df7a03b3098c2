// The video and audio tracks of an MP4 file as sources: the samples in decode order with
// their presentation times (stts, ctts and the edit list), key flags from stss, and the
// codec id and private data the track's sample description gives. The reader is shared
// and not owned; it outlives the sources.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/mp4reader.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"

class Mp4VideoSource : public VIDEOSOURCE {
public:
  // 1, or -1 when the track is no video track with a Matroska form.
  int Open(Mp4Reader* reader, int trackIndex);
  int Close() override;
  int SetActive(int iActive) override { return 1; }

  const uint8_t* GetFormat() override;
  int GetFormatSize() override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  std::string GetCodecID() override { return track ? track->codecID : std::string(); }
  CODECINFO GetCodecInfo() override;
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override { return track ? track->samples.count : 0; }
  int64_t GetCurrentFrameNumber() override { return cursor.Index(); }
  void GetResolution(int* lpWidth, int* lpHeight) override;
  void GetDisplaySize(int* lpWidth, int* lpHeight) override;
  bool IsKeyFrame(int64_t qwFrame) override;
  int IsNextFrameKeyFrame() override;
  bool IsEndOfStream() override { return !track || ended || cursor.AtEnd(); }
  // Time in units of the source; 0 restarts the track.
  int Seek(int64_t qwPos) override;
  int64_t GetUnstretchedDuration() override;
  bool HasStoredTimes() override { return true; }
  int64_t GetStoredStartNs() override { return storedStartNs; }
  // The track ended early: its next sample lies beyond the end of the file, or could not be read.
  bool EndedEarly() const { return ended; }

private:
  int Take(ByteBuffer& data, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo);

  Mp4Reader* reader = nullptr;
  Mp4Track* track = nullptr;
  Mp4SampleCursor cursor;
  bool ended = false;
  int64_t storedStartNs = 0;
  int64_t lastNs = INT64_MIN;
  ByteBuffer buffer;
};

class Mp4AudioSource : public AUDIOSOURCE {
public:
  // 1, or -1 when the track is no audio track with a Matroska form.
  int Open(Mp4Reader* reader, int trackIndex);
  int Close() override;
  int SetActive(int iActive) override { return 1; }

  int Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
           int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore, READINFO* lpInfo) override;
  // Whole samples: one with READMODE_ONE, n with n > 1, those covering the duration with
  // READMODE_FRAMES, else one; PCM samples in pieces of 40 ms within a chunk. 0 at the end,
  // -1 when the buffer cannot hold the next sample.
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                 int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return !track || ended || cursor.AtEnd(); }

  std::string GetCodecID() override { return track ? track->codecID : std::string(); }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  int GetFrequency() override { return track ? track->sampleRate : 0; }
  int GetOutputFrequency() override;
  int GetChannels() override { return track ? track->channels : 0; }
  int GetBitsPerSample() override { return track ? track->bitsPerSample : 0; }
  int64_t GetAvgBytesPerSec() override { return avgBytesPerSec; }
  int GetFormatTag() override;
  CODECINFO GetCodecInfo() override;
  // With the track's codec delay and seek pre-roll (Opus).
  TrackFormat GetTrackFormat() override;
  int SetSBR(bool bFlag) override;
  int64_t GetFrameDuration() override { return frameNs > 0 ? frameNs : -1; }
  int HasDefaultDuration() override { return frameNs > 0 ? 1 : 0; }
  bool IsCBR() override { return track && track->pcm != MP4PCM_NONE; }
  int GetBlockSize() override { return track ? track->pcmFrameBytes : 0; }
  int64_t GetSize() override { return totalBytes; }
  bool HasStoredTimes() override { return true; }
  int64_t GetStoredStartNs() override { return storedStartNs; }
  bool EndedEarly() const { return ended; }

private:
  Mp4Reader* reader = nullptr;
  Mp4Track* track = nullptr;
  Mp4SampleCursor cursor;
  CODECINFO info;
  bool ended = false;
  int64_t storedStartNs = 0;
  int64_t frameNs = 0;  // every sample lasts this long; 0 = they differ
  int64_t totalBytes = 0;
  int64_t avgBytesPerSec = 0;
};
