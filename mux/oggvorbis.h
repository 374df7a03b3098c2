// A Vorbis source copied whole into Ogg pages through the "ogg" elementary output
// (mux/elementaryoutput.h): the identification header alone on the first page, comment and
// setup on the second, then every audio packet (or lace of packets) with the granule of
// its end.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/attribs.h"
#include "core/bytestream.h"
#include "sources/audiosource.h"

struct OGGVORBISRESULT {
  int64_t qwPackets = 0;
  int64_t qwEndMs = 0;    // position reached, ms
  bool bStopped = false;  // ended by the stop flag or by a failed read
};

// Page data limit for extraction: SETTING_OGG_PAGE_SIZE + 512 (capped by the writer).
int GetOggExtractionPageSize(CAttribs& settings);

// Writes the source (which must answer the Vorbis header query) from its start to its
// end, or until *lpStop becomes non-zero; a read failure sets *lpStop. lpProgress, when
// given, gets the position in ms at most every 100 ms and once at the end. Logs the page
// size used. 1 when the file was finished (also after a stop), 0 when the source has no
// Vorbis headers, -1 when the output refused a write.
int WriteVorbisToOgg(AUDIOSOURCE* lpSource, BYTESTREAM* lpOut, CAttribs& settings,
                     std::atomic<int>* lpStop, const std::function<void(int64_t)>& lpProgress,
                     OGGVORBISRESULT* lpResult = nullptr);
