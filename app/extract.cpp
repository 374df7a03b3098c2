#include "app/extract.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/container.h"
#include "app/endcheck.h"
#include "app/frontend.h"
#include "app/joining.h"
#include "app/streamentry.h"
#include "app/tessalydlg.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "matroska/mkvcodecs.h"
#include "matroska/mkvreader.h"
#include "mux/muxobserver.h"
#include "mux/muxjob.h"
#include "mux/oggvorbis.h"
#include "sources/adtsheader.h"
#include "sources/audiosource.h"
#include "sources/sourcetiming.h"
#include "subtitles/subtitlerender.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr int kRawBuffer = 2 << 20;
constexpr int kAdtsBuffer = 256 << 10;

// Throttles progress to every 100 ms; the last call is always passed.
class ProgressGate {
public:
  explicit ProgressGate(const ExtractHooks& h) : hooks(h) {}
  void Show(int64_t ms, int64_t bytes, bool force) {
    if (!hooks.progress) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    hooks.progress(ms, bytes);
  }

private:
  const ExtractHooks& hooks;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
};

bool Stopped(const ExtractHooks& h) { return h.stop && h.stop->load() != 0; }

int64_t PositionMs(AUDIOSOURCE* s, int64_t timecode) {
  return int64_t(static_cast<__int128>(timecode) * s->GetTimecodeScale() / 1000000);
}

int WriteAll(BYTESTREAM* out, const void* p, size_t n, ExtractResult& r) {
  if (n == 0) return 1;
  if (out->Write(p, int(n)) != int(n)) return -1;
  r.bytes += int64_t(n);
  return 1;
}

// Integer PCM, which a WAV file carries: 1 little-endian, 2 big-endian (swapped on the way
// out, as mkvextract does), 0 none.
int PcmByteOrder(AUDIOSOURCE* s) {
  if (!s) return 0;
  const std::string id = s->GetCodecID();
  if (s->GetCodecInfo().codec == CODEC_PCM || id == "A_PCM/INT/LIT") return 1;
  if (id == "A_PCM/INT/BIG" && s->GetBitsPerSample() % 8 == 0) return 2;
  return 0;
}

void PutLE(std::vector<uint8_t>& v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void PutCode(std::vector<uint8_t>& v, const char* code) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(code[i]));
}

// The head of a WAV file's samples of a PCM source.
std::vector<uint8_t> WavHead(AUDIOSOURCE* s, int64_t dataBytes) {
  const int channels = std::max(s->GetChannels(), 1);
  int bits = s->GetBitsPerSample();
  int block = s->GetBlockSize();
  if (bits <= 0) bits = block > 0 ? block * 8 / channels : 16;
  if (block <= 0) block = channels * ((bits + 7) / 8);
  return BuildWavHead(channels, std::max(s->GetFrequency(), 0), bits, block, dataBytes);
}

}  // namespace

std::vector<uint8_t> BuildWavHead(int channels, int rate, int bits, int block, int64_t dataBytes) {
  const uint64_t padded = uint64_t(dataBytes) + (dataBytes & 1);
  const uint64_t riff = kWavHeadSize - 8 + padded;
  const bool rf64 = riff > 0xFFFFFFFFull;
  std::vector<uint8_t> h;
  PutCode(h, rf64 ? "RF64" : "RIFF");
  PutLE(h, rf64 ? 0xFFFFFFFFull : riff, 4);
  PutCode(h, "WAVE");
  PutCode(h, rf64 ? "ds64" : "JUNK");
  PutLE(h, 52, 4);
  const size_t ds64 = h.size();
  if (rf64) {
    PutLE(h, riff, 8);
    PutLE(h, uint64_t(dataBytes), 8);
    PutLE(h, uint64_t(dataBytes) / uint64_t(std::max(block, 1)), 8);
  }
  h.resize(ds64 + 52, 0);
  PutCode(h, "fmt ");
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // integer PCM
  PutLE(h, uint64_t(channels), 2);
  PutLE(h, uint64_t(rate), 4);
  PutLE(h, uint64_t(rate) * uint64_t(block), 4);
  PutLE(h, uint64_t(block), 2);
  PutLE(h, uint64_t(bits), 2);
  PutCode(h, "data");
  PutLE(h, rf64 ? 0xFFFFFFFFull : uint64_t(dataBytes), 4);
  return h;
}

