#include "mp4/mp4sources.h"

#include <algorithm>
#include <cstring>

namespace {

// The presentation time of the track's first samples (B-frames may put a later one first).
int64_t FirstPresentationNs(Mp4Reader& r, Mp4Track& t) {
  Mp4SampleCursor c;
  c.Reset(&t.samples);
  Mp4Sample s;
  int64_t least = INT64_MAX;
  for (int i = 0; i < 64 && c.Get(s); i++, c.Next()) least = std::min(least, r.PresentationNs(t, s.cts));
  return least == INT64_MAX ? 0 : std::max<int64_t>(0, least);
}

// The duration of every sample when the track has one, else 0.
int64_t ConstantSampleNs(Mp4Reader& r, const Mp4Track& t) {
  uint32_t delta = 0;
  for (const auto& run : t.samples.times) {
    if (run.count == 0) continue;
    if (delta && run.delta != delta) return 0;
    delta = run.delta;
  }
  return delta ? r.TicksToNs(delta, t.timescale) : 0;
}

// The duration most samples have (audio frames: the codec's frame; the last is often
// shorter); 0 without samples.
int64_t CommonSampleNs(Mp4Reader& r, const Mp4Track& t) {
  uint32_t delta = 0, most = 0;
  for (const auto& run : t.samples.times)
    if (run.count > most) {
      most = run.count;
      delta = run.delta;
    }
  return delta ? r.TicksToNs(delta, t.timescale) : 0;
}

// Seeks a cursor to the first sample presented at or after ns in decode order.
void SeekCursor(Mp4Reader& r, Mp4Track& t, Mp4SampleCursor& c, int64_t ns) {
  c.Reset(&t.samples);
  Mp4Sample s;
  while (ns > 0 && c.Get(s) && r.PresentationNs(t, s.cts) < ns) c.Next();
}

}  // namespace

// ---------------------------------------------------------------------------------------

int Mp4VideoSource::Open(Mp4Reader* r, int trackIndex) {
  if (!r || trackIndex < 0 || size_t(trackIndex) >= r->Tracks().size()) return -1;
  Mp4Track& t = r->Tracks()[size_t(trackIndex)];
  if (t.kind != MP4TRACK_VIDEO || t.codecID.empty()) return -1;
  reader = r;
  track = &t;
  sName = t.name;
  sLanguage = t.language;
  SetAVICompatible(false);
  const int64_t d = r->GetDurationNs();
  if (d > 0) {
    SetDuration(d, TIMECODE_NS);
    SetStatisticsTarget(double(d));
  }
  storedStartNs = FirstPresentationNs(*r, t);
  Seek(0);
  return 1;
}

int Mp4VideoSource::Close() {
  reader = nullptr;
  track = nullptr;
  return 0;
}

const uint8_t* Mp4VideoSource::GetFormat() {
  return track && !track->codecPrivate.empty() ? track->codecPrivate.data() : nullptr;
}

int Mp4VideoSource::GetFormatSize() { return track ? int(track->codecPrivate.size()) : 0; }

int Mp4VideoSource::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = track ? track->codecPrivate : std::vector<uint8_t>();
  return int(out.size());
}

CODECINFO Mp4VideoSource::GetCodecInfo() { return track ? track->codec : VIDEOSOURCE::GetCodecInfo(); }

int Mp4VideoSource::Take(ByteBuffer& data, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!reader) return VIDEO_NO_SOURCE;
  Mp4Sample s;
  if (ended || !cursor.Get(s)) return VIDEO_END;
  const int r = reader->ReadSample(s, data);
  if (r != 1) {
    // Beyond the end of a cut file, or unreadable: the track ends here.
    ended = true;
    reader->NoteDamage(int64_t(std::min<uint64_t>(s.offset, uint64_t(INT64_MAX))));
    return VIDEO_END;
  }
  const int64_t startNs = reader->PresentationNs(*track, s.cts);
  const int64_t frameNs = reader->TicksToNs(s.duration, track->timescale);
  qwCurrentTimecode = startNs;
  const int64_t tc = GetCurrentTimecode();
  if (lpqwTimecode) *lpqwTimecode = tc;
  if (lpInfo) {
    lpInfo->Clear();
    lpInfo->bKeyFrame = s.key;
    lpInfo->qwFrameNumber = s.index;
    lpInfo->qwDuration = frameNs > 0 ? ApplyStretch(frameNs) / qwTimecodeScale : -1;
    lpInfo->qwEndTimecode = frameNs > 0 ? ApplyStretch(startNs + frameNs + qwBias) / qwTimecodeScale : -1;
    if (!s.key) {
      // A delta frame refers to the frame decoded before it, so that it stays one.
      const int64_t ref = lastNs != INT64_MIN ? ApplyStretch(lastNs - startNs) / qwTimecodeScale : 0;
      lpInfo->iReferenceCount = 1;
      lpInfo->qwReferences[0] = ref != 0 ? ref : -1;
    }
  }
  lastNs = startNs;
  cursor.Next();
  return int(s.size);
}

