// A subtitle source's next entry as a packet (sources/mediapacket.h).
#pragma once
#include "sources/mediapacket.h"

class SUBTITLESOURCE;

// The next entry, its time and duration in ns: 1, 0 when none is left. An empty entry is
// given as an empty packet.
int ReadSubtitlePacket(SUBTITLESOURCE& source, MediaPacket& out);

// Whether Matroska output takes the source's entries as the track stores them
// (ReadStoredEntry, GetStoredCodecPrivate) instead of rendered: an SSA/ASS track of one
// Matroska file keeps its header and its entries; the renderer would number and name them
// afresh.
bool KeepsStoredEntries(SUBTITLESOURCE& source);
