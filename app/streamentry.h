// Audio and subtitle stream entries of the source list: the track format a stream starts
// with, the line the stream tree shows for a stream, and the name and delay a stream takes
// from its file name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mux/muxjob.h"
#include "sources/codecinfo.h"

class AUDIOSOURCE;
class SUBTITLESOURCE;

// The track format of an entry over an elementary source (an elementary audio file or a
// joined list of them) or of an AAC stream whose SBR flag was set by hand: described from its
// frames (TRACKFROM_FRAMES), so that the AVI output starts it with its codec's initial stream
// header where the codec has one. 1, or 0 without a source. Source and delay are not touched.
int InitAudioStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* source);
// The track format of an entry over a container's track, as the source describes it.
void InitTrackStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* source);

// The codes of the stream descriptions (the "audio: ..." line of the stream tree).
enum : int {
  AUDIODESC_CBR_OTHER = 3,
  AUDIODESC_MP3_VBR = 4,
  AUDIODESC_MP3_CBR = 5,
  AUDIODESC_AC3 = 9,
  AUDIODESC_DTS = 17,
  AUDIODESC_PCM = 19,
  AUDIODESC_DIVX = 21,
  AUDIODESC_AAC = 23,
  AUDIODESC_VORBIS = 25,
};
// The description code of a stream; 0 when none describes it (its codec id is shown).
int AudioDescriptionCode(const TrackFormat& format);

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
