// One video track of a Matroska file as a video source: the frames of its blocks with the
// blocks' timecodes (presentation order as stored), key flags, references and codec
// private data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "matroska/mkvreader.h"
#include "sources/videosource.h"

class MKVVIDEOSOURCE : public VIDEOSOURCE {
public:
  // The reader is not owned. A track index below 0 takes the first video track. 1, or -1
  // when there is no such video track.
  int Open(MatroskaReader* lpReader, int iTrackIndex = -1);
  int Close() override;
  int SetActive(int iActive) override;

  const uint8_t* GetFormat() override;
  int GetFormatSize() override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  std::string GetCodecID() override { return track ? track->codecID : std::string(); }
  // With the track's own elements a remux keeps.
  TrackFormat GetTrackFormat() override {
    TrackFormat f = VIDEOSOURCE::GetTrackFormat();
    if (track) f.keptElements = track->kept;
    return f;
  }
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  // A block of one frame gives its buffer away.
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override { return 0; }
  int64_t GetCurrentFrameNumber() override { return qwDelivered; }
  void GetResolution(int* lpWidth, int* lpHeight) override;
  void GetDisplaySize(int* lpWidth, int* lpHeight) override;
  bool IsKeyFrame(int64_t qwFrame) override;
  int IsNextFrameKeyFrame() override;
  bool IsConstantFrameRate() override { return track && track->defaultDuration > 0; }
  bool IsEndOfStream() override;
  // Time in units of the source; 0 restarts the track.
  int Seek(int64_t qwPos) override;
  int64_t GetUnstretchedDuration() override;
  int64_t GetSize() override { return 0; }
  bool HasStoredTimes() override { return true; }
  int64_t GetStoredStartNs() override { return qwStoredStartNs; }
  int GetTrackIndex() const { return iTrack; }
  MatroskaReader* GetReader() { return reader; }
  // The AVI stream header values prepared for a "V_MS/VFW/FOURCC" track.
  uint32_t GetHandlerFourCC() const { return dwHandler; }
  uint32_t GetRate() const { return dwRate; }
  uint32_t GetScale() const { return dwScale; }
  // Sampling the file for size statistics is bounded by this many seconds of wall time.
  static double samplingSeconds;

private:
  int LoadBlock();
  // The current frame of the block (fs bytes, already copied) becomes delivered.
  // takeData: the block's buffer goes there (a block of one frame).
  void Deliver(size_t fs, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo,
               std::shared_ptr<ByteBuffer>* takeData = nullptr);
  void SampleSizes();

  MatroskaReader* reader = nullptr;
  MKVTrack* track = nullptr;
  int iTrack = -1;
  int64_t qwTickNs = 1000000;  // the Segment's TimecodeScale
  MKVBlockPtr block;
  size_t iFrame = 0;
  size_t iOffset = 0;
  bool bEnded = false;
  int64_t qwDelivered = 0;
  int64_t qwLastTickNs = INT64_MIN;  // start of the frame delivered last, ns
  bool bCurrentKey = false;
  uint32_t dwHandler = 0, dwRate = 0, dwScale = 0;
  int64_t qwStoredStartNs = 0;  // the first block's time
};