AUDIOFILETYPE ChooseAudioFileType(AUDIOSOURCE* s) {
  const int tag = s ? s->GetFormatTag() : 0;
  const std::string id = s ? s->GetCodecID() : std::string();
  if (tag == 0x55 || id == "A_MPEG/L3") return {"mp3", "Save MP3 File|*.mp3||"};
  if (id == "A_MPEG/L2") return {"mp2", "*.mp2|*.mp2||"};
  if (tag == 0x2000 || id == "A_AC3") return {"ac3", "Save AC3 File|*.ac3||"};
  if (tag == 0x2001 || id == "A_DTS") return {"dts", "*.dts|*.dts||"};
  // Samples without a header are of no use to anyone: PCM is saved as a WAV file.
  if (PcmByteOrder(s)) return {"wav", "Save WAV File|*.wav||"};
  return {"raw", "*.raw|*.raw||"};
}

int DefaultExtractMode(AUDIOSOURCE* s) {
  if (!s) return 0;
  const int codec = s->GetCodecInfo().codec;
  if (codec == CODEC_AAC) return EXTRACT_ADTS;
  if (codec == CODEC_VORBIS) return EXTRACT_OGG;
  if (PcmByteOrder(s)) return EXTRACT_WAV;
  return EXTRACT_RAW;
}

int ExtractAudioStream(AUDIOSOURCE* src, int mode, BYTESTREAM* out, CAttribs& settings, const ExtractHooks& hooks,
                       ExtractResult* result) {
  ExtractResult local;
  ExtractResult& r = result ? *result : local;
  r = ExtractResult();
  if (!src || !out) return 0;
  if (mode == EXTRACT_OGG) {
    SourceTimingScope use(src);
    src->Seek(0);
    std::atomic<int> never{0};
    OGGVORBISRESULT o;
    const int64_t before = out->GetPos();
    ProgressGate gate(hooks);
    int rc = WriteVorbisToOgg(src, out, settings, hooks.stop ? hooks.stop : &never,
                              [&](int64_t ms) { gate.Show(ms, out->GetPos() - before, true); }, &o);
    r.frames = o.qwPackets;
    r.endMs = o.qwEndMs;
    r.stopped = o.bStopped;
    r.bytes = out->GetPos() - before;
    return rc;
  }
  const CODECINFO info = src->GetCodecInfo();
  if (mode == EXTRACT_ADTS && info.codec != CODEC_AAC) return 0;
  const int byteOrder = PcmByteOrder(src);
  if (mode == EXTRACT_WAV && !byteOrder) return 0;
  const int sampleBytes = std::max(src->GetBitsPerSample() / 8, 1);
  if (mode != EXTRACT_RAW && mode != EXTRACT_ADTS && mode != EXTRACT_WAV) return 0;
  // WAV: the head first, its sizes written again once the samples are all out.
  const int64_t head = out->GetPos();
  if (mode == EXTRACT_WAV) {
    const std::vector<uint8_t> h = WavHead(src, 0);
    if (head < 0 || WriteAll(out, h.data(), h.size(), r) != 1) return -1;
  }

  const int profile = info.aacProfile;
  const int sfi = AACIndexOfSampleRate(src->GetFrequency());
  const int channels = src->GetChannels();
  const int version = info.aacMpegVersion == 2 ? 2 : 4;
  if (mode == EXTRACT_ADTS && (sfi > 12 || channels <= 0 || channels > 7)) return 0;

  std::vector<uint8_t> buf(size_t(std::max(mode == EXTRACT_ADTS ? kAdtsBuffer : kRawBuffer,
                                           src->GetMaxFrameSize())));
  std::vector<uint8_t> framed;
  ProgressGate gate(hooks);
  SourceTimingScope use(src);
  src->Seek(0);
  int status = 1;
  int64_t position = 0;
  while (!src->IsEndOfStream()) {
    if (Stopped(hooks)) {
      r.stopped = true;
      break;
    }
    READINFO ri;
    int64_t tc = 0;
    int n = src->Read(buf.data(), int(buf.size()), 1000000, nullptr, nullptr, &tc, nullptr, &ri);
    if (n < 0) {
      // What follows cannot be read: the file is not the whole stream.
      status = -2;
      break;
    }
    if (n == 0) break;
    int64_t laced = 0;
    for (int s : ri.frameSizes) laced += s;
    const bool sized = !ri.frameSizes.empty() && laced == n;
    r.frames += sized ? int64_t(ri.frameSizes.size()) : 1;
    if (mode == EXTRACT_WAV && byteOrder == 2)
      for (int i = 0; i + sampleBytes <= n; i += sampleBytes) std::reverse(buf.data() + i, buf.data() + i + sampleBytes);
    if (mode == EXTRACT_RAW || mode == EXTRACT_WAV) {
      if (WriteAll(out, buf.data(), size_t(n), r) != 1) {
        status = -1;
        break;
      }
    } else {
      framed.clear();
      std::vector<int> sizes;
      if (sized) sizes = ri.frameSizes;
      else sizes.push_back(n);
      size_t used = 0;
      bool ok = true;
      for (int s : sizes) {
        uint8_t hdr[kADTSHeaderSize];
        if (!BuildADTSHeader(hdr, s, profile, sfi, channels, version)) {
          ok = false;
          break;
        }
        framed.insert(framed.end(), hdr, hdr + kADTSHeaderSize);
        framed.insert(framed.end(), buf.data() + used, buf.data() + used + size_t(s));
        used += size_t(s);
      }
      if (!ok) {
        LogLine(5, StrFormat("ADTS: a frame of more than %d bytes cannot be framed; the file ends before it",
                             kADTSMaxFrameLength - kADTSHeaderSize));
        r.stopped = true;
        break;
      }
      if (WriteAll(out, framed.data(), framed.size(), r) != 1) {
        status = -1;
        break;
      }
    }
    position = PositionMs(src, ri.qwEndTimecode >= 0 ? ri.qwEndTimecode : tc);
    gate.Show(position, r.bytes, false);
  }
  r.endMs = position;
  if (mode == EXTRACT_WAV && status == 1) {
    // A stopped extraction is finished the same way: its file stays a valid WAV file.
    const int64_t samples = r.bytes - int64_t(kWavHeadSize);
    const std::vector<uint8_t> h = WavHead(src, samples);
    const uint8_t pad = 0;
    const int64_t end = out->GetPos();
    if ((samples & 1) && WriteAll(out, &pad, 1, r) != 1) status = -1;
    if (status == 1 && (out->Seek(head) != 1 || out->Write(h.data(), int(h.size())) != int(h.size()) ||
                        out->Seek(end + (samples & 1)) != 1))
      status = -1;
  }
  gate.Show(position, r.bytes, true);
  return status;
}

