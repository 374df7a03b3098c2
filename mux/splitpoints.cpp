#include "mux/splitpoints.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "core/numtext.h"
#include "core/strutil.h"
#include "core/timetext.h"
#include "subtitles/chapters.h"

namespace {

// Expansion of "*" paths multiplies records by the chapters of a level; this bounds what a
// large imported chapter tree can make of a short text.
constexpr size_t kMaxResolvedPoints = 1 << 20;
constexpr size_t kMaxPathDepth = 64;

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

bool ParseNumber(const std::string& s, int64_t limit, int64_t& value) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  value = v;
  return true;
}

bool ParsePath(const std::string& s, std::vector<int>& path) {
  path.clear();
  size_t i = 0;
  while (true) {
    const size_t dot = s.find('.', i);
    const std::string element = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (element == "*") {
      path.push_back(SP_EVERY_CHAPTER);
    } else {
      int64_t v = 0;
      if (!ParseNumber(element, 0x7FFFFFFF, v) || v < 1) return false;
      path.push_back(static_cast<int>(v - 1));
    }
    if (path.size() > kMaxPathDepth) return false;
    if (dot == std::string::npos) return true;
    i = dot + 1;
  }
}

// One side of the text; flag values are those of the begin, shifted for the end.
bool ParsePart(const std::string& part, int shift, int& flags, int64_t& value,
               std::vector<int>& path) {
  const std::vector<std::string> words = Words(part);
  if (!words.empty() && strcasecmp(words[0].c_str(), "chapter") == 0) {
    if (words.size() < 2 || !ParsePath(words[1], path)) return false;
    flags |= SPF_BEGIN_CHAPTER << shift;
    value = 0;
    return true;
  }
  if (!words.empty() && strcasecmp(words[0].c_str(), "frame") == 0) {
    if (words.size() < 2 || !ParseNumber(words[1], INT64_MAX / 10, value)) return false;
    flags |= SPF_BEGIN_FRAME << shift;
    return true;
  }
  const int64_t ms = ParseTime(part);
  if (ms < 0 || ms > INT64_MAX / 1000000) return false;
  value = ms * 1000000;
  return true;
}

}  // namespace

int ParseSplitPoint(const std::string& text, SPLITPOINT& point) {
  SPLITPOINT p;
  p.sText = text;
  const size_t dash = text.find('-');
  const std::string beginPart = text.substr(0, dash);
  if (!ParsePart(beginPart, 0, p.iFlags, p.qwBegin, p.beginChapter)) return -1;
  p.iFlags |= SPF_BEGIN;
  if (dash != std::string::npos) {
    if (!ParsePart(text.substr(dash + 1), 1, p.iFlags, p.qwEnd, p.endChapter)) return -1;
    p.iFlags |= SPF_END;
  }
  point = std::move(p);
  return 1;
}

std::string RenderSplitPoint(const SPLITPOINT& point) {
  if (point.iFlags & SPF_BEGIN_CHAPTER) {
    std::string s = "chapter ";
    for (size_t k = 0; k < point.beginChapter.size(); ++k) {
      const int e = point.beginChapter[k];
      const bool last = k + 1 == point.beginChapter.size();
      if (e == SP_EVERY_CHAPTER)
        s += last ? "*" : "*.";
      else
        s += StrFormat(last ? "%d" : "%d.", e + 1);
    }
    return s;
  }
  if (point.iFlags & SPF_BEGIN_FRAME)
    return StrFormat("frame %lld", static_cast<long long>(point.qwBegin));
  return FormatClock(point.qwBegin / 1000000);
}

int SPLITPOINTLIST::Add(const std::string& text) {
  SPLITPOINT p;
  if (ParseSplitPoint(text, p) != 1) return -1;
  points.push_back(std::move(p));
  return 1;
}

int SPLITPOINTLIST::Remove(int i) {
  if (i < 0 || i >= GetCount()) return -1;
  points.erase(points.begin() + i);
  return 1;
}

