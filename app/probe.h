// Recognising a source file by its content: the kind bits of the file list and the tests
// that decide them, in the order the first accepting test wins.
#pragma once
#include <cstdint>
#include <string>

class BYTESTREAM;

// Kind bits of a file list entry.
enum : int {
  SFK_NONE = 0,
  SFK_AVI = 0x1,
  SFK_MPA = 0x2,
  SFK_AC3 = 0x4,
  SFK_WAV = 0x8,
  SFK_M2F2 = 0x10,
  SFK_DTS = 0x20,
  SFK_SUBTITLE = 0x40,
  SFK_MATROSKA = 0x100,
  SFK_AAC = 0x200,
  SFK_VORBIS = 0x400,
  SFK_MP4 = 0x800,
};

// Resynchronisation ranges tried in turn for the frame-based audio kinds.
constexpr int kProbeRanges[] = {64, 1024, 8192, 131072};

// The kind of the data in the stream (never SFK_M2F2; the caller adds it when it read
// through a sector reader): Ogg, Matroska, subtitle text, RIFF (AVI or WAV), then per
// range AC3, MPEG audio, AAC in ADTS frames and DTS. SFK_NONE when nothing accepts.
int ProbeStreamKind(BYTESTREAM* stream);

// Single tests; each reads from the start of the stream.
bool ProbeOgg(BYTESTREAM* stream);
bool ProbeMatroska(BYTESTREAM* stream);
bool ProbeSubtitleText(BYTESTREAM* stream);
// SFK_AVI, SFK_WAV or SFK_NONE from the RIFF header.
int ProbeRiff(BYTESTREAM* stream);
// Two following frames of the codec (CODEC_AC3, CODEC_MPA, CODEC_AAC in ADTS, CODEC_DTS)
// found within the first range bytes.
bool ProbeFrames(BYTESTREAM* stream, int codec, int range);

// Chapter files, looked for when no media kind matched.
bool ProbeIFrameList(BYTESTREAM* stream);   // first line "$Spruce_IFrame_List"
bool ProbeChapterXML(BYTESTREAM* stream);   // an XML text whose root is "Chapters"

// The description of the file list line: "MKV", "Audio - MP3", ...; "Not Supported File"
// for a kind without one.
std::string KindDescription(int kind, bool openDml = false);
// Number of the text of the file-kind list's type column: 411 audio, 412 subtitles, 410
// containers and anything else.
int KindTypeText(int kind);
