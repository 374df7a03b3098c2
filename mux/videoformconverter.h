// A video source in another container's form of the same codec: AVI's H.264 (start codes,
// parameter sets in the stream) and MPEG-4 visual (VOL headers in the first frame) as Matroska
// stores them, and Matroska's as AVI does. Frames are the same pictures; only their framing,
// the set-up bytes and, for Matroska, the presentation times of reordered frames change.
// It reads a source it does not own and forwards everything else to it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sources/videobitstream.h"
#include "sources/videosource.h"

using DisplayKey = DisplayOrder::Key;

enum : int {
  VIDEOFORM_NONE = 0,
  VIDEOFORM_AVC_TO_MATROSKA = 1,  // start codes -> "V_MPEG4/ISO/AVC", avcC, presentation times
  VIDEOFORM_ASP_TO_MATROSKA = 2,  // -> "V_MPEG4/ISO/ASP", VOL headers as private data
  VIDEOFORM_AVC_TO_AVI = 3,  // avcC, length-prefixed -> FourCC H264, start codes
  VIDEOFORM_ASP_TO_AVI = 4,  // -> VfW FourCC, VOL headers in front of the first key frame
};

// The form change a source needs for an output (toAvi: an AVI file, else Matroska); native:
// AVI video goes into Matroska under its own codec id. VIDEOFORM_NONE when none applies.
int VideoFormFor(VIDEOSOURCE& source, bool toAvi, bool native);

class VIDEOFORMCONVERTER : public VIDEOSOURCE {
public:
  // aspFourCC: the FourCC of MPEG-4 visual in AVI; unpack: packed frames (two VOPs) become two.
  VIDEOFORMCONVERTER(VIDEOSOURCE* source, int form, const std::string& aspFourCC, bool unpack);
  // Reads the set-up from the start of the stream (the source must be readable) and rewinds.
  // 1, or -1 with the reason in Error().
  int Prepare();
  const std::string& Error() const { return error; }
  VIDEOSOURCE* GetInner() { return inner; }
  int GetForm() const { return form; }

  std::string GetCodecID() override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  const uint8_t* GetFormat() override;
  int GetFormatSize() override;
  CODECINFO GetCodecInfo() override;
  bool IsAVICompatible() override;

  int GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  int IsNextFrameKeyFrame() override;

  int Close() override { return 0; }
  int SetActive(int iActive) override { return inner->SetActive(iActive); }
  int Enable(int iFlag) override { return inner->Enable(iFlag); }
  int64_t GetNanoSecPerFrame() override { return inner->GetNanoSecPerFrame(); }
  int64_t GetNbrOfFrames(int iFlags = 0) override { return inner->GetNbrOfFrames(iFlags); }
  int64_t GetCurrentFrameNumber() override { return inner->GetCurrentFrameNumber(); }
  void GetResolution(int* lpWidth, int* lpHeight) override { inner->GetResolution(lpWidth, lpHeight); }
  void GetDisplaySize(int* lpWidth, int* lpHeight) override { inner->GetDisplaySize(lpWidth, lpHeight); }
  bool IsKeyFrame(int64_t qwFrame) override { return inner->IsKeyFrame(qwFrame); }
  bool IsConstantFrameRate() override { return inner->IsConstantFrameRate(); }
  bool HasStoredTimes() override { return inner->HasStoredTimes(); }
  int64_t GetStoredStartNs() override { return inner->GetStoredStartNs(); }
  int64_t GetUnstretchedDuration() override { return inner->GetUnstretchedDuration(); }
  int64_t GetDuration() override { return inner->GetDuration(); }
  int64_t GetSize() override { return inner->GetSize(); }
  int64_t GetSizeOrEstimate() override { return inner->GetSizeOrEstimate(); }
  int64_t GetFrameDuration() override { return inner->GetFrameDuration(); }
  int64_t GetTimecodeScale() override { return inner->GetTimecodeScale(); }
  void SetTimecodeScale(int64_t qwScale) override { inner->SetTimecodeScale(qwScale); }
  void SetStretchFactor(double dFactor) override;
  void SetBias(int64_t qwValue, int iFlags = BIAS_ABSOLUTE) override { inner->SetBias(qwValue, iFlags); }
  int64_t GetBias(int iFlags = 0) override { return inner->GetBias(iFlags); }
  std::string GetName() override { return inner->GetName(); }
  std::string GetLanguageCode() override { return inner->GetLanguageCode(); }

private:
  struct Frame {
    std::shared_ptr<ByteBuffer> data;
    int64_t tc = 0;
    VIDEOFRAMEINFO info;
    DisplayKey key;
    bool reorders = false;  // takes part in the display order
    int vopType = -1;  // MPEG-4 visual: the type of its one coded VOP, else -1
  };
  // The next frame of the inner source in the new form (before re-timing); false at its end.
  bool Pull(Frame& f);
  bool ToAvi() const { return form == VIDEOFORM_AVC_TO_AVI || form == VIDEOFORM_ASP_TO_AVI; }
  bool Fill();
  int Deliver(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo);
  void Reset();

  VIDEOSOURCE* inner;
  int form;
  std::string fourCC;
  bool unpack;
  std::string error;
  std::vector<uint8_t> privateData;  // avcC or VOL headers
  std::vector<uint8_t> bih;  // AVI forms: the BITMAPINFOHEADER
  AvcConfig avc;
  H264PictureOrder order;
  int timeBits = 0;
  std::deque<Frame> ahead;
  std::deque<DisplayKey> behind;
  int64_t decoded = 0;  // frames delivered that take part in the order
  int64_t period = 0;
  int64_t delivered = 0;
  int64_t lastTc = INT64_MIN;  // Matroska forms: the time of the frame delivered last
  bool innerEnded = false;
  bool volSent = false;
  std::shared_ptr<ByteBuffer> heldB;  // the B-VOP of a packed frame, waiting for its place
  Frame pending;  // a frame GetFrame could not hand over (buffer too small)
  bool hasPending = false;
};

struct DAI;
// Puts the form change the job's video needs for its output (toAvi: AVI, else Matroska with
// the native-video setting) in front of it: job.videosource becomes the converter, which the
// job owns. A change made for another output before is undone first. 1 when a converter is in
// place, 0 when none is needed, -1 when one is needed but the stream does not allow it (error).
int UseVideoForm(DAI& job, bool toAvi, std::string& error);
