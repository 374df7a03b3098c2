#include "matroska/mkvaudiosource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "matroska/mkvcodecs.h"
#include "sources/ac3source.h"
#include "sources/adtsheader.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/vorbisheaders.h"

namespace {
int64_t TicksToNs(int64_t ticks, int64_t scale) {
  __int128 v = static_cast<__int128>(ticks) * scale;
  if (v > INT64_MAX / 2) return INT64_MAX / 2;
  if (v < INT64_MIN / 2) return INT64_MIN / 2;
  return static_cast<int64_t>(v);
}

}  // namespace

int MKVAUDIOSOURCE::Open(MatroskaReader* lpReader, int iTrackIndex) {
  if (!lpReader || iTrackIndex < 0 || iTrackIndex >= lpReader->GetTrackCount()) return -1;
  MKVTrack& t = lpReader->Track(iTrackIndex);
  if (t.trackType != MKVTRACK_AUDIO) return -1;
  reader = lpReader;
  track = &t;
  iTrack = iTrackIndex;
  reader->SelectTrack(iTrackIndex);
  SetTimecodeScale(int64_t(reader->GetTimecodeScale()));
  qwDefaultDuration = reader->GetDefaultDuration(iTrackIndex);
  bHasDefaultDuration = t.defaultDuration != 0;
  SetDefault(t.flagDefault);
  SetForced(t.flagForced);
  int64_t segNs = reader->GetSegmentDurationNs();
  if (segNs > 0) {
    SetDuration(segNs, TIMECODE_NS);
    SetStatisticsTarget(double(segNs));
  }
  SetAVICompatible(false);
  sName = t.name;
  sLanguage = t.language;

  // The track sources know these families; other codecs pass through by their codec id.
  info = CodecInfoOfMatroskaTrack(t);
  bTrackSbr = info.aacSbr;
  switch (info.codec) {
    case CODEC_MPA:
    case CODEC_AC3:
    case CODEC_DTS:
    case CODEC_AAC: iCodec = info.codec; break;
    case CODEC_VORBIS:
      iCodec = CODEC_VORBIS;
      if (SplitVorbisCodecPrivate(t.codecPrivate.data(), int(t.codecPrivate.size()), vorbisHeaders) != 1)
        for (auto& h : vorbisHeaders) h.clear();
      break;
    default:
      iCodec = CODEC_UNKNOWN;
      info.codec = CODEC_UNKNOWN;
      break;
  }
  iHeaderSamples = 0;
  iHeaderRate = 0;
  if (iCodec == CODEC_MPA || iCodec == CODEC_AC3 || iCodec == CODEC_DTS) ReadFirstFrameHeader();
  if (qwDefaultDuration <= 0) qwDefaultDuration = FrameDurationOfCodec();
  block.reset();
  bEnded = false;
  qwCurrentTimecode = FirstBlockTimecode();
  qwStoredStartNs = qwCurrentTimecode;
  return 1;
}

// The time of the track's first block: a wrapper that asks for the time before the first
// read (a joined source does) must not see 0 when the track starts later.
int64_t MKVAUDIOSOURCE::FirstBlockTimecode() {
  const MKVBlock* first = reader ? reader->PeekBlock(iTrack) : nullptr;
  return first ? std::max<int64_t>(0, TicksToNs(first->timecode, qwTimecodeScale)) : 0;
}

