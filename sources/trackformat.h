// What a job knows of one stream, whatever container it came from or goes to: the codec, the
// codec's own set-up bytes and the timing. Outputs make their headers from it alone (the AVI
// stream header and wave format in avi/avicodecs, the Matroska codec id and private data in
// matroska/mkvcodecs), so no container's header bytes travel through a job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/codecinfo.h"

struct TrackFormat {
  CODECINFO codec;
  // The codec's own set-up as the codec defines it (an AudioSpecificConfig, the three Vorbis
  // headers in Xiph lacing, an avcC, the BITMAPINFOHEADER of VfW video, an SSA/ASS header).
  std::vector<uint8_t> codecPrivate;

  // Audio
  int sampleRate = 0;  // Hz of the coded data
  int outputSampleRate = 0;  // Hz after decoding when it differs (SBR), 0 = the same
  int channels = 0;
  int bitsPerSample = 0;  // PCM; 0 = not given
  int64_t avgBytesPerSec = 0;
  int blockAlign = 0;
  bool cbr = false;  // every frame has the same size (codec.frameSize)

  // Video
  int64_t frameDurationNs = 0;  // 0 = varies or not known
  int displayWidth = 0, displayHeight = 0;

  // Timing of the stream's packets: ns per tick of the times the source gives (1 = ns).
  int64_t timescaleNs = 1;
};