int ExtractSubtitleStream(SUBTITLESOURCE* src, BYTESTREAM* out, const ExtractHooks& hooks, ExtractResult* result) {
  ExtractResult local;
  ExtractResult& r = result ? *result : local;
  r = ExtractResult();
  if (!src || !out) return 0;
  const int format = src->GetFormat();
  if (format != SUBFORMAT_SRT && format != SUBFORMAT_SSA) return 0;
  ProgressGate gate(hooks);
  SourceTimingScope use(src);
  src->Seek(0);
  int status = 1;
  // A source read from a subtitle file renders itself as the file it came from.
  if (src->QueryFeature(SUBFEATURE_FROM_FILE, 0) == 1) {
    std::string text;
    src->SetRange(0, int64_t(2147483647) * 1000000);
    const int n = src->RenderRange(text, false);
    if (n > 0) r.frames = n;
    if (format == SUBFORMAT_SRT && r.frames == 0) {
      r.noEntries = true;
      return 0;
    }
    status = WriteAll(out, text.data(), text.size(), r);
    gate.Show(0, r.bytes, true);
    return status;
  }
  // Track sources (Matroska): one entry per block, as the file would hold it.
  static const char kBom[] = "\xEF\xBB\xBF";
  std::string text = kBom;
  SubtitleRenderer render(text, "\n");
  if (format == SUBFORMAT_SSA) {
    std::vector<uint8_t> header;
    src->GetCodecPrivate(header);
    text.assign(header.begin(), header.end());
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (text.find("[Events]") == std::string::npos) {
      text += "\n";
      render.EventsHeader(false);
    }
  }
  std::vector<uint8_t> data;
  int64_t tc = 0, duration = 0;
  while (!src->IsEndOfStream()) {
    if (Stopped(hooks)) {
      r.stopped = true;
      break;
    }
    if (src->ReadSubtitle(data, tc, duration) != 1) break;
    std::string body(data.begin(), data.end());
    ++r.frames;
    if (format == SUBFORMAT_SRT) {
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
      render.SrtEntry(r.frames, tc, tc + duration, body);
    } else {
      render.DialogueOfBlock(body, tc, tc + duration, src->GetSSAForm() == SSAFORM_SSA);
    }
    if (text.size() >= (1u << 20)) {
      if (WriteAll(out, text.data(), text.size(), r) != 1) {
        status = -1;
        break;
      }
      text.clear();
    }
    r.endMs = tc;
    gate.Show(tc, r.bytes + int64_t(text.size()), false);
  }
  // A byte-order mark alone is no SRT file; an SSA script without events still is one.
  if (format == SUBFORMAT_SRT && r.frames == 0) {
    r.noEntries = true;
    return 0;
  }
  if (status == 1) status = WriteAll(out, text.data(), text.size(), r);
  gate.Show(r.endMs, r.bytes, true);
  return status;
}

