#include "app/joining.h"

#include <algorithm>
#include <memory>

#include "app/container.h"
#include "app/elementaryfiles.h"
#include "app/openoptions.h"
#include "app/probe.h"
#include "app/sourcelist.h"
#include "app/streamentry.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "sources/joinedaudiosource.h"
#include "sources/videosource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"

namespace {

void Fail(const std::string& text, const std::string& caption) {
  ShowMessage(text, caption, MSG_ERROR);
}
void Fail(const std::string& text) { Fail(text, GetText(TXT_ERROR)); }

int BaseKind(const SourceListFile& f) { return f.kind & ~SFK_M2F2; }

// The source an elementary file keeps while it waits for joining; null when it has none.
AUDIOSOURCE* WaitingSource(SourceListFile& f) {
  if (!f.container || !f.row || f.row->join != JOIN_ELEMENTARY) return nullptr;
  return static_cast<ElementaryAudioFile&>(*f.container).Source();
}

// The comparisons of a further elementary audio file with the first.
bool CompareAudio(AUDIOSOURCE& first, AUDIOSOURCE& other) {
  if (first.GetChannels() != other.GetChannels()) {
    Fail("Number of channels do not match!");
    return false;
  }
  if (first.GetFrequency() != other.GetFrequency()) {
    Fail("Sample rates do not match!");
    return false;
  }
  const CODECINFO a = first.GetCodecInfo();
  const CODECINFO b = other.GetCodecInfo();
  if (a.codec == CODEC_MPA) {
    if (a.mpaLayer != (b.codec == CODEC_MPA ? b.mpaLayer : 0)) {
      Fail("Layer versions do not match!");
      return false;
    }
    if (a.mpaVersion != (b.codec == CODEC_MPA ? b.mpaVersion : 0)) {
      Fail("MPEG Versions do not match!");
      return false;
    }
  }
  if (a.codec == CODEC_AAC && a.aacMpegVersion != (b.codec == CODEC_AAC ? b.aacMpegVersion : 0)) {
    Fail("MPEG Versions do not match!");
    return false;
  }
  return true;
}

// Reads a source through to its end; its duration in ns. The source is rewound by the
// joined list when it is appended.
int64_t MeasureDuration(AUDIOSOURCE& s) {
  std::vector<uint8_t> buf(size_t(std::max(s.GetMaxFrameSize(), 1 << 20)));
  int64_t total = 0;
  s.Rewind();
  for (;;) {
    int64_t us = 0, ns = 0;
    int n = s.Read(buf.data(), int(buf.size()), 100000, &us, &ns, nullptr, nullptr, nullptr);
    if (n <= 0) break;
    total += ns;
  }
  s.Rewind();
  return total;
}

int JoinAudioFiles(SourceList& list, const std::vector<int>& idx, const JoinOptions& o, JoinResult& r) {
  for (int i : idx) {
    if (!WaitingSource(*list.File(i))) {
      Fail(GetText(TXT_AUDIO_SOURCE_FAILED));
      return -1;
    }
  }
  AUDIOSOURCE& first = *WaitingSource(*list.File(idx[0]));
  for (size_t k = 1; k < idx.size(); k++) {
    SourceListFile& f = *list.File(idx[k]);
    AUDIOSOURCE& other = *WaitingSource(f);
    if (!CompareAudio(first, other)) return -1;
    if (first.IsCompatible(&other) != COMPATIBLE) {
      Fail(FormatText(TXT_JOIN_STREAM_MISMATCH, {f.path, "1"}));
      return -1;
    }
  }

  r.status.push_back("checking duration of source files...");
  const bool namesAsChapters = (o.openOptions & OO_CHAPTERS_FROM_NAMES) && idx.size() > 1 && o.chapters;
  auto joined = std::make_unique<JOINEDAUDIOSOURCE>();
  joined->SetContinuousTimecodes(true);
  int64_t position = 0;
  for (int i : idx) {
    SourceListFile& f = *list.File(i);
    if (namesAsChapters) {
      LogLine(4, StrFormat("processing %s, total position: %s", f.path.c_str(),
                           FormatClock(position / 1000000).c_str()));
      o.chapters->AddChapter(position, CHAP_OPEN_END, true, false, StreamNameFromPath(f.path),
                             std::string());
      r.chaptersAdded++;
      position += MeasureDuration(*WaitingSource(f));
    }
    joined->Append(f.container->OpenAudio(0));
    f.inUse = true;
  }
  if (namesAsChapters)
    LogLine(4, StrFormat("Duration found: %s", FormatClock(position / 1000000).c_str()));
  r.status.push_back("audio source created successfully ...");

  auto a = std::make_unique<SourceListAudio>();
  a->source = std::move(joined);
  InitAudioStreamEntry(a->entry, a->source.get());
  const int codec = a->source->GetCodecInfo().codec;
  if ((codec == CODEC_AC3 || codec == CODEC_DTS) && !a->source->IsCBR()) a->source->SetAVICompatible(false);
  if (codec == CODEC_VORBIS) a->source->SetAVICompatible(false);
  a->described = AudioDescriptionCode(a->entry.format) != 0;
  a->fileIndex = idx[0];
  a->files = idx;
  a->entry.delay = DelayFromStreamName(a->source->GetName());
  r.audio.push_back(list.AddAudio(std::move(a)));
  return 1;
}

// Stream n of every file into stream n of the join, in the first file's numbering.
int JoinContainerFiles(SourceList& list, const std::vector<int>& idx, const JoinOptions& o, JoinResult& r) {
  ContainerFile& first = *list.File(idx[0])->container;
  for (size_t k = 1; k < idx.size(); k++)
    if (first.CheckJoin(*list.File(idx[k])->container) != 1) return -1;

  // The first video stream of each file, one after another; each file's streams start
  // where its video starts in the join. A video that cannot be read stops the build, so
  // that no job is started without it.
  std::unique_ptr<JOINEDVIDEOSOURCE> video;
  std::vector<int64_t> start(idx.size(), 0);
  if (first.GetStreamCount(MEDIATYPE_VIDEO) > 0) {
    video = std::make_unique<JOINEDVIDEOSOURCE>();
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      std::unique_ptr<VIDEOSOURCE> part = f.container->OpenVideo(0);
      if (!part) return -1;
      start[k] = video->GetStretchedDurationNs();
      if (video->Append(std::move(part)) != 1) {
        Fail(FormatText(TXT_JOIN_CODECS, {first.DescribeStream(MEDIATYPE_VIDEO, 0).codec.codecID,
                               f.container->DescribeStream(MEDIATYPE_VIDEO, 0).codec.codecID}));
        return -1;
      }
    }
  } else {
    for (size_t k = 1; k < idx.size(); k++) {
      int64_t d = list.File(idx[k - 1])->container->GetDurationNs();
      start[k] = start[k - 1] + (d > 0 ? d : 0);
    }
  }

