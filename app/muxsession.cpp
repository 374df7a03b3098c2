#include "app/muxsession.h"

#include "app/frontend.h"
#include "app/profile.h"
#include "app/streamentry.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"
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

SourceListVideo* MuxSession::JobVideo() const {
  return UsesVideo() ? sources.Video(videoSources.front().listIndex) : nullptr;
}

std::vector<SourceListAudio*> MuxSession::JobAudio() const {
  const std::vector<StreamTreeItem>& items = streams.Items();
  std::vector<SourceListAudio*> chosen;
  if (fields.noAudio) {
  } else if (fields.defAudio) {
    int n = AtoI(fields.defAudioNbr);
    if (n >= 1 && n <= int(items.size()))
      if (SourceListAudio* a = AudioOfItem(items[size_t(n - 1)])) chosen.push_back(a);
  } else {
    for (const StreamTreeItem& item : items)
      if (SourceListAudio* a = AudioOfItem(item); a && (fields.allAudio || item.checked)) chosen.push_back(a);
  }
  std::erase_if(chosen, [](const SourceListAudio* a) { return !a->source; });
  return chosen;
}

std::vector<SourceListSubtitle*> MuxSession::JobSubtitles() const {
  std::vector<SourceListSubtitle*> chosen;
  if (fields.noSubtitles && !fields.allSubtitles) return chosen;
  for (const StreamTreeItem& item : streams.Items())
    if (SourceListSubtitle* s = SubtitleOfItem(item); s && s->source && (fields.allSubtitles || item.checked))
      chosen.push_back(s);
  return chosen;
}

void MuxSession::PrepareSourcesForJob() {
  PushTreeIntoSources();
  for (const StreamTreeItem& item : streams.Items()) {
    if (SourceListAudio* a = AudioOfItem(item); a && a->source) {
      a->source->SetActive(0);
      a->entry.source = a->source.get();
    } else if (SourceListSubtitle* s = SubtitleOfItem(item); s && s->source) {
      s->source->SetActive(0);
      s->entry.source = s->source.get();
    }
  }
  SourceListVideo* v = JobVideo();
  if (VIDEOSOURCE* video = v ? v->source.get() : nullptr; video && !fields.resolution.empty()) {
    int w = 0, h = 0;
    video->GetResolution(&w, &h);
    if (ParseResolution(fields.resolution, w, h) == 1) video->SetOutputResolution(w, h);
  }
}

void MuxSession::NameSubtitles(const std::vector<SourceListSubtitle*>& chosen) {
  for (size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]->source->GetName().empty()) chosen[i]->source->SetName(StrFormat("Subtitle %d", int(i + 1)));
}

void MuxSession::PushTreeIntoSources() {
  for (const StreamTreeItem& item : streams.Items()) {
    if (SourceListAudio* a = AudioOfItem(item); a && a->source) {
      a->source->SetName(item.name);
      a->source->SetLanguageCode(item.languageCode);
      a->source->SetDefault(item.isDefault != 0);
      a->source->SetForced(item.isForced != 0);
      a->entry.delay = item.delay;
      if (a->entry.format.codec.codec == CODEC_AAC && a->source->GetCodecInfo().aacSbr != (item.sbr != 0)) {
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
