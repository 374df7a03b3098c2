#include "app/mkvcontainer.h"

#include <cstdint>

#include "core/messages.h"
#include "core/texts.h"
#include "matroska/mkvaudiosource.h"
#include "matroska/mkvcodecs.h"
#include "matroska/mkvreader.h"
#include "matroska/mkvvideosource.h"
#include "sources/vorbissource.h"
#include "subtitles/chapters.h"
#include "subtitles/mkvsubtitles.h"

namespace {

// A Vorbis track of a Matroska file: the track source, its packet stream and the Vorbis
// source over them.
class MKVVORBISPART : public VORBISSOURCE {
public:
  ~MKVVORBISPART() override { VORBISSOURCE::Close(); }
  int OpenTrack(MatroskaReader* mkv, int trackIndex) {
    if (track.Open(mkv, trackIndex) != 1) return -1;
    if (packets.Open(&track) != 1) return 0;
    if (VORBISSOURCE::Open(&packets) != 1) return 0;
    SetName(track.GetName());
    SetLanguageCode(track.GetLanguageCode());
    SetDefault(track.IsDefault());
    SetForced(track.IsForced());
    return 1;
  }
  int SetActive(int iActive) override { return track.SetActive(iActive); }
  TrackFormat GetTrackFormat() override {
    TrackFormat f = VORBISSOURCE::GetTrackFormat();
    f.keptElements = track.GetTrackFormat().keptElements;
    return f;
  }

private:
  MKVAUDIOSOURCE track;
  MKVPACKETSTREAM packets;
};

int TrackTypeOf(int mediaType) {
  switch (mediaType) {
    case MEDIATYPE_AUDIO: return MKVTRACK_AUDIO;
    case MEDIATYPE_VIDEO: return MKVTRACK_VIDEO;
    case MEDIATYPE_SUBTITLE: return MKVTRACK_SUBTITLE;
    default: return -1;
  }
}

void Fail(const std::string& text) { ShowMessage(text, GetText(TXT_ERROR), MSG_ERROR); }

// The blocks of the Segment as the reader finds them, of one track or of all.
class MatroskaPackets final : public PacketReader {
public:
  MatroskaPackets(MatroskaReader* r, int t) : reader(r), track(t), counts(size_t(r->GetTrackCount()), 0) {}
  int Next(MediaPacket& out) override {
    for (;;) {
      MKVBlockPtr b;
      const int rc = reader->ReadBlock(&b);
      if (rc == MKVR_END) return 0;
      if (rc != MKVR_OK || !b) return -1;
      const int t = b->trackIndex;
      // A block no track owns is no stream's packet.
      if (t < 0 || t >= int(counts.size()) || (track >= 0 && t != track)) continue;
      const MKVTrack& k = reader->Track(t);
      const double tick = double(reader->GetTimecodeScale());
      out.data = std::make_shared<ByteBuffer>(std::move(b->data));
      out.track = t;
      out.ptsNs = int64_t(double(b->timecode) * tick * k.trackTimecodeScale);
      out.dtsNs = kNoPacketTime;
      out.durationNs = b->refFlags & MKVREF_DURATION ? int64_t(double(b->duration) * tick * k.trackTimecodeScale) : -1;
      out.key = b->keyframe;
      out.referenceCount = 0;
      out.frameSizes.assign(b->frameSizes.begin(), b->frameSizes.end());
      out.number = counts[size_t(t)]++;
      return 1;
    }
  }

private:
  MatroskaReader* reader;
  int track;
  std::vector<int64_t> counts;  // blocks given per track
};


// Index in the reader of the nth track of a type; -1 where there is none.
int TrackIndexOf(const MatroskaReader* reader, int type, int n) { return reader ? reader->GetTrackIndex(type, n) : -1; }

// A source of one of the reader's tracks; null where the track does not open.
template <class Source>
std::unique_ptr<Source> OpenTrackSource(MatroskaReader* reader, int t) {
  auto s = std::make_unique<Source>();
  if (s->Open(reader, t) != 1) return nullptr;
  return s;
}

}  // namespace

MatroskaContainer::MatroskaContainer() = default;
MatroskaContainer::~MatroskaContainer() { Close(); }

void MatroskaContainer::Close() {
  if (reader) reader->Close();
  reader.reset();
}

int MatroskaContainer::Open(BYTESTREAM* stream, const ContainerOpen& options) {
  path = options.path;
  auto r = std::make_unique<MatroskaReader>();
  if (r->Open(stream) != 1) return -1;
  reader = std::move(r);
  return 1;
}

int MatroskaContainer::GetStreamCount(int type) {
  int t = TrackTypeOf(type);
  return reader && t >= 0 ? reader->GetTrackCount(t) : 0;
}

STREAMDESCRIPTION MatroskaContainer::DescribeStream(int type, int n) {
  STREAMDESCRIPTION d;
  int t = TrackIndexOf(reader.get(), TrackTypeOf(type), n);
  if (t < 0) return d;
  const MKVTrack& track = reader->Track(t);
  d.type = type;
  d.index = t;
  d.codec = CodecInfoOfMatroskaTrack(track);
  d.name = track.name;
  d.language = track.language;
  d.isDefault = track.flagDefault;
  if (type == MEDIATYPE_AUDIO) {
    d.channels = int(track.channels);
    d.frequency = int(track.samplingFrequency + 0.5);
  }
  d.compression = track.compression == MKVENC_ZLIB ? 1 : 0;
  return d;
}

