// Whether an elementary audio file ends in the middle of a frame: the frame parsers stop
// quietly before an incomplete frame, so a truncated file would otherwise pass unnoticed.
#pragma once
#include <cstdint>
#include <string>

// Byte position of the incomplete last frame of an MPEG audio, AC3, DTS or ADTS file, or of
// the incomplete last block of a WAV file's samples (kind: SFK_MPA, SFK_AC3, SFK_DTS,
// SFK_AAC, SFK_WAV), -1 when the file ends with a whole frame, in bytes that are no frame
// (tags), or when nothing can be told. Only the tail is read.
int64_t FindIncompleteLastFrame(const std::string& path, int kind, int64_t* fileSize = nullptr);
