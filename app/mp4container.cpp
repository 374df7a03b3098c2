#include "app/mp4container.h"

#include <algorithm>

#include "core/messages.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "mp4/mp4reader.h"
#include "mp4/mp4sources.h"
#include "subtitles/chapters.h"

namespace {

int KindOf(int mediaType) {
  switch (mediaType) {
    case MEDIATYPE_AUDIO: return MP4TRACK_AUDIO;
    case MEDIATYPE_VIDEO: return MP4TRACK_VIDEO;
    case MEDIATYPE_SUBTITLE: return MP4TRACK_SUBTITLE;
    default: return -1;
  }
}

// A track the source list offers: of a known kind, with a Matroska form, not chapters.
bool Offered(const Mp4Track& t) {
  return t.kind != MP4TRACK_OTHER && !t.codecID.empty() && !t.isChapterTrack && t.samples.count > 0;
}

constexpr size_t kMaxSubtitleSample = 65536;

// The stored samples of one track, or of all (in the order of their places in the file).
class Mp4Packets final : public PacketReader {
public:
  Mp4Packets(Mp4Reader* r, int index) : reader(r) {
    std::vector<Mp4Track>& tracks = r->Tracks();
    for (size_t i = 0; i < tracks.size(); i++) {
      if (index >= 0 && int(i) != index) continue;
      Mp4SampleCursor c;
      c.Reset(&tracks[i].samples);
      cursors.push_back({int(i), c});
    }
  }
  int Next(MediaPacket& out) override {
    // The cursor whose sample comes first in the file.
    Entry* next = nullptr;
    Mp4Sample best, s;
    for (Entry& e : cursors)
      if (e.cursor.Get(s) && (!next || s.offset < best.offset)) {
        next = &e;
        best = s;
      }
    if (!next) return 0;
    auto data = std::make_shared<ByteBuffer>();
    if (reader->ReadSample(best, *data) != 1) return -1;
    const Mp4Track& t = reader->Tracks()[size_t(next->track)];
    out = MediaPacket();
    out.data = std::move(data);
    out.track = next->track;
    out.frameSizes = {int(best.size)};
    out.key = best.key;
    out.ptsNs = reader->PresentationNs(t, best.cts);
    out.durationNs = reader->TicksToNs(best.duration, t.timescale);
    out.number = best.index;
    next->cursor.Next();
    return 1;
  }

private:
  struct Entry {
    int track;
    Mp4SampleCursor cursor;
  };
  Mp4Reader* reader;
  std::vector<Entry> cursors;
};

}  // namespace

Mp4Container::Mp4Container() = default;
Mp4Container::~Mp4Container() { Close(); }

void Mp4Container::Close() { reader.reset(); }

