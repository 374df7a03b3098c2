#include "app/sourcelist.h"

#include "app/apppaths.h"
#include "app/joining.h"
#include "app/openoptions.h"
#include "app/streamtree.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/linecachestream.h"
#include "core/m2f2sectorstream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/streamswitches.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "sources/audiosource.h"
#include "subtitles/chapterfiles.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr int kCacheLineSize = 512 * 1024;

int64_t Setting(CAttribs& s, const SettingKey& key) { return s.HasInt(key) ? s.GetInt(key) : 0; }

}  // namespace

SourceListFile::SourceListFile() = default;
SourceListFile::SourceListFile(SourceListFile&&) noexcept = default;

SourceListFile& SourceListFile::operator=(SourceListFile&& o) noexcept {
  if (this == &o) return *this;
  Release();
  kind = o.kind;
  path = std::move(o.path);
  line = std::move(o.line);
  description = std::move(o.description);
  size = o.size;
  crcCheck = o.crcCheck;
  inUse = o.inUse;
  forceVbr = o.forceVbr;
  joinable = o.joinable;
  selected = o.selected;
  file = std::move(o.file);
  sectors = std::move(o.sectors);
  cache = std::move(o.cache);
  stream = o.stream;
  row = o.row;
  container = std::move(o.container);
  o.stream = nullptr;
  return *this;
}

SourceListFile::~SourceListFile() { Release(); }

void SourceListFile::Release() {
  if (container) container->Close();
  container.reset();
  if (cache) cache->Close();
  cache.reset();
  if (sectors) sectors->Close();
  sectors.reset();
  if (file) file->Close();
  file.reset();
  stream = nullptr;
}

SourceList::SourceList() = default;
SourceList::~SourceList() { ClearAll(); }

void SourceList::ClearAll() {
  for (auto& v : video)
    if (v->source) v->source->Close();
  video.clear();
  for (auto& a : audio)
    if (a->source) a->source->Close();
  audio.clear();
  for (auto& s : subtitles)
    if (s->source) s->source->Close();
  subtitles.clear();
  order.clear();
  files.clear();
  iFrameCounter = 0;
}

int SourceList::RemoveFile(int index) {
  SourceListFile* f = File(index);
  if (!f || f->inUse) return -1;
  files.erase(files.begin() + index);
  // Streams remember their line; lines below the removed one move up.
  for (auto& a : audio) {
    if (a->fileIndex > index) a->fileIndex--;
    for (int& i : a->files)
      if (i > index) i--;
  }
  for (auto& s : subtitles) {
    if (s->fileIndex > index) s->fileIndex--;
    for (int& i : s->files)
      if (i > index) i--;
  }
  for (auto& v : video) {
    if (v->fileIndex > index) v->fileIndex--;
    for (int& i : v->files)
      if (i > index) i--;
  }
  return 1;
}

int SourceList::AddAudio(std::unique_ptr<SourceListAudio> a) {
  if (!a) return -1;
  a->entry.source = a->source.get();
  audio.push_back(std::move(a));
  order.emplace_back(STI_AUDIO, AudioCount() - 1);
  return AudioCount() - 1;
}

int SourceList::AddVideo(std::unique_ptr<SourceListVideo> v) {
  if (!v) return -1;
  video.push_back(std::move(v));
  return VideoCount() - 1;
}

int SourceList::AddSubtitle(std::unique_ptr<SourceListSubtitle> s) {
  if (!s) return -1;
  s->entry.source = s->source.get();
  subtitles.push_back(std::move(s));
  order.emplace_back(STI_SUBTITLE, SubtitleCount() - 1);
  return SubtitleCount() - 1;
}

