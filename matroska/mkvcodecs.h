// The Matroska codec table: for every codec the Matroska writer can label, its codec id,
// its lacing entry in the settings, how its default duration is found and what its codec
// private data are; and the way back from a track's codec id to the codec and its
// parameters. The mux loop and the track sources read from here; a new codec is a row.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/codecinfo.h"
#include "sources/trackformat.h"

struct MKVTrack;

// What a codec's CodecPrivate element holds.
enum : int {
  MKVPRIVATE_NONE = 0,    // nothing
  MKVPRIVATE_SOURCE = 1,  // the source's codec private data (Vorbis headers, a track's own)
  MKVPRIVATE_ACM = 2,     // the WAVEFORMATEX with its extra bytes ("A_MS/ACM")
  MKVPRIVATE_VFW = 3,     // the BITMAPINFOHEADER ("V_MS/VFW/FOURCC")
};

// How a track's DefaultDuration is found from the source's frame duration.
enum : int {
  MKVDURATION_NONE = 0,   // none is written
  MKVDURATION_FRAME = 1,  // the frame duration as the source reports it
  MKVDURATION_BLOCK = 2,  // frames per block (AC3 setting) times the frame duration; 0 unknown
};

struct MKVCODECROW {
  int codec;               // CODEC_
  const char* codecID;     // the id; for MPEG audio and AAC the start of the id (see MatroskaCodecID);
                           // null for subtitles (MatroskaSubtitleRows)
  const char* match;       // the ids of this codec start with this; null for subtitles
  const char* laceWord;    // kind of LaceSettingPath; null: the general length, never laced
  int defaultDuration;     // MKVDURATION_
  int privateData;         // MKVPRIVATE_
  const char* logName;     // the name the mux log gives the track's format (subtitles), or null
};

// Subtitle codec ids with every spelling a track may carry. Several ids name one codec;
// styled text names its styles block version. The writer uses the row marked write.
enum : int {
  MKVSTYLES_NONE = 0,    // no styles block (SRT text, VobSub)
  MKVSTYLES_V4 = 4,      // "[V4 Styles]" (SSA)
  MKVSTYLES_V4PLUS = 5,  // "[V4+ Styles]" (ASS)
};

struct MKVSUBTITLEROW {
  const char* codecID;  // matched whole
  int codec;            // CODEC_SUB_
  int styles;           // MKVSTYLES_
  bool write;           // the id written for the codec and styles version
};

const std::vector<MKVSUBTITLEROW>& MatroskaSubtitleRows();
// The row of a subtitle codec id; null for an id that names no subtitle codec known here.
const MKVSUBTITLEROW* MatroskaSubtitleRowOfID(const std::string& codecID);
// The id written for a subtitle codec (and for SSA/ASS the styles version); empty when
// the table has none.
std::string MatroskaSubtitleCodecID(int codec, int styles = MKVSTYLES_NONE);

// The id of data that is not known to the table but has a WAVE format tag.
extern const char* const kMatroskaACMCodecID;      // "A_MS/ACM"
extern const char* const kMatroskaVFWCodecID;      // "V_MS/VFW/FOURCC"
// AAC whose CodecPrivate holds the AudioSpecificConfig.
extern const char* const kMatroskaAACCodecID;      // "A_AAC"

const std::vector<MKVCODECROW>& MatroskaCodecRows();
// The row of a codec; null when Matroska has none for it.
const MKVCODECROW* MatroskaCodecRow(int codec);
// The row whose ids the codec id belongs to; null when none.
const MKVCODECROW* MatroskaCodecRowOfID(const std::string& codecID);

// The codec id of a codec with its parameters: "A_MPEG/L3", "A_AAC/MPEG4/LC/SBR", "A_AC3";
// empty when the row is missing or the parameters name none (MPEG audio of no known layer).
// A subtitle codec has the id the subtitle table writes (styled text: ASS).
std::string MatroskaCodecID(const CODECINFO& info);
// Codec ids that are kept as the source gives them even when a format tag is known, since
// the tag cannot carry what they need (Vorbis, FLAC, RealAudio).
bool MatroskaKeepsCodecID(const std::string& codecID);

// How an audio track is labelled: codec id, private data, default duration and the lacing
// entry of the settings.
struct MKVAUDIOCODEC {
  std::string codecID;
  std::vector<uint8_t> codecPrivate;
  int64_t defaultDuration = 0;
  const char* laceWord = "general";  // kind of LaceSettingPath
  bool noLaceWord = false;  // no lacing entry of its own: the general one, never laced
};
// The label of an audio track from its track format alone: by its codec (or the codec of
// its WAVE format tag) where the table has a row, as "A_MS/ACM" with a wave format where it
// has none; by the id the track came with where a tag cannot carry what the id needs
// (MatroskaKeepsCodecID) or there is no tag. framesPerBlock: the frames one block holds (AC3
// setting); frameDurationNs: one frame as the source reads it (-1 or 0 = not known).
MKVAUDIOCODEC MatroskaAudioCodecOf(const TrackFormat& format, int framesPerBlock, int64_t frameDurationNs);
// The codec id and private data of a video track: the id it came with and its private data,
// or, for a stream without an id (VfW), "V_MS/VFW/FOURCC" with its BITMAPINFOHEADER and what
// follows it as far as the header's biSize says.
struct MKVVIDEOCODEC {
  std::string codecID;
  std::vector<uint8_t> codecPrivate;
};
MKVVIDEOCODEC MatroskaVideoCodecOf(const TrackFormat& format);

// Frames per block of an audio track: the AC3 setting for AC3, else 1.
int MatroskaFramesPerBlock(const TrackFormat& format, int ac3FramesPerBlock);
// The codec id and private data of a subtitle track: the id the track came with (SSA and
// ASS share a codec; the source knows which its header is), else the table's id.
std::string MatroskaSubtitleCodecIDOf(const TrackFormat& format);

// What an AAC AudioSpecificConfig says of SBR: 1 signalled (object type 5 or 29, or the
// backward-compatible extension with its flag set), 0 signalled absent (that extension with
// the flag clear), -1 not signalled (the output sampling rate then tells).
int AacConfigSbr(const std::vector<uint8_t>& config);

// Codec and parameters of a track from its codec id (with the codec private data and the
// sampling frequencies where the id leaves them open, as for "A_AAC"). codec stays
// CODEC_UNKNOWN for an id the table does not know; codecID is always the track's.
CODECINFO CodecInfoOfMatroskaTrack(const MKVTrack& track);