int ExtractMatroskaSubtitleTrack(const std::string& path, int track, BYTESTREAM* out, const ExtractHooks& hooks,
                                 ExtractResult* result) {
  ExtractResult local;
  ExtractResult& r = result ? *result : local;
  r = ExtractResult();
  DISKFILESTREAM in;
  if (!out || in.Open(path, DFS_READ) != 1) return 0;
  MatroskaReader reader;
  if (reader.Open(&in) != 1 || track < 0 || track >= reader.GetTrackCount()) return 0;
  const MKVTrack& t = reader.Track(track);
  const MKVSUBTITLEROW* row = MatroskaSubtitleRowOfID(t.codecID);
  const bool srt = row && row->codec == CODEC_SUB_SRT;
  const bool ssa = row && row->codec == CODEC_SUB_SSA;
  if (!srt && !ssa) return 0;
  for (int i = 0; i < reader.GetTrackCount(); ++i) reader.SetTrackActive(i, i == track);
  reader.RestrictToTrack(track);
  const double tick = double(reader.GetTimecodeScale()) * t.trackTimecodeScale;
  ProgressGate gate(hooks);
  std::string text = "\xEF\xBB\xBF";
  SubtitleRenderer render(text, "\n");
  bool v4 = false;  // a V4 styles block: its events begin with "Marked"
  if (ssa) {
    std::string header(t.codecPrivate.begin(), t.codecPrivate.end());
    if (header.compare(0, 3, text) == 0) header.erase(0, 3);
    // Line ends as in the rest of the file.
    for (size_t at; (at = header.find("\r\n")) != std::string::npos;) header.erase(at, 1);
    while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
    text += header + "\n";
    v4 = strcasestr(header.c_str(), "[V4 Styles]") != nullptr;
    if (header.find("[Events]") == std::string::npos) {
      text += "\n";
      render.EventsHeader(v4);
    }
  }
  int status = 1;
  for (;;) {
    if (Stopped(hooks)) {
      r.stopped = true;
      break;
    }
    MKVBlockPtr b;
    const int rc = reader.ReadBlock(&b);
    if (rc == MKVR_END) break;
    if (rc != MKVR_OK) continue;
    if (!b || b->trackIndex != track) continue;
    const int64_t begin = int64_t(double(b->timecode) * tick);
    const int64_t dur = (b->refFlags & MKVREF_DURATION) ? int64_t(double(b->duration) * tick) : 0;
    std::string body(reinterpret_cast<const char*>(b->data.Data()), b->data.Length());
    ++r.frames;
    if (srt) {
      std::string clean;
      for (size_t i = 0; i < body.size(); ++i)
        if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) clean += body[i];
      while (!clean.empty() && (clean.back() == '\n' || clean.back() == '\r')) clean.pop_back();
      render.SrtEntry(r.frames, begin / 1000000, (begin + dur) / 1000000, clean);
    } else {
      render.DialogueOfBlock(body, begin / 1000000, (begin + dur) / 1000000, v4);
    }
    if (text.size() >= (1u << 20)) {
      if (WriteAll(out, text.data(), text.size(), r) != 1) {
        status = -1;
        break;
      }
      text.clear();
    }
    r.endMs = begin / 1000000;
    gate.Show(r.endMs, r.bytes + int64_t(text.size()), false);
  }
  r.damagedAt = reader.GetDamagePosition();
  if (in.HasReadError()) {
    r.readErrorAt = in.GetReadErrorPos();
    return -2;
  }
  if (srt && r.frames == 0) {
    r.noEntries = true;
    return 0;
  }
  if (status == 1) status = WriteAll(out, text.data(), text.size(), r);
  gate.Show(r.endMs, r.bytes, true);
  return status;
}

