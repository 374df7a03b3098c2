#include "avi/avicodecs.h"

#include "avi/aviformat.h"

// The tables keep their columns.
// clang-format off
const std::vector<AVIAUDIOROW>& AviAudioRows() {
  static const std::vector<AVIAUDIOROW> rows = {
      // codec       tag     write  name
      {CODEC_PCM,    WAVE_FORMAT_PCM,         true,  "PCM"},
      {CODEC_MPA,    WAVE_FORMAT_MPEGLAYER3,  true,  "MPEG Layer 3"},  // MPEGLAYER3WAVEFORMAT, for every layer
      {CODEC_MPA,    WAVE_FORMAT_MPEG,        false, "MPEG Layer 1/2"},
      {CODEC_AAC,    WAVE_FORMAT_AAC,         true,  "AAC"},
      {CODEC_AAC,    0x706D,                  false, "AAC"},
      {CODEC_WMA,    WAVE_FORMAT_DIVX_AUDIO,  true,  "WMA / DivX audio"},
      {CODEC_AC3,    WAVE_FORMAT_AC3,         true,  "AC3"},
      {CODEC_DTS,    WAVE_FORMAT_DTS,         true,  "DTS"},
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

const std::vector<AVIVIDEOROW>& AviVideoRows() {
  static const std::vector<AVIVIDEOROW> rows = {
      {CODEC_VIDEO_MPEG4, MakeFourCC("XVID"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("DIVX"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("DX50"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("FMP4"), true},
      {CODEC_VIDEO_MPEG4, MakeFourCC("MP4V"), false},
      {CODEC_VIDEO_AVC,   MakeFourCC("H264"), true},
      {CODEC_VIDEO_AVC,   MakeFourCC("AVC1"), false},
      {CODEC_VIDEO_AVC,   MakeFourCC("X264"), false},
  };
  return rows;
}
// clang-format on

int CodecOfAviFormatTag(int tag) {
  for (const AVIAUDIOROW& r : AviAudioRows())
    if (r.formatTag == tag) return r.codec;
  return CODEC_UNKNOWN;
}

int AviFormatTagOf(int codec) {
  for (const AVIAUDIOROW& r : AviAudioRows())
    if (r.codec == codec && r.write) return r.formatTag;
  return 0;
}

int CodecOfAviFourCC(uint32_t fourCC) {
  for (const AVIVIDEOROW& r : AviVideoRows())
    if (FourCCEqualNoCase(r.fourCC, fourCC)) return r.codec;
  return CODEC_VIDEO_VFW;
}
