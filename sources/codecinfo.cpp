#include "sources/codecinfo.h"

// The table keeps its columns.
// clang-format off
const std::vector<WAVETAGROW>& WaveTagRows() {
  static const std::vector<WAVETAGROW> rows = {
      // codec       tag     write  name
      {CODEC_PCM,    0x0001, true,  "PCM"},
      {CODEC_MPA,    0x0055, true,  "MPEG Layer 3"},  // MPEGLAYER3WAVEFORMAT, for every layer
      {CODEC_MPA,    0x0050, false, "MPEG Layer 1/2"},
      {CODEC_AAC,    0x00FF, true,  "AAC"},
      {CODEC_AAC,    0x706D, false, "AAC"},
      {CODEC_WMA,    0x0161, true,  "WMA / DivX audio"},
      {CODEC_AC3,    0x2000, true,  "AC3"},
      {CODEC_DTS,    0x2001, true,  "DTS"},
      // Vorbis in AVI: as ffmpeg writes it ("oV"), and the ACM modes.
      {CODEC_VORBIS, 0x566F, false, "Vorbis"},
      {CODEC_VORBIS, 0x674F, false, "Vorbis"},
      {CODEC_VORBIS, 0x6750, false, "Vorbis"},
      {CODEC_VORBIS, 0x6751, false, "Vorbis"},
      {CODEC_VORBIS, 0x676F, false, "Vorbis"},
      {CODEC_VORBIS, 0x6770, false, "Vorbis"},
      {CODEC_VORBIS, 0x6771, false, "Vorbis"},
  };
  return rows;
}
// clang-format on

int CodecOfWaveFormatTag(int tag) {
  for (const WAVETAGROW& r : WaveTagRows())
    if (r.formatTag == tag) return r.codec;
  return CODEC_UNKNOWN;
}

int WaveFormatTagOf(int codec) {
  for (const WAVETAGROW& r : WaveTagRows())
    if (r.codec == codec && r.write) return r.formatTag;
  return 0;
}
