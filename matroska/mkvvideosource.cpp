#include "matroska/mkvvideosource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

double MKVVIDEOSOURCE::samplingSeconds = 10.0;

namespace {
int64_t TicksToNs(int64_t ticks, int64_t scale) {
  __int128 v = static_cast<__int128>(ticks) * scale;
  if (v > INT64_MAX / 4) return INT64_MAX / 4;
  if (v < INT64_MIN / 4) return INT64_MIN / 4;
  return static_cast<int64_t>(v);
}
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

int MKVVIDEOSOURCE::Open(MatroskaReader* lpReader, int iTrackIndex) {
  if (!lpReader || lpReader->GetSegmentCount() <= 0) return -1;
  if (iTrackIndex < 0) iTrackIndex = lpReader->GetTrackIndex(MKVTRACK_VIDEO, 0);
  if (iTrackIndex < 0 || iTrackIndex >= lpReader->GetTrackCount()) return -1;
  MKVTrack& t = lpReader->Track(iTrackIndex);
  if (t.trackType != MKVTRACK_VIDEO) return -1;
  reader = lpReader;
  track = &t;
  iTrack = iTrackIndex;
  qwTickNs = int64_t(std::max<uint64_t>(1, reader->GetTimecodeScale()));
  SetTimecodeScale(qwTickNs);
  sName = t.name;
  sLanguage = t.language;
  SetDefault(t.flagDefault);
  dwHandler = dwRate = dwScale = 0;
  if (t.codecID == "V_MS/VFW/FOURCC") {
    // What an AVI stream header of the track would say.
    if (t.codecPrivate.size() >= 20) dwHandler = LE32(t.codecPrivate.data() + 16);
    if (t.defaultDuration > 0 && t.defaultDuration <= UINT32_MAX) {
      dwRate = 1000000000u;
      dwScale = uint32_t(t.defaultDuration);
    }
    SetAVICompatible(true);
  } else {
    SetAVICompatible(false);
  }
  int64_t segNs = reader->GetSegmentDurationNs();
  if (segNs > 0) SetDuration(segNs, TIMECODE_NS);
  SampleSizes();
  Seek(0);
  if (const MKVBlock* first = reader->PeekBlock(iTrack)) {
    // Times come from the file: the product is kept in range.
    __int128 ns = static_cast<__int128>(first->timecode) * qwTickNs;
    qwStoredStartNs = ns <= 0 ? 0 : ns > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<int64_t>(ns);
  }
  return 1;
}

void MKVVIDEOSOURCE::SampleSizes() {
  int64_t segNs = reader->GetSegmentDurationNs();
  if (segNs <= 0) return;
  SetStatisticsTarget(double(segNs));
  int64_t count = std::min<int64_t>(50, segNs / 1000000000 / 300);
  auto begin = std::chrono::steady_clock::now();
  reader->RestrictToTrack(iTrack);
  for (int64_t i = 0; i <= count; i++) {
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (spent >= samplingSeconds) break;
    int64_t at = segNs / (count + 1) * i;
    reader->Seek(i == 0 ? INT64_MIN : at / qwTickNs);
    int64_t first = INT64_MIN, lastEnd = INT64_MIN, bytes = 0;
    for (int k = 0; k < 50; k++) {
      MKVBlockPtr b;
      if (reader->PullBlock(iTrack, b) != MKVR_OK || !b) break;
      int64_t tc = TicksToNs(b->timecode, qwTickNs);
      if (first == INT64_MIN) first = tc;
      int64_t d = track->defaultDuration > 0 ? int64_t(track->defaultDuration) * b->FrameCount() : 0;
      lastEnd = std::max(lastEnd, tc + d);
      bytes += int64_t(b->data.Length());
    }
    if (first != INT64_MIN && lastEnd > first) AddStatistics(double(lastEnd - first), bytes);
  }
  reader->RestrictToTrack(-1);
}

int MKVVIDEOSOURCE::Close() {
  block.reset();
  reader = nullptr;
  track = nullptr;
  return 0;
}

int MKVVIDEOSOURCE::SetActive(int iActive) {
  if (!reader) return 0;
  reader->SetTrackActive(iTrack, iActive != 0);
  return 1;
}

const uint8_t* MKVVIDEOSOURCE::GetFormat() {
  return track && !track->codecPrivate.empty() ? track->codecPrivate.data() : nullptr;
}

int MKVVIDEOSOURCE::GetFormatSize() { return track ? int(track->codecPrivate.size()) : 0; }

int MKVVIDEOSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = track ? track->codecPrivate : std::vector<uint8_t>();
  return int(out.size());
}

