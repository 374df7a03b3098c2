// Audio and subtitle stream entries of the source list: the AVI stream header and wave
// format an elementary source starts with, the line the stream tree shows for a stream,
// and the name and delay a stream takes from its file name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mux/muxjob.h"
#include "sources/codecinfo.h"

class AUDIOSOURCE;
class SUBTITLESOURCE;

// Size of an AVI 'strh' record.
constexpr int kStreamHeaderSize = 56;

// An AVI stream header with the fields the source list fills; all others are 0.
struct STREAMHEADERFIELDS {
  char fccType[4] = {'a', 'u', 'd', 's'};
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;
  uint32_t dwSuggestedBufferSize = 0;
  int32_t dwQuality = 0;
  uint32_t dwSampleSize = 0;
};
std::vector<uint8_t> BuildStreamHeader(const STREAMHEADERFIELDS& f);
// The "txts" header of a text subtitle stream.
std::vector<uint8_t> BuildSubtitleStreamHeader();

// Initial kind, stream header and format of an entry over an elementary source (MPEG audio,
// AC3, DTS, AAC, PCM from a WAV file, Vorbis). The source is the entry's source: a codec
// source or a joined list of them. 1, or 0 when the source is of none of these kinds (the
// entry is then left as it was). Source and delay are not touched.
int InitAudioStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* source);
// The MPEG-4 AudioSpecificConfig of an AAC source (2 bytes, 5 with explicit SBR signalling).
std::vector<uint8_t> BuildAudioSpecificConfig(AUDIOSOURCE* source);
std::vector<uint8_t> BuildAudioSpecificConfigOf(const CODECINFO& codec, int frequency, int channels);

// Audio kind of a container stream source (Matroska track, AVI stream) from its codec:
// the kind, or 0 when none matches (the entry is then not described).
int AudioKindOfTrack(AUDIOSOURCE* source);

// What the stream tree line of an audio stream needs besides the entry.
struct StreamDisplay {
  bool described = true;  // the kind text is shown, else the codec id
  int64_t streamSize = 0; // bytes; 0 = not shown
  bool collapsed = true;  // a collapsed item shows its language code and name
  std::string languageCode;
  std::string name;
};
std::string AudioStreamText(const AudioStreamEntry& entry, const StreamDisplay& d);
std::string SubtitleStreamText(SUBTITLESOURCE* source, const StreamDisplay& d);
// Texts of the child items.
std::string LanguageChildText(const std::string& code);
std::string NameChildText(const std::string& name);
// Compression of a subtitle track in its file (1 = zlib); empty when there is none.
std::string CompressionChildText(int compression);

// "dir/Track DELAY -120ms.ac3" -> "Track DELAY -120ms".
std::string StreamNameFromPath(const std::string& path);
// The delay (ms) a stream name carries: upper-cased, when it contains "DELAY" and "MS",
// the number that starts 6 characters after "DELAY"; 0 otherwise.
int DelayFromStreamName(const std::string& name);
