// The chapter set of a job as the Matroska writer takes it. It lives with the chapter
// model, which may use the Matroska library; the Matroska library knows nothing of it.
#pragma once
#include <vector>

#include "matroska/mkvwriter.h"
#include "subtitles/chapters.h"

// Times are read through the set's bias, so set it to the file's offset first.
inline std::vector<MatroskaChapter> MatroskaChaptersFrom(CHAPTERS& set) {
  std::vector<MatroskaChapter> out;
  for (int i = 0; i < set.GetChapterCount(); i++) {
    MatroskaChapter c;
    c.uid = set.GetUID(i);
    c.begin = set.GetChapterBegin(i);
    c.end = set.GetChapterEnd(i);
    c.enabled = set.IsEnabled(i);
    c.hidden = set.IsHidden(i);
    for (int d = 0; d < set.GetDisplayCount(i); d++)
      c.displays.push_back({set.GetDisplayString(i, d), set.GetDisplayLanguage(i, d)});
    if (set.HasChildren(i)) {
      CHAPTERS* sub = set.GetChildren(i);
      if (sub) c.children = MatroskaChaptersFrom(*sub);
    }
    out.push_back(std::move(c));
  }
  return out;
}
