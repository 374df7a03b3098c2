// A subtitle source's next entry as a packet (sources/mediapacket.h).
#pragma once
#include "sources/mediapacket.h"

class SUBTITLESOURCE;

// The next entry, its time and duration in ns: 1, 0 when none is left. An empty entry is
// given as an empty packet.
int ReadSubtitlePacket(SUBTITLESOURCE& source, MediaPacket& out);
