// Video sources: the abstract VIDEOSOURCE, the wrapper that forwards to an inner source,
// the re-timing wrapper, and the joined source that plays several sources one after
// another. A video source delivers one frame per call with its timecode, key-frame status
// and references.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "sources/mediasource.h"

// Results of GetFrame besides the byte count.
enum : int {
  VIDEO_END = -1,        // no frame left
  VIDEO_NO_SOURCE = -2,  // nothing to read from
  VIDEO_TOO_SMALL = -3,  // the buffer cannot hold the frame (it is not taken)
};

// Results of Append and IsCompatible for video.
enum : int {
  INCOMPATIBLE_RESOLUTION = -4,
  INCOMPATIBLE_VIDEOFORMAT = -5,  // codec id or compression FourCC differ
  JOIN_TOO_MANY_PARTS = -6,
};

// What GetFrame reports beside the data. Times in units of the source.
struct VIDEOFRAMEINFO {
  int64_t qwDuration = -1;     // -1: not known
  int64_t qwEndTimecode = -1;  // -1: not known
  bool bKeyFrame = false;
  int iReferenceCount = 0;            // 0, 1 or 2
  int64_t qwReferences[2] = {0, 0};   // timecodes of the referenced frames relative to this one
  int64_t qwFrameNumber = -1;         // in the source's numbering
  void Clear() { *this = VIDEOFRAMEINFO(); }
};

class VIDEOSOURCE : public MEDIASOURCE {
public:
  VIDEOSOURCE();

  int GetType() override { return MEDIATYPE_VIDEO; }
  // True once GetCurrentFrameNumber reaches GetNbrOfFrames.
  bool IsEndOfStream() override;
  int64_t GetUnstretchedDuration() override;  // units
  int64_t GetDuration() override { return GetUnstretchedDuration(); }
  // Same type, codec id and resolution.
  int IsCompatible(MEDIASOURCE* lpOther) override;

  // With iFlag set the inner source is told; the first-frame mark is cleared.
  virtual int Enable(int iFlag);
  // AVI: the BITMAPINFOHEADER of the stream; Matroska: the codec private data.
  virtual const uint8_t* GetFormat() { return nullptr; }
  virtual int GetFormatSize() { return 0; }
  // The next frame into lpDest (iBufferSize bytes): its size (0 for an empty frame, which
  // still takes its place in time), VIDEO_END, VIDEO_NO_SOURCE or VIDEO_TOO_SMALL. The
  // timecode (units, with bias and stretch) and the info record are filled when given.
  virtual int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
    return VIDEO_NO_SOURCE;
  }
  // The next frame in a buffer of its own, which the caller may keep (the mux loop hands it
  // to the writer as it is): its size, or the results of GetFrame. Sources whose frames
  // already sit in buffers give them away instead of copying them.
  virtual int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo);
  int64_t GetMicroSecPerFrame();
  // Duration of one frame (stretched); 0 = not known.
  virtual int64_t GetNanoSecPerFrame() { return 0; }
  // 0 = not known.
  virtual int64_t GetNbrOfFrames(int iFlags = 0) { return 0; }
  // Number of the next frame GetFrame delivers; -2 = no numbering.
  virtual int64_t GetCurrentFrameNumber() { return -2; }
  virtual void GetResolution(int* lpWidth, int* lpHeight);
  // Display size; -1 = the pixel size.
  virtual void GetDisplaySize(int* lpWidth, int* lpHeight) {
    if (lpWidth) *lpWidth = -1;
    if (lpHeight) *lpHeight = -1;
  }
  virtual bool IsKeyFrame(int64_t qwFrame) { return false; }
  // Whether the frame GetFrame delivers next is a key frame: 1 yes, 0 no, -1 none follows.
  virtual int IsNextFrameKeyFrame() { return -1; }
  // Every frame lasts GetNanoSecPerFrame.
  virtual bool IsConstantFrameRate() { return GetNanoSecPerFrame() > 0; }
  // The compression FourCC of the format (AVI, V_MS/VFW/FOURCC); empty when none.
  std::string GetFourCC();
  // Codec from the codec id (or the FourCC of an AVI stream), FourCC and frame size.
  CODECINFO GetCodecInfo() override;
  // With the display size (the output resolution when one is set) and the frame duration of
  // a constant frame rate; a stream without a codec id (VfW) has its format (the
  // BITMAPINFOHEADER and what follows it) as its private data.
  TrackFormat GetTrackFormat() override;

  // The output size pair (a resolution the user asked for).
  void SetOutputResolution(int iWidth, int iHeight) {
    iOutputWidth = iWidth;
    iOutputHeight = iHeight;
  }
  void GetOutputResolution(int* lpWidth, int* lpHeight) const {
    if (lpWidth) *lpWidth = iOutputWidth;
    if (lpHeight) *lpHeight = iOutputHeight;
  }
  bool HasOutputResolution() const { return iOutputWidth > 0 && iOutputHeight > 0; }
  void SetVideoProperty(int v) { iVideoProperty = v; }
  int GetVideoProperty() const { return iVideoProperty; }

