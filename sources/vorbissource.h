// Vorbis audio from a packet stream: an Ogg file through OGGREADER, or any byte stream
// whose reads return one packet each (a Matroska track wrapped by its reader). The three
// header packets come first; every audio packet's duration follows from the block sizes.
#pragma once
#include <cstdint>
#include <vector>

#include "sources/audiosource.h"
#include "sources/vorbisheaders.h"

class OGGREADER;

class VORBISSOURCE : public STREAMAUDIOSOURCE {
public:
  // Largest packet read from a stream that is not an Ogg reader.
  static constexpr int kMaxPacket = 1024 * 1024;

  // Reads packets until the setup header is parsed: 1, 0 when they are not Vorbis
  // headers, -1 for no stream.
  int Open(BYTESTREAM* lpPacketStream) override;
  int Close() override;
  // One audio packet per call; 0 at the end.
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                 int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  // Only 0: the packet stream restarts and the timecodes with it.
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  int64_t GetSize() override;

  std::string GetCodecID() override { return "A_VORBIS"; }
  CODECINFO GetCodecInfo() override;
  int GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  int GetFrequency() override { return info.iSampleRate; }
  int GetChannels() override { return info.iChannels; }
  int64_t GetAvgBytesPerSec() override;
  BYTESTREAM* GetSource() override { return packets; }
  // Saving as an elementary file is offered for Ogg input only; a container's packet
  // stream has no file form of its own.
  int QueryAudioFeature(int iFeature) override { return iFeature == 1 && ogg ? 1 : 0; }

  const VORBISINFO& GetInfo() const { return info; }
  const std::vector<uint8_t>& GetHeader(int i) const { return headers[i]; }

private:
  int NextPacket();
  int ReadHeaders();

  BYTESTREAM* packets = nullptr;  // not owned
  OGGREADER* ogg = nullptr;       // the same stream when it is an Ogg reader
  VORBISINFO info;
  std::vector<uint8_t> headers[3];
  std::vector<uint8_t> packet;
  int iPacketSize = 0;
  VORBISSAMPLECOUNTER counter;
  int64_t qwPendingGranule = -1;  // samples; -1 = none
  bool bEnded = false;
};
