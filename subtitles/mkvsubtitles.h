// Subtitles and chapters of Matroska files: a subtitle source over one subtitle track of
// a Matroska reader, read block by block, and the copy of a file's chapters into a set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"

class MatroskaReader;
struct MKVEdition;

class MKVSUBTITLESOURCE : public SUBTITLESOURCE {
public:
  // The reader is shared with the file's other sources and not owned. 1, or -1 when the
  // track is not a subtitle track of a known codec.
  int Open(MatroskaReader* reader, int trackIndex);
  int Close() override;

  int GetFormat() override { return format; }
  // The reader delivers blocks with the track's content encoding undone, so the data
  // this source passes on are never compressed.
  int GetCompression() override { return 0; }
  // The content compression the track had in its file (1 = zlib), for display.
  int GetTrackCompression() const { return trackCompression; }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  std::string GetCodecID() override;
  // With the track's own elements a remux keeps.
  TrackFormat GetTrackFormat() override;
  int GetSSAForm() override { return header.GetSSAForm(); }
  // The next block's time; far in the future while the reader has not found one yet.
  int64_t GetNextTimecode() override;
  int ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) override;
  // The blocks and codec private data as the track holds them, times in ns.
  bool GetStoredCodecPrivate(std::vector<uint8_t>& out) override;
  int ReadStoredEntry(MediaPacket& out) override;
  int Seek(int64_t qwTime) override;  // ns
  bool IsEndOfStream() override;
  int Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t qwOffset) override { return 0; }
  int SetActive(int active) override;
  bool HasStoredTimes() override { return true; }

private:
  MatroskaReader* reader = nullptr;
  int track = -1;
  int format = CODEC_UNKNOWN;
  int trackCompression = 0;
  int64_t tickNs = 1000000;
  std::vector<uint8_t> codecPrivate;
  SUBTITLES header;  // styles of an SSA track
  int readOrder = 1;
  bool ended = false;
};

// Adds the chapters of a Matroska file's editions to a set (UIDs keep their low 32 bits).
// Returns the number of top-level chapters added.
int ImportMatroskaChapters(CHAPTERS& chapters, const std::vector<MKVEdition>& editions);
