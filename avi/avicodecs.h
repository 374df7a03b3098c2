// The AVI codec table: the WAVE format tags of audio streams (sources/codecinfo.h, shared
// with WAV and Matroska) and the FourCCs of video streams, both ways; and the stream header
// and wave format an audio track is written with, made from its track format alone. The AVI
// reader finds the codec of a stream here, the AVI output its headers; a new codec is a row.
#pragma once
#include <cstdint>
#include <vector>

#include "avi/aviformat.h"
#include "sources/codecinfo.h"
#include "sources/trackformat.h"

struct AVIVIDEOROW {
  int codec;            // CODEC_
  uint32_t fourCC;      // biCompression / fccHandler (MakeFourCC); matched without case
  bool write;           // the FourCC the writer uses for the codec when the source has none
};

const std::vector<AVIVIDEOROW>& AviVideoRows();

// The codec of a format tag; CODEC_UNKNOWN when the table has no row for it.
inline int CodecOfAviFormatTag(int formatTag) { return CodecOfWaveFormatTag(formatTag); }
// The tag an audio stream of the codec is written with; 0 when AVI has none.
inline int AviFormatTagOf(int codec) { return WaveFormatTagOf(codec); }
// The codec of a video FourCC (avi/aviformat.h MakeFourCC); CODEC_VIDEO_VFW for one the table does not know.
int CodecOfAviFourCC(uint32_t fourCC);

// The 'strh' and 'strf' an audio track starts with; the AVI writer completes both when it
// closes a file.
struct AVIAUDIOHEADERS {
  AVIStreamHeader header;
  WAVEFORMATEX wave;  // cbSize as written
  std::vector<uint8_t> extra;  // the bytes after the 18; may run past cbSize (AAC keeps 5 for its config)
  // MPEG audio laid out as constant bit rate (nBlockAlign 1): chunks of any whole frames.
  bool cbrLayout = false;
  // 'strf' as written: the wave format and its extra bytes.
  std::vector<uint8_t> Format() const;
  std::vector<uint8_t> Header() const;
};

// The headers of an audio track. A stream described from its own frames (TRACKFROM_FRAMES)
// gets its codec's initial header where the codec has one (MPEG audio, AC3, DTS and PCM
// parsed from their frames, AAC with explicit SBR signalling); any other the one made from
// what its container said. False when AVI has no form for the track (Vorbis, WMA, a codec
// without tag, no channels or rate).
bool AviAudioHeadersOf(const TrackFormat& format, AVIAUDIOHEADERS& out);

// The 'strh' of a video track, from the BITMAPINFOHEADER that is its private data (a VfW
// stream); false when there is none (shorter than 40 bytes or a biSize below 40).
bool AviVideoHeaderOf(const TrackFormat& format, AVIStreamHeader& out);
// The 'strh' of a text subtitle stream ("txts"; the writer completes it).
AVIStreamHeader AviSubtitleHeader();

// The MPEG-4 AudioSpecificConfig of AAC with the codec's parameters (2 bytes, 5 with explicit
// SBR signalling: 0x2B7, type 5, flag, doubled rate index); object type 1 and no rate index
// for another codec.
std::vector<uint8_t> AacAudioSpecificConfigOf(const CODECINFO& codec, int frequency, int channels);
