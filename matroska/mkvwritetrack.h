// Header fields of a track of an open Matroska source, for a track of the writer.
#pragma once
#include "matroska/mkvwriter.h"

struct MKVTrack;

// Copies type, flags, codec, texts, video and audio fields and DefaultDuration. Track
// number and UID stay the writer's; frames come decoded from the reader, so no content
// encoding is copied.
void CopyMatroskaTrackInfo(const MKVTrack& source, MatroskaTrackInfo& dest);