void MKVAUDIOSOURCE::ReadFirstFrameHeader() {
  // Layer, version and bit rate as the first frame's header gives them; then back to the start.
  MKVBlockPtr first;
  reader->Seek(INT64_MIN);
  if (reader->PullBlock(iTrack, first) == MKVR_OK && first->data.Length() >= 10) {
    const uint8_t* p = first->data.Data();
    if (iCodec == CODEC_MPA) {
      MPAHEADER h;
      if (DecodeMPAHeader(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], &h)) {
        info.mpaLayer = h.iLayer;
        info.mpaVersion = h.iVersion;
        // An encoder's info frame ("Xing", "Info", "VBRI") does not carry the stream's rate.
        std::string head(reinterpret_cast<const char*>(p), std::min<size_t>(first->data.Length(), 64));
        bool infoFrame = head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos ||
                    head.find("VBRI") != std::string::npos;
        if (!infoFrame) iHeaderBitrate = h.iBitRate * 1000;
        iHeaderSamples = h.iSamples;
        iHeaderRate = h.iSampleRate;
      }
    } else if (iCodec == CODEC_AC3) {
      AC3HEADER h;
      if (DecodeAC3Header(p, &h)) {
        iHeaderBitrate = h.iBitRate * 1000;
        iHeaderSamples = 1536;
        iHeaderRate = h.iSampleRate;
      }
    } else {
      DTSHEADER h;
      if (DecodeDTSHeader(p, &h)) {
        if (h.dBitRate > 0) iHeaderBitrate = int64_t(std::llround(h.dBitRate * 1000.0));
        iHeaderSamples = h.iBlocks * 32;
        iHeaderRate = h.iSampleRate;
      }
    }
  }
  reader->Seek(INT64_MIN);
}

// A track without DefaultDuration (as ffmpeg writes them) still has frames of one length:
// samples per frame / rate. Without it the frames of a lace could not be placed in time.
int64_t MKVAUDIOSOURCE::FrameDurationOfCodec() const {
  int64_t samples = iHeaderSamples;
  int64_t rate = iHeaderRate;
  if (iCodec == CODEC_AAC) {
    samples = 1024;  // the core's frame; with SBR the output has twice the samples at twice the rate
    rate = 0;
    // With SBR but no output rate it is not known whether the rate given is the core's.
    if (info.aacSbr && track && !(track->outputSamplingFrequency > 0)) return 0;
  }
  if (rate <= 0 && track) rate = std::lround(track->samplingFrequency);
  if (samples <= 0 || rate <= 0 || rate > 10000000) return 0;
  return (samples * 1000000000 + rate / 2) / rate;
}

int MKVAUDIOSOURCE::Close() {
  block.reset();
  reader = nullptr;
  track = nullptr;
  return 0;
}

int MKVAUDIOSOURCE::SetActive(int iActive) {
  if (!reader) return 0;
  reader->SetTrackActive(iTrack, iActive != 0);
  return 1;
}

int MKVAUDIOSOURCE::LoadBlock() {
  if (!reader) return 0;
  for (;;) {
    block.reset();
    int r = reader->PullBlock(iTrack, block);
    if (r != MKVR_OK) {
      if (r == MKVR_END || r == MKVR_TRACKENDED) bEnded = true;
      return 0;
    }
    if (!block->frameSizes.empty()) break;
  }
  iFrame = 0;
  iOffset = 0;
  size_t frames = block->frameSizes.size();
  if (qwDefaultDuration > 0) {
    qwFrameNs = qwDefaultDuration;
  } else if (block->refFlags & MKVREF_DURATION) {
    qwFrameNs = TicksToNs(block->duration, qwTimecodeScale) / int64_t(frames);
  } else if (const MKVBlock* next = reader->PeekBlock(iTrack)) {
    qwFrameNs = std::max<int64_t>(0, TicksToNs(next->timecode - block->timecode, qwTimecodeScale) / int64_t(frames));
  } else {
    qwFrameNs = 0;
  }
  return 1;
}

int MKVAUDIOSOURCE::Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                         int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore,
                         READINFO* lpInfo) {
  // Timecodes follow the blocks, so gaps in the track show.
  if ((!block || iFrame >= block->frameSizes.size()) && !bEnded) LoadBlock();
  if (block && iFrame < block->frameSizes.size())
    qwCurrentTimecode = TicksToNs(block->timecode, qwTimecodeScale) + int64_t(iFrame) * qwFrameNs;
  return AUDIOSOURCE::Read(lpDest, iBufferSize, qwMicroSecDesired, lpqwMicroSecRead, lpqwNanoSecRead, lpqwTimecode,
                           lpqwTimecodeBefore, lpInfo);
}

int MKVAUDIOSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                               int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  if (lpqwMicroSecRead) *lpqwMicroSecRead = 0;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = 0;
  if (!block || iFrame >= block->frameSizes.size()) {
    if (bEnded || LoadBlock() != 1) return 0;
  }
  size_t limit = GetReadMode() == READMODE_ONE ? iFrame + 1 : block->frameSizes.size();
  // A count of frames per read (n > 1) may take the following blocks when they go on
  // without a gap in time; the read stops at a gap, which stays one.
  const size_t wanted = GetReadMode() > 1 ? size_t(GetReadMode()) : 0;
  if (wanted) limit = std::min(block->frameSizes.size(), iFrame + wanted);
  size_t bytes = 0, count = 0;
  int64_t ns = 0;
  uint8_t* out = static_cast<uint8_t*>(lpDest);
  if (lpInfo) lpInfo->frameSizes.clear();
  // READMODE_FRAMES with a duration: whole frames covering it, inside the current block
  // (a block boundary may be a gap in time).
  bool byDuration = GetReadMode() == READMODE_FRAMES && qwMicroSecDesired > 0 && qwFrameNs > 0;
  for (;;) {
    bool full = false;
    while (iFrame < limit) {
      if (byDuration && count > 0 && int64_t(count) * qwFrameNs >= qwMicroSecDesired * 1000) break;
      size_t fs = block->frameSizes[iFrame];
      if (bytes + fs > size_t(std::max(iBufferSize, 0))) {
        full = true;
        break;
      }
      std::memcpy(out + bytes, block->data.Data() + iOffset, fs);
      bytes += fs;
      iOffset += fs;
      iFrame++;
      count++;
      ns += qwFrameNs;
      if (lpInfo) lpInfo->frameSizes.push_back(int(fs));
    }
    if (full || !wanted || count >= wanted || iFrame < block->frameSizes.size() || qwFrameNs <= 0) break;
    const MKVBlock* next = reader->PeekBlock(iTrack);
    if (!next) break;
    const int64_t end = TicksToNs(block->timecode, qwTimecodeScale) + int64_t(block->frameSizes.size()) * qwFrameNs;
    if (std::llabs(TicksToNs(next->timecode, qwTimecodeScale) - end) > qwFrameNs / 2) break;
    if (LoadBlock() != 1) break;
    limit = std::min(block->frameSizes.size(), wanted - count);
  }
  if (count == 0) return -1;  // the buffer cannot hold the next frame
  if (lpInfo && iFrame >= block->frameSizes.size() && qwFrameNs > 0) {
    // Frames missing before the next block (a gap in the recording, a Cluster skipped as
    // damaged): a lace must not carry its frames on across the gap.
    const MKVBlock* next = reader->PeekBlock(iTrack);
    const int64_t end = TicksToNs(block->timecode, qwTimecodeScale) + int64_t(block->frameSizes.size()) * qwFrameNs;
    if (next && TicksToNs(next->timecode, qwTimecodeScale) - end > qwFrameNs / 2) lpInfo->bCloseLace = true;
  }
  if (lpInfo && iFrame >= block->frameSizes.size() && block->discardPaddingNs != 0) {
    // The block's end is cut by the decoder: nothing may follow it in a lace.
    lpInfo->discardPaddingNs = block->discardPaddingNs;
    lpInfo->bCloseLace = true;
  }
  if (lpqwNanoSecRead) *lpqwNanoSecRead = ns;
  if (lpqwMicroSecRead) *lpqwMicroSecRead = ns / 1000;
  if (lpInfo) lpInfo->qwDuration = qwTimecodeScale ? ns / qwTimecodeScale : 0;
  return int(bytes);
}

int MKVAUDIOSOURCE::Seek(int64_t qwPos) {
  if (!reader) return 0;
  block.reset();
  bEnded = false;
  reader->Seek(qwPos == 0 ? INT64_MIN : qwPos);
  qwCurrentTimecode = qwPos == 0 ? FirstBlockTimecode() : TicksToNs(qwPos, qwTimecodeScale);
  return 1;
}

