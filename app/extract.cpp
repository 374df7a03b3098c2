#include "app/extract.h"

#include <sys/stat.h>

#include <algorithm>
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
#include "mux/muxjob.h"
#include "mux/muxobserver.h"
#include "sources/audiosource.h"
#include "sources/sourcetiming.h"
#include "subtitles/subtitlesource.h"

namespace {

// The extraction modes of audio: the output row each writes and how the stream is read for
// it (bytes one read may fill, at least the source's largest frame).
struct AudioMode {
  int mode;
  const char* output;
  int room;
  bool positionAtEnd;  // the position is the end of the frames read, not the time after the read
  bool failureIsStop;  // a failed read ends the file as a stop does
};
constexpr AudioMode kAudioModes[] = {
    {EXTRACT_RAW, "raw", 2 << 20, true, false},
    {EXTRACT_WAV, "wav", 2 << 20, true, false},
    {EXTRACT_ADTS, "adts", 256 << 10, true, false},
    {EXTRACT_OGG, "ogg", 1 << 20, false, true},
};

// Integer PCM, which a WAV file carries: 1 little-endian, 2 big-endian, 0 none.
int PcmByteOrder(AUDIOSOURCE* s) {
  if (!s) return 0;
  CODECINFO c = s->GetCodecInfo();
  c.codecID = s->GetCodecID();
  return WavByteOrder(c, s->GetBitsPerSample());
}

void ShowEnd(const ExtractHooks& hooks, const ExtractResult& r) {
  if (hooks.progress) hooks.progress(r.endMs, r.bytes);
}

}  // namespace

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
  const AudioMode* m = nullptr;
  for (const AudioMode& row : kAudioModes)
    if (row.mode == mode) m = &row;
  if (!m) return 0;
  std::unique_ptr<ElementaryOutput> output = CreateElementaryOutput(m->output, settings);
  if (!output) return 0;
  SourceTimingScope use(src);
  src->Seek(0);
  if (output->AddTrack(ElementaryAudioTrack(*src)) < 0) return 0;
  if (output->BeginFile(out) != 1) return -1;
  TrackCopy how;
  how.room = size_t(std::max(m->room, src->GetMaxFrameSize()));
  how.positionAtEnd = m->positionAtEnd;
  how.failureIsStop = m->failureIsStop;
  how.stop = hooks.stop;
  how.progress = hooks.progress;
  TrackCopyResult copied;
  int status = CopyAudioTrack(*src, *output, how, copied);
  if (output->EndFile(status == 1) != 1) status = -1;
  r.frames = output->Frames();
  r.bytes = output->FileSize();
  r.endMs = copied.endMs;
  r.stopped = copied.stopped;
  ShowEnd(hooks, r);
  return status;
}

int ExtractSubtitleStream(SUBTITLESOURCE* src, BYTESTREAM* out, CAttribs& settings, const ExtractHooks& hooks,
                          ExtractResult* result) {
  ExtractResult local;
  ExtractResult& r = result ? *result : local;
  r = ExtractResult();
  if (!src || !out) return 0;
  const int format = src->GetFormat();
  if (format != CODEC_SUB_SRT && format != CODEC_SUB_SSA) return 0;
  SourceTimingScope use(src);
  src->Seek(0);
  // A source read from a subtitle file renders itself as the file it came from.
  if (src->QueryFeature(SUBFEATURE_FROM_FILE, 0) == 1) {
    std::string text;
    src->SetRange(0, int64_t(2147483647) * 1000000);
    const int n = src->RenderRange(text, false);
    if (n > 0) r.frames = n;
    if (format == CODEC_SUB_SRT && r.frames == 0) {
      r.noEntries = true;
      return 0;
    }
    std::unique_ptr<ElementaryOutput> output = CreateElementaryOutput("raw", settings);
    if (!output) return 0;
    MediaPacket file;
    file.data = std::make_shared<ByteBuffer>(text.data(), text.size());
    int status = output->AddTrack(ElementarySubtitleTrack(*src, false)) < 0 || output->BeginFile(out) != 1
                     ? -1
                     : output->WritePacket(file);
    if (output->EndFile(status == 1) != 1) status = -1;
    r.bytes = output->FileSize();
    r.endMs = 0;
    ShowEnd(hooks, r);
    return status;
  }
  // Track sources: one entry per block, a Matroska track's as the file holds them.
  std::vector<uint8_t> header;
  const bool stored = src->GetStoredCodecPrivate(header);
  const char* row = format == CODEC_SUB_SRT ? (stored ? "srt" : "srt-entries") : (stored ? "ssa" : "ssa-entries");
  std::unique_ptr<ElementaryOutput> output = CreateElementaryOutput(row, settings);
  if (!output) return 0;
  if (output->AddTrack(ElementarySubtitleTrack(*src, stored)) < 0) return 0;
  if (output->BeginFile(out) != 1) return -1;
  TrackCopy how;
  how.stop = hooks.stop;
  how.progress = hooks.progress;
  TrackCopyResult copied;
  int status = CopySubtitleTrack(*src, stored, *output, how, copied);
  r.frames = output->Frames();
  r.endMs = copied.endMs;
  r.stopped = copied.stopped;
  // A byte-order mark alone is no SRT file.
  if (format == CODEC_SUB_SRT && r.frames == 0) {
    r.noEntries = true;
    return 0;
  }
  if (output->EndFile(status == 1) != 1) status = -1;
  r.bytes = output->FileSize();
  ShowEnd(hooks, r);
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
  const int64_t damage = from.container ? from.container->GetDamagePosition() : -1;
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
  std::shared_ptr<DISKFILESTREAM> out = dlg.OpenToolOutput(path);
  if (!out) return;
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
    int64_t readFault = -1;
    if (from.input && from.input->HasReadError()) readFault = from.input->GetReadErrorPos();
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
                 : ExtractSubtitleStream(subtitle, out, *settings, hooks, r);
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
      if (audio && a->entry.format.codec.codec == CODEC_AAC) {
        mode = EXTRACT_ADTS;
        filter = "Save AAC File|*.aac||";
        ext = "aac";
      }
      break;
    case IDM_EXTRACTOGG:
      if (audio && a->entry.format.codec.codec == CODEC_VORBIS) {
        mode = EXTRACT_OGG;
        filter = "Save OGG File|*.ogg||";
        ext = "ogg";
      }
      break;
    case IDM_SAVESUBTITLE:
      if (sub && sub->QueryFeature(SUBFEATURE_FROM_FILE, 0) == 1) {
        mode = EXTRACT_SUBTITLE;
        // A standard file renders as the ASS or SSA file it is, the dialect as its own.
        const int form = sub->GetFormat() == CODEC_SUB_SSA ? sub->GetSSAForm() : -1;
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
      if (!a || !a->source || a->entry.format.codec.codec != CODEC_AAC) return 1;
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
