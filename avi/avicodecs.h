// The AVI codec table: the WAVE format tags of audio streams and the FourCCs of video
// streams, both ways. The AVI reader finds the codec of a stream here, the AVI writer and
// the stream entries the tag or FourCC to write; a new codec is a row.
#pragma once
#include <cstdint>
#include <vector>

#include "sources/codecinfo.h"

struct AVIAUDIOROW {
  int codec;        // CODEC_
  int formatTag;    // wFormatTag
  bool write;       // the tag the writer uses for the codec (one per codec)
  const char* name; // for logs and reports
};

struct AVIVIDEOROW {
  int codec;            // CODEC_
  uint32_t fourCC;      // biCompression / fccHandler (MakeFourCC); matched without case
  bool write;           // the FourCC the writer uses for the codec when the source has none
};

const std::vector<AVIAUDIOROW>& AviAudioRows();
const std::vector<AVIVIDEOROW>& AviVideoRows();

// The codec of a format tag; CODEC_UNKNOWN when the table has no row for it.
int CodecOfAviFormatTag(int formatTag);
// The tag an audio stream of the codec is written with; 0 when AVI has none.
int AviFormatTagOf(int codec);
// The codec of a video FourCC (avi/aviformat.h MakeFourCC); CODEC_VIDEO_VFW for one the table does not know.
int CodecOfAviFourCC(uint32_t fourCC);