int SPLITPOINTLIST::Resolve(CHAPTERS* chapters, int& iFailed, int64_t qwNanoSecPerFrame) {
  iFailed = -1;
  // 1. Expansion of "*": a record with "*" is replaced by records appended at the end of
  // the list, which are expanded in their turn. Built as a work list so that no record
  // is erased from the middle of a long list.
  // A failure names the point as the user entered it, also for records made by expansion.
  std::vector<SPLITPOINT> work = std::move(points);
  std::vector<int> workOrigin(work.size());
  for (size_t j = 0; j < work.size(); ++j) workOrigin[j] = static_cast<int>(j);
  std::vector<int> origin;
  points.clear();
  for (size_t j = 0; j < work.size(); ++j) {
    size_t h = 0;
    const bool chapter = work[j].iFlags & SPF_BEGIN_CHAPTER;
    if (chapter) {
      while (h < work[j].beginChapter.size() && work[j].beginChapter[h] != SP_EVERY_CHAPTER) ++h;
    }
    if (!chapter || h == work[j].beginChapter.size()) {
      points.push_back(std::move(work[j]));
      origin.push_back(workOrigin[j]);
      continue;
    }
    const std::vector<int> path = std::move(work[j].beginChapter);
    CHAPTERS* level = nullptr;
    if (chapters)
      level = chapters->Descend(std::vector<int>(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(h)));
    const int count = level ? level->GetChapterCount() : 0;
    if (!level || work.size() + static_cast<size_t>(count) + 1 > kMaxResolvedPoints) {
      iFailed = workOrigin[j];
      return -1;
    }
    const int from = workOrigin[j];
    auto add = [&](std::vector<int> newPath) {
      SPLITPOINT n;
      n.iFlags = SPF_BEGIN_CHAPTER;
      n.beginChapter = std::move(newPath);
      work.push_back(std::move(n));
      workOrigin.push_back(from);
    };
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        std::vector<int> q = path;
        q[h] = i;
        add(std::move(q));
      }
      std::vector<int> first(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(h) + 1);
      first[h] = 0;
      add(std::move(first));
    } else {
      add(std::vector<int>(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(h)));
    }
  }
  // 2. Chapter begins; frame numbers become times when the frame duration is known.
  for (size_t k = 0; k < points.size(); ++k) {
    SPLITPOINT& p = points[k];
    if (p.iFlags & SPF_BEGIN_CHAPTER) {
      int64_t begin = 0, end = 0;
      std::string title;
      if (!chapters || chapters->ResolvePath(p.beginChapter, begin, end, title) != 1) {
        iFailed = origin[k];
        return -1;
      }
      p.qwBegin = begin;
    } else if ((p.iFlags & SPF_BEGIN_FRAME) && qwNanoSecPerFrame > 0) {
      p.qwBegin = p.qwBegin > INT64_MAX / qwNanoSecPerFrame ? INT64_MAX
                                                            : p.qwBegin * qwNanoSecPerFrame;
      p.iFlags &= ~SPF_BEGIN_FRAME;
    }
  }
  // 3. A split at 0 is no split.
  std::vector<SPLITPOINT> kept;
  kept.reserve(points.size());
  for (SPLITPOINT& p : points)
    if (p.qwBegin != 0) kept.push_back(std::move(p));
  // 4. Stable sort by begin.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SPLITPOINT& a, const SPLITPOINT& b) { return a.qwBegin < b.qwBegin; });
  // 5. Of two neighbours at most 1 ns apart, the first goes.
  points.clear();
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k + 1 < kept.size() && kept[k + 1].qwBegin - kept[k].qwBegin <= 1) continue;
    points.push_back(std::move(kept[k]));
  }
  return 0;
}

int64_t SPLITPOINTLIST::DistanceToNext(int64_t qwPosition) const {
  int64_t best = SP_NO_NEXT;
  for (const SPLITPOINT& p : points)
    if (p.qwBegin > qwPosition && p.qwBegin - qwPosition < best) best = p.qwBegin - qwPosition;
  return best;
}

int SPLITPOINTLIST::RemoveFirst() {
  if (points.empty()) return 0;
  points.erase(points.begin());
  return 1;
}

void SPLITPOINTLIST::ShiftTimes(int64_t ns) {
  for (SPLITPOINT& p : points)
    if (!(p.iFlags & SPF_BEGIN_CHAPTER)) p.qwBegin += ns;
  std::stable_sort(points.begin(), points.end(),
                   [](const SPLITPOINT& a, const SPLITPOINT& b) { return a.qwBegin < b.qwBegin; });
}
