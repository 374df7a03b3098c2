// The silence an AVI audio stream is filled with where a delay or a gap in its times asks
// for it: whole silent frames of the stream's own kind in chunks as the stream lays out its
// own (AC3 and DTS from the shipped silence files, MPEG audio made here), or PCM zeros. A
// policy of the AVI output's streams, which the AVI loop writes chunk by chunk.
#pragma once
#include <cstdint>
#include <vector>

class SILENCESOURCE;

// What the silence of a stream depends on.
struct AviSilenceStream {
  int codec = 0;  // CODEC_
  int channels = 0, sampleRate = 0;
  int64_t avgBytesPerSec = 0;
  int mpaLayer = 0, mpaVersion = 0;
  bool cbrLayout = false;  // MPEG audio laid out as constant bit rate: chunks of any whole frames
  int framesPerChunk = 1;  // the stream's frames per chunk (or its read mode)
  int blockAlign = 1;  // PCM: bytes of one sample frame
};

class AviSilence {
public:
  // Begins ns of silence for the stream: as many frames as fit into it when whole, else the
  // nearest number. False when the stream's kind has none (no matching silence file, no
  // MPEG frame of its parameters, another codec).
  bool Begin(SILENCESOURCE& files, const AviSilenceStream& stream, int64_t ns, bool whole);
  // The next chunk and the time it lasts; false once the silence is complete.
  bool Next(std::vector<uint8_t>& chunk, int64_t& chunkNs);

private:
  std::vector<uint8_t> frame;
  int64_t frameNs = 0;
  int perChunk = 1;
  int64_t framesLeft = 0;
  // PCM: chunks of at most 20 ms until the time is met.
  bool pcm = false;
  int align = 1;
  int64_t perSec = 0;
  int64_t nsLeft = 0;
};

// Silent MPEG audio frames (empty main data) of the given layer, version (1 or 2), rate,
// channels and bit rate (kbit/s, 0 = the smallest). Empty when the values do not form a
// frame. samples gets the frame's sample count.
std::vector<uint8_t> MakeSilentMPEGFrame(int layer, int version, int sampleRate, int channels, int kbps, int* samples);