int Mp4VideoSource::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  Mp4Sample s;
  if (track && !ended && cursor.Get(s) && s.size > uint32_t(std::max(iBufferSize, 0))) return VIDEO_TOO_SMALL;
  const int n = Take(buffer, lpqwTimecode, lpInfo);
  if (n > 0) std::memcpy(lpDest, buffer.Data(), size_t(n));
  return n;
}

int Mp4VideoSource::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  auto data = std::make_shared<ByteBuffer>();
  const int n = Take(*data, lpqwTimecode, lpInfo);
  if (n >= 0) out = std::move(data);
  return n;
}

int64_t Mp4VideoSource::GetNanoSecPerFrame() {
  if (!track) return 0;
  const int64_t ns = ConstantSampleNs(*reader, *track);
  return ns > 0 ? ApplyStretch(ns) : 0;
}

void Mp4VideoSource::GetResolution(int* lpWidth, int* lpHeight) {
  if (lpWidth) *lpWidth = track ? track->width : 0;
  if (lpHeight) *lpHeight = track ? track->height : 0;
}

void Mp4VideoSource::GetDisplaySize(int* lpWidth, int* lpHeight) {
  const bool given = track && track->displayWidth > 0 && track->displayHeight > 0;
  if (lpWidth) *lpWidth = given ? track->displayWidth : -1;
  if (lpHeight) *lpHeight = given ? track->displayHeight : -1;
}

bool Mp4VideoSource::IsKeyFrame(int64_t qwFrame) {
  if (!track || qwFrame < 0 || qwFrame >= int64_t(track->samples.count)) return false;
  return track->samples.IsSync(uint32_t(qwFrame));
}

int Mp4VideoSource::IsNextFrameKeyFrame() {
  Mp4Sample s;
  if (!track || ended || !cursor.Get(s)) return -1;
  return s.key ? 1 : 0;
}

int Mp4VideoSource::Seek(int64_t qwPos) {
  if (!track) return 0;
  ended = false;
  lastNs = INT64_MIN;
  SeekCursor(*reader, *track, cursor, qwPos <= 0 ? 0 : qwPos * qwTimecodeScale);
  qwCurrentTimecode = qwPos <= 0 ? 0 : qwPos * qwTimecodeScale;
  return 1;
}

int64_t Mp4VideoSource::GetUnstretchedDuration() {
  const int64_t d = reader ? reader->GetDurationNs() : -1;
  return d > 0 ? d / qwTimecodeScale : 0;
}

// ---------------------------------------------------------------------------------------

int Mp4AudioSource::Open(Mp4Reader* r, int trackIndex) {
  if (!r || trackIndex < 0 || size_t(trackIndex) >= r->Tracks().size()) return -1;
  Mp4Track& t = r->Tracks()[size_t(trackIndex)];
  if (t.kind != MP4TRACK_AUDIO || t.codecID.empty()) return -1;
  reader = r;
  track = &t;
  info = t.codec;
  sName = t.name;
  sLanguage = t.language;
  SetAVICompatible(false);
  const int64_t d = r->GetDurationNs();
  if (d > 0) {
    SetDuration(d, TIMECODE_NS);
    SetStatisticsTarget(double(d));
  }
  frameNs = t.pcm != MP4PCM_NONE ? 0 : CommonSampleNs(*r, t);
  totalBytes = 0;
  const Mp4SampleTable& st = t.samples;
  if (st.sizes.empty())
    totalBytes = int64_t(st.count) * st.fixedSize;
  else
    for (uint32_t i = 0; i < st.count; i++) totalBytes += st.sizes[i];
  uint64_t ticks = 0;
  for (const auto& run : st.times) ticks += uint64_t(run.count) * run.delta;
  const int64_t ns = r->TicksToNs(int64_t(std::min<uint64_t>(ticks, INT64_MAX / 4)), t.timescale);
  avgBytesPerSec = ns > 0 ? int64_t(static_cast<__int128>(totalBytes) * 1000000000 / ns) : 0;
  storedStartNs = FirstPresentationNs(*r, t);
  Seek(0);
  return 1;
}

int Mp4AudioSource::Close() {
  reader = nullptr;
  track = nullptr;
  return 0;
}

int Mp4AudioSource::Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                         int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore,
                         READINFO* lpInfo) {
  // Times follow the samples, so gaps in the track show.
  Mp4Sample s;
  if (track && !ended && cursor.Get(s)) qwCurrentTimecode = reader->PresentationNs(*track, s.cts);
  return AUDIOSOURCE::Read(lpDest, iBufferSize, qwMicroSecDesired, lpqwMicroSecRead, lpqwNanoSecRead, lpqwTimecode,
                           lpqwTimecodeBefore, lpInfo);
}

