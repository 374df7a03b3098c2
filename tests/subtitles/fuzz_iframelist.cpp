// I-frame list import from any bytes: nothing without the marker, one chapter per
// counted line, never a negative time.
#include <cstdint>
#include <cstdlib>

#include "core/memblockstream.h"
#include "subtitles/chapterfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  MEMBLOCKSTREAM s;
  s.Fill(data, static_cast<int>(size));
  CHAPTERS c;
  int counter = 0;
  const int n = ImportIFrameList(c, &s, counter);
  if (n < 0 || n != c.GetChapterCount() || n != counter) abort();
  for (int i = 0; i < n; ++i)
    if (c.GetChapterBegin(i) < 0 || c.GetChapterEnd(i) != CHAP_OPEN_END || c.GetDisplayCount(i) != 3) abort();
  return 0;
}