bool MKVAUDIOSOURCE::IsEndOfStream() {
  if (!reader) return true;
  if (block && iFrame < block->frameSizes.size()) return false;
  if (bEnded) return true;
  return reader->PeekBlock(iTrack) == nullptr && reader->Segment().finished;
}

int MKVAUDIOSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = track ? track->codecPrivate : std::vector<uint8_t>();
  return int(out.size());
}

int MKVAUDIOSOURCE::GetFrequency() { return track ? int(std::lround(track->samplingFrequency)) : 0; }

int MKVAUDIOSOURCE::GetOutputFrequency() {
  if (!track) return 0;
  // The track's output rate holds while its SBR flag is unchanged.
  if (track->outputSamplingFrequency > 0 && info.aacSbr == bTrackSbr)
    return int(std::lround(track->outputSamplingFrequency));
  return info.aacSbr ? 2 * GetFrequency() : GetFrequency();
}

int64_t MKVAUDIOSOURCE::GetAvgBytesPerSec() {
  if (!reader) return 0;
  // A bit-rate tag first, then the first frame's header, then what has been read so far.
  if (track->tagBitrate > 0) return track->tagBitrate / 8;
  if (iHeaderBitrate > 0) return iHeaderBitrate / 8;
  return reader->GetAverageBitrate(iTrack) / 8;
}

int MKVAUDIOSOURCE::GetFormatTag() {
  switch (iCodec) {
    case CODEC_MPA: return info.mpaLayer == 3 ? WAVE_FORMAT_MPEGLAYER3_TAG : WAVE_FORMAT_MPEG_TAG;
    case CODEC_AC3: return WAVE_FORMAT_AC3_TAG;
    case CODEC_DTS: return WAVE_FORMAT_DTS_TAG;
    case CODEC_AAC: return WAVE_FORMAT_AAC_TAG;
    default: return 0;
  }
}

CODECINFO MKVAUDIOSOURCE::GetCodecInfo() {
  CODECINFO c = info;
  c.formatTag = GetFormatTag();
  return c;
}

int MKVAUDIOSOURCE::SetSBR(bool bFlag) {
  if (iCodec != CODEC_AAC) return 0;
  info.aacSbr = bFlag;
  return 1;
}

int MKVAUDIOSOURCE::GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) {
  if (iCodec != CODEC_VORBIS) return 0;
  for (int i = 0; i < 3; i++) {
    sizes[i] = int(vorbisHeaders[i].size());
    data[i] = vorbisHeaders[i].data();
  }
  return 1;
}

// ---------------------------------------------------------------------------------------

int MKVPACKETSTREAM::Open(MKVAUDIOSOURCE* lpSource) {
  source = nullptr;
  if (!lpSource || lpSource->GetCodecFamily() != CODEC_VORBIS) return 0;
  for (int i = 0; i < 3; i++)
    if (lpSource->GetVorbisHeader(i).empty()) return 0;
  source = lpSource;
  source->SetReadMode(READMODE_ONE);
  iMode = STREAM_READ;
  qwPackets = 0;
  return 1;
}

int MKVPACKETSTREAM::Read(void* lpBuffer, int dwLength) {
  if (!source || dwLength < 0) return -1;
  if (qwPackets < 3) {
    const std::vector<uint8_t>& h = source->GetVorbisHeader(int(qwPackets));
    if (h.size() > size_t(dwLength)) return -1;
    if (!h.empty()) std::memcpy(lpBuffer, h.data(), h.size());
    qwPackets++;
    return int(h.size());
  }
  // -1 ends the packets: a read of 0 would be an empty packet.
  int n = source->Read(lpBuffer, dwLength, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (n <= 0) return -1;
  qwPackets++;
  return n;
}

int MKVPACKETSTREAM::Seek(int64_t qwPos) {
  if (!source || qwPos != 0) return -1;
  qwPackets = 0;
  return source->Seek(0);
}

bool MKVPACKETSTREAM::IsEndOfStream() { return !source || (qwPackets >= 3 && source->IsEndOfStream()); }