AddFileResult SourceList::AddFile(const std::string& path, CAttribs& settings, const AddFileOptions& o) {
  AddFileResult r;
  const bool unbuffered = Setting(settings, SETTING_INPUT_UNBUFFERED) != 0;
  const bool useCache = Setting(settings, SETTING_INPUT_USE_CACHE) != 0;

  auto f = std::make_unique<SourceListFile>();
  f->path = path;
  f->crcCheck = (o.openOptions & OO_M2F2_CRC) != 0;
  f->forceVbr = (o.openOptions & OO_FORCE_MP3_VBR) != 0;
  f->joinable = true;
  // Only regular files: a device or a pipe would never end or never answer a probe.
  f->file = std::make_unique<DISKFILESTREAM>();
  if (!IsRegularFile(path) || f->file->Open(path, DFS_READ) != 1) {
    r.code = ADDFILE_CANNOT_OPEN;
    return r;
  }

  // A CD image of Mode 2 Form 2 sectors: everything below reads its payload.
  auto openSectors = [&]() {
    auto sectors = std::make_unique<M2F2SECTORSTREAM>();
    sectors->SetVerifyEDC(f->crcCheck);
    if (sectors->Open(f->file.get()) != 1) return false;
    f->sectors = std::move(sectors);
    return true;
  };
  BYTESTREAM* probe = f->file.get();
  if (openSectors()) {
    f->kind |= SFK_M2F2;
    probe = f->sectors.get();
  }
  f->kind |= ProbeStreamKind(probe);
  const int kind = f->kind & ~SFK_M2F2;
  // A file whose reads fail is no file of an unknown kind (nor a script): say what it is.
  auto unreadable = [&](DISKFILESTREAM& stream) {
    if (!stream.HasReadError()) return false;
    ShowMessage(FormatText(TXT_FILE_READ_FAILED, {path, FormatGrouped(stream.GetReadErrorPos()),
                                                  FormatGrouped(stream.GetSize())}),
                GetText(TXT_ERROR), MSG_ERROR);
    r.code = ADDFILE_SOURCE_FAILED;
    r.kind = f->kind;
    return true;
  };
  if (unreadable(*f->file)) return r;

  // A CD image whose payload is of no known kind is still listed (for its raw data).
  if (f->kind == SFK_NONE) {
    int code = ImportChapterFile(probe, o, r);
    r.code = code;
    return r;
  }

  // Reopen for reading the sources, unbuffered when the settings ask for it.
  if (f->sectors) f->sectors->Close();
  f->sectors.reset();
  f->file->Close();
  SetMaySwitchToUnbuffered(unbuffered);
  if (f->file->Open(path, DFS_READ) != 1) {
    r.code = ADDFILE_CANNOT_OPEN;
    return r;
  }
  f->stream = f->file.get();
  if ((f->kind & SFK_M2F2) && openSectors()) f->stream = f->sectors.get();
  f->stream->Seek(0);
  f->size = f->file->GetSize();

  // A CD image of no known payload has no row: it is listed without streams.
  f->row = ContainerKindOf(kind);
  const int lines = f->row ? f->row->cacheLines : 0;
  if (useCache && lines > 0) {
    auto cache = std::make_unique<LINECACHESTREAM>(lines, kCacheLineSize);
    if (cache->Open(f->stream, LCS_READ) == 1) {
      if (f->row->readAhead) cache->SetReadAhead(true);
      f->cache = std::move(cache);
      f->stream = f->cache.get();
    }
  }

  if (f->row) {
    if (!f->row->create) {
      // Recognised, but this build has no reader for the kind.
      ShowMessage(GetText(TXT_OPEN_FAILED), GetText(TXT_ERROR), MSG_ERROR);
      r.code = ADDFILE_SOURCE_FAILED;
      r.kind = f->kind;
      return r;
    }
    ContainerOpen co;
    co.path = path;
    co.openOptions = o.openOptions;
    co.maxChunkSize = o.maxChunkSize;
    co.progress = o.aacProgress;
    std::unique_ptr<ContainerFile> container = f->row->create(kind);
    if (container->Open(f->stream, co) != 1) {
      if (unreadable(*f->file)) return r;
      r.code = ADDFILE_SOURCE_FAILED;
      r.kind = f->kind;
      return r;
    }
    f->container = std::move(container);
  }

  f->description = f->container ? f->container->GetDescription() : std::string();
  if (f->description.empty()) f->description = KindDescription(f->kind);
  f->line = f->description + ", " + FormatSize(f->size) + ": " + path;
  const int index = FileCount();
  files.push_back(std::move(*f));
  SourceListFile& file = files.back();

  if (file.container && file.row->join != JOIN_TRACKS) BuildFileStreams(file, index, o, r);

  r.code = ADDFILE_MEDIA;
  r.kind = file.kind;
  r.fileIndex = index;
  r.line = file.line;
  r.status = StrFormat("Loaded File: %s", path.c_str());

  if (file.container && file.row->join == JOIN_TRACKS && o.openMatroskaTracks &&
      file.container->GetStreamCount(MEDIATYPE_VIDEO) == 0) {
    JoinOptions jo;
    jo.openOptions = o.openOptions;
    jo.chapters = o.chapters;
    JoinResult jr;
    if (JoinFiles(*this, {index}, jo, &jr) == 1) {
      r.audio = jr.audio;
      r.subtitles = jr.subtitles;
      r.chaptersAdded = jr.chaptersAdded;
    }
  }
  return r;
}

