#include "subtitles/chapteredit.h"

#include "subtitles/chapterfiles.h"

const CHAPTERLANGUAGE kChapterLanguages[kChapterLanguageCount] = {
    {"Not Specified", ""}, {"English", "EN"}, {"Finnish", "FI"},   {"French", "FR"},
    {"German", "DE"},      {"Italian", "IT"}, {"Japanese", "JA"},  {"Russian", "RU"},
    {"Spanish", "ES"},     {"Polish", "PL"},  {"Portuguese", "PT"}, {"undefined", ""},
};

std::string ChapterLanguageText(int k) {
  if (k < 0 || k >= kChapterLanguageCount) return std::string();
  return std::string(kChapterLanguages[k].code) + " - " + kChapterLanguages[k].name;
}

int InsertChapter(CHAPTERS& level) {
  return level.AddChapter(0, CHAP_OPEN_END, true, false, "title", std::string());
}

CHAPTERS* AddSubChapter(CHAPTERS& root, CHAPTERS* level, int i, int& index) {
  CHAPTERS* target = level ? level->GetChildren(i) : &root;
  if (!target) target = &root;
  index = target->AddChapter(0, CHAP_OPEN_END, true, false, "title", std::string());
  return target;
}

std::string EnableMenuText(const CHAPTERS& level, int i) {
  return level.IsEnabled(i) ? "Disable chapter" : "Enable chapter";
}

std::string HideMenuText(const CHAPTERS& level, int i) {
  return level.IsHidden(i) ? "Show chapter" : "Hide chapter";
}

int ToggleEnabled(CHAPTERS& level, int i) { return level.SetEnabled(i, !level.IsEnabled(i)); }

int ToggleHidden(CHAPTERS& level, int i) { return level.SetHidden(i, !level.IsHidden(i)); }

std::string ChapterToolTip(const CHAPTERS& level, int i) {
  std::string s = level.IsEnabled(i) ? "enabled, " : "disabled, ";
  if (level.IsHidden(i)) s += "hidden, ";
  return s + FormatChapterLine(level, i);
}
