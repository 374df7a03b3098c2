#include "app/chapterstate.h"

#include "core/numtext.h"
#include "core/strutil.h"

ChapterState::ChapterState() : root(std::make_unique<CHAPTERS>()), current(root.get()) {}
ChapterState::~ChapterState() = default;

int ChapterState::Count() const { return current->GetChapterCount(); }

int ChapterState::Add(int64_t begin, int64_t end, bool enabled, bool hidden,
                      const std::string& title, const std::string& language) {
  return current->AddChapter(begin, end, enabled, hidden, title, language);
}

int64_t ChapterState::LastBegin() const {
  return Count() > 0 ? current->GetChapterBegin(CHAP_LAST) : 0;
}
int64_t ChapterState::LastEnd() const {
  return Count() > 0 ? current->GetChapterEnd(CHAP_LAST) : CHAP_OPEN_END;
}
void ChapterState::SetLastEnd(int64_t end) {
  if (Count() > 0) current->SetChapterEnd(CHAP_LAST, end);
}

int64_t ChapterState::ParentLastBegin() const {
  if (stack.empty() || stack.back()->GetChapterCount() == 0) return 0;
  return stack.back()->GetChapterBegin(CHAP_LAST);
}

int ChapterState::SubBegin() {
  if (Count() == 0) return -1;
  CHAPTERS* children = current->GetChildren(CHAP_LAST);
  if (!children) return -1;
  stack.push_back(current);
  current = children;
  return 1;
}

int ChapterState::SubEnd() {
  if (stack.empty()) return -1;
  current = stack.back();
  stack.pop_back();
  return 1;
}

void ChapterState::ClearCurrent() { current->Clear(); }

void ChapterState::ClearAll() {
  root->Clear();
  current = root.get();
  stack.clear();
}

bool ChapterState::Empty() const { return root->GetChapterCount() == 0; }

static void AppendLines(CHAPTERS& list, std::vector<std::string>& out) {
  for (int i = 0; i < list.GetChapterCount(); ++i) {
    CHAPTERINFO c;
    if (list.GetChapterInfo(i, c) != 1) continue;
    std::string end = c.qwEnd == CHAP_OPEN_END ? "END" : FormatClock(c.qwEnd / 1000000);
    std::string lang = c.sLanguage.empty() ? "und" : c.sLanguage;
    out.push_back("ADD " + FormatClock(c.qwBegin / 1000000) + " " +
                  StrFormat("%s %s %d %d %s", end.c_str(), lang.c_str(), c.bEnabled ? 1 : 0,
                            c.bHidden ? 1 : 0, c.sTitle.c_str()));
    if (list.HasChildren(i)) {
      out.push_back("SUB BEGIN");
      AppendLines(*list.GetChildren(i), out);
      out.push_back("SUB END");
    }
  }
}

std::vector<std::string> ChapterState::ScriptLines() const {
  std::vector<std::string> out;
  AppendLines(*root, out);
  return out;
}
