// One packet as a source gives it: the data of a frame (or of one audio read, which may hold
// several frames), its track, times in ns and flags. The readers below take a packet from a
// video or audio source through the sources' own calls; subtitles/subtitlepacket.h does the
// same for subtitle sources.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytebuffer.h"

class AUDIOSOURCE;
class VIDEOSOURCE;

// A time a packet does not carry (a later frame of one read, an unknown decode time).
constexpr int64_t kNoPacketTime = INT64_MIN;

struct MediaPacket {
  // The bytes; the packet owns them, and whoever takes the packet may keep the buffer (a
  // writer, a queue). Null or empty: an empty frame, which still takes its place in time.
  std::shared_ptr<ByteBuffer> data;
  int track = -1;                   // set by the consumer; sources do not know it
  int64_t ptsNs = kNoPacketTime;    // presentation time, with the source's bias and stretch
  int64_t dtsNs = kNoPacketTime;    // decode time; kNoPacketTime when the source does not say
  int64_t durationNs = -1;          // -1: not known
  bool key = true;
  int referenceCount = 0;           // video: 0, 1 or 2
  int64_t referencesNs[2] = {0, 0};  // times of the referenced frames relative to this one
  // Sizes of the frames the data holds, when it holds several (an audio read, a lace).
  std::vector<int> frameSizes;
  // The time of the last of those frames (video); kNoPacketTime: that of the first.
  int64_t lastPtsNs = kNoPacketTime;
  // Audio: the source's time after the read, and the end it reports for the frames read;
  // kNoPacketTime when not known.
  int64_t afterNs = kNoPacketTime;
  int64_t endNs = kNoPacketTime;
  // Audio: the time the decoder drops at the end of the data (a stored DiscardPadding); 0 none.
  int64_t discardPaddingNs = 0;
  // The packet's place in its source from 0, as the reader that drives the source counts
  // (empty and left-out packets count); -1 when not counted.
  int64_t number = -1;

  size_t Size() const { return data ? data->Length() : 0; }
  const uint8_t* Data() const { return data ? data->Data() : nullptr; }
};

// The next frame of a video source: 1, or the source's VIDEO_ result when no frame comes
// (VIDEO_END at the end). The buffer is the source's own when it keeps its frames in buffers.
int ReadVideoPacket(VIDEOSOURCE& source, MediaPacket& out);

// One read of an audio source of up to microSecDesired (how much depends on the source's
// read mode) into at most room bytes: 1, 0 at the end of the source, negative on failure.
// The packet's buffer is reused when nobody else holds it.
int ReadAudioPacket(AUDIOSOURCE& source, int64_t microSecDesired, size_t room, MediaPacket& out);
