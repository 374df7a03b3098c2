// One audio track of a Matroska file as an audio source, and the packet stream through
// which a Vorbis track reaches the Vorbis source.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytestream.h"
#include "matroska/mkvreader.h"
#include "sources/audiosource.h"

class MKVAUDIOSOURCE : public AUDIOSOURCE {
public:
  // Selects the track of the reader (not owned): 1, or -1 when it is no audio track.
  int Open(MatroskaReader* lpReader, int iTrackIndex);
  int Close() override;

  int Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
           int64_t* lpqwNanoSecRead, int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore,
           READINFO* lpInfo) override;
  // Whole frames of the current block: all that are left, READMODE_ONE one, n > 1 up to n,
  // READMODE_FRAMES as many as cover the duration asked. 0 at the end, -1 when the buffer
  // cannot hold the next frame. The frame sizes go to the info record.
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                 int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  // Position in units of the source (Segment ticks); 0 restarts the track.
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  int SetActive(int iActive) override;

  std::string GetCodecID() override { return track ? track->codecID : std::string(); }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  // With the track's own elements a remux keeps.
  TrackFormat GetTrackFormat() override {
    TrackFormat f = AUDIOSOURCE::GetTrackFormat();
    if (track) {
      f.keptElements = track->kept;
      f.codecDelayNs = int64_t(std::min<uint64_t>(track->codecDelay, INT64_MAX));
      f.seekPreRollNs = int64_t(std::min<uint64_t>(track->seekPreRoll, INT64_MAX));
    }
    return f;
  }
  int GetFrequency() override;
  int GetOutputFrequency() override;
  int GetChannels() override { return track ? int(track->channels) : 0; }
  int GetBitsPerSample() override { return track ? int(track->bitDepth) : 0; }
  int64_t GetAvgBytesPerSec() override;
  int GetFormatTag() override;
  CODECINFO GetCodecInfo() override;
  int SetSBR(bool bFlag) override;
  int GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) override;
  int64_t GetFrameDuration() override { return qwDefaultDuration > 0 ? qwDefaultDuration : -1; }
  int HasDefaultDuration() override { return bHasDefaultDuration ? 1 : 0; }

  bool HasStoredTimes() override { return true; }
  int64_t GetStoredStartNs() override { return qwStoredStartNs; }

  // The codec the track source parses itself (CODEC_MPA, CODEC_AC3, CODEC_DTS, CODEC_AAC,
  // CODEC_VORBIS); CODEC_UNKNOWN for one that passes through by its codec id.
  int GetCodecFamily() const { return iCodec; }
  int GetTrackIndex() const { return iTrack; }
  MatroskaReader* GetReader() { return reader; }
  // Vorbis: the three header packets from the codec private data.
  const std::vector<uint8_t>& GetVorbisHeader(int i) const { return vorbisHeaders[i]; }

private:
  int LoadBlock();
  void ReadFirstFrameHeader();
  [[nodiscard]] int64_t FrameDurationOfCodec() const;
  [[nodiscard]] int64_t FirstBlockTimecode();

  MatroskaReader* reader = nullptr;
  MKVTrack* track = nullptr;
  int iTrack = -1;
  int iCodec = CODEC_UNKNOWN;
  // Codec and parameters from the codec id (matroska/mkvcodecs.h), MPEG audio layer and
  // version from the first frame.
  CODECINFO info;
  bool bTrackSbr = false;  // what the track itself says of SBR
  bool bHasDefaultDuration = false;
  int64_t qwDefaultDuration = 0;  // ns, 0 = not known
  int64_t iHeaderBitrate = 0;  // bits per second from the first frame (MPEG audio, AC3, DTS)
  int iHeaderSamples = 0;      // samples per frame and rate of the first frame's header
  int iHeaderRate = 0;
  std::vector<uint8_t> vorbisHeaders[3];

  MKVBlockPtr block;    // block being delivered
  size_t iFrame = 0;    // next frame of it
  size_t iOffset = 0;   // its byte offset
  int64_t qwFrameNs = 0;  // duration of each frame of the block
  bool bEnded = false;
  int64_t qwStoredStartNs = 0;  // the first block's time
};

// A byte stream whose reads return packets: the three Vorbis header packets from the track's
// codec private data, then one frame of the track per read (at most VORBISSOURCE::kMaxPacket);
// -1 after the last.
class MKVPACKETSTREAM final : public BYTESTREAM {
public:
  // 1, or 0 when the source is no Vorbis track with three header packets.
  int Open(MKVAUDIOSOURCE* lpSource);
  int Read(void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return qwPackets; }
  int64_t GetSize() override { return 0; }
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  std::string GetName() override { return source ? source->GetName() : std::string(); }
  int Close() override { return 1; }

private:
  MKVAUDIOSOURCE* source = nullptr;
  int64_t qwPackets = 0;
  std::vector<uint8_t> frame;
};
