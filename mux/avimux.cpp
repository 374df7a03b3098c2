#include "mux/avimux.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>

#include "avi/avicodecs.h"
#include "avi/aviformat.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvoutput.h"
#include "mux/aviinterleave.h"
#include "mux/avioutput.h"
#include "mux/avisilence.h"
#include "mux/muxloop.h"
#include "mux/naming.h"
#include "mux/silencesource.h"
#include "mux/splitpoints.h"
#include "mux/splitpolicy.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"

namespace {

// Longer jumps in an audio track's stored times are not filled with silence.
constexpr int64_t kMaxGapNs = 600 * int64_t(1000000000);

constexpr size_t kDataBufferSize = 4194304;
constexpr size_t kMaxFrameBuffer = 256u * 1048576u;

void Log(const std::string& text) { LogLine(4, text); }
// Lines per interleave unit: a debug log only, or a long job would print thousands.
void DebugLog(const std::string& text) { LogLine(3, text); }
std::string Num(int64_t v) { return StrFormat("%lld", static_cast<long long>(v)); }

std::string ClockText(int64_t ns) {
  int h, m, s, ms;
  SplitMilliseconds(ns / 1000000, h, m, s, ms);
  return StrFormat("%02d:%02d:%02d.%03d", h, m, s, ms);
}

struct AudioPlan {
  AudioStreamEntry* entry = nullptr;
  AUDIOSOURCE* source = nullptr;
  AVIAUDIOHEADERS avi;  // from the entry's track format
  int codec = CODEC_UNKNOWN;
  int framesPerChunk = 1;
  int64_t written = 0;  // ns in the current file
  bool delivered = true;
  bool ended = false;
  int64_t lastRead = 0;
  int delay = 0;  // ms; the entry's, plus the leading frames left out
  JobStreamAccount* account = nullptr;
  // Stored times (a Matroska track): a jump in them is a gap, filled with silence.
  bool stored = false;
  bool anchored = false;    // outputMinusSourceNs is known (from the first read written)
  int64_t outputMinusSourceNs = 0;
  int64_t jobWritten = 0;   // ns of the whole job, silence included
  int64_t sourceBytes = 0;  // source bytes written in the whole job
};


// Subtitles of a source that cannot render a time range as a file (a Matroska track) are
// gathered, as the job reaches them, into one that can.
struct GATHEREDSUBS {
  SUBTITLESOURCE* from = nullptr;
  std::unique_ptr<SUBTITLES> to;
};

std::unique_ptr<GATHEREDSUBS> StartGathering(SUBTITLESOURCE& src) {
  int format = src.GetFormat();
  if (format != CODEC_SUB_SRT && format != CODEC_SUB_SSA) return nullptr;
  auto g = std::make_unique<GATHEREDSUBS>();
  g->from = &src;
  g->to = std::make_unique<SUBTITLES>();
  g->to->Create(format);
  if (format == CODEC_SUB_SSA) {
    std::vector<uint8_t> priv;
    src.GetCodecPrivate(priv);
    (void)g->to->ParseSSAHeader(std::string(priv.begin(), priv.end()));
  }
  g->to->SetName(src.GetName());
  g->to->SetDefault(src.IsDefault());
  return g;
}

// Takes over every subtitle that begins before the time (ns).
void Gather(GATHEREDSUBS& g, int64_t until) {
  SUBTITLESOURCE& src = *g.from;
  int64_t scale = src.GetTimecodeScale();
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  while (!src.IsEndOfStream() && src.GetNextTimecode() * scale < until) {
    if (src.ReadSubtitle(data, tc, dur) != 1) break;
    g.to->AddBlock(data.data(), data.size(), tc * scale, dur * scale);
  }
}

// Entries a file's chunk holds: those the time range [0, end) of the shifted source
// touches, as the rendering takes them.
int64_t EntriesInRange(SUBTITLESOURCE& src, int64_t bias, int64_t end) {
  auto* all = dynamic_cast<SUBTITLES*>(&src);
  if (!all) return 0;
  int64_t n = 0;
  for (int i = 0; i < all->GetEntryCount(); ++i) {
    const SUBTITLEENTRY& e = all->GetEntry(i);
    if (e.x2 == 0) continue;
    int64_t b = e.begin - bias, en = e.end - bias;
    // One that covers the whole range is left out, as the rendering leaves it out.
    if (!(b >= 0 && en <= end) && !(b < end && en > 0 && (b >= 0 || en <= end))) continue;
    b = std::max<int64_t>(b, 0);
    en = std::min(en, end);
    if (b / 1000000 == 0 && en / 1000000 == 0) continue;
    n++;
  }
  return n;
}

class AVIJob : MuxLoopBase {
public:
  AVIJob(std::unique_ptr<DAI> j, IMuxObserver* o) : MuxLoopBase(std::move(j), o), s(*job->settings), output(s) {}
  int Run();

private:
  CAttribs& s;
  VIDEOSOURCE* video = nullptr;
  std::vector<AudioPlan> audio;
  std::vector<SUBTITLESOURCE*> subs;
  std::vector<std::unique_ptr<GATHEREDSUBS>> gathered;
  MediaPacket audioPacket;  // the audio read last; its buffer serves every read
  bool fileFailed = false;  // a write to the current file failed: it is cut
  bool allWritten = false;  // the video ended and every file was closed without a stop

  AviOutput output;
  std::unique_ptr<MatroskaOutputFile> file;
  std::string fileName;
  bool openDml = false, legacy = false, recLists = false, unbuffered = true;
  AviInterleave interleave{AviInterleave::UNIT_KIB, 100};
  int64_t nsPerFrame = 0;
  uint64_t riffSize = 0;
  SplitPolicy split = SplitPolicy::Avi(0, true);
  int64_t audioBytesPerFrame = 0;
  uint32_t d = 0, W = 0;
  uint32_t g = 1;
  int64_t distance = INT64_MAX;
  uint64_t sizes[128] = {};
  uint64_t sizeSum = 0;
  int sizeIndex = 0;
  bool splitPending = false, outOfBalance = false, nearEnd = false;
  bool firstUnit = true, sizeLogged = false;
  uint64_t largestExcess = 0;
  std::unique_ptr<SILENCESOURCE> silence;
  bool warned = false;
  JobStreamAccount* videoAccount = nullptr;
  // A Matroska track keeps a dropped frame as a gap in time; AVI shows frame n at n frame
  // durations, so each missing frame becomes an empty chunk. Frames read ahead to tell a
  // gap from B-frames stored out of order wait here.
  struct AheadFrame {
    std::shared_ptr<ByteBuffer> data;
    int size = 0;
    bool key = false;
    int64_t ns = 0;
  };
  std::deque<AheadFrame> ahead;
  int64_t fillers = 0;            // empty chunks still due before ahead.front()
  bool filler = false;            // ReadFrame gave an empty chunk of a gap, not a source frame
  int64_t lastNs = INT64_MIN;     // time of the place written last
  bool reordered = false;         // times went back once: no filling, the gaps are B-frames