int Mp4AudioSource::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                               int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  if (lpqwMicroSecRead) *lpqwMicroSecRead = 0;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = 0;
  if (lpInfo) lpInfo->frameSizes.clear();
  if (!track || ended || cursor.AtEnd()) return 0;
  const bool pcm = track->pcm != MP4PCM_NONE;
  const int mode = GetReadMode();
  size_t wanted = mode > 1 ? size_t(mode) : 1;
  // PCM samples go in pieces of 40 ms within a chunk, whatever the read asks for, so that
  // every reader of the source (a job, its verification) sees the same pieces.
  const bool byDuration = mode == READMODE_FRAMES && qwMicroSecDesired > 0 && !pcm;
  if (pcm) wanted = std::max<size_t>(1, size_t(track->sampleRate / 25));
  uint8_t* out = static_cast<uint8_t*>(lpDest);
  size_t bytes = 0, count = 0;
  int64_t ns = 0, startNs = 0, endNs = 0;
  uint64_t nextOffset = 0;
  Mp4Sample s;
  while (cursor.Get(s)) {
    const int64_t at = reader->PresentationNs(*track, s.cts);
    if (count > 0) {
      if (byDuration ? ns >= qwMicroSecDesired * 1000 : count >= wanted) break;
      // A read holds samples that follow one another in time (and, for PCM, in the file).
      if (std::llabs(at - endNs) > std::max<int64_t>(1000000, frameNs / 2)) break;
      if (pcm && s.offset != nextOffset) break;
    }
    if (bytes + s.size > size_t(std::max(iBufferSize, 0))) break;
    const int r = reader->ReadBytes(s.offset, s.size, out + bytes);
    if (r != 1) {
      ended = true;
      reader->NoteDamage(int64_t(std::min<uint64_t>(s.offset, uint64_t(INT64_MAX))));
      break;
    }
    if (count == 0) startNs = at;
    const int64_t d = reader->TicksToNs(s.duration, track->timescale);
    endNs = at + d;
    ns = endNs - startNs;
    bytes += s.size;
    nextOffset = s.offset + s.size;
    if (lpInfo && !pcm) lpInfo->frameSizes.push_back(int(s.size));
    count++;
    cursor.Next();
  }
  if (count == 0) return ended ? 0 : -1;
  if (lpInfo && pcm) lpInfo->frameSizes.push_back(int(bytes));
  if (lpInfo && cursor.Get(s) &&
      reader->PresentationNs(*track, s.cts) - endNs > std::max<int64_t>(1000000, frameNs / 2))
    lpInfo->bCloseLace = true;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = ns;
  if (lpqwMicroSecRead) *lpqwMicroSecRead = ns / 1000;
  if (lpInfo) lpInfo->qwDuration = qwTimecodeScale ? ns / qwTimecodeScale : 0;
  return int(bytes);
}

int Mp4AudioSource::Seek(int64_t qwPos) {
  if (!track) return 0;
  ended = false;
  SeekCursor(*reader, *track, cursor, qwPos <= 0 ? 0 : qwPos * qwTimecodeScale);
  Mp4Sample s;
  qwCurrentTimecode = cursor.Get(s) ? reader->PresentationNs(*track, s.cts) : 0;
  return 1;
}

int Mp4AudioSource::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = track ? track->codecPrivate : std::vector<uint8_t>();
  return int(out.size());
}

int Mp4AudioSource::GetOutputFrequency() {
  const int f = GetFrequency();
  return info.codec == CODEC_AAC && info.aacSbr ? 2 * f : f;
}

int Mp4AudioSource::GetFormatTag() {
  switch (info.codec) {
    case CODEC_MPA: return info.mpaLayer == 3 ? WAVE_FORMAT_MPEGLAYER3_TAG : WAVE_FORMAT_MPEG_TAG;
    case CODEC_AC3: return WAVE_FORMAT_AC3_TAG;
    case CODEC_DTS: return WAVE_FORMAT_DTS_TAG;
    case CODEC_AAC: return WAVE_FORMAT_AAC_TAG;
    default: return 0;
  }
}

CODECINFO Mp4AudioSource::GetCodecInfo() {
  CODECINFO c = info;
  c.formatTag = GetFormatTag();
  return c;
}

int Mp4AudioSource::SetSBR(bool bFlag) {
  if (info.codec != CODEC_AAC) return 0;
  info.aacSbr = bFlag;
  return 1;
}

TrackFormat Mp4AudioSource::GetTrackFormat() {
  TrackFormat f = AUDIOSOURCE::GetTrackFormat();
  if (track) {
    f.codecDelayNs = track->codecDelayNs;
    f.seekPreRollNs = track->seekPreRollNs;
  }
  return f;
}
