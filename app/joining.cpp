#include "app/joining.h"

#include <algorithm>
#include <memory>

#include "app/probe.h"
#include "app/sourcelist.h"
#include "app/streamentry.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvaudiosource.h"
#include "matroska/mkvreader.h"
#include "sources/joinedaudiosource.h"
#include "sources/mpegaudiosource.h"
#include "sources/vorbissource.h"
#include "subtitles/chapters.h"
#include "subtitles/mkvsubtitles.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr uint32_t kOptImportChapters = 0x10000;
constexpr uint32_t kOptChaptersFromNames = 0x20000;

// A Vorbis track of a Matroska file: the track source, its packet stream and the Vorbis
// source over them, as one part of a joined source.
class MKVVORBISPART : public VORBISSOURCE {
public:
  ~MKVVORBISPART() override { VORBISSOURCE::Close(); }
  int OpenTrack(MatroskaReader* reader, int trackIndex) {
    if (track.Open(reader, trackIndex) != 1) return -1;
    if (packets.Open(&track) != 1) return 0;
    if (VORBISSOURCE::Open(&packets) != 1) return 0;
    SetName(track.GetName());
    SetLanguageCode(track.GetLanguageCode());
    SetDefault(track.IsDefault());
    return 1;
  }
  int SetActive(int iActive) override { return track.SetActive(iActive); }

private:
  MKVAUDIOSOURCE track;
  MKVPACKETSTREAM packets;
};

void Fail(const std::string& text, const std::string& caption) {
  ShowMessage(text, caption, MSG_ERROR);
}
void Fail(const std::string& text) { Fail(text, GetText(106)); }

int BaseKind(const SourceListFile& f) { return f.kind & ~SFK_M2F2; }

bool IsJoinableKind(int kind) {
  switch (kind) {
    case SFK_MATROSKA: case SFK_MPA: case SFK_AAC: case SFK_AC3: case SFK_DTS: case SFK_VORBIS:
      return true;
    default:
      return false;
  }
}

// The comparisons of a further elementary audio file with the first.
bool CompareAudio(int kind, AUDIOSOURCE& first, AUDIOSOURCE& other) {
  if (first.GetChannels() != other.GetChannels()) {
    Fail("Number of channels do not match!");
    return false;
  }
  if (first.GetFrequency() != other.GetFrequency()) {
    Fail("Sample rates do not match!");
    return false;
  }
  if (kind == SFK_MPA) {
    if (first.GetFormatInfo(FORMATINFO_MPA_LAYER) != other.GetFormatInfo(FORMATINFO_MPA_LAYER)) {
      Fail("Layer versions do not match!");
      return false;
    }
    if (first.GetFormatInfo(FORMATINFO_MPA_VERSION) != other.GetFormatInfo(FORMATINFO_MPA_VERSION)) {
      Fail("MPEG Versions do not match!");
      return false;
    }
  }
  if (kind == SFK_AAC && first.GetFormatInfo(FORMATINFO_AAC_MPEGVERSION) !=
                             other.GetFormatInfo(FORMATINFO_AAC_MPEGVERSION)) {
    Fail("MPEG Versions do not match!");
    return false;
  }
  return true;
}

// The BITMAPINFOHEADER compression of a "V_MS/VFW/FOURCC" track.
std::string FourCCOf(const MKVTrack& t) {
  if (t.codecPrivate.size() < 20) return std::string();
  return std::string(reinterpret_cast<const char*>(t.codecPrivate.data()) + 16, 4);
}