int SourceList::BuildFileStreams(SourceListFile& f, int index, const AddFileOptions& o, AddFileResult& r) {
  ContainerFile& c = *f.container;
  const int audioStreams = c.GetStreamCount(MEDIATYPE_AUDIO);
  if (audioStreams > 0 && !o.addImmediately) {
    f.joinable = false;
  } else if (audioStreams > 0) {
    c.PrepareStreams();
    for (int n = 0; n < audioStreams; n++) {
      std::unique_ptr<AUDIOSOURCE> src = c.OpenAudio(n);
      if (!src) continue;
      auto a = std::make_unique<SourceListAudio>();
      a->source = std::move(src);
      InitAudioStreamEntry(a->entry, a->source.get());
      a->described = true;
      a->fileIndex = index;
      a->entry.delay = DelayFromStreamName(StreamNameFromPath(f.path));
      f.inUse = true;
      r.audio.push_back(AddAudio(std::move(a)));
    }
  }
  for (int n = 0; n < c.GetStreamCount(MEDIATYPE_SUBTITLE); n++) {
    std::unique_ptr<SUBTITLESOURCE> sub = c.OpenSubtitle(n);
    if (!sub) continue;
    auto s = std::make_unique<SourceListSubtitle>();
    s->source = std::move(sub);
    s->entry.format = s->source->GetTrackFormat();
    s->fileIndex = index;
    f.inUse = true;
    r.subtitles.push_back(AddSubtitle(std::move(s)));
  }
  return 1;
}

int SourceList::ImportChapterFile(BYTESTREAM* s, const AddFileOptions& o, AddFileResult& r) {
  if (!o.chapters) return ADDFILE_NOT_RECOGNISED;
  if (ProbeIFrameList(s)) {
    s->Seek(0);
    int n = ImportIFrameList(*o.chapters, s, iFrameCounter);
    r.chaptersAdded = n;
    return ADDFILE_CHAPTERS;
  }
  if (ProbeChapterXML(s)) {
    int before = o.chapters->GetChapterCount();
    s->Seek(0);
    if (ImportChapterXML(*o.chapters, s) == 1) {
      r.chaptersAdded = o.chapters->GetChapterCount() - before;
      return ADDFILE_CHAPTERS;
    }
  }
  return ADDFILE_NOT_RECOGNISED;
}

std::string SourceList::AudioText(int i, bool collapsed, const std::string& languageCode,
                                  const std::string& name) {
  SourceListAudio* a = Audio(i);
  if (!a) return std::string();
  StreamDisplay d;
  d.described = a->described;
  d.streamSize = a->size;
  d.collapsed = collapsed;
  d.languageCode = languageCode;
  d.name = name;
  return AudioStreamText(a->entry, d);
}

std::string SourceList::SubtitleText(int i, bool collapsed, const std::string& languageCode,
                                     const std::string& name) {
  SourceListSubtitle* s = Subtitle(i);
  if (!s) return std::string();
  StreamDisplay d;
  d.collapsed = collapsed;
  d.languageCode = languageCode;
  d.name = name;
  return SubtitleStreamText(s->source.get(), d);
}

int AddAudioToTree(StreamTree& tree, SourceList& list, int audioIndex) {
  SourceListAudio* a = list.Audio(audioIndex);
  if (!a || !a->source) return -1;
  int at = tree.Add(STI_AUDIO, a->source->GetName(), a->source->GetLanguageCode());
  StreamTreeItem* item = tree.Nth(at);
  item->checked = true;
  item->delay = a->entry.delay;
  item->isDefault = a->source->IsDefault() ? 1 : 0;
  item->isForced = a->source->IsForced() ? 1 : 0;
  item->sbr = a->source->GetCodecInfo().aacSbr ? 1 : 0;
  item->sourceFile = a->fileIndex;
  a->size = a->source->GetSize();
  a->treeIndex = item->index;
  return item->index;
}

int AddSubtitleToTree(StreamTree& tree, SourceList& list, int subtitleIndex) {
  SourceListSubtitle* s = list.Subtitle(subtitleIndex);
  if (!s || !s->source) return -1;
  int at = tree.Add(STI_SUBTITLE, s->source->GetName(), s->source->GetLanguageCode());
  StreamTreeItem* item = tree.Nth(at);
  item->checked = true;
  item->isDefault = s->source->IsDefault() ? 1 : 0;
  item->isForced = s->source->IsForced() ? 1 : 0;
  item->sourceFile = s->fileIndex;
  s->treeIndex = item->index;
  return item->index;
}

int FillStreamTree(StreamTree& tree, SourceList& list) {
  int n = 0;
  for (const auto& [kind, index] : list.BuildOrder()) {
    if (kind == STI_AUDIO) {
      SourceListAudio* a = list.Audio(index);
      if (a && a->treeIndex < 0 && AddAudioToTree(tree, list, index) >= 0) n++;
    } else {
      SourceListSubtitle* s = list.Subtitle(index);
      if (s && s->treeIndex < 0 && AddSubtitleToTree(tree, list, index) >= 0) n++;
    }
  }
  return n;
}