protected:
  std::vector<uint8_t> scratch;  // GetFrameBuffer of sources that only copy out
  bool bFirstFrame = true;
  int iVideoProperty = 0;
  int iOutputWidth = 0, iOutputHeight = 0;
};

// Forwards everything to an inner source, which it owns.
class VIDEOSOURCEWRAPPER : public VIDEOSOURCE {
public:
  // 1, or -1 for null.
  int SetInner(std::unique_ptr<VIDEOSOURCE> lpInner);
  VIDEOSOURCE* GetInner() { return inner.get(); }

  int Close() override { return inner ? inner->Close() : 0; }
  int SetActive(int iActive) override { return inner ? inner->SetActive(iActive) : 0; }
  int Enable(int iFlag) override;
  const uint8_t* GetFormat() override { return inner ? inner->GetFormat() : nullptr; }
  int GetFormatSize() override { return inner ? inner->GetFormatSize() : 0; }
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override { return inner ? inner->GetNbrOfFrames(iFlags) : 0; }
  int64_t GetCurrentFrameNumber() override { return inner ? inner->GetCurrentFrameNumber() : -2; }
  void GetResolution(int* lpWidth, int* lpHeight) override;
  void GetDisplaySize(int* lpWidth, int* lpHeight) override;
  bool IsKeyFrame(int64_t qwFrame) override { return inner && inner->IsKeyFrame(qwFrame); }
  int IsNextFrameKeyFrame() override { return inner ? inner->IsNextFrameKeyFrame() : -1; }
  bool IsConstantFrameRate() override { return inner && inner->IsConstantFrameRate(); }
  bool HasStoredTimes() override { return inner && inner->HasStoredTimes(); }
  int64_t GetStoredStartNs() override { return inner ? inner->GetStoredStartNs() : 0; }
  bool IsEndOfStream() override { return !inner || inner->IsEndOfStream(); }
  int Seek(int64_t qwPos) override { return inner ? inner->Seek(qwPos) : 0; }
  int64_t GetUnstretchedDuration() override;
  int64_t GetSize() override { return inner ? inner->GetSize() : 0; }
  int64_t GetSizeOrEstimate() override { return inner ? inner->GetSizeOrEstimate() : 0; }
  std::string GetCodecID() override { return inner ? inner->GetCodecID() : std::string(); }
  TrackFormat GetTrackFormat() override {
    TrackFormat f = VIDEOSOURCE::GetTrackFormat();
    if (inner) f.keptElements = inner->GetTrackFormat().keptElements;
    return f;
  }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  void SetTimecodeScale(int64_t qwScale) override;

protected:
  std::unique_ptr<VIDEOSOURCE> inner;
};