bool CompareMatroska(SourceListFile& first, SourceListFile& other) {
  MatroskaReader& a = *first.mkv;
  MatroskaReader& b = *other.mkv;
  if (a.GetTrackCount() != b.GetTrackCount()) {
    Fail(GetText(1702));
    return false;
  }
  int va = a.GetTrackIndex(MKVTRACK_VIDEO, 0);
  int vb = b.GetTrackIndex(MKVTRACK_VIDEO, 0);
  if (va >= 0 && vb >= 0) {
    const MKVTrack& ta = a.Track(va);
    const MKVTrack& tb = b.Track(vb);
    if (ta.codecID != tb.codecID) {
      Fail(FormatText(1707, {ta.codecID, tb.codecID}));
      return false;
    }
    if (ta.codecID == "V_MS/VFW/FOURCC" && FourCCOf(ta) != FourCCOf(tb)) {
      Fail(FormatText(1704, {FourCCOf(ta), FourCCOf(tb)}));
      return false;
    }
    if (ta.pixelWidth != tb.pixelWidth || ta.pixelHeight != tb.pixelHeight) {
      Fail(GetText(1703));
      return false;
    }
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

int JoinAudioFiles(SourceList& list, const std::vector<int>& idx, const JOINOPTIONS& o,
                   JOINRESULT& r) {
  const int kind = BaseKind(*list.File(idx[0]));
  for (int i : idx) {
    if (!list.File(i)->source) {
      Fail(GetText(179));
      return -1;
    }
  }
  AUDIOSOURCE& first = *list.File(idx[0])->source;
  for (size_t k = 1; k < idx.size(); k++) {
    SourceListFile& f = *list.File(idx[k]);
    if (!CompareAudio(kind, first, *f.source)) return -1;
    if (first.IsCompatible(f.source.get()) != COMPATIBLE) {
      Fail(FormatText(1705, {f.path, "1"}));
      return -1;
    }
  }

  r.status.push_back("checking duration of source files...");
  const bool namesAsChapters = (o.openOptions & kOptChaptersFromNames) && idx.size() > 1 && o.chapters;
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
      position += MeasureDuration(*f.source);
    }
    joined->Append(std::move(f.source));
    f.inUse = true;
  }
  if (namesAsChapters)
    LogLine(4, StrFormat("Duration found: %s", FormatClock(position / 1000000).c_str()));
  r.status.push_back("audio source created successfully ...");

  auto a = std::make_unique<SourceListAudio>();
  a->source = std::move(joined);
  InitAudioStreamEntry(a->entry, a->source.get());
  if ((kind == SFK_AC3 || kind == SFK_DTS) && !a->source->IsCBR()) a->source->SetAVICompatible(false);
  if (kind == SFK_VORBIS) a->source->SetAVICompatible(false);
  a->described = a->entry.kind != 0;
  a->fileIndex = idx[0];
  a->entry.delay = DelayFromStreamName(a->source->GetName());
  r.audio.push_back(list.AddAudio(std::move(a)));
  return 1;
}

