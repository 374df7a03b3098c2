#include "subtitles/chapters.h"

#include "core/randomsource.h"

#include <cstdlib>

namespace {
constexpr int kMaxDisplays = 65536;  // bounds display indices that come from files
}

struct CHAPTERS::CHAPTER {
  uint32_t uid = 0;
  int64_t begin = 0;            // stored relative to the list's bias
  int64_t end = CHAP_OPEN_END;  // -1 = open; a real end that would store as -1 is -2
  std::vector<CHAPTERDISPLAY> displays;
  std::unique_ptr<CHAPTERS> children;
  bool hidden = false;
  bool enabled = true;
};

CHAPTERS::CHAPTERS() = default;
CHAPTERS::~CHAPTERS() = default;

void CHAPTERS::SetBias(int64_t value, int flags) {
  if (!(flags & CHAPBIAS_ABSOLUTE) && (flags & CHAPBIAS_RELATIVE))
    qwBias += value;
  else
    qwBias = value;
}

CHAPTERS::CHAPTER* CHAPTERS::At(int i) {
  if (i == CHAP_LAST) i = GetChapterCount() - 1;
  if (i < 0 || i >= GetChapterCount()) return nullptr;
  return chapters[static_cast<size_t>(i)].get();
}

const CHAPTERS::CHAPTER* CHAPTERS::At(int i) const {
  return const_cast<CHAPTERS*>(this)->At(i);
}

int CHAPTERS::AddChapter(int64_t begin, int64_t end, bool enabled, bool hidden,
                         const std::string& title, const std::string& language) {
  auto c = std::make_unique<CHAPTER>();
  c->enabled = enabled;
  c->hidden = hidden;
  c->displays.push_back({title, language.empty() ? std::string("und") : language});
  chapters.push_back(std::move(c));
  const int i = GetChapterCount() - 1;
  SetChapterBegin(i, begin);
  SetChapterEnd(i, end);
  return i;
}

int CHAPTERS::DeleteChapter(int i) {
  if (i == CHAP_LAST) i = GetChapterCount() - 1;
  if (i < 0 || i >= GetChapterCount()) return -1;
  chapters.erase(chapters.begin() + i);
  return 1;
}

void CHAPTERS::Clear() { chapters.clear(); }

int CHAPTERS::SetChapterBegin(int i, int64_t begin) {
  CHAPTER* c = At(i);
  if (!c) return -1;
  c->begin = begin - qwBias;
  return 1;
}

int64_t CHAPTERS::GetChapterBegin(int i) const {
  const CHAPTER* c = At(i);
  return c ? c->begin + qwBias : 0;
}

int CHAPTERS::SetChapterEnd(int i, int64_t end) {
  CHAPTER* c = At(i);
  if (!c) return -1;
  if (end == CHAP_OPEN_END) {
    c->end = CHAP_OPEN_END;
  } else {
    c->end = end - qwBias;
    if (c->end == CHAP_OPEN_END) c->end = -2;
  }
  return 1;
}

int64_t CHAPTERS::GetChapterEnd(int i) const {
  const CHAPTER* c = At(i);
  if (!c || c->end == CHAP_OPEN_END) return CHAP_OPEN_END;
  return c->end + qwBias;
}

int CHAPTERS::SetEnabled(int i, bool enabled) {
  CHAPTER* c = At(i);
  if (!c) return -1;
  c->enabled = enabled;
  return 1;
}

bool CHAPTERS::IsEnabled(int i) const {
  const CHAPTER* c = At(i);
  return c && c->enabled;
}

int CHAPTERS::SetHidden(int i, bool hidden) {
  CHAPTER* c = At(i);
  if (!c) return -1;
  c->hidden = hidden;
  return 1;
}

bool CHAPTERS::IsHidden(int i) const {
  const CHAPTER* c = At(i);
  return c && c->hidden;
}

int CHAPTERS::GetChapterInfo(int i, CHAPTERINFO& info) const {
  const CHAPTER* c = At(i);
  if (!c) return -1;
  info.qwBegin = GetChapterBegin(i);
  info.qwEnd = GetChapterEnd(i);
  info.bHidden = c->hidden;
  info.bEnabled = c->enabled;
  info.sTitle = GetDisplayString(i, 0);
  info.sLanguage = GetDisplayLanguage(i, 0);
  return 1;
}

int CHAPTERS::GetDisplayCount(int i) const {
  const CHAPTER* c = At(i);
  return c ? static_cast<int>(c->displays.size()) : 0;
}

int CHAPTERS::SetDisplayCount(int i, int n) {
  CHAPTER* c = At(i);
  if (!c || n < 0 || n > kMaxDisplays) return -1;
  c->displays.resize(static_cast<size_t>(n));
  return 1;
}

