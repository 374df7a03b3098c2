// The main window's chapter set with the script's position in it: the current list, the
// level and the lists above. Chapter statements and project files work only through this.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "subtitles/chapters.h"

class ChapterState {
public:
  ChapterState();
  ~ChapterState();

  int Level() const { return static_cast<int>(stack.size()); }
  // Chapters of the current list.
  int Count() const;
  // Appends to the current list; times in ns, end -1 = open.
  int Add(int64_t begin, int64_t end, bool enabled, bool hidden, const std::string& title,
          const std::string& language);
  int64_t LastBegin() const;
  int64_t LastEnd() const;
  void SetLastEnd(int64_t end);
  // Begin of the last chapter of the list one level up; 0 at level 0 or when it is empty.
  int64_t ParentLastBegin() const;
  // Into the children of the last chapter of the current list (created when missing);
  // -1 when the current list is empty.
  int SubBegin();
  // Back one level; -1 at level 0.
  int SubEnd();
  void ClearCurrent();
  // Empties the whole set and returns to level 0.
  void ClearAll();
  bool Empty() const;
  // Chapter statements (ADD, SUB BEGIN, SUB END) of the whole set, one per line.
  std::vector<std::string> ScriptLines() const;

  // The chapter set itself, as jobs and writers see it.
  CHAPTERS& Root() { return *root; }
  // The current list (the root unless a SUB level is open); a job shares it.
  CHAPTERS& Current() const { return *current; }

private:
  std::unique_ptr<CHAPTERS> root;
  CHAPTERS* current;
  std::vector<CHAPTERS*> stack;
};
