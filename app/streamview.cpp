#include "app/streamview.h"

#include "app/profile.h"
#include "app/streamentry.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "sources/codecinfo.h"
#include "sources/audiosource.h"
#include "subtitles/subtitlesource.h"

const StreamLanguage kStreamLanguages[kStreamLanguageCount] = {
    {"", "Not Specified"}, {"EN", "English    "}, {"FI", "Finnish    "}, {"FR", "French     "},
    {"DE", "German     "}, {"IT", "Italian    "}, {"JA", "Japanese   "}, {"RU", "Russian    "},
    {"ES", "Spanish    "}, {"PL", "Polish     "}, {"PT", "Portuguese "}, {"", "undefined"},
};

std::string StreamLanguageText(int k) {
  if (k < 0 || k >= kStreamLanguageCount) return std::string();
  return StrFormat("%s - %s", kStreamLanguages[k].name, kStreamLanguages[k].code);
}

int FindStreamLanguage(const std::string& code) {
  if (code.empty()) return -1;
  for (int k = 0; k < kStreamLanguageCount; ++k)
    if (code == kStreamLanguages[k].code) return k;
  return -1;
}

namespace {

// Cuts a UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

int AudioIndexOf(TessalyDlg& dlg, SourceListAudio* a) {
  for (int i = 0; i < dlg.session.sources.AudioCount(); ++i)
    if (dlg.session.sources.Audio(i) == a) return i;
  return -1;
}

int SubtitleIndexOf(TessalyDlg& dlg, SourceListSubtitle* s) {
  for (int i = 0; i < dlg.session.sources.SubtitleCount(); ++i)
    if (dlg.session.sources.Subtitle(i) == s) return i;
  return -1;
}

}  // namespace

std::string StreamItemLine(TessalyDlg& dlg, int n, bool collapsed) {
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item) return std::string();
  if (SourceListAudio* a = dlg.session.AudioOfItem(*item); a && a->source) {
    a->source->SetName(item->name);
    a->source->SetLanguageCode(item->languageCode);
    a->source->SetDefault(item->isDefault != 0);
    a->entry.delay = item->delay;
    a->entry.source = a->source.get();
    return dlg.session.sources.AudioText(AudioIndexOf(dlg, a), collapsed, item->languageCode, item->name);
  }
  if (SourceListSubtitle* s = dlg.session.SubtitleOfItem(*item); s && s->source) {
    s->source->SetName(item->name);
    s->source->SetLanguageCode(item->languageCode);
    s->source->SetDefault(item->isDefault != 0);
    return dlg.session.sources.SubtitleText(SubtitleIndexOf(dlg, s), collapsed, item->languageCode, item->name);
  }
  return std::string();
}

std::vector<StreamChildLine> StreamItemChildren(TessalyDlg& dlg, int n) {
  std::vector<StreamChildLine> lines;
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item) return lines;
  lines.push_back({STI_NAME, NameChildText(item->name)});
  lines.push_back({STI_LANGUAGE, LanguageChildText(item->languageCode)});
  if (SourceListSubtitle* s = dlg.session.SubtitleOfItem(*item)) {
    std::string c = CompressionChildText(s->compression);
    if (!c.empty()) lines.push_back({0, c});
  }
  return lines;
}

int SetStreamDelay(TessalyDlg& dlg, int n, const std::string& delayText) {
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item || item->kind != STI_AUDIO) return -1;
  item->delay = AtoI(delayText);
  dlg.session.fields.delay = delayText;
  return 1;
}

int SetStreamLanguageCode(TessalyDlg& dlg, int n, const std::string& code) {
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item) return -1;
  item->languageCode = CutUtf8(code, 9);
  return 1;
}

int SetStreamName(TessalyDlg& dlg, int n, const std::string& name) {
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item) return -1;
  item->name = CutUtf8(name, 255);
  return 1;
}

bool StreamIsDefault(TessalyDlg& dlg, int n) {
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  return item && item->isDefault != 0;
}

std::vector<StreamMenuEntry> StreamContextMenu(TessalyDlg& dlg, int n) {
  std::vector<StreamMenuEntry> menu;
  StreamTreeItem* item = dlg.session.streams.Nth(n);
  if (!item || dlg.JobRunning()) return menu;
  menu.push_back({IDM_SETDEFAULTTRACK, GetText(TXT_MENU_DEFAULT_TRACK), true, item->isDefault != 0, false});
  bool separated = false;
  auto add = [&](uint16_t id, const std::string& text, bool checkable = false, bool checked = false) {
    menu.push_back({id, text, checkable, checked, !separated});
    separated = true;
  };
  if (SourceListAudio* a = dlg.session.AudioOfItem(*item); a && a->source) {
    const bool aac = a->entry.format.codec.codec == CODEC_AAC;
    if (aac) add(IDM_SAVEAAC, GetText(TXT_MENU_SAVE_AAC_ADTS));
    if (a->entry.format.codec.codec == CODEC_VORBIS) add(IDM_EXTRACTOGG, GetText(TXT_MENU_EXTRACT_OGG));
    if (a->source->QueryAudioFeature(1) == 1) add(IDM_SAVEAUDIO, GetText(TXT_MENU_SAVE_AUDIO));
    if (aac) add(IDM_CHANGESBR, "SBR Mode", true, a->source->GetCodecInfo().aacSbr);
  } else if (SourceListSubtitle* s = dlg.session.SubtitleOfItem(*item); s && s->source) {
    if (s->source->QueryFeature(SUBFEATURE_FROM_FILE, 0) == 1) add(IDM_SAVESUBTITLE, GetText(TXT_MENU_SAVE_SUBTITLES));
  }
  return menu;
}