  int Prepare();
  int CheckSettings();
  // The job's streams, once, as every file has them.
  void DeclareStreams();
  // Begins a file of the output in the stream: 1, or -1 (-2 when its headers do not fit,
  // with the message shown).
  int BeginOutputFile(BYTESTREAM* stream, bool first);
  int FillDelays();
  // Silence of about ms (whole frames) into the stream; a gap's (at its output time gapAtNs)
  // or, with gapAtNs < 0, a delay's.
  // whole: as many frames as fit into it (the header's start takes the rest), else the
  // nearest number. 1 when written (or none needed), 0 when the format has no silence.
  int WriteSilence(AudioPlan& p, int stream, int64_t ms, int64_t gapAtNs = -1, bool whole = false);
  int RunUnits();
  int Unit();
  int WriteAudioOfUnit();
  int CloseFile();
  // The job's sources get their own bias back at its end; a gathered copy is the job's.
  void SetSubtitleBias(SUBTITLESOURCE& sub, int64_t ns) {
    if (SourceTimingScope* use = sourceUse.Find(&sub)) use->SetBiasNs(ns);
    else sub.SetBias(ns, BIAS_ABSOLUTE | BIAS_NS);
  }
  bool ReadFrame(int& size, bool& key);
  bool ReadSourceFrame(std::shared_ptr<ByteBuffer>& into, int& size, bool& key, int64_t& ns);
  // The video frame ReadFrame gave: the source's own buffer, handed on without a copy.
  std::shared_ptr<ByteBuffer> videoFrame;
  const uint8_t* FrameData() const { return videoFrame ? videoFrame->Data() : nullptr; }
  int64_t GapBefore(int64_t ns) const;
  bool NextIsKey();
  bool SourceEnded() { return ahead.empty() && fillers == 0 && video->IsEndOfStream(); }
  bool VideoEnded() { return d >= job->dwNbrOfFrames || SourceEnded(); }
  int Check(int rc);
  // Writes the packet into the current file: Check of the writer's code.
  int Put(const MediaPacket& packet) { return Check(output.WritePacket(packet) > 0 ? AVIW_OK : output.LastResult()); }
  void RecomputeAudioBytesPerFrame();
  int AudioStream(size_t i) const { return int(i) + 1; }
  int SubStream(size_t j) const { return int(audio.size() + j) + 1; }
  uint64_t FileBytes() const { return job->counters.c[CNT_ALL_FILE]; }
};

int AVIJob::Check(int rc) {
  if (rc == AVIW_OK && !(file && file->HasWriteError())) return AVIW_OK;
  if (rc == AVIW_ERR_FULL) return rc;
  NoteWriteFailure(fileName);
  fileFailed = true;
  return rc == AVIW_OK ? AVIW_ERR_WRITE : rc;
}

void AVIJob::RecomputeAudioBytesPerFrame() {
  int64_t sum = 0;
  for (AudioPlan& p : audio) sum += p.source->GetAvgBytesPerSec();
  audioBytesPerFrame = int64_t(double(sum) * double(nsPerFrame) / 1e9);
}

// Bad values give a clear message before anything is written.
int AVIJob::CheckSettings() {
  if (!video) {
    ShowMessage(FormatText(TXT_NO_VIDEO_FORMAT, {"no video"}), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  nsPerFrame = video->GetNanoSecPerFrame();
  if (nsPerFrame <= 0) {
    ShowMessage(GetText(TXT_ZERO_FRAME_DURATION), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  int fsize = video->GetFormatSize();
  const uint8_t* f = video->GetFormat();
  if (!f || fsize < 40 || GetLE32(f) < 40) {
    ShowMessage(FormatText(TXT_NO_VIDEO_FORMAT, {video->GetCodecID()}), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  if (!interleave.Valid()) {
    ShowMessage(FormatText(TXT_BAD_INTERLEAVE,
                           {Num(interleave.Value()), interleave.InFrames() ? "frames" : "KB", Num(interleave.Limit())}),
                GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  if (job->dwMaxFiles == 0) {
    ShowMessage(GetText(TXT_NO_FILES), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  if (1 + audio.size() + subs.size() > 100) {
    ShowMessage(FormatText(TXT_TOO_MANY_STREAMS, {Num(int64_t(1 + audio.size() + subs.size()))}), GetText(TXT_ERROR),
                MSG_ERROR);
    return -1;
  }
  if (job->dwNbrOfFrames == 0) job->dwNbrOfFrames = uint32_t(std::min<int64_t>(video->GetNbrOfFrames(), UINT32_MAX));
  // A video whose frame count is not known (a Matroska track) runs to its end.
  if (job->dwNbrOfFrames == 0) job->dwNbrOfFrames = UINT32_MAX;
  return 1;
}

int AVIJob::Prepare() {
  unbuffered = s.GetInt(SETTING_OUTPUT_UNBUFFERED) != 0;
  openDml = output.OpenDml();
  legacy = output.LegacyIndex();
  recLists = s.GetInt(SETTING_AVI_REC_LISTS) != 0;
  interleave = AviInterleave(int(s.GetInt(SETTING_AVI_INTERLEAVE_UNIT)), s.GetInt(SETTING_AVI_INTERLEAVE_VALUE));
  video = job->videosource;
  for (AudioStreamEntry* e : job->audiostreams) {
    if (!e || !e->source) continue;
    AudioPlan p;
    p.entry = e;
    p.source = e->source;
    p.delay = e->delay;
    p.codec = e->format.codec.codec;
    if (!AviAudioHeadersOf(e->format, p.avi)) {
      const std::string id = p.source->GetCodecID();
      ShowMessage(FormatText(TXT_AUDIO_NOT_FOR_AVI, {Num(int64_t(audio.size() + 1)), id.empty() ? "unknown" : id}),
                  GetText(TXT_ERROR), MSG_ERROR);
      return -1;
    }
    // A source stream's start came in as the entry's delay; the job writes its own.
    p.avi.header.dwStart = 0;
    audio.push_back(std::move(p));
  }
  for (SubtitleStreamEntry* e : job->subtitles) {
    if (!e || !e->source) continue;
    SUBTITLESOURCE* sub = e->source;
    if (!dynamic_cast<SUBTITLES*>(sub)) {
      if (auto gs = StartGathering(*sub)) {
        sub = gs->to.get();
        gathered.push_back(std::move(gs));
      }
    }
    subs.push_back(sub);
  }
  interleave.SetStreams(audio.size());
  if (CheckSettings() < 0) return -1;

  silence = std::make_unique<SILENCESOURCE>();
  silence->Load();
  Log(GetText(TXT_LOG_JOB_STARTED));
  if (output.IndexPerFrames())
    Log(FormatText(TXT_LOG_INDEX_PER_FRAMES, {Num(output.IndexInterval())}));
  else
    Log(GetText(TXT_LOG_INDEX_PER_RIFF));
  Log(StrFormat("%s: %s", GetText(TXT_AVI_KIND).c_str(), GetText(!openDml ? TXT_AVI_STANDARD : legacy ? TXT_AVI_OPENDML_LEGACY : TXT_AVI_OPENDML).c_str()));
  Log(GetText(recLists ? TXT_LOG_REC_LISTS_ON : TXT_LOG_REC_LISTS_OFF));
  Log(FormatText(interleave.InFrames() ? TXT_LOG_INTERLEAVE_FRAMES : TXT_LOG_INTERLEAVE_KB, {Num(interleave.Value())}));
  if (job->qwMaxSize < (uint64_t(1) << 30)) Log(FormatText(TXT_LOG_SIZE_LIMIT, {FormatSize(int64_t(job->qwMaxSize) * 1048576)}));

  bool maySplit = job->dwMaxFiles > 1 && (job->qwMaxSize < SplitPolicy::kNoLimitMiB || !openDml ||
                                          (job->splitpoints && job->splitpoints->GetCount() > 0));
  Log(FormatText(TXT_LOG_AUDIO_STREAMS, {Num(int64_t(audio.size()))}));
  for (size_t i = 0; i < audio.size(); i++) {
    AudioPlan& p = audio[i];
    Log(FormatText(TXT_LOG_STREAM, {Num(int64_t(i + 1))}));
    std::string name = p.source->GetName();
    Log(FormatText(TXT_LOG_STREAM_NAME, {name.empty() ? std::string("n/a") : name}));
    if (p.delay) Log(FormatText(TXT_LOG_STREAM_DELAY, {Num(p.delay)}));
    const int codec = p.codec;
    bool mpeg = codec == CODEC_MPA;
    bool cbr = p.avi.cbrLayout;
    if (codec == CODEC_AC3) {
      p.framesPerChunk = int(std::clamp<int64_t>(s.GetInt(SETTING_AVI_AC3_FRAMES_PER_CHUNK), 1, 100));
      Log(GetText(TXT_LOG_AC3_FPC));
    } else if (codec == CODEC_DTS) {
      p.framesPerChunk = int(std::clamp<int64_t>(s.GetInt(SETTING_AVI_DTS_FRAMES_PER_CHUNK), 1, 100));
      Log(GetText(TXT_LOG_DTS_FPC));
    } else if (mpeg && cbr && p.delay == 0) {
      // Chunks cut at byte counts would start a split file inside a frame.
      bool frameMode = s.GetInt(SETTING_AVI_MP3_CBR_FRAME_MODE) != 0 || maySplit;
      p.framesPerChunk = frameMode ? READMODE_FRAMES : READMODE_BYTES;
      Log(GetText(frameMode ? TXT_LOG_MP3_CBR_FRAMES : TXT_LOG_MP3_CBR_BYTES));
    } else if (mpeg && cbr) {
      p.framesPerChunk = READMODE_FRAMES;
      Log(GetText(s.GetInt(SETTING_AVI_MP3_CBR_FRAME_MODE) ? TXT_LOG_MP3_CBR_FRAMES : TXT_LOG_MP3_CBR_DELAY));
    } else if (mpeg) {
      int n = int(std::clamp<int64_t>(s.GetInt(SETTING_AVI_MP3_FRAMES_PER_CHUNK), 1, 100));
      p.framesPerChunk = n;
      Log(GetText(TXT_LOG_MP3_VBR_FPC));
      p.avi.header.dwScale *= uint32_t(n);
      p.avi.wave.nBlockAlign = uint16_t(p.avi.wave.nBlockAlign * n);
    } else if (codec == CODEC_PCM) {
      p.framesPerChunk = READMODE_BYTES;
    } else {
      p.framesPerChunk = READMODE_ONE;
    }
    p.source->SetReadMode(p.framesPerChunk);
  }
  if (!subs.empty()) Log(FormatText(TXT_LOG_SUBTITLE_STREAMS, {Num(int64_t(subs.size()))}));
  for (size_t j = 0; j < subs.size(); j++) {
    Log(FormatText(TXT_LOG_STREAM, {Num(int64_t(audio.size() + j + 1))}));
    Log(FormatText(TXT_LOG_STREAM_NAME, {subs[j]->GetName()}));
  }

  // Leading frames that no key frame precedes cannot be shown: they are left out and the
  // audio is delayed by as much.
  video->Enable(1);
  (void)video->Rewind();
  int64_t k = 0;
  while (k < int64_t(job->dwNbrOfFrames) && video->IsNextFrameKeyFrame() == 0) {
    int size = 0;
    bool key = false;
    if (!ReadFrame(size, key)) break;
    k++;
  }
  if (k > 0) {
    // The plan's delay, not the entry's: the next job of the same streams starts afresh.
    for (AudioPlan& p : audio) p.delay += int(k * nsPerFrame / 1000000);
    job->dwNbrOfFrames -= uint32_t(std::min<int64_t>(k, job->dwNbrOfFrames));
    Log(FormatText(TXT_LOG_FRAMES_BEFORE_KEY, {Num(k)}));
  }
  // Stored times (Matroska): the AVI begins with the video's first frame, and an audio track
  // keeps its place against it: one that begins later is delayed by as much, one that
  // begins earlier loses what comes before.
  const int64_t videoStart = video->HasStoredTimes() ? video->GetStoredStartNs() : 0;
  for (size_t i = 0; i < audio.size(); i++) {
    AudioPlan& p = audio[i];
    p.stored = p.source->HasStoredTimes();
    if (!p.stored) continue;
    const int64_t offset = p.source->GetStoredStartNs() - videoStart;
    const int ms = int(std::clamp<int64_t>((offset + (offset < 0 ? -500000 : 500000)) / 1000000, -86400000, 86400000));
    if (ms == 0) continue;
    p.delay += ms;
    Log(FormatText(TXT_LOG_STREAM, {Num(int64_t(i + 1))}));
    Log(FormatText(TXT_LOG_START_DELAY, {Num(ms)}));
  }
  // AC3 and DTS delays are filled with the shipped silence frames: without their folder the
  // job would write the stream out of sync, so it does not start.
  if (silence->GetLoadedCount() == 0) {
    for (size_t i = 0; i < audio.size(); i++) {
      const int codec = audio[i].codec;
      if (audio[i].delay <= 0 || (codec != CODEC_AC3 && codec != CODEC_DTS)) continue;
      std::string folder =
          std::filesystem::path(SILENCESOURCE::GetDefaultFolder() + "/" + SILENCESOURCE::kFolder).lexically_normal();
      ShowMessage(FormatText(TXT_SILENCE_FOLDER_MISSING, {Num(int64_t(i + 1)), Num(audio[i].delay), folder}),
                  GetText(TXT_ERROR), MSG_ERROR);
      return -1;
    }
  }

  std::vector<MEDIASOURCE*> audioSources(audio.size()), subtitleSources(subs.begin(), subs.end());
  for (size_t i = 0; i < audio.size(); i++) audioSources[i] = audio[i].source;
  // A gathered stream is checked against what it was gathered from.
  for (size_t j = 0; j < subs.size(); j++)
    for (auto& gs : gathered)
      if (gs->to.get() == subs[j]) subtitleSources[j] = gs->from;
  JobAccount& acc = BeginAccount(OUTPUT_AVI, video, audioSources, subtitleSources, [&](int kind, int i) {
    return kind == TRACK_VIDEO ? 0 : kind == TRACK_AUDIO ? AudioStream(size_t(i)) : SubStream(size_t(i));
  });
  videoAccount = acc.Stream(TRACK_VIDEO, 0);
  videoAccount->skipFrames = k;
  videoAccount->framesRead = k;
  for (size_t i = 0; i < audio.size(); i++) {
    JobStreamAccount* a = audio[i].account = acc.Stream(TRACK_AUDIO, int(i));
    a->delayNs = int64_t(audio[i].delay) * 1000000;
    a->readMode = audio[i].framesPerChunk;
    if (audio[i].stored) a->startOffsetNs = audio[i].source->GetStoredStartNs() - videoStart;
  }

  split = SplitPolicy::Avi(job->qwMaxSize, openDml);
  return 1;
}

void AVIJob::DeclareStreams() {
  output.chunkAlignment = job->dwChunkAlignment;
  output.title = job->title ? *job->title : std::string();
  output.riffSize = riffSize;
  output.nsPerFrame = nsPerFrame;
  // Stream 0 from the video's format (checked to be a BITMAPINFOHEADER).
  OutputTrack v;
  v.kind = TRACK_VIDEO;
  v.format = video->GetTrackFormat();
  (void)output.AddTrack(v);
  bool anyDefault = false;
  for (AudioPlan& p : audio) anyDefault = anyDefault || p.source->IsDefault();
  for (size_t i = 0; i < audio.size(); i++) {
    AudioPlan& p = audio[i];
    // Without a default stream the first one plays.
    output.AddAviStream(AVIW_AUDIO, p.avi.Header(), p.avi.Format(), p.source->GetName(),
                        p.source->IsDefault() || (!anyDefault && i == 0));
  }
  for (SUBTITLESOURCE* sub : subs) {
    OutputTrack t;
    t.kind = TRACK_SUBTITLE;
    t.name = sub->GetName();
    t.isDefault = sub->IsDefault();
    (void)output.AddTrack(t);
  }
}

int AVIJob::BeginOutputFile(BYTESTREAM* stream, bool first) {
  const int rc = output.BeginFile(stream);
  if (first && output.LowOverheadMode() >= 0)
    Log(GetText(output.LowOverheadMode() ? TXT_LOG_LOW_OVERHEAD_ON : TXT_LOG_LOW_OVERHEAD_OFF));
  if (rc >= 0) return 1;
  if (output.LastResult() != AVIW_ERR_HEADER) return -1;
  ShowMessage(output.LastError(), GetText(TXT_ERROR), MSG_ERROR);
  return -2;
}

bool AVIJob::ReadSourceFrame(std::shared_ptr<ByteBuffer>& into, int& size, bool& key, int64_t& ns) {
  int64_t tc = 0;
  VIDEOFRAMEINFO info;
  into.reset();
  int n = video->GetFrameBuffer(into, &tc, &info);
  if (n < 0 || size_t(n) > kMaxFrameBuffer) return false;
  if (!into) into = std::make_shared<ByteBuffer>();
  size = n;
  key = info.bKeyFrame;
  ns = tc * std::max<int64_t>(1, video->GetTimecodeScale());
  return true;
}

// Whole frame places missing between the place written last and a frame at ns.
int64_t AVIJob::GapBefore(int64_t ns) const {
  if (reordered || nsPerFrame <= 0 || lastNs == INT64_MIN || ns <= lastNs) return 0;
  return std::max<int64_t>(0, (ns - lastNs + nsPerFrame / 2) / nsPerFrame - 1);
}

bool AVIJob::NextIsKey() {
  if (fillers > 0) return false;
  if (ahead.empty()) {
    if (video->IsEndOfStream()) return video->IsNextFrameKeyFrame() == 1;
    AheadFrame f;
    if (!ReadSourceFrame(f.data, f.size, f.key, f.ns)) return false;
    ahead.push_back(std::move(f));
  }
  return GapBefore(ahead.front().ns) == 0 && ahead.front().key;
}

bool AVIJob::ReadFrame(int& size, bool& key) {
  filler = true;
  if (fillers > 0) {
    fillers--;
    lastNs += nsPerFrame;
    size = 0;
    key = false;
    return true;
  }
  int64_t ns = 0;
  if (!ahead.empty()) {
    AheadFrame& f = ahead.front();
    videoFrame = std::move(f.data);
    size = f.size;
    key = f.key;
    ns = f.ns;
    ahead.pop_front();
  } else if (!ReadSourceFrame(videoFrame, size, key, ns)) {
    return false;
  }
  if (lastNs != INT64_MIN && ns < lastNs) reordered = true;
  int64_t k = GapBefore(ns);
  if (k > 0) {
    // A jump forward is a gap only if the frame after it does not go back in time.
    if (ahead.empty() && !video->IsEndOfStream()) {
      AheadFrame next;
      if (ReadSourceFrame(next.data, next.size, next.key, next.ns)) ahead.push_back(std::move(next));
    }
    if (!ahead.empty() && ahead.front().ns < ns) {
      reordered = true;
      k = 0;
    }
  }
  if (k > 0) {
    AheadFrame cur;
    cur.data = videoFrame;
    cur.size = size;
    cur.key = key;
    cur.ns = ns;
    ahead.push_front(std::move(cur));
    fillers = k - 1;
    lastNs += nsPerFrame;
    size = 0;
    key = false;
    return true;
  }
  if (lastNs == INT64_MIN || ns > lastNs) lastNs = ns;
  filler = false;
  return true;
}

int AVIJob::WriteSilence(AudioPlan& p, int stream, int64_t ms, int64_t gapAtNs, bool whole) {
  const bool gap = gapAtNs >= 0;
  if (ms < 0) {  // a gap too long to fill
    ShowMessage(FormatText(TXT_GAP_NOT_FILLED, {Num(int64_t(&p - audio.data()) + 1), Num(-ms),
                                                FormatClock(gapAtNs / 1000000)}),
                GetText(TXT_WARNING), MSG_WARNING);
    return 1;
  }
  int64_t nsLeft = ms * 1000000;
  std::vector<uint8_t> chunk;
  int64_t chunkNs = 0;
  int64_t bytes = 0;
  auto put = [&]() -> int {
    int rc = Check(output.WriteChunk(stream, chunk.data(), int(chunk.size()), true));
    if (rc != AVIW_OK) return rc;
    job->counters.AddAudio(chunk.size());
    job->counters.AddOverhead(uint64_t(output.ChunkOverhead()));
    if (p.account && !gap) p.account->leadBytes += int64_t(chunk.size());
    bytes += int64_t(chunk.size());
    interleave.Written(size_t(&p - audio.data()), chunkNs);
    p.written += chunkNs;
    p.jobWritten += chunkNs;
    nsLeft -= chunkNs;
    return AVIW_OK;
  };
  auto filled = [&]() {
    if (gap) {
      if (p.account && bytes > 0) p.account->gapSilence.emplace_back(p.sourceBytes, bytes);
      Log(FormatText(TXT_LOG_GAP_FILLED, {Num(ms), FormatClock(gapAtNs / 1000000)}));
    } else if (bytes > 0) {
      Log(FormatText(TXT_SILENCE_FILLED, {Num(ms)}));
    }
  };
  AUDIOSOURCE& src = *p.source;
  AviSilenceStream kindOf;
  kindOf.codec = p.codec;
  kindOf.channels = src.GetChannels();
  kindOf.sampleRate = src.GetFrequency();
  kindOf.avgBytesPerSec = src.GetAvgBytesPerSec();
  const CODECINFO ci = src.GetCodecInfo();
  kindOf.mpaLayer = ci.mpaLayer;
  kindOf.mpaVersion = ci.mpaVersion;
  kindOf.cbrLayout = p.avi.cbrLayout;
  kindOf.framesPerChunk = p.framesPerChunk;
  kindOf.blockAlign = p.avi.wave.nBlockAlign;
  AviSilence frames;
  if (frames.Begin(*silence, kindOf, nsLeft, whole)) {
    while (frames.Next(chunk, chunkNs))
      if (put() != AVIW_OK) return -1;
    filled();
    return 1;
  }
  // Where the stream header's start says it in bytes (AC3, DTS of a layout the silence files
  // do not hold), that start carries the whole delay.
  if (!gap && whole) return 1;
  // Never the stream's own beginning again: the listener would hear it twice.
  ShowMessage(FormatText(TXT_DELAY_NOT_FILLED, {Num(int64_t(&p - audio.data()) + 1), Num(ms)}), GetText(TXT_WARNING),
              MSG_WARNING);
  return 0;
}

// A delay is met by whole frames: silence before the stream, or frames cut from its start.
// Where the stream header's start can say it (units of a millisecond or less), the frames
// stop short of the delay and the start moves the stream on to it; otherwise the nearest
// number of frames. What is left is logged (and is what the verification measures).
int AVIJob::FillDelays() {
  for (size_t i = 0; i < audio.size(); i++) {
    AudioPlan& p = audio[i];
    const int64_t target = int64_t(p.delay) * 1000000;  // ns
    if (target == 0) continue;
    const uint32_t scale = p.avi.header.dwScale, rate = p.avi.header.dwRate;
    const bool startField = scale > 0 && rate >= uint64_t(scale) * 1000;
    int64_t met = 0;  // ns the frames give
    if (target < 0) {
      // One frame per read where frames are known, so that the cut ends at a frame boundary.
      const int64_t frameNs = p.source->GetFrameDuration();
      const bool bytes = p.framesPerChunk == READMODE_BYTES;
      const bool single = frameNs > 0 && !bytes;
      if (single) p.source->SetReadMode(READMODE_ONE);
      int64_t cut = 0;
      while (cut < -target) {
        const int64_t left = -target - cut;
        if (single && !startField && 2 * left < frameNs) break;  // one more frame would overshoot more
        const int64_t amount = bytes ? std::min<int64_t>(20000, (left + 999) / 1000) : 20000;
        if (ReadAudioPacket(*p.source, amount, kDataBufferSize, audioPacket) != 1) break;
        cut += audioPacket.durationNs;
        if (p.account) {
          p.account->skipBytes += int64_t(audioPacket.Size());
          p.account->framesRead += audioPacket.frameSizes.empty() ? 1 : int64_t(audioPacket.frameSizes.size());
        }
      }
      if (single) p.source->SetReadMode(p.framesPerChunk);
      met = -cut;
    } else {
      const int rc = WriteSilence(p, AudioStream(i), p.delay, -1, startField);
      if (rc < 0) return -1;
      // A delay that could not be filled leaves the stream where it was.
      if (rc == 0) {
        if (p.account) p.account->delayNs = 0;
        continue;
      }
      met = p.written;
    }
    int64_t startNs = 0;
    if (startField && target > met) {
      const int64_t units = int64_t((__int128(target - met) * rate + __int128(scale) * 500000000) /
                                    (__int128(scale) * 1000000000));
      if (units > 0 && units <= int64_t(UINT32_MAX) &&
          output.Writer().SetStreamStart(AudioStream(i), uint32_t(units)) == AVIW_OK)
        startNs = int64_t(__int128(units) * scale * 1000000000 / rate);
    }
    auto ms = [](int64_t ns) { return StrFormat("%.1f", double(ns) / 1e6); };
    Log(FormatText(TXT_LOG_DELAY_MET, {Num(p.delay), ms(met), ms(startNs), ms(target - met - startNs)}));
  }
  return Check(output.Writer().FlushCache()) == AVIW_OK ? 1 : -1;
}

int AVIJob::WriteAudioOfUnit() {
  for (size_t i = 0; i < audio.size(); i++) {
    AudioPlan& p = audio[i];
    if (p.ended) continue;
    p.delivered = true;
    while (interleave.ReadDue(i) && p.delivered && !p.ended) {
      const int64_t amount = interleave.ReadAmountUs(i);
      int got = 0;
      for (int attempt = 0; attempt < 2 && got == 0; attempt++)
        got = ReadAudioPacket(*p.source, amount, kDataBufferSize, audioPacket);
      if (got <= 0) {
        p.delivered = false;
        if (!p.source->IsEndOfStream()) {
          ShowMessage(GetText(TXT_AUDIO_EMPTY), GetText(TXT_ERROR), MSG_ERROR);
          StopRequest = 1;
        }
        p.ended = true;
        break;
      }
      if (p.stored) {
        // A jump in the stored times is a gap: silence keeps the audio after it in its place.
        const int64_t at = audioPacket.ptsNs;
        if (!p.anchored) {
          p.outputMinusSourceNs = p.jobWritten - at;
          p.anchored = true;
        }
        const int64_t gapNs = at + p.outputMinusSourceNs - p.jobWritten;
        const int64_t frameNs = p.source->GetFrameDuration();
        if (gapNs > (frameNs > 0 ? frameNs / 2 : 10000000)) {
          // A jump of more than ten minutes is a damaged time, not a recording's gap.
          const int64_t ms = (gapNs + 500000) / 1000000, before = p.jobWritten;
          if (WriteSilence(p, AudioStream(i), gapNs > kMaxGapNs ? -ms : ms, p.jobWritten) < 0) return AVIW_ERR_WRITE;
          // A gap that could not be filled is closed, and warned of once.
          if (p.jobWritten == before) p.outputMinusSourceNs = p.jobWritten - at;
        }
      }
      audioPacket.track = AudioStream(i);
      int rc = Put(audioPacket);
      if (rc != AVIW_OK) return rc;
      const int64_t nsRead = audioPacket.durationNs;
      const int n = int(audioPacket.Size());
      interleave.Written(i, nsRead);
      p.written += nsRead;
      p.jobWritten += nsRead;
      p.sourceBytes += n;
      p.lastRead = n;
      if (p.account) {
        p.account->framesRead++;
        p.account->framesWritten++;
      }
      job->counters.AddAudio(uint64_t(n));
      job->counters.AddOverhead(uint64_t(output.ChunkOverhead()));
      p.source->AddStatistics(double(nsRead) / 1e9, n);
    }
    DebugLog(StrFormat("audio: %6d bytes", int(p.lastRead)));
  }
  RecomputeAudioBytesPerFrame();
  return AVIW_OK;
}

int AVIJob::Unit() {
  interleave.BeginUnit();
  {
    std::lock_guard<std::mutex> lock(job->counterLock);
    if (recLists && !output.Writer().IsRecordListOpen()) {
      int rc = Check(output.Writer().BeginRecordList());
      if (rc != AVIW_OK) return rc;
      job->counters.AddOverhead(openDml ? 12 : 28);
      DebugLog(StrFormat("begin rec list at frame %d", int(d)));
    }
    nearEnd = false;
  }
  while (!interleave.UnitFull()) {
    if (splitPending && !outOfBalance && NextIsKey()) break;
    if (nearEnd || firstUnit) break;
    if (VideoEnded() || StopRequest) break;
    std::lock_guard<std::mutex> lock(job->counterLock);
    outOfBalance = false;
    int size = 0;
    bool key = false;
    if (!ReadFrame(size, key)) {
      ShowMessage(GetText(TXT_VIDEO_UNREADABLE), GetText(TXT_ERROR), MSG_ERROR);
      StopRequest = 1;
      break;
    }
    int rc = Check(output.WriteChunk(0, size > 0 ? FrameData() : nullptr, size, key));
    if (rc != AVIW_OK) return rc;
    sizeSum -= sizes[sizeIndex];
    sizes[sizeIndex] = uint64_t(size);
    sizeSum += uint64_t(size);
    sizeIndex = (sizeIndex + 1) % 128;
    interleave.AddFrame(size, audioBytesPerFrame, nsPerFrame);
    job->counters.AddVideo(uint64_t(size));
    job->counters.AddOverhead(uint64_t(output.ChunkOverhead()));
    d++;
    if (videoAccount && filler) {
      videoAccount->gapFrames++;
    } else if (videoAccount) {
      videoAccount->framesRead++;
      videoAccount->framesWritten++;
    }
    job->framesWritten = d;
    job->position = int64_t(d) * nsPerFrame;

    const int64_t preloadFrames = interleave.PreloadFrames();
    // What the preload's frames of the average size would bring the file to.
    const bool sizeReached = split.Reached(FileBytes(), preloadFrames + 1,
                                           sizeSum / 128 + uint64_t(std::max<int64_t>(0, audioBytesPerFrame))) ||
                             split.StandardFull(FileBytes(), 2 * (sizeSum / 128 + uint64_t(audioBytesPerFrame)));
    nearEnd = SplitPolicy::NearEnd(distance, int64_t(job->dwNbrOfFrames) - int64_t(d), preloadFrames, nsPerFrame);
    if (sizeReached || nearEnd) {
      interleave.RemovePreload();
      if (sizeReached) splitPending = true;
      if (sizeReached && !sizeLogged && !SplitPolicy::LastFile(g, job->dwMaxFiles)) {
        Log(GetText(TXT_LOG_LIMIT_WAIT_KEY));
        sizeLogged = true;
      }
    }
    if (split.Exceeded(FileBytes()) && key && !SplitPolicy::LastFile(g, job->dwMaxFiles))
      Log(FormatText(TXT_LOG_LIMIT_EXCEEDED, {Num(d - W)}));
    if (nsPerFrame > distance) splitPending = true;
    if (distance != INT64_MAX) distance -= nsPerFrame;
  }
  if (SplitPolicy::LastFile(g, job->dwMaxFiles)) {
    // The last allowed file takes the rest, unless a standard AVI would pass 4 GiB.
    bool full = split.StandardFull(FileBytes(), 2 * (sizeSum / 128));
    if (!full) {
      splitPending = false;
      nearEnd = false;
    } else if (!warned) {
      warned = true;
      ShowMessage(GetText(TXT_STANDARD_FULL), GetText(TXT_WARNING), MSG_WARNING);
      StopRequest = 1;
    }
  }
  DebugLog(StrFormat("frames total: %6d", int(d)));
  {
    std::lock_guard<std::mutex> lock(job->counterLock);
    int rc = WriteAudioOfUnit();
    if (rc != AVIW_OK) return rc;
    firstUnit = false;
    for (auto& gs : gathered) Gather(*gs, int64_t(d) * nsPerFrame);
    if (recLists && output.Writer().IsRecordListOpen()) {
      rc = Check(output.Writer().EndRecordList());
      if (rc != AVIW_OK) return rc;
      DebugLog("End rec list");
    }
    job->counters.AddOverhead(uint64_t(output.Writer().TakeIndexOverhead()));
  }
  outOfBalance = false;
  if (!nearEnd)
    for (size_t i = 0; i < audio.size(); i++)
      if (!audio[i].ended && interleave.OutOfBalance(i)) outOfBalance = true;
  if (VideoEnded()) {
    splitPending = true;
    outOfBalance = false;
    job->dwMaxFiles = 1073741824;
  }
  return AVIW_OK;
}

int AVIJob::CloseFile() {
  std::lock_guard<std::mutex> lock(job->counterLock);
  int64_t fileNs = int64_t(d - W) * nsPerFrame;
  int rc = AVIW_OK;
  if (job->account) {
    job->account->fileStartNs.push_back(int64_t(W) * nsPerFrame);
    job->account->fileLengthNs.push_back(fileNs);
  }
  for (auto& gs : gathered) {
    Gather(*gs, int64_t(d) * nsPerFrame);
    Log(StrFormat("%d subtitles gathered", gs->to->GetEntryCount()));
  }
  if (!subs.empty()) {
    if (recLists) rc = Check(output.Writer().BeginRecordList());
    for (size_t j = 0; j < subs.size() && rc == AVIW_OK; j++) {
      SUBTITLESOURCE& sub = *subs[j];
      SetSubtitleBias(sub, int64_t(W) * nsPerFrame);
      sub.SetRange(0, fileNs);
      std::string out;
      int n = sub.RenderRange(out, true);
      if (JobStreamAccount* a = job->account ? job->account->Stream(TRACK_SUBTITLE, int(j)) : nullptr) {
        const int64_t entries = n > 0 ? EntriesInRange(sub, int64_t(W) * nsPerFrame, fileNs) : 0;
        a->framesRead += entries;
        a->framesWritten += entries;
      }
      if (n > 0) {
        rc = Check(output.WriteChunk(SubStream(j), out.data(), int(out.size()), true));
        job->counters.AddSubtitle(out.size());
        job->counters.AddOverhead(openDml ? 16 : 24);
      }
      (void)output.Writer().SetStreamDuration(SubStream(j), fileNs / 1000);
    }
    if (recLists && rc == AVIW_OK) rc = Check(output.Writer().EndRecordList());
    Log("subtitles added");
  }
  // The video's end is not the audio's: what the streams hold beyond it goes into the last
  // file, in steps of the interleave time, instead of being lost.
  if (rc == AVIW_OK && SourceEnded() && !StopRequest && result == MUX_DONE) {
    bool more = true;
    while (more && rc == AVIW_OK) {
      more = false;
      for (size_t i = 0; i < audio.size(); i++) {
        if (audio[i].ended) continue;
        interleave.OweTail(i);
        more = true;
      }
      if (!more) break;
      rc = WriteAudioOfUnit();
      if (StopRequest) break;
    }
  }
  for (size_t i = 0; i < audio.size(); i++)
    (void)output.Writer().SetStreamDuration(AudioStream(i), audio[i].written / 1000);
  Log("stream lengths set");

  bool another = rc == AVIW_OK && d < job->dwNbrOfFrames && !VideoEnded() && !StopRequest && result == MUX_DONE;
  // The next file is opened before this one closes, so that one that cannot be opened
  // ends the job with this file whole.
  std::unique_ptr<MatroskaOutputFile> nextFile;
  std::string nextName;
  if (another && OpenFileNumber(int(g + 1), nextFile, nextName) < 0) another = false;
  std::vector<uint64_t> audioBytes;
  for (size_t i = 0; i < audio.size(); i++) audioBytes.push_back(output.Writer().GetStreamBytes(AudioStream(i)));
  if (rc == AVIW_OK) {
    (void)output.EndFile(true);
    rc = Check(output.LastResult());
  } else {
    (void)output.EndFile(false);
    if (result == MUX_DONE && rc != AVIW_ERR_FULL) result = MUX_FAILED;
  }
  job->counters.AddOverhead(uint64_t(output.Writer().TakeIndexOverhead()));
  int64_t size = 0;
  if (!CloseStaged(file, fileName, !fileFailed && (rc == AVIW_OK || rc == AVIW_ERR_FULL), size)) fileFailed = true;
  ReleaseStaged(file, !fileFailed, size);
  for (size_t i = 0; i < audio.size(); i++)
    Log(FormatText(TXT_LOG_LIMIT_AUDIO, {Num(int64_t(i + 1)), FormatSize(int64_t(audioBytes[i])),
                          ClockText(audio[i].written)}));
  uint64_t excess = split.Limited() && split.Exceeded(uint64_t(size)) ? uint64_t(size) - split.MaxBytes() : 0;
  largestExcess = std::max(largestExcess, excess);
  Log(FormatText(TXT_LOG_LIMIT_VIDEO, {FormatSize(size), FormatSize(int64_t(excess)), ClockText(fileNs)}));
  fileFailed = false;
  if (another && BeginOutputFile(nextFile->Stream(), false) < 0) {
    another = false;
    result = MUX_FAILED;
  }
  if (!another) {
    if (nextFile) nextFile->Discard();
    StopRequest = 1;
    return rc == AVIW_OK || rc == AVIW_ERR_FULL ? 1 : -1;
  }
  Log("-------------------------------------------------------------");
  g++;
  file = std::move(nextFile);
  fileName = nextName;
  FileBegun(fileName);
  job->counters.NextFile();
  job->counters.AddOverhead(uint64_t(output.Writer().GetHeaderSize() + 12 + (!openDml || legacy ? 8 : 0)));
  Log(FormatText(TXT_LOG_NEW_FILE, {ClockText(int64_t(d) * nsPerFrame), Num(d), fileName}));
  for (AudioPlan& p : audio) p.written = 0;
  interleave.NewFile();
  W = d;
  splitPending = false;
  sizeLogged = false;
  firstUnit = true;
  if (distance <= 0 && job->splitpoints) {
    distance = job->splitpoints->DistanceToNext(int64_t(d) * nsPerFrame);
    if (distance != INT64_MAX) distance -= 1;
  }
  return 1;
}

int AVIJob::RunUnits() {
  while (result == MUX_DONE) {
    int rc = Unit();
    if (rc != AVIW_OK && rc != AVIW_ERR_FULL) {
      result = MUX_FAILED;
      CloseFile();
      return -1;
    }
    // A new file always begins with a key frame: near a split point the units shrink to one
    // frame until one comes.
    bool close = split.EndsBefore(splitPending && !outOfBalance, false, SplitPolicy::LastFile(g, job->dwMaxFiles),
                                  [&] { return NextIsKey(); }) ||
                 VideoEnded() || StopRequest || rc == AVIW_ERR_FULL;
    // Taken before CloseFile, which ends the loop through the same flag.
    const bool stopped = StopRequest != 0 || rc == AVIW_ERR_FULL;
    if (close && CloseFile() < 0) return -1;
    if (!output.FileOpen()) {
      allWritten = !stopped && result == MUX_DONE && VideoEnded();
      break;
    }
  }
  return 1;
}

int AVIJob::Run() {
  BeginJob();
  int prepared = Prepare();
  ProgressThread* progress = nullptr;
  std::unique_ptr<ProgressThread> progressOwner;
  if (prepared < 0) result = MUX_STOPPED_EARLY;

  if (result == MUX_DONE) {
    Log(GetText(unbuffered ? TXT_LOG_UNBUFFERED_ON : TXT_LOG_UNBUFFERED_OFF));
    riffSize = uint64_t(std::max<int64_t>(1, s.GetInt(SETTING_AVI_RIFF_AVI_SIZE))) * 1048576ull;
    if (OpenFileNumber(1, file, fileName) < 0) {
      result = MUX_STOPPED_EARLY;
    } else {
      FileBegun(fileName);
      DeclareStreams();
      if (BeginOutputFile(file->Stream(), true) < 0) {
        result = MUX_STOPPED_EARLY;
        file->Discard();
        file.reset();
      }
    }
  }
  if (result == MUX_DONE) {
    for (AudioPlan& p : audio) p.source->Rewind();
    for (SUBTITLESOURCE* sub : subs) {
      SetSubtitleBias(*sub, 0);
      sub->Rewind();
    }
    for (auto& gs : gathered) {
      SetSubtitleBias(*gs->from, 0);
      gs->from->Rewind();
    }
    Log(FormatText(TXT_LOG_FIRST_RIFF_SIZE, {Num(int64_t((riffSize + 524288) / 1048576))}));
    job->counters.AddOverhead(uint64_t(output.Writer().GetHeaderSize() + 12 + (!openDml || legacy ? 8 : 0)));
    if (FillDelays() < 0) {
      result = MUX_FAILED;
      LogJobEnd();
    }
  }
  if (result == MUX_DONE) {
    RecomputeAudioBytesPerFrame();
    interleave.StartPreload(int64_t(job->dwPreload),
                            int64_t(CheckedDivideFloat(double(job->dwPreload) * 1e6, double(nsPerFrame),
                                                       "MuxThread::lpDAI->videosource->GetNanoSecPerFrame()")));
    // Only a known frame count gives the average frame size.
    int64_t frames = video->GetNbrOfFrames();
    uint64_t frameGuess = frames > 0 ? uint64_t(std::max<int64_t>(1, video->GetSizeOrEstimate() / frames)) : 0;
    if (split.Limited() && split.MaxBytes() < frameGuess)
      ShowMessage(GetText(TXT_LIMIT_BELOW_FRAME), GetText(TXT_WARNING), MSG_WARNING);
    if (ResolveSplitPoints(nsPerFrame) < 0) {
      result = MUX_STOPPED_EARLY;
      (void)output.EndFile(false);
      file->Discard();
      file.reset();
    }
  }
  if (result == MUX_DONE) {
    int64_t totalMs = job->dwNbrOfFrames != UINT32_MAX ? int64_t(job->dwNbrOfFrames) * nsPerFrame / 1000000
                                                        : video->GetStretchedDurationNs() / 1000000;
    progressOwner = std::make_unique<ProgressThread>(*job, observer, uint64_t(std::max<int64_t>(0, totalMs)));
    progress = progressOwner.get();
    LogSplitPoints(0);
    if (job->splitpoints) {
      distance = job->splitpoints->DistanceToNext(0);
      if (distance != INT64_MAX) distance -= 1;
    }
    RunUnits();
    if (allWritten) MarkAllWritten();
    progress->Stop();
    if (job->account) {
      // The loop ends its own run with a stop: what ended the video tells why.
      JobAccount& acc = *job->account;
      const bool videoEnded = SourceEnded();
      const bool limitReached = !videoEnded && d >= job->dwNbrOfFrames;
      acc.stopped = !videoEnded && !limitReached;
      for (JobStreamAccount& a : acc.streams) a.frameLimit = limitReached;
    }
    FailStreamsNotWritten();
    Log(FormatText(TXT_LOG_LARGEST_EXCESS, {FormatSize(int64_t(largestExcess))}));
    Log(FormatText(TXT_LOG_JOB_OVERHEAD, {FormatSize(int64_t(job->counters.c[CNT_OVERHEAD_JOB])), GetText(TXT_BYTES)}));
    LogJobEnd();
  }
  if (output.FileOpen()) (void)output.EndFile(false);
  // Still open here only when the job ended before its file was finished.
  KeepUnfinished(file);
  LogAccount();
  ShowEndMessage();
  return FinishJob();
}

}  // namespace

int AVIMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer) {
  if (!job || !job->settings) return MUX_STOPPED_EARLY;
  AVIJob run(std::move(job), observer);
  return run.Run();
}