// ---------------------------------------------------------------- commands

namespace {

const char* ModeStartText(int mode) {
  switch (mode) {
    case EXTRACT_ADTS: return "started extracting to ADTS";
    case EXTRACT_OGG: return "started extracting to OGG";
    case EXTRACT_SUBTITLE: return "started extracting subtitles";
    case EXTRACT_WAV: return "started extracting to WAV";
    default: return "started extracting binary";
  }
}

using ExtractBody = std::function<int(BYTESTREAM*, const ExtractHooks&, ExtractResult*)>;

// The file a stream is extracted from, for what is said when the extraction ends.
struct ExtractFrom {
  std::string path;
  int kind = 0;  // SFK_
  ContainerFile* container = nullptr;
  BYTESTREAM* input = nullptr;  // the file's own stream, which keeps its read failures
  bool named = false;  // the output was named by a command, not chosen in a save dialog
  std::string stream;  // its ID as the user gave it
};

ExtractFrom FromFile(TessalyDlg& dlg, int fileIndex, const std::string& stream) {
  ExtractFrom from;
  if (SourceListFile* f = dlg.session.sources.File(fileIndex)) {
    from.path = f->path;
    from.kind = f->kind & ~SFK_M2F2;
    from.container = f->container.get();
    from.input = f->file.get();
  }
  from.stream = stream;
  return from;
}

ExtractFrom NamedFrom(TessalyDlg& dlg, int fileIndex, const std::string& stream) {
  ExtractFrom from = FromFile(dlg, fileIndex, stream);
  from.named = true;
  return from;
}

// What a job says at its end about a source that ended early is said for an extraction as
// well: an elementary file whose last frame is incomplete, a damaged container.
void WarnIfSourceEndedEarly(TessalyDlg& dlg, const ExtractFrom& from, const ExtractResult& r) {
  if (from.path.empty()) return;
  int64_t size = -1;
  const int64_t cut = r.stopped ? -1 : FindIncompleteLastFrame(from.path, from.kind, &size);
  if (cut >= 0) {
    dlg.Message(FormatText(TXT_EXTRACT_ENDS_EARLY, {from.path, StrFormat("%lld", static_cast<long long>(cut)),
                                                    StrFormat("%lld", static_cast<long long>(size)),
                                                    FormatClock(r.endMs)}),
                TXT_WARNING, MSG_WARNING);
    return;
  }
  const int64_t damage = r.damagedAt >= 0 ? r.damagedAt : from.container ? from.container->GetDamagePosition() : -1;
  if (damage < 0) return;
  struct stat st {};
  size = stat(from.path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
  dlg.Message(FormatText(TXT_EXTRACT_DAMAGED, {from.path, FormatGrouped(damage), FormatGrouped(size),
                                               FormatClock(r.endMs)}),
              TXT_WARNING, MSG_WARNING);
}

// Opens the output, then runs the worker on the job thread.
void StartExtraction(TessalyDlg& dlg, ExtractBody body, bool subtitle, int mode, const std::string& path,
                     const ExtractFrom& from) {
  if (dlg.RefuseOutput(path)) {
    ++dlg.jobsFailed;
    return;
  }
  if (from.named && !dlg.MayReplace(path)) return;
  auto out = std::make_shared<DISKFILESTREAM>();
  if (const int rc = out->Open(path, DFS_WRITE | DFS_STAGED); rc != 1) {
    if (rc == DFS_ERR_BEING_WRITTEN)
      dlg.Message(FormatText(TXT_OUTPUT_BEING_WRITTEN, {path}), TXT_ERROR, MSG_ERROR);
    else
      dlg.Message(GetText(TXT_TARGET_NOT_OPENED) + "\n" + path, TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  dlg.frontEnd.SetControlText(CTL_OUTPUTFILE, path);
  dlg.session.fields.page = PAGE_LOG;
  dlg.frontEnd.ShowPage(PAGE_LOG);
  dlg.Log(StrFormat("%s: %s", ModeStartText(mode), path.c_str()), 4);
  IFrontEnd* fe = &dlg.frontEnd;
  TessalyDlg* d = &dlg;
  dlg.StartWorker([=]() -> int {
    ExtractHooks hooks;
    hooks.stop = &StopRequest;
    hooks.progress = [fe, subtitle](int64_t ms, int64_t bytes) {
      fe->SetControlText(CTL_JOBTIME, FormatClock(ms));
      const std::string size = FormatSize(bytes);
      fe->SetProgressCell(0, 5, size);
      fe->SetProgressCell(1, subtitle ? 4 : 2, size);
      fe->SetProgressCell(1, 5, size);
      fe->SetProgressCell(2, 5, std::string());
    };
    ExtractResult r;
    int rc = body(out.get(), hooks, &r);
    // A source that could not be read to its end gives no finished file, whatever was read.
    int64_t readFault = r.readErrorAt;
    if (readFault < 0 && from.input && from.input->HasReadError()) readFault = from.input->GetReadErrorPos();
    if (readFault < 0 && rc == -2 && from.input) readFault = from.input->GetPos();
    const bool unread = rc == -2 || readFault >= 0;
    if (unread) rc = -2;
    // A stopped extraction is a shorter, complete file; a failed one keeps its staged name,
    // and one that could not begin leaves nothing.
    bool closed = false;
    if (rc == 0) {
      out->Discard();
    } else {
      if (rc > 0) out->MarkComplete();
      closed = out->Close() == 1 && !out->HasWriteError();
    }
    StopRequest = 0;
    int result = MUX_DONE;
    if (rc == 0 && r.noEntries) {
      d->Message(FormatText(TXT_EXTRACT_NO_ENTRIES, {from.stream, from.path, path}), TXT_ERROR, MSG_ERROR);
      result = MUX_FAILED;
    } else if (rc == 0) {
      d->Message(FormatText(TXT_EXTRACT_CANNOT, {path}), TXT_ERROR, MSG_ERROR);
      result = MUX_FAILED;
    } else if (rc < 0 || !closed) {
      std::string text;
      if (unread) {
        struct stat st {};
        const int64_t size = stat(from.path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
        text = FormatText(TXT_EXTRACT_READ, {from.path, FormatGrouped(std::max<int64_t>(readFault, 0)),
                                             FormatGrouped(size), path});
      } else {
        text = FormatText(TXT_EXTRACT_WRITE, {path});
      }
      const std::string kept = out->GetPathOnDisk();
      if (kept != path && !kept.empty()) {
        text += '\n';
        text += FormatText(TXT_INCOMPLETE_KEPT, {kept});
      }
      d->Message(text, TXT_ERROR, MSG_ERROR);
      result = MUX_FAILED;
    } else {
      d->Log(FormatText(r.stopped ? TXT_EXTRACT_STOPPED : TXT_EXTRACT_DONE,
                        {path, StrFormat("%lld", static_cast<long long>(r.frames)),
                         FormatSize(r.bytes), FormatClock(r.endMs)}),
             4);
      WarnIfSourceEndedEarly(*d, from, r);
    }
    d->Log("=========================================", 5);
    fe->ShowPage(PAGE_SOURCES);
    return result;
  });
}

void StartExtraction(TessalyDlg& dlg, AUDIOSOURCE* audio, SUBTITLESOURCE* subtitle, int mode, const std::string& path,
                     const ExtractFrom& from) {
  CAttribs* settings = dlg.session.settings.get();
  ExtractBody body = [=](BYTESTREAM* out, const ExtractHooks& hooks, ExtractResult* r) {
    return audio ? ExtractAudioStream(audio, mode, out, *settings, hooks, r)
                 : ExtractSubtitleStream(subtitle, out, hooks, r);
  };
  StartExtraction(dlg, body, subtitle != nullptr, mode, path, from);
}

// The source behind the n-th top-level tree item.
StreamTreeItem* TreeItem(TessalyDlg& dlg, int n) { return dlg.session.streams.Nth(n); }

void SaveFromTree(TessalyDlg& dlg, const AppCommand& cmd) {
  StreamTreeItem* item = TreeItem(dlg, cmd.arg);
  SourceListAudio* a = item ? dlg.session.AudioOfItem(*item) : nullptr;
  SourceListSubtitle* s = item ? dlg.session.SubtitleOfItem(*item) : nullptr;
  AUDIOSOURCE* audio = a ? a->source.get() : nullptr;
  SUBTITLESOURCE* sub = s ? s->source.get() : nullptr;
  int mode = 0;
  std::string filter, ext;
  switch (cmd.id) {
    case IDM_SAVEAUDIO:
      if (audio && audio->QueryAudioFeature(1) == 1) {
        mode = DefaultExtractMode(audio) == EXTRACT_WAV ? EXTRACT_WAV : EXTRACT_RAW;
        AUDIOFILETYPE t = ChooseAudioFileType(audio);
        filter = t.filter;
        ext = t.extension;
      }
      break;
    case IDM_SAVEAAC:
      if (audio && a->entry.kind == AUDIOKIND_AAC) {
        mode = EXTRACT_ADTS;
        filter = "Save AAC File|*.aac||";
        ext = "aac";
      }
      break;
    case IDM_EXTRACTOGG:
      if (audio && a->entry.kind == AUDIOKIND_VORBIS) {
        mode = EXTRACT_OGG;
        filter = "Save OGG File|*.ogg||";
        ext = "ogg";
      }
      break;
    case IDM_SAVESUBTITLE:
      if (sub && sub->QueryFeature(SUBFEATURE_FROM_FILE, 0) == 1) {
        mode = EXTRACT_SUBTITLE;
        // A standard file renders as the ASS or SSA file it is, the dialect as its own.
        const int form = sub->GetFormat() == SUBFORMAT_SSA ? sub->GetSSAForm() : -1;
        filter = form == SSAFORM_DIALECT ? "Save Subtitle File|*.xsu;*.dxsu||"
                 : form == SSAFORM_ASS   ? "Save Subtitle File|*.ass||"
                 : form == SSAFORM_SSA   ? "Save Subtitle File|*.ssa||"
                                         : "Save Subtitle File|*.srt||";
        ext = form == SSAFORM_DIALECT ? "xsu" : form == SSAFORM_ASS ? "ass" : form == SSAFORM_SSA ? "ssa" : "srt";
      }
      break;
    default:
      break;
  }
  if (mode == 0) {
    dlg.Message(FormatText(TXT_EXTRACT_NO_STREAM, {StrFormat("%d", cmd.arg)}), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  std::string path = cmd.text;
  if (path.empty()) {
    int r = dlg.frontEnd.AskSaveFile(filter, ext, path);
    if (r != 1) return;
  }
  const int fileIndex = mode == EXTRACT_SUBTITLE ? s->fileIndex : a->fileIndex;
  StartExtraction(dlg, mode == EXTRACT_SUBTITLE ? nullptr : audio, mode == EXTRACT_SUBTITLE ? sub : nullptr,
                  mode, path, FromFile(dlg, fileIndex, StrFormat("%d", cmd.arg)));
}

// IDM_EXTRACTSTREAM: stream arg of the file added last, numbered as the file orders its
// streams (for Matroska files the order of the TrackEntries).
void ExtractById(TessalyDlg& dlg, const AppCommand& cmd) {
  const int fileIndex = dlg.session.sources.FileCount() - 1;
  SourceListFile* f = dlg.session.sources.File(fileIndex);
  if (!f) {
    dlg.Message(GetText(TXT_EXTRACT_NO_FILE), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  auto streamsOfFile = [&](std::vector<SourceListAudio*>& audio, std::vector<SourceListSubtitle*>& subs) {
    audio.clear();
    subs.clear();
    for (int i = 0; i < dlg.session.sources.AudioCount(); ++i)
      if (dlg.session.sources.Audio(i)->fileIndex == fileIndex) audio.push_back(dlg.session.sources.Audio(i));
    for (int i = 0; i < dlg.session.sources.SubtitleCount(); ++i)
      if (dlg.session.sources.Subtitle(i)->fileIndex == fileIndex) subs.push_back(dlg.session.sources.Subtitle(i));
  };
  std::vector<SourceListAudio*> audio;
  std::vector<SourceListSubtitle*> subs;
  streamsOfFile(audio, subs);
  AUDIOSOURCE* a = nullptr;
  SUBTITLESOURCE* s = nullptr;
  const std::string id = StrFormat("%d", cmd.arg);
  // The stream whose own number in the file is the ID.
  ContainerFile* c = f->container.get();
  int type = 0, nth = -1;
  int streams = 0;
  if (c) {
    for (int t : {MEDIATYPE_AUDIO, MEDIATYPE_SUBTITLE, MEDIATYPE_VIDEO}) {
      const int count = c->GetStreamCount(t);
      streams += count;
      for (int n = 0; n < count && nth < 0; ++n) {
        if (c->DescribeStream(t, n).index == cmd.arg) {
          type = t;
          nth = n;
        }
      }
    }
  }
  // An elementary file's one stream is stream 0, whatever number it gives itself.
  if (nth < 0 && cmd.arg == 0 && streams == 1) {
    if (!audio.empty()) type = MEDIATYPE_AUDIO, nth = 0;
    else if (!subs.empty()) type = MEDIATYPE_SUBTITLE, nth = 0;
  }
  if (nth < 0) {
    dlg.Message(FormatText(TXT_EXTRACT_NO_STREAM, {id}), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  if (type == MEDIATYPE_VIDEO) {
    dlg.Message(FormatText(TXT_EXTRACT_VIDEO, {id}), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  if ((f->kind & SFK_MATROSKA) && type == MEDIATYPE_SUBTITLE) {
    // Read from the file itself, in nanoseconds, as the track holds its entries.
    const std::string path = f->path;
    const int track = cmd.arg;
    ExtractBody body = [path, track](BYTESTREAM* out, const ExtractHooks& hooks, ExtractResult* r) {
      return ExtractMatroskaSubtitleTrack(path, track, out, hooks, r);
    };
    StartExtraction(dlg, body, true, EXTRACT_SUBTITLE, cmd.text, NamedFrom(dlg, fileIndex, id));
    return;
  }
  // The streams are built as a video source of this one file would build them.
  if (audio.empty() && subs.empty()) {
    JoinOptions o;
    JoinResult jr;
    if (JoinFiles(dlg.session.sources, {fileIndex}, o, &jr) != 1) {
      ++dlg.jobsFailed;
      return;
    }
    streamsOfFile(audio, subs);
  }
  if (type == MEDIATYPE_AUDIO && nth < int(audio.size())) a = audio[size_t(nth)]->source.get();
  if (type == MEDIATYPE_SUBTITLE && nth < int(subs.size())) s = subs[size_t(nth)]->source.get();
  if (!a && !s) {
    dlg.Message(FormatText(TXT_EXTRACT_NO_STREAM, {id}), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  StartExtraction(dlg, a, s, a ? DefaultExtractMode(a) : EXTRACT_SUBTITLE, cmd.text, NamedFrom(dlg, fileIndex, id));
}

}  // namespace

int OnStreamCommand(TessalyDlg& dlg, const AppCommand& cmd) {
  switch (cmd.id) {
    case IDM_SAVEAUDIO:
    case IDM_SAVESUBTITLE:
    case IDM_SAVEAAC:
    case IDM_EXTRACTOGG:
      SaveFromTree(dlg, cmd);
      return 1;
    case IDM_EXTRACTSTREAM:
      ExtractById(dlg, cmd);
      return 1;
    case IDM_CHANGESBR: {
      StreamTreeItem* item = TreeItem(dlg, cmd.arg);
      SourceListAudio* a = item ? dlg.session.AudioOfItem(*item) : nullptr;
      if (!a || !a->source || a->entry.kind != AUDIOKIND_AAC) return 1;
      const bool sbr = !a->source->GetCodecInfo().aacSbr;
      (void)a->source->SetSBR(sbr);
      const int delay = a->entry.delay;
      (void)InitAudioStreamEntry(a->entry, a->source.get());
      a->entry.delay = delay;
      item->sbr = sbr ? 1 : 0;
      dlg.frontEnd.ListsChanged();
      return 1;
    }
    case IDM_SETDEFAULTTRACK: {
      StreamTreeItem* item = TreeItem(dlg, cmd.arg);
      if (!item) return 1;
      item->isDefault = item->isDefault ? 0 : 1;
      if (SourceListAudio* a = dlg.session.AudioOfItem(*item); a && a->source)
        a->source->SetDefault(item->isDefault != 0);
      if (SourceListSubtitle* s = dlg.session.SubtitleOfItem(*item); s && s->source)
        s->source->SetDefault(item->isDefault != 0);
      dlg.frontEnd.ListsChanged();
      return 1;
    }
    default:
      return 0;
  }
}
