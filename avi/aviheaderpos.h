// Where the header values an in-place editor may change lie in an opened AVI file, and the
// durations the OpenDML super indices record beside those their standard indices count.
// Every position returned lies inside the file and inside the chunk it belongs to.
#pragma once
#include <cstdint>
#include <vector>

#include "avi/avireader.h"

// File position of a 4-byte field of the main header ("dwMicroSecPerFrame", "dwFlags",
// "dwTotalFrames", ...) or of a stream's header ("dwScale", "dwRate", ...); -1 when there is
// no such field, the header was not read or the field would lie outside the file.
int64_t AviMainHeaderFieldPos(const AVIFILEEX& avi, const char* field);
int64_t AviStreamHeaderFieldPos(const AVIFILEEX& avi, int iStream, const char* field);

// Microseconds per frame of a video stream header (dwScale / dwRate), rounded; -1 when its
// rate is 0 or the result does not fit a 32-bit field.
int64_t AviMicroSecPerFrame(const AVIStreamHeader& h);

struct AVISUPERINDEXDURATION {
  int iEntry = 0;           // number of the entry in the super index
  int64_t qwFieldPos = -1;  // file position of its dwDuration
  uint32_t dwRecorded = 0;  // what dwDuration says
  // What its standard index holds: chunks, or for a stream with a sample size its bytes over
  // that size; -1 when the standard index cannot be read.
  int64_t qwCounted = -1;
};

// Every used entry of a stream's super index (none for a stream without one). Reads each
// standard index once, in pieces.
std::vector<AVISUPERINDEXDURATION> CountSuperIndexDurations(const AVIFILEEX& avi, int iStream);
