// MP4 and QuickTime reader: walks the top-level boxes (moov before or after the media data,
// 64-bit sizes, fragments), parses the movie's tracks (headers, sample description, sample
// tables, edit list, language, name, enabled flag), the title and the chapters (chpl and
// QuickTime chapter tracks), and keeps one compact sample index per track. Sample bytes
// are read on demand. Every size, count and offset of the file is checked before it sizes
// an allocation or a loop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/bytestream.h"
#include "mp4/mp4samples.h"
#include "sources/codecinfo.h"

enum : int {
  MP4TRACK_OTHER = 0,
  MP4TRACK_VIDEO = 1,
  MP4TRACK_AUDIO = 2,
  MP4TRACK_SUBTITLE = 3,
};

// PCM byte order and sample kind of a track.
enum : int {
  MP4PCM_NONE = 0,
  MP4PCM_INT_LITTLE = 1,
  MP4PCM_INT_BIG = 2,
  MP4PCM_FLOAT_LITTLE = 3,
};

struct Mp4Track {
  uint32_t id = 0;
  int kind = MP4TRACK_OTHER;
  uint32_t handler = 0;
  uint32_t timescale = 0;
  uint64_t mediaDuration = 0;  // timescale units
  bool enabled = true;
  std::string language = "und";
  std::string name;

  // Sample description (the first entry).
  uint32_t format = 0;  // the sample entry's four characters
  std::string formatName;  // the same as text
  std::string codecID;  // the Matroska codec id; empty when the codec has no Matroska form
  std::vector<uint8_t> codecPrivate;
  CODECINFO codec;  // codec, type, codecID and the parameters known of it
  int objectType = 0;  // esds object type indication, 0 = none
  int width = 0, height = 0;
  int displayWidth = 0, displayHeight = 0;  // from the pixel aspect ratio; 0 = the pixel size
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  int pcm = MP4PCM_NONE;
  int pcmFrameBytes = 0;  // PCM: bytes of one sample of every channel
  int64_t codecDelayNs = 0;  // Opus pre-skip
  int64_t seekPreRollNs = 0;

  // Edit list: empty edits before the media (ns) and where the media's presentation starts.
  int64_t emptyEditNs = 0;
  int64_t mediaTime = 0;  // timescale units
  bool editsIgnored = false;  // more than one media edit: only the first is followed

  uint32_t chapterTrackId = 0;  // tref 'chap'
  bool isChapterTrack = false;

  Mp4SampleTable samples;
  uint32_t tableSizeCount = 0;  // samples stsz/stz2 describe
  bool tablesDisagree = false;

  // Fragment defaults (trex) and the decode time where the next fragment sample starts.
  uint32_t trexDuration = 0, trexSize = 0, trexFlags = 0;
  int64_t fragmentEnd = 0;
};

struct Mp4Chapter {
  int64_t startNs = 0;
  std::string title;
};

// A top-level box as the scan found it.
struct Mp4Box {
  uint32_t type = 0;
  int64_t offset = 0;
  int64_t size = 0;  // as stored (a box that runs past the end keeps its size)
};

class Mp4Reader {
public:
  // 1, or -1 with the reason in Error(): no movie box, a movie box that cannot be read.
  int Open(BYTESTREAM* stream);
  const std::string& Error() const { return error; }
  // What was found damaged while opening (cut boxes, tables that disagree); empty: none.
  const std::vector<std::string>& Warnings() const { return warnings; }

  std::vector<Mp4Track>& Tracks() { return tracks; }
  const std::vector<Mp4Chapter>& Chapters() const { return chapters; }
  const std::vector<Mp4Box>& TopBoxes() const { return topBoxes; }
  const std::string& Title() const { return title; }
  bool IsQuickTime() const { return quickTime; }
  bool IsFragmented() const { return fragmented; }
  // Media data ends before the boxes say (a cut file).
  bool IsTruncated() const { return truncated; }
  int64_t GetDurationNs() const { return durationNs; }
  int64_t GetFileSize() const { return fileSize; }
  // The first byte found damaged, -1 none.
  int64_t GetDamagePosition() const { return damagePos; }
  void NoteDamage(int64_t at);

  // The presentation time (ns) of a composition time of the track: the edit list applied,
  // and the file's common shift that keeps every track at 0 or later.
  int64_t PresentationNs(const Mp4Track& t, int64_t cts) const;
  int64_t TicksToNs(int64_t ticks, uint32_t timescale) const;

  // The sample's bytes into out: 1; 0 when they lie beyond the end of the file; -1 when
  // the read failed.
  int ReadSample(const Mp4Sample& s, ByteBuffer& out);
  int ReadBytes(uint64_t offset, uint32_t size, uint8_t* out);

  // Limits of what a file may ask for.
  static constexpr uint64_t kMaxMovieBox = 128u << 20;
  static constexpr uint64_t kMaxFragmentBox = 16u << 20;
  static constexpr uint32_t kMaxSampleSize = 64u << 20;
  static constexpr size_t kMaxChapters = 4096;

private:
  int ParseMovie(const uint8_t* p, size_t n);
  void ParseTrack(const uint8_t* p, size_t n, uint32_t movieTimescale);
  void ParseFragment(const uint8_t* p, size_t n, int64_t moofOffset);
  void FinishTracks();
  void ReadChapterTrack();
  Mp4Track* TrackById(uint32_t id);

  BYTESTREAM* stream = nullptr;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<Mp4Track> tracks;
  std::vector<Mp4Chapter> chapters;
  std::vector<Mp4Box> topBoxes;
  std::string title;
  uint32_t movieTimescale = 0;
  uint64_t movieDuration = 0;
  int64_t durationNs = -1;
  int64_t fileSize = 0;
  int64_t damagePos = -1;
  int64_t biasNs = 0;
  bool quickTime = false;
  bool fragmented = false;
  bool truncated = false;
};

// The content test: an ftyp box first, or a movie's top-level boxes (QuickTime files may
// begin with moov, mdat, wide, free or skip).
bool ProbeMp4(BYTESTREAM* stream);
// Four characters of a box type as text ("moov"; other bytes as '?').
std::string Mp4TypeText(uint32_t type);
