#include "app/muxsession.h"

#include "app/frontend.h"
#include "app/streamentry.h"
#include "sources/audiosource.h"
#include "subtitles/subtitlesource.h"

MuxSession::MuxSession(SessionHost& h, IFrontEnd& view)
    : host(h), frontEnd(view), settings(std::make_unique<CAttribs>()), files(sources.Files()) {}

SourceListAudio* MuxSession::AudioOfItem(const StreamTreeItem& item) const {
  if (item.kind != STI_AUDIO) return nullptr;
  for (int i = 0; i < sources.AudioCount(); ++i)
    if (SourceListAudio* a = sources.Audio(i); a->treeIndex == item.index) return a;
  return nullptr;
}

SourceListSubtitle* MuxSession::SubtitleOfItem(const StreamTreeItem& item) const {
  if (item.kind != STI_SUBTITLE) return nullptr;
  for (int i = 0; i < sources.SubtitleCount(); ++i)
    if (SourceListSubtitle* s = sources.Subtitle(i); s->treeIndex == item.index) return s;
  return nullptr;
}

void MuxSession::PushTreeIntoSources() {
  for (const StreamTreeItem& item : streams.Items()) {
    if (SourceListAudio* a = AudioOfItem(item); a && a->source) {
      a->source->SetName(item.name);
      a->source->SetLanguageCode(item.languageCode);
      a->source->SetDefault(item.isDefault != 0);
      a->source->SetForced(item.isForced != 0);
      a->entry.delay = item.delay;
      if (a->entry.kind == AUDIOKIND_AAC && a->source->GetCodecInfo().aacSbr != (item.sbr != 0)) {
        (void)a->source->SetSBR(item.sbr != 0);
        (void)InitAudioStreamEntry(a->entry, a->source.get());
        a->entry.delay = item.delay;
      }
    } else if (SourceListSubtitle* s = SubtitleOfItem(item); s && s->source) {
      s->source->SetName(item.name);
      s->source->SetLanguageCode(item.languageCode);
      s->source->SetDefault(item.isDefault != 0);
      s->source->SetForced(item.isForced != 0);
    }
  }
}

void MuxSession::ClearAll() {
  unusedFiles.clear();
  frontEnd.SetControlEnabled(CTL_START, false);
  chapters.ClearAll();
  fields.title.clear();
  fields.resolution.clear();
  fields.videoName.clear();
  fields.videoLanguage.clear();
  frontEnd.SetControlText(CTL_TITLE, "");
  frontEnd.SetControlText(CTL_RESOLUTION, "");
  streams.Clear();
  videoSources.clear();
  sources.ClearAll();
  fields.delay.assign(1, '0');  // not = "0": g++ 12 warns falsely (-Wrestrict)
  fields.streamName.clear();
  frontEnd.SetControlText(CTL_DELAY, "0");
  frontEnd.SetControlText(CTL_STREAMNAME, "");
  splitPoints.Clear();
  frontEnd.ListsChanged();
}