  // Chapters: one per file from its name, the file's own chapters below it (or at the
  // current level when no name chapter was made).
  if (o.chapters) {
    const bool names = (o.openOptions & OO_CHAPTERS_FROM_NAMES) && idx.size() > 1;
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      CHAPTERS* target = o.chapters;
      if (names) {
        int c = o.chapters->AddChapter(start[k], CHAP_OPEN_END, true, false,
                                       StreamNameFromPath(f.path), std::string());
        r.chaptersAdded++;
        target = o.chapters->GetChildren(c);
      }
      if ((o.openOptions & OO_IMPORT_CHAPTERS) && target) {
        CHAPTERS own;
        if (f.container->ImportChapters(own) > 0) {
          int before = o.chapters->GetChapterCount();
          target->Merge(own, start[k]);
          if (target == o.chapters) r.chaptersAdded += o.chapters->GetChapterCount() - before;
        }
      }
    }
  }

  auto markUsed = [&]() {
    for (int i : idx) list.File(i)->inUse = true;
  };
  // Stream n of every file, each checked against the first and appended to `joined`; false, with
  // the mismatch said, where a part does not open, does not match or is not taken.
  auto joinParts = [&](auto& joined, auto open, auto append, auto mismatchText, int number) {
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      auto part = open(*f.container);
      bool ok = part != nullptr;
      if (ok && k > 0 && joined.IsCompatible(part.get()) != COMPATIBLE) ok = false;
      if (ok && !append(part, k)) ok = false;
      if (!ok) {
        Fail(FormatText(mismatchText, {f.path, StrFormat("%d", number)}));
        if (!r.audio.empty() || !r.subtitles.empty()) markUsed();
        return false;
      }
    }
    return true;
  };

  for (int n = 0; n < first.GetStreamCount(MEDIATYPE_AUDIO); n++) {
    const int number = first.DescribeStream(MEDIATYPE_AUDIO, n).index + 1;
    auto joined = std::make_unique<JOINEDAUDIOSOURCE>();
    if (!joinParts(
            *joined, [n](ContainerFile& c) { return c.OpenAudio(n); },
            [&](std::unique_ptr<AUDIOSOURCE>& part, size_t) {
              joined->Append(std::move(part));
              return true;
            },
            TXT_JOIN_STREAM_MISMATCH, number))
      return -1;
    auto a = std::make_unique<SourceListAudio>();
    a->source = std::move(joined);
    InitTrackStreamEntry(a->entry, a->source.get());
    a->described = AudioDescriptionCode(a->entry.format) != 0;
    a->fileIndex = idx[0];
    a->files = idx;
    a->entry.delay += first.DescribeStream(MEDIATYPE_AUDIO, n).delayMs;
    r.audio.push_back(list.AddAudio(std::move(a)));
  }

  // Subtitle streams likewise, each file's subtitles shifted to its start.
  for (int n = 0; n < first.GetStreamCount(MEDIATYPE_SUBTITLE); n++) {
    const STREAMDESCRIPTION d = first.DescribeStream(MEDIATYPE_SUBTITLE, n);
    auto joined = std::make_unique<SUBTITLESOURCELIST>();
    if (!joinParts(
            *joined, [n](ContainerFile& c) { return c.OpenSubtitle(n); },
            [&](std::unique_ptr<SUBTITLESOURCE>& part, size_t k) { return joined->Append(part, start[k]) == 1; },
            TXT_JOIN_SUBTITLE_MISMATCH, d.index + 1))
      return -1;
    joined->SetAVICompatible(false);
    auto s = std::make_unique<SourceListSubtitle>();
    s->source = std::move(joined);
    s->entry.format = s->source->GetTrackFormat();
    s->fileIndex = idx[0];
    s->files = idx;
    s->compression = d.compression;
    r.subtitles.push_back(list.AddSubtitle(std::move(s)));
  }
  if (video) {
    auto v = std::make_unique<SourceListVideo>();
    video->SetActive(0);  // until a job takes it
    v->source = std::move(video);
    v->description = first.DescribeStream(MEDIATYPE_VIDEO, 0);
    v->fileIndex = idx[0];
    v->files = idx;
    r.video.push_back(list.AddVideo(std::move(v)));
  }
  markUsed();
  return 1;
}

}  // namespace