std::unique_ptr<AUDIOSOURCE> MatroskaContainer::OpenAudio(int n) {
  int t = TrackIndexOf(reader.get(), MKVTRACK_AUDIO, n);
  if (t < 0) return nullptr;
  auto track = OpenTrackSource<MKVAUDIOSOURCE>(reader.get(), t);
  if (!track || track->GetCodecInfo().codec != CODEC_VORBIS) return track;
  track->Close();
  auto vorbis = std::make_unique<MKVVORBISPART>();
  if (vorbis->OpenTrack(reader.get(), t) != 1) return nullptr;
  return vorbis;
}

std::unique_ptr<SUBTITLESOURCE> MatroskaContainer::OpenSubtitle(int n) {
  int t = TrackIndexOf(reader.get(), MKVTRACK_SUBTITLE, n);
  if (t < 0) return nullptr;
  return OpenTrackSource<MKVSUBTITLESOURCE>(reader.get(), t);
}

bool MatroskaContainer::IsTruncated() { return reader && reader->IsCut(); }

std::unique_ptr<VIDEOSOURCE> MatroskaContainer::OpenVideo(int n) {
  int t = TrackIndexOf(reader.get(), MKVTRACK_VIDEO, n);
  if (t < 0) return nullptr;
  const MKVTrack& track = reader->Track(t);
  if (!track.encodingProblem.empty()) {
    Fail(FormatText(TXT_VIDEO_UNUSABLE, {path, track.encodingProblem}));
    return nullptr;
  }
  return OpenTrackSource<MKVVIDEOSOURCE>(reader.get(), t);
}

std::string MatroskaContainer::GetTitle() {
  return reader && reader->GetSegmentCount() > 0 ? reader->Segment().title : std::string();
}

int64_t MatroskaContainer::GetDurationNs() { return reader ? reader->GetSegmentDurationNs() : -1; }

int MatroskaContainer::ImportChapters(CHAPTERS& into) {
  return reader ? ImportMatroskaChapters(into, reader->Segment().editions) : 0;
}

int MatroskaContainer::CheckJoin(ContainerFile& next) {
  // The table joins files of one kind only.
  MatroskaReader& a = *reader;
  MatroskaReader& b = *static_cast<MatroskaContainer&>(next).reader;
  if (a.GetTrackCount() != b.GetTrackCount()) {
    Fail(GetText(TXT_JOIN_STREAM_COUNTS));
    return -1;
  }
  if (GetStreamCount(MEDIATYPE_VIDEO) > 0 && next.GetStreamCount(MEDIATYPE_VIDEO) > 0) {
    const STREAMDESCRIPTION va = DescribeStream(MEDIATYPE_VIDEO, 0);
    const STREAMDESCRIPTION vb = next.DescribeStream(MEDIATYPE_VIDEO, 0);
    if (va.codec.codecID != vb.codec.codecID) {
      Fail(FormatText(TXT_JOIN_CODECS, {va.codec.codecID, vb.codec.codecID}));
      return -1;
    }
    // The BITMAPINFOHEADER compression of a "V_MS/VFW/FOURCC" track.
    auto fourCC = [](const STREAMDESCRIPTION& d) {
      std::string s;
      for (int i = 0; i < 4 && d.codec.fourCC; i++) s += char((d.codec.fourCC >> (8 * i)) & 0xFF);
      return s;
    };
    if (va.codec.codec == CODEC_VIDEO_VFW && fourCC(va) != fourCC(vb)) {
      Fail(FormatText(TXT_JOIN_COMPRESSIONS, {fourCC(va), fourCC(vb)}));
      return -1;
    }
    if (va.codec.width != vb.codec.width || va.codec.height != vb.codec.height) {
      Fail(GetText(TXT_JOIN_FRAME_SIZES));
      return -1;
    }
  }
  return 1;
}

std::unique_ptr<ContainerFile> CreateMatroskaContainer(int) { return std::make_unique<MatroskaContainer>(); }

StoredStream MatroskaContainer::DescribeStoredStream(int index) {
  StoredStream d;
  if (!reader || index < 0 || index >= reader->GetTrackCount()) return d;
  const MKVTrack& t = reader->Track(index);
  d.type = t.trackType == MKVTRACK_AUDIO      ? MEDIATYPE_AUDIO
           : t.trackType == MKVTRACK_VIDEO    ? MEDIATYPE_VIDEO
           : t.trackType == MKVTRACK_SUBTITLE ? MEDIATYPE_SUBTITLE
                                              : 0;
  d.number = int64_t(t.trackNumber);
  d.tickNs = int64_t(reader->GetTimecodeScale());
  return d;
}

std::unique_ptr<PacketReader> MatroskaContainer::OpenPackets(int index) {
  if (!reader || index < -1 || index >= reader->GetTrackCount()) return nullptr;
  // The readers share the file's reader: a new one starts again at the first Cluster.
  if (reader->GetTotalBlocksRead() > 0) (void)reader->Seek(INT64_MIN);
  return std::make_unique<MatroskaPackets>(reader.get(), index);
}

int64_t MatroskaContainer::GetDamagePosition() { return reader ? reader->GetDamagePosition() : -1; }