int CHAPTERS::SetDisplayString(int i, int d, const std::string& s) {
  CHAPTER* c = At(i);
  if (!c || d < 0 || d >= kMaxDisplays) return -1;
  if (static_cast<size_t>(d) >= c->displays.size()) c->displays.resize(static_cast<size_t>(d) + 1);
  c->displays[static_cast<size_t>(d)].sString = s;
  return 1;
}

int CHAPTERS::SetDisplayLanguage(int i, int d, const std::string& s) {
  CHAPTER* c = At(i);
  if (!c || d < 0 || d >= kMaxDisplays) return -1;
  if (static_cast<size_t>(d) >= c->displays.size()) c->displays.resize(static_cast<size_t>(d) + 1);
  c->displays[static_cast<size_t>(d)].sLanguage = s;
  return 1;
}

std::string CHAPTERS::GetDisplayString(int i, int d) const {
  const CHAPTER* c = At(i);
  if (!c || d < 0 || static_cast<size_t>(d) >= c->displays.size()) return std::string();
  return c->displays[static_cast<size_t>(d)].sString;
}

std::string CHAPTERS::GetDisplayLanguage(int i, int d) const {
  const CHAPTER* c = At(i);
  if (!c || d < 0 || static_cast<size_t>(d) >= c->displays.size()) return std::string();
  return c->displays[static_cast<size_t>(d)].sLanguage;
}

int CHAPTERS::DeleteDisplay(int i, int d) {
  CHAPTER* c = At(i);
  if (!c || d < 0 || static_cast<size_t>(d) >= c->displays.size()) return -1;
  c->displays.erase(c->displays.begin() + d);
  return 1;
}

uint32_t CHAPTERS::GetUID(int i) {
  CHAPTER* c = At(i);
  if (!c) return 0;
  while (c->uid == 0) {
    c->uid = static_cast<uint32_t>(RandomNumber());
  }
  return c->uid;
}

int CHAPTERS::SetUID(int i, uint32_t uid) {
  CHAPTER* c = At(i);
  if (!c) return -1;
  c->uid = uid;
  return 1;
}

bool CHAPTERS::HasChildren(int i) const {
  const CHAPTER* c = At(i);
  return c && c->children && c->children->GetChapterCount() > 0;
}

CHAPTERS* CHAPTERS::GetChildren(int i) {
  CHAPTER* c = At(i);
  if (!c) return nullptr;
  if (!c->children) c->children = std::make_unique<CHAPTERS>();
  c->children->SetBias(qwBias, CHAPBIAS_ABSOLUTE);
  return c->children.get();
}

CHAPTERS* CHAPTERS::Descend(const std::vector<int>& path) {
  CHAPTERS* list = this;
  for (int index : path) {
    if (index < 0 || index >= list->GetChapterCount()) return nullptr;
    list = list->GetChildren(index);
  }
  return list;
}

int CHAPTERS::ResolvePath(const std::vector<int>& path, int64_t& begin, int64_t& end,
                          std::string& title) {
  if (path.empty()) return CHAP_NO_PATH;
  CHAPTERS* list = this;
  for (size_t k = 0; k + 1 < path.size(); ++k) {
    if (path[k] < 0 || !list->HasChildren(path[k])) return CHAP_NO_PATH;
    list = list->GetChildren(path[k]);
  }
  const int last = path.back();
  if (last < 0 || last >= list->GetChapterCount()) return CHAP_NO_PATH;
  begin = list->GetChapterBegin(last);
  end = list->GetChapterEnd(last);
  title = list->GetDisplayString(last, 0);
  return 1;
}

void CHAPTERS::Merge(CHAPTERS& other, int64_t offset) {
  for (int i = 0; i < other.GetChapterCount(); ++i) {
    const int64_t begin = other.GetChapterBegin(i) + offset;
    int64_t end = other.GetChapterEnd(i);
    if (end != CHAP_OPEN_END) end += offset;
    const uint32_t uid = other.GetUID(i);
    if (GetChapterCount() > 0 && uid == GetUID(CHAP_LAST)) {
      SetChapterEnd(CHAP_LAST, end);
    } else {
      const int k = AddChapter(begin, end, other.IsEnabled(i), other.IsHidden(i),
                               other.GetDisplayString(i, 0), other.GetDisplayLanguage(i, 0));
      SetUID(k, uid);
      for (int d = 1; d < other.GetDisplayCount(i); ++d) {
        SetDisplayString(k, d, other.GetDisplayString(i, d));
        SetDisplayLanguage(k, d, other.GetDisplayLanguage(i, d));
      }
    }
    if (other.HasChildren(i)) GetChildren(CHAP_LAST)->Merge(*other.GetChildren(i), offset);
  }
}
