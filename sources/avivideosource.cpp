#include "sources/avivideosource.h"

#include <algorithm>

int AVIVIDEOSOURCE::Open(VIDEOFRAMESTREAM* lpStream) {
  if (!lpStream) return -1;
  int64_t ns = lpStream->GetNanoSecPerFrame();
  if (ns <= 0) return -1;
  BITMAPINFO_FIELDS f;
  const std::vector<uint8_t>& fmt = lpStream->GetFormat();
  if (!ParseBitmapInfoHeader(fmt.data(), fmt.size(), &f)) return -1;
  stream = lpStream;
  qwFrameNs = ns;
  qwFrames = std::max<int64_t>(0, lpStream->GetFrameCount());
  qwNext = 0;
  bEndedEarly = false;
  qwLastKey = -1;
  sName = lpStream->GetStreamName();
  qwCurrentTimecode = -qwFrameNs;
  SetStatisticsTarget(double(qwFrames) * double(qwFrameNs));
  return 1;
}

int AVIVIDEOSOURCE::Close() {
  stream = nullptr;
  return 0;
}

const uint8_t* AVIVIDEOSOURCE::GetFormat() { return stream ? stream->GetFormat().data() : nullptr; }

int AVIVIDEOSOURCE::GetFormatSize() {
  // The header and what follows it (codec data of the stream format).
  return stream ? int(std::min<size_t>(stream->GetFormat().size(), 1 << 20)) : 0;
}

int AVIVIDEOSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  out.clear();
  return 0;
}

int AVIVIDEOSOURCE::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!stream) return VIDEO_NO_SOURCE;
  if (qwNext >= qwFrames || bEndedEarly) return VIDEO_END;
  int64_t size = stream->GetFrameSize(qwNext);
  if (size > iBufferSize) return VIDEO_TOO_SMALL;
  int n = size < 0 ? -1 : stream->ReadFrame(qwNext, lpDest, iBufferSize);
  if (n < 0) {
    // The file ends before its index does: what could be read is all there is.
    bEndedEarly = true;
    return VIDEO_END;
  }
  Deliver(n, lpqwTimecode, lpInfo);
  return n;
}

int AVIVIDEOSOURCE::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!stream) return VIDEO_NO_SOURCE;
  if (qwNext >= qwFrames || bEndedEarly) return VIDEO_END;
  int64_t size = stream->GetFrameSize(qwNext);
  int n = -1;
  if (size >= 0 && size <= (int64_t(1) << 30)) {
    auto buf = std::make_shared<ByteBuffer>();
    buf->ResizeForOverwrite(size_t(size));
    n = stream->ReadFrame(qwNext, buf->Data(), int(size));
    if (n >= 0) {
      buf->Resize(size_t(n));
      out = std::move(buf);
    }
  }
  if (n < 0) {
    bEndedEarly = true;
    return VIDEO_END;
  }
  Deliver(n, lpqwTimecode, lpInfo);
  return n;
}

void AVIVIDEOSOURCE::Deliver(int n, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  bool key = stream->IsKeyFrame(qwNext);
  // Frame n begins at n × frame duration, whatever the frames before held.
  int64_t startNs = qwNext * qwFrameNs;
  qwCurrentTimecode = startNs;
  int64_t tc = GetCurrentTimecode();
  if (lpqwTimecode) *lpqwTimecode = tc;
  if (lpInfo) {
    lpInfo->Clear();
    lpInfo->bKeyFrame = key;
    lpInfo->qwFrameNumber = qwNext;
    lpInfo->qwDuration = ApplyStretch(qwFrameNs) / qwTimecodeScale;
    lpInfo->qwEndTimecode = ApplyStretch(startNs + qwFrameNs + qwBias) / qwTimecodeScale;
    if (!key) {
      // AVI keeps no references: a delta frame refers to the frame before it.
      lpInfo->iReferenceCount = 1;
      lpInfo->qwReferences[0] = -std::max<int64_t>(1, lpInfo->qwDuration);
    }
  }
  if (key) qwLastKey = qwNext;
  AddStatistics(double(qwFrameNs), n);
  qwNext++;
}

int64_t AVIVIDEOSOURCE::GetNanoSecPerFrame() { return ApplyStretch(qwFrameNs); }

int64_t AVIVIDEOSOURCE::GetNbrOfFrames(int iFlags) { return qwFrames; }

bool AVIVIDEOSOURCE::IsKeyFrame(int64_t qwFrame) {
  return stream && qwFrame >= 0 && qwFrame < qwFrames && stream->IsKeyFrame(qwFrame);
}

int AVIVIDEOSOURCE::IsNextFrameKeyFrame() {
  if (IsEndOfStream()) return -1;
  return IsKeyFrame(qwNext) ? 1 : 0;
}

bool AVIVIDEOSOURCE::IsEndOfStream() { return !stream || bEndedEarly || qwNext >= qwFrames; }

int AVIVIDEOSOURCE::Seek(int64_t qwPos) {
  if (!stream) return 0;
  int64_t ns = std::max<int64_t>(0, qwPos) * qwTimecodeScale;
  int64_t frame = qwFrameNs > 0 ? ns / qwFrameNs : 0;
  qwNext = std::min(frame, qwFrames);
  bEndedEarly = false;
  qwCurrentTimecode = ns - qwFrameNs;
  return 1;
}

int64_t AVIVIDEOSOURCE::GetUnstretchedDuration() {
  __int128 v = static_cast<__int128>(qwFrames) * qwFrameNs / qwTimecodeScale;
  return v > INT64_MAX ? INT64_MAX : int64_t(v);
}

int64_t AVIVIDEOSOURCE::GetSize() { return stream ? stream->GetTotalSize() : 0; }
