#include "avi/avicodecs.h"

#include <cctype>

const std::vector<AVIAUDIOROW>& AviAudioRows() {
  static const std::vector<AVIAUDIOROW> rows = {
      // codec       tag     write  name
      {CODEC_PCM,    0x0001, true,  "PCM"},
      {CODEC_MPA,    0x0055, true,  "MPEG Layer 3"},  // MPEGLAYER3WAVEFORMAT, for every layer
      {CODEC_MPA,    0x0050, false, "MPEG Layer 1/2"},
      {CODEC_AAC,    0x00FF, true,  "AAC"},
      {CODEC_AAC,    0x706D, false, "AAC"},
      {CODEC_WMA,    0x0161, true,  "WMA"},
      {CODEC_AC3,    0x2000, true,  "AC3"},
      {CODEC_DTS,    0x2001, true,  "DTS"},
      // Vorbis in AVI: the ACM modes with the three headers in the format's extra bytes.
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
      {CODEC_VIDEO_MPEG4, "XVID", false},
      {CODEC_VIDEO_MPEG4, "DIVX", false},
      {CODEC_VIDEO_MPEG4, "DX50", false},
      {CODEC_VIDEO_MPEG4, "FMP4", true},
      {CODEC_VIDEO_MPEG4, "MP4V", false},
      {CODEC_VIDEO_AVC, "H264", true},
      {CODEC_VIDEO_AVC, "AVC1", false},
      {CODEC_VIDEO_AVC, "X264", false},
  };
  return rows;
}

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

uint32_t MakeFourCC(const char* t) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && t[i]; i++) v |= uint32_t(uint8_t(t[i])) << (8 * i);
  return v;
}

int CodecOfAviFourCC(uint32_t fourCC) {
  auto upper = [](uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 4; i++) r |= uint32_t(std::toupper(int((v >> (8 * i)) & 0xFF))) << (8 * i);
    return r;
  };
  const uint32_t want = upper(fourCC);
  for (const AVIVIDEOROW& r : AviVideoRows())
    if (upper(MakeFourCC(r.fourCC)) == want) return r.codec;
  return CODEC_VIDEO_VFW;
}
