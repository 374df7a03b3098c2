// What a job knows of one stream, whatever container it came from or goes to: the codec, the
// codec's own set-up bytes and the timing. Outputs make their headers from it alone (the AVI
// stream header and wave format in avi/avicodecs, the Matroska codec id and private data in
// matroska/mkvcodecs), so no container's header bytes travel through a job.
//
// A source gives its own (MEDIASOURCE::GetTrackFormat, from GetCodecInfo and its facts); a
// new input fills it the same way: the codec and its parameters in `codec` (with
// codec.codecID when the stream came with a Matroska codec id and codec.formatTag when it came
// with a WAVE format tag), the set-up bytes in `codecPrivate`, and the audio or video facts
// below. Fields that do not apply stay at their neutral value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/codecinfo.h"

// What a track format's description rests on (TrackFormat::from).
enum : int {
  // A container's track, as the container describes it.
  TRACKFROM_CONTAINER = 0,
  // The codec's own frames: an elementary audio file or a join of them (and an AAC stream
  // whose SBR flag was set by hand, whose set-up is then made here). AVI output starts such a
  // stream with its codec's initial stream header.
  TRACKFROM_FRAMES = 1,
};

// An element of a Matroska track entry kept as the source stores it: its id and payload (a
// master's children as they are), in the entry itself or in its Video master.
struct KeptTrackElement {
  uint32_t id = 0;
  bool inVideo = false;
  std::vector<uint8_t> payload;
};

struct TrackFormat {
  CODECINFO codec;
  // The codec's own set-up as the codec defines it (an AudioSpecificConfig, the three Vorbis
  // headers in Xiph lacing as Matroska stores them, an avcC, the BITMAPINFOHEADER of VfW
  // video, an SSA/ASS header, a VobSub index).
  std::vector<uint8_t> codecPrivate;
  int from = TRACKFROM_CONTAINER;

  // Audio
  int sampleRate = 0;  // Hz of the coded data
  int outputSampleRate = 0;  // Hz after decoding (SBR doubles it); the same as sampleRate when it does not differ
  int channels = 0;
  int bitsPerSample = 0;  // PCM; 0 = not given
  int64_t avgBytesPerSec = 0;
  int blockAlign = 0;  // bytes of one block of constant-bit-rate data (a frame, a sample frame); 0 = not known
  bool cbr = false;  // the stream is read as constant bit rate
  // Samples a decoder drops at the start (Opus pre-skip), and how long before a seek point
  // decoding must begin, ns; 0 = none.
  int64_t codecDelayNs = 0;
  int64_t seekPreRollNs = 0;

  // Audio and video: duration of one frame in ns; 0 = varies or not known.
  int64_t frameDurationNs = 0;

  // Video
  int displayWidth = 0, displayHeight = 0;

  // Timing of the stream's packets: ns per tick of the times the source gives (1 = ns).
  int64_t timescaleNs = 1;

  // What a Matroska source says of the track beyond the above and the job's own choices (the
  // accessibility and origin flags, CodecName, the video's colour, projection, stereo and
  // alpha modes, crop and display unit); Matroska output writes it back.
  std::vector<KeptTrackElement> keptElements;
};
