// The information views of a Matroska file: what one read of it finds, the text report and
// the Matroska part of the machine-readable report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "matroska/mkvreader.h"

class BYTESTREAM;
class JsonWriter;

// What a whole read of a Matroska file found, per track and per Segment.
struct MKVTRACKFACTS {
  int64_t frames = 0;
  int64_t blocks = 0;
  int64_t bytes = 0;
  int64_t firstNs = -1;   // earliest block time
  int64_t endNs = -1;     // latest block time plus its duration
};
struct MKVSEGMENTFACTS {
  std::vector<MKVTRACKFACTS> tracks;
  int attachments = 0;
  bool blocksComplete = true;  // the block pass reached the Segment's end
};
struct MKVFACTS {
  bool opened = false;        // the reader accepted the file
  bool blocksRead = false;  // the blocks were read and counted (else only the headers and Cues)
  int64_t fileSize = 0;
  std::vector<std::string> problems;  // reader messages, in order
  std::vector<MKVSEGMENTFACTS> segments;
};

// Opens the file with the Matroska reader (which reads the headers and the Cues) and, with
// readBlocks, reads every block once to count the frames (memory stays constant; the time
// grows with the file). reader is left open on the file for the caller's queries. What the
// reader says goes to the thread's messages; the caller fills problems.
MKVFACTS CollectMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks);

// The report after the lines that name the program: the Segments, their tracks, chapters,
// attachments and tags; damage found while reading (f.problems, or a file the reader did
// not accept) ends it with the messages. reader is the one f was collected with.
std::vector<std::string> MatroskaReportLines(MatroskaReader& reader, const MKVFACTS& f);

// The Segment reader has selected, as the machine-readable report gives it: info, tracks,
// chapters, attachments, tags, whether the blocks were counted (blocksRead; the counts are
// null otherwise) and whether they were read to its end.
void MatroskaJsonSegment(JsonWriter& w, MatroskaReader& reader, const MKVSEGMENTFACTS& sf, bool blocksRead);
