#include "app/avicontainer.h"

#include <algorithm>

#include "app/openoptions.h"
#include "avi/aviaudio.h"
#include "avi/avicodecs.h"
#include "avi/avireader.h"
#include "avi/avistream.h"
#include "core/bytestream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "platform/codepage.h"
#include "subtitles/subtitlesource.h"

namespace {

void Fail(const std::string& text) { ShowMessage(text, GetText(TXT_ERROR), MSG_ERROR); }

// The GAB2 chunk of a subtitle stream, read as one subtitle file: the SUBTITLES source
// keeps its stream, so the adapter lives as long as the source.
class AVISUBTITLES final : public SUBTITLES {
public:
  ~AVISUBTITLES() override { SUBTITLES::Close(); }
  int OpenStream(AVIFILEEX* file, int index) {
    if (bytes.Open(file, index) != 1) return 0;
    return SUBTITLES::Open(&bytes);
  }

private:
  AVISTREAMADAPTER bytes;
};

// The video stream of the file: the source reads frames through the adapter it owns.
class AVIVIDEOPART final : public AVIVIDEOSOURCE {
public:
  ~AVIVIDEOPART() override { AVIVIDEOSOURCE::Close(); }
  int OpenStream(AVIFILEEX* file, int index) {
    if (frames.Open(file, index) != 1) return -1;
    return AVIVIDEOSOURCE::Open(&frames);
  }

private:
  AVISTREAMADAPTER frames;
};

// Units of a stream's rate in ns, rounded down.
int64_t UnitsToNs(int64_t units, const AVIStreamHeader& h) {
  if (h.dwRate == 0) return 0;
  return int64_t((__int128)units * h.dwScale * 1000000000 / h.dwRate);
}

// The chunks of one stream by the index. Each read seeks, so readers and sources over one
// file do not disturb each other.
class AviPackets final : public PacketReader {
public:
  // Larger chunks than any frame the mux loops take are damage, not data.
  static constexpr uint32_t kMaxChunk = 256u << 20;

  AviPackets(AVIFILEEX* f, int s) : file(f), stream(s), header(*f->GetStreamHeader(s)) {}
  int Next(MediaPacket& out) override {
    if (chunk >= file->GetChunkCount(stream)) return 0;
    AVICHUNKINFO info;
    if (file->GetChunkInfo(stream, chunk, &info) != 1 || info.dwSize > kMaxChunk) return -1;
    if (!out.data || out.data.use_count() > 1) out.data = std::make_shared<ByteBuffer>();
    out.data->ResizeForOverwrite(std::max<size_t>(info.dwSize, 1));
    if (file->ReadChunk(stream, chunk, out.data->Data(), int(out.data->Length()), &info) != int(info.dwSize)) return -1;
    out.data->Resize(info.dwSize);
    out.track = stream;
    // A stream of fixed-size samples counts its units in bytes, any other in chunks.
    const int64_t units = header.dwSampleSize ? bytesBefore / header.dwSampleSize : chunk;
    out.ptsNs = UnitsToNs(header.dwStart, header) + UnitsToNs(units, header);
    out.dtsNs = kNoPacketTime;
    out.durationNs = -1;
    out.key = info.iKind == AVICHUNK_KEY;
    out.referenceCount = 0;
    out.frameSizes.assign(1, int(info.dwSize));
    out.number = chunk++;
    bytesBefore += info.dwSize;
    return 1;
  }

private:
  AVIFILEEX* file;
  int stream;
  AVIStreamHeader header;
  int64_t chunk = 0;
  int64_t bytesBefore = 0;
};

}  // namespace

AviContainer::AviContainer() = default;
AviContainer::~AviContainer() { Close(); }

void AviContainer::Close() {
  if (reader) reader->Close();
  reader.reset();
  audio.clear();
  video.clear();
  subtitles.clear();
}