int JoinMatroskaFiles(SourceList& list, const std::vector<int>& idx, const JOINOPTIONS& o,
                      JOINRESULT& r) {
  for (size_t k = 1; k < idx.size(); k++)
    if (!CompareMatroska(*list.File(idx[0]), *list.File(idx[k]))) return -1;
  MatroskaReader& firstReader = *list.File(idx[0])->mkv;
  if (firstReader.GetTrackCount(MKVTRACK_VIDEO) > 0) r.videoIgnored = true;

  // Start of each file in the joined timeline.
  std::vector<int64_t> start(idx.size(), 0);
  for (size_t k = 1; k < idx.size(); k++) {
    int64_t d = list.File(idx[k - 1])->mkv->GetSegmentDurationNs();
    start[k] = start[k - 1] + (d > 0 ? d : 0);
  }

  // Chapters: one per file from its name, the file's own chapters below it (or at the
  // current level when no name chapter was made).
  if (o.chapters) {
    const bool names = (o.openOptions & kOptChaptersFromNames) && idx.size() > 1;
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      CHAPTERS* target = o.chapters;
      if (names) {
        int c = o.chapters->AddChapter(start[k], CHAP_OPEN_END, true, false,
                                       StreamNameFromPath(f.path), std::string());
        r.chaptersAdded++;
        target = o.chapters->GetChildren(c);
      }
      if ((o.openOptions & kOptImportChapters) && target) {
        CHAPTERS own;
        if (ImportMatroskaChapters(own, f.mkv->Segment().editions) > 0) {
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

  // Audio tracks, by the index they have in the first file.
  for (int n = 0; n < firstReader.GetTrackCount(MKVTRACK_AUDIO); n++) {
    const int t = firstReader.GetTrackIndex(MKVTRACK_AUDIO, n);
    auto joined = std::make_unique<JOINEDAUDIOSOURCE>();
    std::vector<uint8_t> vorbisFormat;
    std::vector<uint8_t> codecPrivate;
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      std::unique_ptr<AUDIOSOURCE> part;
      auto track = std::make_unique<MKVAUDIOSOURCE>();
      bool ok = track->Open(f.mkv.get(), t) == 1;
      if (ok && track->GetFormatInfo(FORMATINFO_IS_VORBIS)) {
        track->Close();
        auto vorbis = std::make_unique<MKVVORBISPART>();
        ok = vorbis->OpenTrack(f.mkv.get(), t) == 1;
        if (ok && k == 0) vorbis->GetCodecPrivate(vorbisFormat);
        part = std::move(vorbis);
      } else {
        if (ok && k == 0) codecPrivate = f.mkv->Track(t).codecPrivate;
        part = std::move(track);
      }
      if (ok && k > 0 && joined->IsCompatible(part.get()) != COMPATIBLE) ok = false;
      if (!ok) {
        Fail(FormatText(1705, {f.path, StrFormat("%d", t + 1)}));
        if (!r.audio.empty() || !r.subtitles.empty()) markUsed();
        return -1;
      }
      joined->Append(std::move(part));
    }
    auto a = std::make_unique<SourceListAudio>();
    a->source = std::move(joined);
    a->entry.kind = AudioKindOfTrack(a->source.get());
    a->described = a->entry.kind != 0;
    // The mux record keeps wave formats only; a track's codec private data stay beside it.
    a->entry.format = vorbisFormat;
    a->codecPrivate = codecPrivate;
    a->fileIndex = idx[0];
    r.audio.push_back(list.AddAudio(std::move(a)));
  }

  // Subtitle tracks likewise, each file's subtitles shifted to its start.
  for (int n = 0; n < firstReader.GetTrackCount(MKVTRACK_SUBTITLE); n++) {
    const int t = firstReader.GetTrackIndex(MKVTRACK_SUBTITLE, n);
    auto joined = std::make_unique<SUBTITLESOURCELIST>();
    int compression = 0;
    for (size_t k = 0; k < idx.size(); k++) {
      SourceListFile& f = *list.File(idx[k]);
      auto track = std::make_unique<MKVSUBTITLESOURCE>();
      bool ok = track->Open(f.mkv.get(), t) == 1;
      if (ok && k == 0) compression = track->GetTrackCompression();
      if (ok && k > 0 && joined->IsCompatible(track.get()) != COMPATIBLE) ok = false;
      std::unique_ptr<SUBTITLESOURCE> part(track.release());
      if (ok && joined->Append(part, start[k]) != 1) ok = false;
      if (!ok) {
        Fail(FormatText(1706, {f.path, StrFormat("%d", t + 1)}));
        if (!r.audio.empty() || !r.subtitles.empty()) markUsed();
        return -1;
      }
    }
    joined->SetAVICompatible(false);
    auto s = std::make_unique<SourceListSubtitle>();
    s->source = std::move(joined);
    s->entry.streamHeader = BuildSubtitleStreamHeader();
    s->fileIndex = idx[0];
    s->compression = compression;
    r.subtitles.push_back(list.AddSubtitle(std::move(s)));
  }
  markUsed();
  return 1;
}

}  // namespace

int JoinFiles(SourceList& list, const std::vector<int>& selection, const JOINOPTIONS& o,
              JOINRESULT* result) {
  JOINRESULT local;
  JOINRESULT& r = result ? *result : local;
  r = JOINRESULT();
  // Files are used in the order of their lines, each once.
  std::vector<int> files = selection;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.empty()) {
    Fail(GetText(111));
    return -1;
  }
  for (int i : files) {
    if (!list.File(i)) {
      Fail(GetText(111));
      return -1;
    }
  }
  for (int i : files) {
    if (list.File(i)->inUse) {
      Fail(FormatText(177, {list.File(i)->path}));
      return -1;
    }
  }
  const int kind = BaseKind(*list.File(files[0]));
  for (int i : files) {
    if (BaseKind(*list.File(i)) != kind || !IsJoinableKind(kind)) {
      Fail(GetText(1701), "WARNING");
      return -1;
    }
  }
  if (kind == SFK_VORBIS && files.size() > 1) {
    Fail(std::string(), "WARNING");
    return -1;
  }
  if (kind == SFK_MATROSKA) {
    for (int i : files)
      if (!list.File(i)->mkv) {
        Fail(GetText(1701), "WARNING");
        return -1;
      }
    return JoinMatroskaFiles(list, files, o, r);
  }
  return JoinAudioFiles(list, files, o, r);
}
