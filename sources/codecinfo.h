// What a source's data is, in one typed record: the codec and the parameters the containers
// need to label it. Sources fill it (GetCodecInfo); each container keeps one table that maps
// it to its own tags (matroska/mkvcodecs.h for codec ids and lacing, avi/avicodecs.h for
// format tags and FourCCs), so no codec fact is chosen twice.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Codecs. Audio, video and subtitle codecs share one numbering so that a table row names
// exactly one of them.
enum : int {
  CODEC_UNKNOWN = 0,
  // Audio
  CODEC_MPA = 1,     // MPEG audio layer I-III (mpaLayer, mpaVersion)
  CODEC_AC3 = 2,
  CODEC_DTS = 3,
  CODEC_AAC = 4,     // aacProfile, aacMpegVersion, aacSbr
  CODEC_VORBIS = 5,
  CODEC_PCM = 6,     // integer PCM, little endian
  CODEC_WMA = 7,     // WMA / DivX audio (AVI tag 0x0161); no Matroska row: goes as A_MS/ACM
  // Video: rows for the video sources (fourCC carries the exact compression).
  CODEC_VIDEO_VFW = 100,   // any video described by a BITMAPINFOHEADER and its FourCC
  CODEC_VIDEO_MPEG4 = 101, // MPEG-4 part 2 (ASP)
  CODEC_VIDEO_AVC = 102,   // H.264 / AVC
  // Subtitles
  CODEC_SUB_SRT = 200,
  CODEC_SUB_SSA = 201,
  CODEC_SUB_VOBSUB = 202,
};

// Codec parameters of one stream. Fields that do not apply to the codec stay at their
// neutral value.
struct CODECINFO {
  int codec = CODEC_UNKNOWN;
  int type = 0;                // MEDIATYPE_ of the stream
  // The source parses the codec's own framing (an elementary stream), so frame facts such
  // as samplesPerFrame and frameSize are its own; false for a container's frames.
  bool elementary = false;
  int formatTag = 0;           // WAVE format tag of the data, 0 = none
  std::string codecID;         // the Matroska codec id the data came with, empty = none

  // MPEG audio
  int mpaLayer = 0;            // 1..3, 0 = not known
  int mpaVersion = 0;          // 1, 2, or 4 for MPEG-2.5
  int samplesPerFrame = 0;
  int frameSize = 0;           // bytes of one frame when constant (CBR), 0 = varies or not known
  // AAC
  int aacProfile = 0;          // 0 MAIN, 1 LC, 2 SSR, 3 LTP
  int aacMpegVersion = 0;      // 2 or 4
  bool aacSbr = false;
  // Identity compared before joining (Vorbis: rate and channels), 0 = none
  int64_t formatId = 0;

  // Video
  uint32_t fourCC = 0;         // compression FourCC as stored (first character lowest)
  int width = 0;
  int height = 0;
};

// The WAVE format tags of audio codecs, both ways. WAV files, AVI streams and Matroska's
// "A_MS/ACM" tracks share them; a new codec with a tag is a row.
struct WAVETAGROW {
  int codec;  // CODEC_
  int formatTag;  // wFormatTag
  bool write;  // the tag a writer uses for the codec (one per codec)
  const char* name;  // for logs and reports
};
const std::vector<WAVETAGROW>& WaveTagRows();
// The codec of a format tag; CODEC_UNKNOWN when the table has no row for it.
int CodecOfWaveFormatTag(int formatTag);
// The tag a stream of the codec is written with; 0 when there is none.
int WaveFormatTagOf(int codec);
