// Split-point texts and editor lines from any bytes: result codes in range, renderings
// of times read back to the same begin, resolution leaves a sorted list without zeros.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mux/splitpoints.h"
#include "subtitles/chapterfiles.h"
#include "subtitles/chapters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static CHAPTERS chapters;
  if (chapters.GetChapterCount() == 0) {
    for (int i = 0; i < 4; ++i) {
      chapters.AddChapter(i * 10000000000LL, CHAP_OPEN_END, true, false, "c", "eng");
      for (int k = 0; k < i; ++k)
        chapters.GetChildren(i)->AddChapter(i * 10000000000LL + k * 1000000000LL, CHAP_OPEN_END,
                                            true, false, "s", "eng");
    }
  }
  const std::string all(reinterpret_cast<const char*>(data), size);
  SPLITPOINTLIST list;
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) nl = all.size();
    const std::string text = all.substr(pos, nl - pos);
    pos = nl + 1;
    SPLITPOINT p;
    const int r = ParseSplitPoint(text, p);
    if (r != 1 && r != -1) abort();
    if (r == 1) {
      const std::string shown = RenderSplitPoint(p);
      if (!(p.iFlags & (SPF_BEGIN_CHAPTER | SPF_BEGIN_FRAME))) {
        SPLITPOINT q;
        if (ParseSplitPoint(shown, q) != 1 || q.qwBegin / 1000000 != p.qwBegin / 1000000) abort();
      }
      list.Append(p);
    }
    int64_t b, e;
    std::string title;
    const int rl = ParseChapterLine(text, b, e, title);
    if (rl != 1 && rl != -1) abort();
    if (rl == 1 && b < 0) abort();
  }
  int failed = -2;
  const int r = list.Resolve(&chapters, failed, 40000000);
  if (r == 0) {
    int64_t prev = INT64_MIN;
    for (const SPLITPOINT& p : list.Points()) {
      if (p.qwBegin == 0 || p.qwBegin < prev) abort();
      prev = p.qwBegin;
    }
    if (list.DistanceToNext(0) < 0) abort();
  } else if (r != -1 || failed < 0) {
    abort();
  }
  return 0;
}
