// Audio streams of AVI files as audio sources. The stream's format tag gives its codec
// (the AVI codec table, avi/avicodecs.h); each codec has one way to become a source here:
// PCM and WMA/DivX audio as constant-bit-rate blocks, MPEG audio, AC3 and DTS parsed from
// the stream's bytes by their elementary parsers, AAC and Vorbis one packet per chunk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "avi/avireader.h"
#include "avi/avistream.h"
#include "sources/audiosource.h"
#include "sources/vorbissource.h"

struct AVIAUDIOOPTIONS {
  // MPEG audio whose header says constant bit rate is still read frame by frame.
  bool forceVbr = false;
  // Largest frame the elementary parsers accept (MPEG audio, AC3).
  int maxFrameSize = 1 << 20;
};

// How an AVI audio stream is read, by codec.
enum : int {
  AVIAUDIO_NONE = 0,   // no source for the codec
  AVIAUDIO_CBR = 1,    // constant-bit-rate blocks (PCM, DivX audio)
  AVIAUDIO_MPA = 2,
  AVIAUDIO_AC3 = 3,
  AVIAUDIO_DTS = 4,
  AVIAUDIO_AAC = 5,
  AVIAUDIO_VORBIS = 6,
};
struct AVIAUDIOREADER {
  int codec;  // CODEC_
  int how;    // AVIAUDIO_
};
// The row of a codec; null when AVI audio of that codec has no source.
const AVIAUDIOREADER* AviAudioReaderOf(int codec);

// Whether audio stream iStream can become a source: its codec has one, and a Vorbis stream
// carries its three header packets the way the source reads them.
bool CanOpenAviAudio(const AVIFILEEX* file, int iStream);

// A new source over audio stream iStream (its number among all streams of the file); null
// when the stream is no audio stream, its codec has no source, or its data do not parse.
// The file must outlive the source. The source takes the stream's name ("strn", from the
// ANSI code page to UTF-8) and its default flag.
std::unique_ptr<AUDIOSOURCE> OpenAviAudioSource(AVIFILEEX* file, int iStream, const AVIAUDIOOPTIONS& options = {});

// AAC in AVI: one raw frame per chunk, timed by the stream header (scale/rate = samples per
// frame / sample rate); profile, sampling rate and channels from the AudioSpecificConfig in
// the format's extra bytes, else from the format.
class AVIAACSOURCE : public AUDIOSOURCE {
public:
  // 1, or 0 when the stream is not AAC (tag 255 or 0x706D).
  int Open(AVIFILEEX* lpFile, int iStream);
  int ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired, int64_t* lpqwMicroSecRead,
                 int64_t* lpqwNanoSecRead, READINFO* lpInfo) override;
  // Byte position in the stream's data (0 restarts it); the timecode follows the chunk.
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return frames.IsFrameEnd(); }
  int64_t GetSize() override { return frames.GetSize(); }
  BYTESTREAM* GetSource() override { return &frames; }

  CODECINFO GetCodecInfo() override;
  std::string GetCodecID() override;
  int GetFormatTag() override { return 0xFF; }
  int GetFrequency() override { return iSampleRate; }
  int GetOutputFrequency() override { return bSBR ? 2 * iSampleRate : iSampleRate; }
  int GetChannels() override { return iChannels; }
  int64_t GetAvgBytesPerSec() override;
  int64_t GetFrameDuration() override { return qwFrameNs > 0 ? qwFrameNs : -1; }
  int SetSBR(bool bFlag) override {
    bSBR = bFlag;
    return 1;
  }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;

private:
  AVISTREAMADAPTER frames;
  int iSampleRate = 0;
  int iChannels = 0;
  int iProfile = 1;
  bool bSBR = false;
  int64_t qwFrameNs = 0;
  std::vector<uint8_t> config;  // AudioSpecificConfig as stored
};

// Vorbis in AVI as ffmpeg stores it: the three header packets Xiph-laced in the format's
// extra bytes, then one audio packet per chunk. Reads give one packet each, headers first;
// empty chunks are passed over; -1 ends the packets.
class AVIVORBISPACKETS final : public BYTESTREAM {
public:
  // 1, or 0 when the extra bytes hold no three header packets.
  int Open(AVIFILEEX* lpFile, int iStream);
  int Read(void* lpBuffer, int iLength) override;
  int64_t GetPos() override { return qwPacket; }
  int64_t GetSize() override;
  int Seek(int64_t qwPos) override;  // 0 only
  bool IsEndOfStream() override;
  int Close() override { return 1; }

private:
  AVIFILEEX* file = nullptr;
  int stream = -1;
  std::vector<uint8_t> headers[3];
  int64_t qwPacket = 0;  // headers are 0..2, chunk i is i + 3
};

class AVIVORBISSOURCE final : public VORBISSOURCE {
public:
  ~AVIVORBISSOURCE() override { VORBISSOURCE::Close(); }
  // 1, or 0 when the stream holds no Vorbis headers the source can parse.
  int OpenStream(AVIFILEEX* lpFile, int iStream) {
    if (packets.Open(lpFile, iStream) != 1) return 0;
    return VORBISSOURCE::Open(&packets) == 1 ? 1 : 0;
  }

private:
  AVIVORBISPACKETS packets;
};
