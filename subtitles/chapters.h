// The chapter model: a list of chapters, each with times, flags, displays (title and
// language pairs), a UID and an optional list of sub-chapters. The root list is the
// chapter set the main window owns and every Matroska output file receives.
//
// Times are signed ns and are stored relative to the list's bias (stored = given - bias,
// read = stored + bias), so that a mux loop can shift the whole tree per output file by
// setting one value. A child list always reads with its parent's bias.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Chapter index meaning "the last chapter" in every operation that takes an index.
constexpr int CHAP_LAST = -1;
// End of a chapter without end.
constexpr int64_t CHAP_OPEN_END = -1;
// ResolvePath: the path leaves the tree.
constexpr int CHAP_NO_PATH = -2;

// Flags of CHAPTERS::SetBias (same values as those of the source model).
enum : int {
  CHAPBIAS_ABSOLUTE = 0x01,
  CHAPBIAS_RELATIVE = 0x02,
};

struct CHAPTERDISPLAY {
  std::string sString;    // UTF-8
  std::string sLanguage;  // UTF-8; empty = none ("und" when written)
};

struct CHAPTERINFO {
  int64_t qwBegin = 0;
  int64_t qwEnd = CHAP_OPEN_END;
  bool bHidden = false;
  bool bEnabled = true;
  std::string sTitle;     // display 0
  std::string sLanguage;  // its language
};

class CHAPTERS {
public:
  CHAPTERS();
  ~CHAPTERS();
  CHAPTERS(const CHAPTERS&) = delete;
  CHAPTERS& operator=(const CHAPTERS&) = delete;

  // Bias in ns: CHAPBIAS_ABSOLUTE replaces it, CHAPBIAS_RELATIVE adds to it.
  void SetBias(int64_t qwBias, int iFlags = CHAPBIAS_ABSOLUTE);
  int64_t GetBias() const { return qwBias; }

  // Appends a chapter with one display (an empty language becomes "und"); returns its index.
  int AddChapter(int64_t qwBegin, int64_t qwEnd, bool bEnabled, bool bHidden,
                 const std::string& title, const std::string& language);
  int GetChapterCount() const { return static_cast<int>(chapters.size()); }
  // Deletes chapter i with its children; later chapters move down. -1 when i is invalid.
  int DeleteChapter(int i);
  void Clear();

  // Getters of an invalid index return the neutral value (0, open end, false, "").
  int SetChapterBegin(int i, int64_t qwBegin);
  int64_t GetChapterBegin(int i) const;
  int SetChapterEnd(int i, int64_t qwEnd);  // CHAP_OPEN_END = no end
  int64_t GetChapterEnd(int i) const;       // CHAP_OPEN_END = no end
  int SetEnabled(int i, bool bEnabled);
  bool IsEnabled(int i) const;
  int SetHidden(int i, bool bHidden);
  bool IsHidden(int i) const;
  int GetChapterInfo(int i, CHAPTERINFO& info) const;  // 1, or -1 for an invalid index

  // Displays. Set... grow the array when d is past its end.
  int GetDisplayCount(int i) const;
  int SetDisplayCount(int i, int n);  // new displays get an empty string
  int SetDisplayString(int i, int d, const std::string& s);
  int SetDisplayLanguage(int i, int d, const std::string& s);
  std::string GetDisplayString(int i, int d) const;
  std::string GetDisplayLanguage(int i, int d) const;
  int DeleteDisplay(int i, int d);

  // 0 until first asked for, then random.
  uint32_t GetUID(int i);
  int SetUID(int i, uint32_t uid);

  // True when chapter i has a sub-chapter list with at least one chapter.
  bool HasChildren(int i) const;
  // The sub-chapter list of chapter i, created when missing; null for an invalid index.
  // Its bias is set to this list's bias on every access.
  CHAPTERS* GetChildren(int i);
  // The list reached by following the path (each element a chapter index of its level,
  // the list returned is the children of the last); null when it leaves the tree.
  CHAPTERS* Descend(const std::vector<int>& path);
  // Begin, end and title of the chapter a path names; 1, or CHAP_NO_PATH.
  int ResolvePath(const std::vector<int>& path, int64_t& qwBegin, int64_t& qwEnd,
                  std::string& title);

  // Adds the chapters of another set shifted by an offset (ns); boundary chapters with
  // equal UIDs become one. The other set is left unchanged except for UIDs it creates.
  void Merge(CHAPTERS& other, int64_t qwOffset);

private:
  struct CHAPTER;
  std::vector<std::unique_ptr<CHAPTER>> chapters;
  int64_t qwBias = 0;

  CHAPTER* At(int i);
  const CHAPTER* At(int i) const;
};