int Mp4Container::Open(BYTESTREAM* stream, const ContainerOpen& options) {
  path = options.path;
  auto r = std::make_unique<Mp4Reader>();
  if (r->Open(stream) != 1) {
    if (!options.quiet) ShowMessage(FormatText(TXT_MP4_UNREADABLE, {path, r->Error()}), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  if (options.quiet) {
    reader = std::move(r);
    return 1;
  }
  for (const std::string& w : r->Warnings())
    ShowMessage(FormatText(TXT_MP4_DAMAGED, {path, w}), GetText(TXT_WARNING), MSG_WARNING);
  for (const Mp4Track& t : r->Tracks()) {
    if (t.kind == MP4TRACK_OTHER || t.isChapterTrack || !t.codecID.empty()) continue;
    ShowMessage(FormatText(TXT_MP4_NO_MATROSKA_FORM, {path, StrFormat("%u", t.id), t.formatName}), GetText(TXT_WARNING),
                MSG_WARNING);
  }
  reader = std::move(r);
  return 1;
}

std::string Mp4Container::GetDescription() { return reader && reader->IsQuickTime() ? "QuickTime" : std::string(); }

int Mp4Container::TrackOf(int type, int n) {
  const int kind = KindOf(type);
  if (!reader || kind < 0 || n < 0) return -1;
  const std::vector<Mp4Track>& tracks = reader->Tracks();
  for (size_t i = 0; i < tracks.size(); i++)
    if (tracks[i].kind == kind && Offered(tracks[i]) && n-- == 0) return int(i);
  return -1;
}

int Mp4Container::GetStreamCount(int type) {
  const int kind = KindOf(type);
  if (!reader || kind < 0) return 0;
  int n = 0;
  for (const Mp4Track& t : reader->Tracks())
    if (t.kind == kind && Offered(t)) n++;
  return n;
}

STREAMDESCRIPTION Mp4Container::DescribeStream(int type, int n) {
  STREAMDESCRIPTION d;
  const int i = TrackOf(type, n);
  if (i < 0) return d;
  const Mp4Track& t = reader->Tracks()[size_t(i)];
  d.type = type;
  d.index = i;
  d.codec = t.codec;
  d.name = t.name;
  d.language = t.language;
  // The first enabled track of its kind is the default one.
  d.isDefault = false;
  if (t.enabled) {
    bool earlier = false;
    for (int k = 0; k < n; k++) earlier = earlier || reader->Tracks()[size_t(TrackOf(type, k))].enabled;
    d.isDefault = !earlier;
  }
  if (type == MEDIATYPE_AUDIO) {
    d.channels = t.channels;
    d.frequency = t.sampleRate;
  }
  return d;
}

std::unique_ptr<AUDIOSOURCE> Mp4Container::OpenAudio(int n) {
  const int i = TrackOf(MEDIATYPE_AUDIO, n);
  if (i < 0) return nullptr;
  auto s = std::make_unique<Mp4AudioSource>();
  if (s->Open(reader.get(), i) != 1) return nullptr;
  s->SetDefault(DescribeStream(MEDIATYPE_AUDIO, n).isDefault);
  return s;
}

std::unique_ptr<VIDEOSOURCE> Mp4Container::OpenVideo(int n) {
  const int i = TrackOf(MEDIATYPE_VIDEO, n);
  if (i < 0) return nullptr;
  auto v = std::make_unique<Mp4VideoSource>();
  if (v->Open(reader.get(), i) != 1) return nullptr;
  v->SetDefault(true);
  return v;
}

std::unique_ptr<SUBTITLESOURCE> Mp4Container::OpenSubtitle(int n) {
  const int i = TrackOf(MEDIATYPE_SUBTITLE, n);
  if (i < 0) return nullptr;
  Mp4Track& t = reader->Tracks()[size_t(i)];
  auto s = std::make_unique<SUBTITLES>();
  s->Create(CODEC_SUB_SRT);
  Mp4SampleCursor c;
  c.Reset(&t.samples);
  Mp4Sample sample;
  ByteBuffer data;
  for (; c.Get(sample); c.Next()) {
    if (sample.size > kMaxSubtitleSample) continue;
    if (reader->ReadSample(sample, data) != 1) {
      reader->NoteDamage(int64_t(std::min<uint64_t>(sample.offset, INT64_MAX)));
      break;
    }
    // A text sample: its length, the text, then style records, which are left out.
    if (data.Length() < 2) continue;
    const size_t len = size_t(data.Data()[0]) << 8 | data.Data()[1];
    if (len == 0 || len > data.Length() - 2) continue;
    const int64_t begin = reader->PresentationNs(t, sample.cts);
    const int64_t duration = reader->TicksToNs(sample.duration, t.timescale);
    s->AddBlock(data.Data() + 2, len, begin, duration);
  }
  s->SetName(t.name);
  s->SetLanguageCode(t.language);
  s->SetDefault(DescribeStream(MEDIATYPE_SUBTITLE, n).isDefault);
  s->SetAVICompatible(false);
  return s;
}

int64_t Mp4Container::GetDurationNs() { return reader ? reader->GetDurationNs() : -1; }

int64_t Mp4Container::GetDamagePosition() { return reader ? reader->GetDamagePosition() : -1; }

bool Mp4Container::IsTruncated() { return reader && reader->IsTruncated(); }

std::vector<std::string> Mp4Container::GetWarnings() {
  return reader ? reader->Warnings() : std::vector<std::string>();
}

StoredStream Mp4Container::DescribeStoredStream(int index) {
  StoredStream d;
  if (!reader || index < 0 || size_t(index) >= reader->Tracks().size()) return d;
  const Mp4Track& t = reader->Tracks()[size_t(index)];
  switch (t.kind) {
    case MP4TRACK_VIDEO: d.type = MEDIATYPE_VIDEO; break;
    case MP4TRACK_AUDIO: d.type = MEDIATYPE_AUDIO; break;
    case MP4TRACK_SUBTITLE: d.type = MEDIATYPE_SUBTITLE; break;
    default: break;
  }
  d.number = t.id;
  d.tickNs = t.timescale > 0 ? std::max<int64_t>(1, 1000000000 / t.timescale) : 0;
  return d;
}

std::unique_ptr<PacketReader> Mp4Container::OpenPackets(int index) {
  if (!reader || index < -1 || (index >= 0 && size_t(index) >= reader->Tracks().size())) return nullptr;
  return std::make_unique<Mp4Packets>(reader.get(), index);
}

int Mp4Container::ImportChapters(CHAPTERS& into) {
  if (!reader) return 0;
  const std::vector<Mp4Chapter>& ch = reader->Chapters();
  for (size_t i = 0; i < ch.size(); i++) {
    const int64_t end = i + 1 < ch.size()             ? ch[i + 1].startNs
                        : reader->GetDurationNs() > 0 ? reader->GetDurationNs()
                                                      : CHAP_OPEN_END;
    into.AddChapter(std::max<int64_t>(0, ch[i].startNs), end, true, false, ch[i].title, "und");
  }
  return int(ch.size());
}

int Mp4Container::CheckJoin(ContainerFile& next) {
  for (int type : {MEDIATYPE_VIDEO, MEDIATYPE_AUDIO, MEDIATYPE_SUBTITLE}) {
    if (GetStreamCount(type) != next.GetStreamCount(type)) {
      ShowMessage(GetText(TXT_JOIN_STREAM_COUNTS), GetText(TXT_ERROR), MSG_ERROR);
      return -1;
    }
  }
  if (GetStreamCount(MEDIATYPE_VIDEO) > 0) {
    const STREAMDESCRIPTION va = DescribeStream(MEDIATYPE_VIDEO, 0);
    const STREAMDESCRIPTION vb = next.DescribeStream(MEDIATYPE_VIDEO, 0);
    if (va.codec.codecID != vb.codec.codecID) {
      ShowMessage(FormatText(TXT_JOIN_CODECS, {va.codec.codecID, vb.codec.codecID}), GetText(TXT_ERROR), MSG_ERROR);
      return -1;
    }
    if (va.codec.width != vb.codec.width || va.codec.height != vb.codec.height) {
      ShowMessage(GetText(TXT_JOIN_FRAME_SIZES), GetText(TXT_ERROR), MSG_ERROR);
      return -1;
    }
  }
  return 1;
}

std::unique_ptr<ContainerFile> CreateMp4Container(int) { return std::make_unique<Mp4Container>(); }