int MKVVIDEOSOURCE::LoadBlock() {
  if (!reader) return 0;
  for (;;) {
    block.reset();
    int r = reader->PullBlock(iTrack, block);
    if (r != MKVR_OK || !block) {
      if (r == MKVR_END || r == MKVR_TRACKENDED || !block) bEnded = r != MKVR_NOTFOUND;
      block.reset();
      return 0;
    }
    if (!block->frameSizes.empty()) break;
  }
  iFrame = 0;
  iOffset = 0;
  return 1;
}

int MKVVIDEOSOURCE::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!reader) return VIDEO_NO_SOURCE;
  if (!block || iFrame >= block->frameSizes.size()) {
    if (bEnded || LoadBlock() != 1) return VIDEO_END;
  }
  size_t fs = block->frameSizes[iFrame];
  if (fs > size_t(std::max(iBufferSize, 0))) return VIDEO_TOO_SMALL;
  if (fs) std::memcpy(lpDest, block->data.Data() + iOffset, fs);
  Deliver(fs, lpqwTimecode, lpInfo);
  return int(fs);
}

int MKVVIDEOSOURCE::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!reader) return VIDEO_NO_SOURCE;
  if (!block || iFrame >= block->frameSizes.size()) {
    if (bEnded || LoadBlock() != 1) return VIDEO_END;
  }
  size_t fs = block->frameSizes[iFrame];
  if (block->frameSizes.size() == 1 && block->data.Length() == fs) {
    // Deliver may release the block; the timing needs it first.
    auto data = std::make_shared<ByteBuffer>();
    Deliver(fs, lpqwTimecode, lpInfo, &data);
    out = std::move(data);
  } else {
    out = std::make_shared<ByteBuffer>(block->data.Data() + iOffset, fs);
    Deliver(fs, lpqwTimecode, lpInfo);
  }
  return int(fs);
}

void MKVVIDEOSOURCE::Deliver(size_t fs, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo,
                             std::shared_ptr<ByteBuffer>* takeData) {
  size_t frames = block->frameSizes.size();
  int64_t frameNs = 0;
  if (track->defaultDuration > 0) {
    frameNs = int64_t(track->defaultDuration);
  } else if (block->refFlags & MKVREF_DURATION) {
    frameNs = TicksToNs(block->duration, qwTickNs) / int64_t(frames);
  } else if (const MKVBlock* next = reader->PeekBlock(iTrack)) {
    frameNs = std::max<int64_t>(0, TicksToNs(next->timecode - block->timecode, qwTickNs) / int64_t(frames));
  }
  int64_t startNs = TicksToNs(block->timecode, qwTickNs) + int64_t(iFrame) * frameNs;
  bool key = block->keyframe && iFrame == 0;
  qwCurrentTimecode = startNs;
  int64_t tc = GetCurrentTimecode();
  if (lpqwTimecode) *lpqwTimecode = tc;
  if (lpInfo) {
    lpInfo->Clear();
    lpInfo->bKeyFrame = key;
    lpInfo->qwFrameNumber = qwDelivered;
    lpInfo->qwDuration = frameNs > 0 ? ApplyStretch(frameNs) / qwTimecodeScale : -1;
    lpInfo->qwEndTimecode = frameNs > 0 ? ApplyStretch(startNs + frameNs + qwBias) / qwTimecodeScale : -1;
    if (!key) {
      if (iFrame == 0 && block->referenceCount > 0) {
        lpInfo->iReferenceCount = std::min(block->referenceCount, 2);
        for (int i = 0; i < lpInfo->iReferenceCount; i++)
          lpInfo->qwReferences[i] = ApplyStretch(TicksToNs(block->references[i], qwTickNs)) / qwTimecodeScale;
      } else {
        // A delta frame without references (a SimpleBlock, or a later frame of a lace)
        // refers to the frame before it, so that it stays a delta frame.
        int64_t ref = qwLastTickNs != INT64_MIN ? ApplyStretch(qwLastTickNs - startNs) / qwTimecodeScale : 0;
        lpInfo->iReferenceCount = 1;
        lpInfo->qwReferences[0] = ref != 0 ? ref : -1;
      }
    }
  }
  bCurrentKey = key;
  qwLastTickNs = startNs;
  iOffset += fs;
  iFrame++;
  qwDelivered++;
  if (takeData) **takeData = std::move(block->data);
  if (iFrame >= frames) block.reset();
}