// Re-times the inner video to another frame duration by repeating or skipping frames.
class RETIMEDVIDEOSOURCE : public VIDEOSOURCEWRAPPER {
public:
  // Builds the frame table for frames of qwNanoSec; 1, or -1 when the inner source has no
  // frame count or frame duration, or the new duration is not positive.
  int SetFrameDuration(int64_t qwNanoSec);
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  // Through GetFrame: a repeated frame is copied.
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override {
    return VIDEOSOURCE::GetFrameBuffer(out, lpqwTimecode, lpInfo);
  }
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override;
  int64_t GetCurrentFrameNumber() override;
  bool IsKeyFrame(int64_t qwFrame) override;
  int IsNextFrameKeyFrame() override;
  bool IsEndOfStream() override;
  int Seek(int64_t qwPos) override;
  int64_t GetUnstretchedDuration() override;
  bool IsConstantFrameRate() override { return qwFrameNs > 0; }
  // The inner frame shown as output frame i; -1 outside the table.
  int64_t MapFrame(int64_t i) const;

private:
  int64_t qwFrameNs = 0;
  std::vector<int64_t> map;  // output frame -> inner frame
  int64_t qwNext = 0;        // next output frame
  int64_t qwInnerNext = 0;   // next inner frame to be read
  std::vector<uint8_t> last; // data of the inner frame delivered last
  VIDEOFRAMEINFO lastInfo;
  int64_t qwLastInner = -1;
};

// Several video sources played one after another (at most 100 parts), each part's times
// continuing where the previous part ends.
class JOINEDVIDEOSOURCE : public VIDEOSOURCE {
public:
  static constexpr int kMaxParts = 100;

  JOINEDVIDEOSOURCE();
  // 1 when appended; 0 when the list refuses the part (incompatible, or too many parts).
  // The reason is left in GetLastRefusal.
  int Append(std::unique_ptr<VIDEOSOURCE> lpPart);
  int GetLastRefusal() const { return iRefusal; }
  int GetPartCount() const { return int(parts.size()); }
  VIDEOSOURCE* GetPart(int i) { return parts[size_t(i)].get(); }

  int Close() override;
  int SetActive(int iActive) override;
  int Enable(int iFlag) override;
  const uint8_t* GetFormat() override { return parts.empty() ? nullptr : parts[0]->GetFormat(); }
  int GetFormatSize() override { return parts.empty() ? 0 : parts[0]->GetFormatSize(); }
  TrackFormat GetTrackFormat() override {
    TrackFormat f = VIDEOSOURCE::GetTrackFormat();
    if (!parts.empty()) f.keptElements = parts[0]->GetTrackFormat().keptElements;
    return f;
  }
  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int64_t GetNanoSecPerFrame() override;
  int64_t GetNbrOfFrames(int iFlags = 0) override;
  int64_t GetCurrentFrameNumber() override;
  void GetResolution(int* lpWidth, int* lpHeight) override;
  void GetDisplaySize(int* lpWidth, int* lpHeight) override;
  bool IsKeyFrame(int64_t qwFrame) override;
  int IsNextFrameKeyFrame() override;
  bool IsConstantFrameRate() override;
  bool IsEndOfStream() override;
  // Time in units of the list.
  int Seek(int64_t qwPos) override;
  int64_t GetUnstretchedDuration() override;
  int64_t GetSize() override;
  int64_t GetSizeOrEstimate() override;
  std::string GetCodecID() override { return parts.empty() ? std::string() : parts[0]->GetCodecID(); }
  bool HasStoredTimes() override { return !parts.empty() && parts[0]->HasStoredTimes(); }
  int64_t GetStoredStartNs() override { return parts.empty() ? 0 : parts[0]->GetStoredStartNs(); }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  void SetStretchFactor(double dFactor) override;
  void SetTimecodeScale(int64_t qwScale) override;

private:
  // Start of part i in ns (unstretched sum of the durations before it).
  int64_t PartStartNs(size_t i);
  // Advances to the next part that has a frame; false at the end of the last.
  bool SkipEndedParts();
  // One frame of the current part (read by the function given), its times in the list's.
  template <class READ>
  int ReadFromParts(READ read, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo);
  std::vector<std::unique_ptr<VIDEOSOURCE>> parts;
  size_t iCurrent = 0;
  int iRefusal = 0;
  int64_t qwFramesBefore = 0;  // frames of the parts before the current one
};

// Helpers for BITMAPINFOHEADER data (little-endian, 40 bytes and more).
struct BITMAPINFO_FIELDS {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
};
// false when fewer than 40 bytes are given.
bool ParseBitmapInfoHeader(const uint8_t* p, size_t n, BITMAPINFO_FIELDS* out);
