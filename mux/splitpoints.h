// Split points: where a new output file must begin. A point is a time, a chapter (a
// path into the chapter tree, possibly with "*" for every chapter of a level) or a frame
// number, optionally followed by an end after '-' that is shown but not used for splitting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CHAPTERS;

enum : int {
  SPF_BEGIN = 0x01,
  SPF_END = 0x02,
  SPF_BEGIN_CHAPTER = 0x04,
  SPF_END_CHAPTER = 0x08,
  SPF_BEGIN_FRAME = 0x10,
  SPF_END_FRAME = 0x20,
};

// Chapter path element standing for every chapter of its level.
constexpr int SP_EVERY_CHAPTER = -2;
// DistanceToNext when no split point lies after the position.
constexpr int64_t SP_NO_NEXT = INT64_MAX;

struct SPLITPOINT {
  int iFlags = 0;
  int64_t qwBegin = 0;          // ns, or a frame number with SPF_BEGIN_FRAME
  int64_t qwEnd = 0;            // ns, or a frame number with SPF_END_FRAME
  std::vector<int> beginChapter;  // 0-based indices, SP_EVERY_CHAPTER = "*"
  std::vector<int> endChapter;
  std::string sText;            // as typed
};

// 1, or -1 when a time (or a chapter path or frame number) cannot be read; the record
// is only changed on success.
int ParseSplitPoint(const std::string& text, SPLITPOINT& point);
// The list text of a record: "chapter 2.*", "frame 1200" or the begin as a clock text.
std::string RenderSplitPoint(const SPLITPOINT& point);

class SPLITPOINTLIST {
public:
  // Parses and appends; 1, or -1 (nothing added) when the text cannot be read.
  int Add(const std::string& text);
  void Append(const SPLITPOINT& point) { points.push_back(point); }
  int Remove(int i);
  void Clear() { points.clear(); }
  int GetCount() const { return static_cast<int>(points.size()); }
  const SPLITPOINT& Get(int i) const { return points[static_cast<size_t>(i)]; }
  SPLITPOINT& Get(int i) { return points[static_cast<size_t>(i)]; }
  const std::vector<SPLITPOINT>& Points() const { return points; }

  // Copies record by record.
  void CopyFrom(const SPLITPOINTLIST& other) { points = other.points; }

  // Expands "*" paths, takes every chapter begin from the chapter set, drops begins of 0,
  // sorts by begin and removes the first of two neighbours at most 1 ns apart.
  // 0, or -1 with iFailed = the 0-based number of the split point whose path does not
  // exist, counted as entered (the list is then left partly resolved). chapters may be
  // null when no point names a chapter.
  // With qwNanoSecPerFrame > 0 frame begins become times (frame number x frame duration).
  int Resolve(CHAPTERS* chapters, int& iFailed, int64_t qwNanoSecPerFrame = 0);

  // Smallest (begin - position) over the points beginning after the position (ns);
  // SP_NO_NEXT when there is none.
  int64_t DistanceToNext(int64_t qwPosition) const;
  // Removes the first point (a file ended at or after it); 0 when the list is empty.
  int RemoveFirst();
  // Moves every resolved begin that is not a chapter's by ns (times and frames count from
  // the output's start, chapters in their file's times) and sorts the list again.
  void ShiftTimes(int64_t ns);

private:
  std::vector<SPLITPOINT> points;
};
