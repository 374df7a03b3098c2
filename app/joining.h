// Joining the selected files of the source list into streams: several elementary audio
// files of one kind into one audio stream, and the audio and subtitle tracks of Matroska
// files, track by track across the files, with their chapters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CHAPTERS;
class SourceList;

struct JoinOptions {
  uint32_t openOptions = 0;      // OO_IMPORT_CHAPTERS, OO_CHAPTERS_FROM_NAMES
  CHAPTERS* chapters = nullptr;  // the window's current chapter list; null = no chapters
};

struct JoinResult {
  std::vector<int> audio;        // new audio streams of the list
  std::vector<int> subtitles;    // new subtitle streams of the list
  std::vector<int> video;        // new video streams of the list
  int chaptersAdded = 0;         // top-level chapters added to the list given
  std::vector<std::string> status;  // status line texts, in order
};

// Joins the files (indices into the list; they are used in list order, each once). 1 when built; -1 when a
// check or a join failed (its message has been shown; streams added before stay). The
// files are marked in use once streams were built from them.
[[nodiscard]] int JoinFiles(SourceList& list, const std::vector<int>& files, const JoinOptions& options,
                            JoinResult* result);
