// The video stream of one AVI file as a video source: frame n lasts the stream's frame
// duration and begins at n × that duration, empty (drop) frames included. The frames come
// through VIDEOFRAMESTREAM, which the AVI reader's stream adapter implements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/videosource.h"

// The frames of a container's video stream, by number.
class VIDEOFRAMESTREAM {
public:
  virtual ~VIDEOFRAMESTREAM() = default;
  virtual int64_t GetFrameCount() = 0;
  // Duration of one frame in ns (dwScale / dwRate of the stream header); 0 = unusable.
  virtual int64_t GetNanoSecPerFrame() = 0;
  // Size of frame n; negative when it cannot be read.
  virtual int64_t GetFrameSize(int64_t n) = 0;
  // Reads frame n into lpDest: its size (0 for an empty frame), or negative when it cannot be
  // read (the file ends early, or the buffer is too small).
  virtual int ReadFrame(int64_t n, void* lpDest, int iBufferSize) = 0;
  virtual bool IsKeyFrame(int64_t n) = 0;
  // The stream format: a BITMAPINFOHEADER and what follows it.
  virtual const std::vector<uint8_t>& GetFormat() = 0;
  // Name of the stream ("strn"), UTF-8; empty when none.
  virtual std::string GetStreamName() { return std::string(); }
  // Sum of the frame sizes; 0 = not known.
  virtual int64_t GetTotalSize() { return 0; }
  // The file the stream lives in, for messages.
  virtual std::string GetFileName() { return std::string(); }
};

class AVIVIDEOSOURCE : public VIDEOSOURCE {
public:
  // The stream (not owned). 1, or -1 when it is null, has no frame duration or no usable
  // BITMAPINFOHEADER.
  int Open(VIDEOFRAMESTREAM* lpStream);
  int Close() override;

  const uint8_t* GetFormat() override;
  int GetFormatSize() override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  // Reads the frame straight into a buffer of its size.
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override;
  int64_t GetCurrentFrameNumber() override { return qwNext; }
  bool IsKeyFrame(int64_t qwFrame) override;
  int IsNextFrameKeyFrame() override;
  bool IsEndOfStream() override;
  // Time in units: the frame that holds it becomes the next one.
  int Seek(int64_t qwPos) override;
  int64_t GetUnstretchedDuration() override;
  int64_t GetSize() override;
  // True when a frame could not be read before the frame count was reached.
  bool EndedEarly() const { return bEndedEarly; }
  VIDEOFRAMESTREAM* GetStream() { return stream; }

private:
  VIDEOFRAMESTREAM* stream = nullptr;
  int64_t qwNext = 0;
  int64_t qwFrames = 0;
  int64_t qwFrameNs = 0;
  int64_t qwLastKey = -1;   // frame number of the last key frame delivered
  // The frame just read (n bytes) becomes the current one: times, key flag, references.
  void Deliver(int n, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo);
  bool bEndedEarly = false;
};
