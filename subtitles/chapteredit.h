// What the chapter editor does to the chapter set, without its window: inserting,
// adding sub-chapters, toggling flags, the tool tip, and the language choices.
#pragma once
#include <string>

#include "subtitles/chapters.h"

struct CHAPTERLANGUAGE {
  const char* name;
  const char* code;  // empty for "Not Specified" and "undefined"
};
constexpr int kChapterLanguageCount = 12;
extern const CHAPTERLANGUAGE kChapterLanguages[kChapterLanguageCount];
// The text of language box entry k: code, " - ", name.
std::string ChapterLanguageText(int k);

// Ins: a chapter "title" at 0 with an open end, enabled, not hidden, on the given level.
int InsertChapter(CHAPTERS& level);
// "Subchapter": a child "title" with an open end for chapter i of the level; with no
// chapter selected (level null) a top-level chapter of root. Returns the list the new
// chapter is in and its index in index.
CHAPTERS* AddSubChapter(CHAPTERS& root, CHAPTERS* level, int i, int& index);
// Context menu texts for chapter i and their toggles.
std::string EnableMenuText(const CHAPTERS& level, int i);  // "Enable chapter" / "Disable chapter"
std::string HideMenuText(const CHAPTERS& level, int i);    // "Hide chapter" / "Show chapter"
int ToggleEnabled(CHAPTERS& level, int i);
int ToggleHidden(CHAPTERS& level, int i);
// "enabled, " or "disabled, ", "hidden, " when hidden, then the chapter's line.
std::string ChapterToolTip(const CHAPTERS& level, int i);