int AviContainer::Open(BYTESTREAM* stream, const ContainerOpen& o) {
  path = o.path;
  bForceVbr = (o.openOptions & OO_FORCE_MP3_VBR) != 0;
  auto r = std::make_unique<AVIFILEEX>();
  if ((o.openOptions & OO_IGNORE_LARGE_CHUNKS) && o.maxChunkSize > 0)
    r->SetOversizeLimit(uint32_t(std::min<int64_t>(int64_t(o.maxChunkSize) * 1024, 0xFFFFFFFF)),
                        (o.openOptions & OO_TRY_FIX_LARGE_CHUNKS) != 0);
  if (r->Open(stream) != AVI_OK) {
    if (!o.quiet) ShowMessage(GetText(TXT_OPEN_FAILED), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  if (!r->GetWarnings().empty() && !o.quiet) {
    std::string text;
    for (const std::string& w : r->GetWarnings()) text += (text.empty() ? "" : "\n") + w;
    ShowMessage(text, GetText(TXT_WARNING), MSG_WARNING);
  }
  // The handler FourCC some players insist on is replaced when the options ask for it.
  if ((o.openOptions & OO_FIX_DX50) && r->GetStreamCount() > 0) {
    // The first two characters are compared without regard to case.
    uint32_t h = r->GetStreamHeader(0)->fccHandler;
    for (const char* t : {"DX50", "XVID", "DIVX"}) {
      uint32_t want = MakeFourCC(t[0], t[1], t[2], t[3]);
      if (FourCCEqualNoCase(h & 0xFFFF, want & 0xFFFF) && (h >> 16) == (want >> 16))
        r->SetStreamHandler(0, MakeFourCC("Zelk"));
    }
  }
  for (int s = 0; s < r->GetStreamCount(); s++) {
    switch (r->GetStreamType(s)) {
      case AVISTREAM_VIDEO: video.push_back(s); break;
      case AVISTREAM_TEXT: subtitles.push_back(s); break;
      case AVISTREAM_AUDIO:
        if (CanOpenAviAudio(r.get(), s))
          audio.push_back(s);
        else if (!o.quiet)
          LogLine(4, StrFormat("%s: audio stream %d (format tag 0x%04X) cannot be read and is left out", path.c_str(),
                               s + 1, r->GetAudioFormatTag(s)));
        break;
      default: break;
    }
  }
  reader = std::move(r);
  return 1;
}

std::string AviContainer::GetDescription() {
  return reader && reader->GetKind() == AVI_KIND_OPENDML ? "Open-DML" : std::string();
}

int AviContainer::StreamOf(int type, int n) const {
  const std::vector<int>* list = type == MEDIATYPE_AUDIO ? &audio : type == MEDIATYPE_VIDEO ? &video
                                 : type == MEDIATYPE_SUBTITLE ? &subtitles : nullptr;
  return list && n >= 0 && size_t(n) < list->size() ? (*list)[size_t(n)] : -1;
}

int AviContainer::GetStreamCount(int type) {
  const std::vector<int>* list = type == MEDIATYPE_AUDIO ? &audio : type == MEDIATYPE_VIDEO ? &video
                                 : type == MEDIATYPE_SUBTITLE ? &subtitles : nullptr;
  return list ? int(list->size()) : 0;
}

STREAMDESCRIPTION AviContainer::DescribeStream(int type, int n) {
  STREAMDESCRIPTION d;
  int s = StreamOf(type, n);
  if (s < 0) return d;
  const AVIStreamHeader* h = reader->GetStreamHeader(s);
  d.type = type;
  d.index = s;
  d.name = AnsiToUtf8(reader->GetStreamName(s));
  d.isDefault = reader->IsDefault(s);
  d.codec.type = type;
  if (type == MEDIATYPE_AUDIO) {
    d.codec.formatTag = reader->GetAudioFormatTag(s);
    d.codec.codec = CodecOfAviFormatTag(d.codec.formatTag);
    d.channels = reader->GetChannels(s);
    d.frequency = reader->GetSampleRate(s);
    // The stream's start, as a delay of its entry.
    if (h->dwStart && h->dwRate)
      d.delayMs = int64_t(double(h->dwStart) * 1000.0 * h->dwScale / h->dwRate);
  } else if (type == MEDIATYPE_VIDEO) {
    const AVIVideoFormat* v = reader->GetVideoFormat(s);
    d.codec.fourCC = v->bih.biCompression;
    d.codec.codec = CodecOfAviFourCC(d.codec.fourCC);
    d.codec.width = v->bih.biWidth;
    d.codec.height = v->bih.biHeight < 0 ? -v->bih.biHeight : v->bih.biHeight;
  } else {
    d.codec.codec = CODEC_SUB_SRT;
  }
  return d;
}

std::unique_ptr<AUDIOSOURCE> AviContainer::OpenAudio(int n) {
  int s = StreamOf(MEDIATYPE_AUDIO, n);
  if (s < 0) return nullptr;
  AVIAUDIOOPTIONS o;
  o.forceVbr = bForceVbr;
  return OpenAviAudioSource(reader.get(), s, o);
}

std::unique_ptr<SUBTITLESOURCE> AviContainer::OpenSubtitle(int n) {
  int s = StreamOf(MEDIATYPE_SUBTITLE, n);
  if (s < 0) return nullptr;
  auto sub = std::make_unique<AVISUBTITLES>();
  if (sub->OpenStream(reader.get(), s) != 1) return nullptr;
  if (sub->GetName().empty()) sub->SetName(AnsiToUtf8(reader->GetStreamName(s)));
  sub->SetDefault(reader->IsDefault(s));
  return sub;
}

std::unique_ptr<VIDEOSOURCE> AviContainer::OpenVideo(int n) {
  int s = StreamOf(MEDIATYPE_VIDEO, n);
  if (s < 0) return nullptr;
  auto v = std::make_unique<AVIVIDEOPART>();
  if (v->OpenStream(reader.get(), s) != 1) {
    Fail(FormatText(TXT_VIDEO_UNUSABLE, {path, "no frame duration or no usable format"}));
    return nullptr;
  }
  // Frames of different durations cannot share one AVI stream header: the join (which
  // takes this file's video first) can then only be written to Matroska.
  if (bDurationsDiffer) v->SetAVICompatible(false);
  return v;
}

std::vector<std::string> AviContainer::GetWarnings() {
  return reader ? reader->GetWarnings() : std::vector<std::string>();
}

StoredStream AviContainer::DescribeStoredStream(int index) {
  StoredStream d;
  const AVIStreamHeader* h = reader && index >= 0 && index < reader->GetStreamCount() ? reader->GetStreamHeader(index)
                                                                                      : nullptr;
  if (!h) return d;
  switch (reader->GetStreamType(index)) {
    case AVISTREAM_VIDEO: d.type = MEDIATYPE_VIDEO; break;
    case AVISTREAM_AUDIO: d.type = MEDIATYPE_AUDIO; break;
    case AVISTREAM_TEXT: d.type = MEDIATYPE_SUBTITLE; break;
    default: break;
  }
  d.number = index;
  d.tickNs = UnitsToNs(1, *h);
  return d;
}

std::unique_ptr<PacketReader> AviContainer::OpenPackets(int index) {
  if (!reader || index < 0 || index >= reader->GetStreamCount() || !reader->GetStreamHeader(index)) return nullptr;
  return std::make_unique<AviPackets>(reader.get(), index);
}

bool AviContainer::IsTruncated() { return reader && reader->GetTruncation().bTruncated; }

int64_t AviContainer::GetDurationNs() {
  if (!reader) return -1;
  if (reader->GetVideoStream() >= 0) return reader->GetVideoDurationNs();
  int64_t d = -1;
  for (int s : audio) {
    int64_t bps = reader->GetAvgBytesPerSec(s);
    if (bps > 0) d = std::max<int64_t>(d, int64_t(double(reader->GetStreamSize(s)) * 1e9 / double(bps)));
  }
  return d;
}

int AviContainer::CheckJoin(ContainerFile& other) {
  AviContainer& next = static_cast<AviContainer&>(other);
  AVIFILEEX& a = *reader;
  AVIFILEEX& b = *next.reader;
  if (a.GetStreamCount() != b.GetStreamCount()) {
    Fail(GetText(TXT_JOIN_STREAM_COUNTS));
    return -1;
  }
  if (!video.empty() && !next.video.empty()) {
    const BITMAPINFOHEADER& va = a.GetVideoFormat(video[0])->bih;
    const BITMAPINFOHEADER& vb = b.GetVideoFormat(next.video[0])->bih;
    if (va.biWidth != vb.biWidth || va.biHeight != vb.biHeight) {
      Fail(GetText(TXT_JOIN_FRAME_SIZES));
      return -1;
    }
    if (va.biCompression != vb.biCompression) {
      Fail(FormatText(TXT_JOIN_COMPRESSIONS, {FourCCChars(va.biCompression), FourCCChars(vb.biCompression)}));
      return -1;
    }
    int64_t d = a.GetNanoSecPerFrame() - b.GetNanoSecPerFrame();
    if ((d > 1000 || d < -1000) && !bDurationsDiffer) {
      bDurationsDiffer = true;
      ShowMessage(GetText(TXT_JOIN_FRAME_DURATIONS), GetText(TXT_NOTE), MSG_INFO);
    }
  }
  return 1;
}

std::unique_ptr<ContainerFile> CreateAviContainer(int) { return std::make_unique<AviContainer>(); }