int64_t MKVVIDEOSOURCE::GetNanoSecPerFrame() {
  return track && track->defaultDuration > 0 ? ApplyStretch(int64_t(track->defaultDuration)) : 0;
}

void MKVVIDEOSOURCE::GetResolution(int* lpWidth, int* lpHeight) {
  if (lpWidth) *lpWidth = track ? int(std::min<uint64_t>(track->pixelWidth, INT32_MAX)) : 0;
  if (lpHeight) *lpHeight = track ? int(std::min<uint64_t>(track->pixelHeight, INT32_MAX)) : 0;
}

void MKVVIDEOSOURCE::GetDisplaySize(int* lpWidth, int* lpHeight) {
  int w = -1, h = -1;
  if (track && track->displayWidth > 0 && track->displayHeight > 0 && track->displayUnit == 0) {
    w = int(std::min<uint64_t>(track->displayWidth, INT32_MAX));
    h = int(std::min<uint64_t>(track->displayHeight, INT32_MAX));
  }
  if (lpWidth) *lpWidth = w;
  if (lpHeight) *lpHeight = h;
}

bool MKVVIDEOSOURCE::IsKeyFrame(int64_t qwFrame) { return bCurrentKey; }

int MKVVIDEOSOURCE::IsNextFrameKeyFrame() {
  if (!reader) return -1;
  if (block && iFrame < block->frameSizes.size()) return (iFrame == 0 && block->keyframe) ? 1 : 0;
  if (bEnded) return -1;
  const MKVBlock* next = reader->PeekBlock(iTrack);
  if (!next) return -1;
  return next->keyframe ? 1 : 0;
}

bool MKVVIDEOSOURCE::IsEndOfStream() {
  if (!reader) return true;
  if (block && iFrame < block->frameSizes.size()) return false;
  if (bEnded) return true;
  return reader->PeekBlock(iTrack) == nullptr;
}

int MKVVIDEOSOURCE::Seek(int64_t qwPos) {
  if (!reader) return 0;
  block.reset();
  bEnded = false;
  qwLastTickNs = INT64_MIN;
  int64_t ns = qwPos * qwTimecodeScale;
  reader->Seek(qwPos <= 0 ? INT64_MIN : ns / qwTickNs);
  qwCurrentTimecode = qwPos <= 0 ? 0 : ns;
  if (qwPos <= 0) qwDelivered = 0;
  return 1;
}

int64_t MKVVIDEOSOURCE::GetUnstretchedDuration() {
  int64_t segNs = reader ? reader->GetSegmentDurationNs() : -1;
  return segNs > 0 ? segNs / qwTimecodeScale : 0;
}