int JoinFiles(SourceList& list, const std::vector<int>& selection, const JoinOptions& o, JoinResult* result) {
  JoinResult local;
  JoinResult& r = result ? *result : local;
  r = JoinResult();
  // Files are used in the order of their lines, each once.
  std::vector<int> files = selection;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.empty()) {
    Fail(GetText(TXT_NO_FILE_SELECTED));
    return -1;
  }
  for (int i : files) {
    if (!list.File(i)) {
      Fail(GetText(TXT_NO_FILE_SELECTED));
      return -1;
    }
  }
  for (int i : files) {
    if (list.File(i)->inUse) {
      Fail(FormatText(TXT_FILE_IN_USE, {list.File(i)->path}));
      return -1;
    }
  }
  const int kind = BaseKind(*list.File(files[0]));
  const ContainerKind* row = ContainerKindOf(kind);
  for (int i : files) {
    if (BaseKind(*list.File(i)) != kind || !row || row->join == JOIN_NONE) {
      Fail(GetText(TXT_JOIN_KINDS_DIFFER), "WARNING");
      return -1;
    }
  }
  if (row->joinMax > 0 && files.size() > size_t(row->joinMax)) {
    Fail(std::string(), "WARNING");
    return -1;
  }
  if (row->join == JOIN_TRACKS) {
    for (int i : files)
      if (!list.File(i)->container) {
        Fail(GetText(TXT_JOIN_KINDS_DIFFER), "WARNING");
        return -1;
      }
    return JoinContainerFiles(list, files, o, r);
  }
  return JoinAudioFiles(list, files, o, r);
}
