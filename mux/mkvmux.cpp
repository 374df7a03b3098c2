#include "mux/mkvmux.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "avi/avicodecs.h"
#include "matroska/mkvcodecs.h"
#include "matroska/mkvoutput.h"
#include "matroska/mkvwritechapters.h"
#include "matroska/mkvwriter.h"
#include "mux/naming.h"
#include "mux/splitpoints.h"
#include "sources/audiosource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr int kFrameBufferSize = 1048576;
constexpr int kMaxLaceFrames = 100;
constexpr int kMaxAudioStreams = 100;
constexpr int64_t kUnknownRemaining = 1000000000;  // ns

void Log(const std::string& text) { LogLine(4, text); }

std::string ClockOf(int64_t ms) { return FormatClock(ms); }

struct AudioTrackPlan {
  AudioStreamEntry* entry = nullptr;
  AUDIOSOURCE* source = nullptr;
  int64_t laceDuration = 0;  // ns
  bool lacing = false;
  bool lacingChosen = false; // lacing starts from the style once; a switch-off lasts the job
  int64_t streamEnd = 0;     // ns, current file's timeline
};

// Codec id, default duration and lacing word of an audio stream.
struct AudioCodecChoice {
  std::string codecID;
  std::vector<uint8_t> codecPrivate;
  int64_t defaultDuration = 0;
  const char* word = "general";
  bool noLaceWord = false;
};

int FormatTagOf(const AudioStreamEntry& e, AUDIOSOURCE& s) {
  if (e.format.size() >= 2) return e.format[0] | (e.format[1] << 8);
  return s.GetFormatTag();
}

std::vector<uint8_t> AcmPrivate(const std::vector<uint8_t>& format) {
  if (format.size() < 18) return format;
  size_t extra = size_t(format[16] | (format[17] << 8));
  return std::vector<uint8_t>(format.begin(), format.begin() + std::min(format.size(), 18 + extra));
}

// By format tag when the source has one (the codec and its parameters then come from the
// codec table); by the source's own codec id when the tag cannot say what it is.
AudioCodecChoice ChooseAudioCodec(const AudioStreamEntry& e, AUDIOSOURCE& s, int framesPerBlock) {
  AudioCodecChoice c;
  std::string id = s.GetCodecID();
  int tag = FormatTagOf(e, s);
  int64_t frameDuration = s.GetFrameDuration();
  bool byTag = id.empty() || (tag != 0 && !MatroskaKeepsCodecID(id));
  if (byTag && tag != 0) {
    CODECINFO info = s.GetCodecInfo();
    info.codec = CodecOfAviFormatTag(tag);
    const MKVCODECROW* row = MatroskaCodecRow(info.codec);
    // A codec that needs its own private data cannot be labelled from a tag alone.
    if (!row || row->privateData == MKVPRIVATE_SOURCE) {
      c.codecID = kMatroskaACMCodecID;
      c.codecPrivate = AcmPrivate(e.format);
      return c;
    }
    c.codecID = MatroskaCodecID(info);
    switch (row->defaultDuration) {
      case MKVDURATION_FRAME: c.defaultDuration = frameDuration; break;
      case MKVDURATION_BLOCK: c.defaultDuration = frameDuration > 0 ? framesPerBlock * frameDuration : 0; break;
      default: break;
    }
    if (row->laceWord)
      c.word = row->laceWord;
    else
      c.noLaceWord = true;
    return c;
  }
  c.codecID = id;
  c.defaultDuration = frameDuration > 0 ? frameDuration : 0;
  s.GetCodecPrivate(c.codecPrivate);
  if (c.codecPrivate.empty()) c.codecPrivate = e.format;
  const MKVCODECROW* row = MatroskaCodecRowOfID(id);
  if (row && row->laceWord) c.word = row->laceWord;
  return c;
}

class MatroskaJob {
public:
  MatroskaJob(std::unique_ptr<DAI> j, IMuxObserver* o) : job(std::move(j)), observer(o), s(*job->settings) {}
  int Run();

private:
  std::unique_ptr<DAI> job;
  IMuxObserver* observer;
  CAttribs& s;
  std::vector<AudioTrackPlan> audio;
  std::vector<SUBTITLESOURCE*> subs;
  std::vector<MEDIASOURCE*> all;
  std::vector<uint8_t> frameBuffer;
  READINFO readInfo;
  int64_t totalLength = 0;  // ns, 0 = unknown
  int lacingStyle = 3;
  int64_t L = 0;            // offset of the current file's timeline
  int64_t l = 0;            // time reached in the current file
  int fileNumber = 1;
  int result = MUX_DONE;
  std::string failure;

  MatroskaWriter writer;
  std::unique_ptr<MatroskaOutputFile> file;
  std::string fileName;
  int64_t timecodeScale = 10000;

  bool SourcesEnded() { return AllSourcesEnded(all); }
  int OpenFile();
  int WritePasses();
  int CloseFile(bool anotherFollows);
  int WriteAudio(size_t i, int64_t timeToLimit, bool remainingIsLimit, bool& wrote);
  int WriteSubtitles(bool& wrote);
  bool CheckWrite(int rc);
  int64_t NextInterestingTime() const;
  int64_t NextFileOrigin() const;
};

bool MatroskaJob::CheckWrite(int rc) {
  if (rc >= 0 && !(file && file->HasWriteError())) return true;
  if (failure.empty()) failure = fileName;
  result = MUX_FAILED;
  return false;
}

int MatroskaJob::Run() {
  JobLock::Instance().Acquire();
  StopRequest = 0;
  MuxState = 1;
  job->counters.Zero();
  frameBuffer.resize(kFrameBufferSize);

  if (s.GetInt("output/mkv/force v1.0")) s.Set("output/mkv/lacing/video/on", 0);
  lacingStyle = int(std::clamp<int64_t>(s.GetInt("output/mkv/lacing/style"), 0, 3));

  size_t nAudio = std::min<size_t>(job->audiostreams.size(), kMaxAudioStreams);
  for (size_t i = 0; i < nAudio; i++) {
    AudioStreamEntry* e = job->audiostreams[i];
    if (!e || !e->source) continue;
    AudioTrackPlan p;
    p.entry = e;
    p.source = e->source;
    audio.push_back(p);
    all.push_back(e->source);
  }
  for (SubtitleStreamEntry* e : job->subtitles) {
    if (e && e->source) {
      subs.push_back(e->source);
      all.push_back(e->source);
    }
  }
  job->dwNbrOfAudioStreams = uint32_t(audio.size());
  job->dwNbrOfSubtitles = int(subs.size());

  for (MEDIASOURCE* m : all) totalLength = std::max(totalLength, m->GetStretchedDurationNs());
  Log(GetText(s.GetInt("output/general/unbuffered") ? TXT_LOG_UNBUFFERED_ON : TXT_LOG_UNBUFFERED_OFF));
  Log(StrFormat("size of floats: %d bits", int(s.GetInt("output/mkv/floats/width"))));
  int64_t totalSize = 0;
  for (MEDIASOURCE* m : all) totalSize += m->GetSizeOrEstimate();
  Log(FormatText(TXT_LOG_SOURCES_SIZE, {FormatSize(totalSize)}));

  for (AudioTrackPlan& p : audio) {
    p.source->Rewind();
    p.source->SetBias(int64_t(p.entry->delay) * 1000000, BIAS_ABSOLUTE | BIAS_NS);
  }
  for (SUBTITLESOURCE* sub : subs) sub->Rewind();

  Log(GetText(TXT_LOG_JOB_STARTED));
  int failedPoint = 0;
  if (job->splitpoints && job->splitpoints->Resolve(job->chapters, failedPoint) < 0) {
    ShowMessage(FormatText(TXT_SPLIT_POINT_NO_CHAPTER, {StrFormat("%d", failedPoint + 1)}), GetText(TXT_ERROR), MSG_ERROR);
    if (job->chapters) job->chapters->SetBias(0);
    result = MUX_STOPPED_EARLY;
  }

  if (result == MUX_DONE) {
    ProgressThread progress(*job, observer, uint64_t(totalLength / 1000000));
    if (job->splitpoints) {
      for (int i = 0; i < job->splitpoints->GetCount(); i++)
        Log(FormatText(TXT_LOG_SPLIT_POINT, {StrFormat("%d", i + 1), ClockOf(job->splitpoints->Get(i).qwBegin / 1000000)}));
    }
    job->lpFormat = MakeAudioOnlyFormat(job->lpFormat);

    while (result == MUX_DONE && !SourcesEnded() && !StopRequest) {
      if (OpenFile() < 1) break;
      int rc = WritePasses();
      bool another = rc >= 0 && !SourcesEnded() && !StopRequest;
      CloseFile(another);
      if (rc < 0) break;
    }
    Log(FormatText(TXT_LOG_JOB_OVERHEAD, {FormatSize(int64_t(job->counters.c[CNT_OVERHEAD_JOB])), GetText(TXT_BYTES)}));
    Log(GetText(TXT_LOG_JOB_FINISHED));
    progress.Stop();
  }

  if (result == MUX_FAILED) {
    ShowMessage(FormatText(TXT_WRITE_FAILED, {failure}), GetText(TXT_ERROR), MSG_ERROR);
  } else if (result == MUX_DONE && job->bDoneDialog) {
    ShowMessage(GetText(TXT_JOB_DONE), GetText(TXT_NOTE), MSG_INFO);
  }
  if (job->chapters) job->chapters->SetBias(0);
  for (MEDIASOURCE* m : all) m->SetActive(0);
  StopRequest = 0;
  MuxState = 0;
  bool exitAfterwards = job->bExitAfterwards;
  job.reset();
  JobLock::Instance().Release();
  if (observer) observer->JobEnded(result, exitAfterwards);
  return result;
}

int MatroskaJob::OpenFile() {
  std::lock_guard<std::mutex> lock(job->counterLock);
  for (AudioTrackPlan& p : audio) p.streamEnd = 0;
  l = 0;
  fileName = GetOutputFileName(job->lpFormat, job->lpFileName, fileNumber++);
  file = std::make_unique<MatroskaOutputFile>();
  if (file->Open(fileName, s.GetInt("output/general/unbuffered") != 0, s.GetInt("output/general/overlapped") != 0) < 0) {
    ShowMessage(GetText(TXT_TARGET_NOT_OPENED) + "\r\n" + fileName, GetText(TXT_ERROR), MSG_ERROR);
    file.reset();
    result = fileNumber == 2 ? MUX_STOPPED_EARLY : MUX_FAILED;
    if (failure.empty()) failure = fileName;
    return 0;
  }
  if (observer) observer->SetOutputFileText(fileName);

  writer.Open(file->Stream());
  writer.ApplySettings(s, false);
  MatroskaWriterSettings& ws = writer.Settings();
  timecodeScale = ws.timecodeScale;
  int h, m, sec, ms;
  SplitMilliseconds(-L / 1000000, h, m, sec, ms);
  Log(FormatText(TXT_LOG_NEW_FILE, {StrFormat("%02d:%02d:%02d.%03d", h, m, sec, ms), "0", fileName}));
  Log(FormatText(TXT_LOG_TIMECODE_SCALE, {StrFormat("%lld", static_cast<long long>(timecodeScale))}));
  if (totalLength > 0) ws.duration = double(totalLength) / double(timecodeScale);
  Log(ws.randomize ? "randomizing element order enabled" : "randomizing element order disabled");

  int nTracks = int(audio.size() + subs.size());
  writer.SetTrackCount(nTracks);
  Log(GetText((ws.cueTargets & MKVCUE_VIDEO) ? TXT_LOG_VIDEO_CUES_ON : TXT_LOG_VIDEO_CUES_OFF));
  Log(GetText((ws.cueTargets & MKVCUE_AUDIO) ? TXT_LOG_AUDIO_CUES_ON : TXT_LOG_AUDIO_CUES_OFF));
  if (job->title) ws.title = *job->title;
  Log(GetText(TXT_LOG_VIDEO_LACING_OFF));
  Log(FormatText(TXT_LOG_AUDIO_STREAMS, {StrFormat("%d", int(audio.size()))}));

  for (size_t i = 0; i < audio.size(); i++) {
    AudioTrackPlan& p = audio[i];
    int t = GetTrackIndex(*job, TRACK_AUDIO, int(i));
    MatroskaTrackInfo* tr = writer.Track(t);
    AUDIOSOURCE& src = *p.source;
    tr->SetType(MKVW_AUDIO);
    tr->trackNumber = t + 1;
    tr->bitDepth = src.GetBitsPerSample();
    tr->samplingFrequency = float(src.GetFrequency());
    tr->outputSamplingFrequency = float(src.GetOutputFrequency());
    tr->channels = src.GetChannels();
    tr->name = src.GetName();
    tr->language = src.GetLanguageCode();
    int framesPerBlock = CodecOfAviFormatTag(FormatTagOf(*p.entry, src)) == CODEC_AC3
                             ? int(std::max<int64_t>(1, s.GetInt("output/mkv/ac3/frames per block")))
                             : 1;
    src.SetReadMode(framesPerBlock);
    AudioCodecChoice c = ChooseAudioCodec(*p.entry, src, framesPerBlock);
    tr->codecID = c.codecID;
    if (!c.codecPrivate.empty()) tr->SetCodecPrivate(c.codecPrivate.data(), c.codecPrivate.size());
    tr->defaultDuration = c.defaultDuration;
    // PCM has no lacing entry of its own: it takes the general lace duration and is never laced.
    p.laceDuration = GetLaceDurationNs(s, c.noLaceWord ? "general" : c.word);
    if (!p.lacingChosen) p.lacing = lacingStyle != 0 && !c.noLaceWord;
    p.lacingChosen = true;
    if (p.laceDuration == 0) p.lacing = false;
    tr->flagEnabled = 1;
    tr->flagLacing = p.lacing ? 1 : 0;
    tr->flagDefault = src.IsDefault() ? 1 : 0;
    Log(FormatText(TXT_LOG_STREAM, {StrFormat("%d", int(i + 1))}));
    if (lacingStyle != 0) {
      if (p.lacing)
        Log(FormatText(TXT_LOG_LACE_DURATION, {StrFormat("%lld", static_cast<long long>(p.laceDuration / 1000000))}));
      else
        Log(GetText(TXT_LOG_LACING_OFF));
    }
    Log(FormatText(TXT_LOG_STREAM_NAME, {tr->name}));
    Log(FormatText(TXT_LOG_STREAM_LANGUAGE, {tr->language}));
    if (p.entry->delay) Log(FormatText(TXT_LOG_STREAM_DELAY, {StrFormat("%d", p.entry->delay)}));
  }
  if (lacingStyle == 0) Log(GetText(TXT_LOG_NO_LACING));

  if (!subs.empty()) Log(FormatText(TXT_LOG_SUBTITLE_STREAMS, {StrFormat("%d", int(subs.size()))}));
  for (size_t j = 0; j < subs.size(); j++) {
    SUBTITLESOURCE& src = *subs[j];
    int t = GetTrackIndex(*job, TRACK_SUBTITLE, int(j));
    MatroskaTrackInfo* tr = writer.Track(t);
    tr->SetType(MKVW_SUBTITLES);
    tr->trackNumber = t + 1;
    tr->flagEnabled = 1;
    tr->flagLacing = 0;
    tr->flagDefault = src.IsDefault() ? 1 : 0;
    tr->name = src.GetName();
    tr->language = src.GetLanguageCode();
    if (const MKVCODECROW* row = MatroskaCodecRow(src.GetCodecInfo().codec)) {
      tr->codecID = row->codecID;
      Log(FormatText(TXT_LOG_SUBTITLE_FORMAT, {row->logName}));
    }
    std::vector<uint8_t> priv;
    if (src.GetCodecPrivate(priv) > 0 || !priv.empty()) tr->SetCodecPrivate(priv.data(), priv.size());
    int compression = src.GetCompression();
    tr->compression = compression == 1 ? 1 : 0;
    Log(FormatText(TXT_LOG_COMPRESSION, {compression == 1 ? "zlib" : compression == 0 ? "none" : "unknown"}));
  }

  if (!CheckWrite(writer.BeginWrite())) return -1;
  writer.SetWritingApp(GetIdentificationText());
  return 1;
}

int MatroskaJob::WriteAudio(size_t i, int64_t timeToLimit, bool remainingIsLimit, bool& wrote) {
  AudioTrackPlan& p = audio[i];
  AUDIOSOURCE& src = *p.source;
  int64_t scale = src.GetTimecodeScale();
  int track = GetTrackIndex(*job, TRACK_AUDIO, int(i));
  bool delivered = true;
  while (delivered) {
    if (p.streamEnd > l || StopRequest || src.IsEndOfStream()) break;
    int64_t amount = p.laceDuration / 1000;
    amount = std::min(amount, timeToLimit / 1000);
    if (p.laceDuration == 0) amount = std::min<int64_t>(50000, timeToLimit / 1000);
    auto block = std::make_shared<ByteBuffer>();
    MatroskaBlockInfo info;
    info.track = track;
    info.flags = MBI_NANOSECONDS;
    int collected = 0;
    if (p.lacing) {
      if (amount < 0 && remainingIsLimit && !src.IsEndOfStream()) amount = 1;
      std::vector<int32_t> sizes;
      sizes.reserve(kMaxLaceFrames);
      int64_t duration = 0;
      bool first = true;
      bool closeLace = false;
      while (amount > 0 && !src.IsEndOfStream() && delivered && sizes.size() < kMaxLaceFrames && !closeLace) {
        int64_t usRead = 0, nsRead = 0, tcAfter = 0, tcBefore = 0;
        READINFO& ri = readInfo;  // kept, so that its frame list keeps its room
        ri.Clear();
        int n = src.Read(frameBuffer.data() + collected, kFrameBufferSize - collected, amount, &usRead, &nsRead,
                         &tcAfter, &tcBefore, &ri);
        if (n <= 0) {
          delivered = false;
          break;
        }
        job->position = tcBefore * scale + nsRead;
        amount -= usRead;
        if (first) {
          info.timecode = tcBefore * scale + L;
          first = false;
        }
        closeLace = ri.bCloseLace;
        int frames = ri.frameSizes.empty() ? 1 : int(ri.frameSizes.size());
        int64_t newEnd = tcAfter * scale + L;
        if (ri.frameSizes.empty())
          sizes.push_back(n);
        else
          sizes.insert(sizes.end(), ri.frameSizes.begin(), ri.frameSizes.end());
        collected += n;
        duration += nsRead;
        if (n / frames >= 2040 && lacingStyle == 1 && ri.frameSizes.empty()) {
          // Xiph lacing of large frames costs more than it saves.
          p.lacing = false;
          Log(StrFormat("switched off lacing for audio stream stream %d", int(i + 1)));
          amount = -1;
        }
        p.streamEnd = newEnd;
        if (collected + src.GetMaxFrameSize() > kFrameBufferSize) break;
      }
      if (collected == 0) break;
      info.duration = duration;
      info.frameCount = int(sizes.size());
      info.frameSizes = std::move(sizes);
    } else {
      int64_t usRead = 0, nsRead = 0, tcAfter = 0, tcBefore = 0;
      READINFO& ri = readInfo;
      ri.Clear();
      int n = src.Read(frameBuffer.data(), kFrameBufferSize, amount > 0 ? amount : 1, &usRead, &nsRead, &tcAfter,
                       &tcBefore, &ri);
      if (n <= 0) break;
      collected = n;
      job->position = tcBefore * scale + nsRead;
      info.timecode = tcBefore * scale + L;
      info.duration = nsRead;
      if (ri.frameSizes.size() > 1) {
        info.frameCount = int(ri.frameSizes.size());
        info.frameSizes = ri.frameSizes;
      }
      p.streamEnd = tcAfter * scale + L;
    }
    block->Assign(frameBuffer.data(), size_t(collected));
    info.data = block;
    job->counters.AddAudio(uint64_t(collected), true);
    wrote = true;
    if (!CheckWrite(writer.AddBlock(std::move(info)))) return -1;
  }
  return 1;
}

int MatroskaJob::WriteSubtitles(bool& wrote) {
  for (size_t j = 0; j < subs.size(); j++) {
    SUBTITLESOURCE& src = *subs[j];
    if (src.IsEndOfStream()) continue;
    int64_t scale = src.GetTimecodeScale();
    if (src.GetNextTimecode() * scale + L >= l) continue;
    std::vector<uint8_t> data;
    int64_t tc = 0, dur = 0;
    if (src.ReadSubtitle(data, tc, dur) != 1 || data.empty()) continue;
    MatroskaBlockInfo info;
    info.track = GetTrackIndex(*job, TRACK_SUBTITLE, int(j));
    info.flags = MBI_NANOSECONDS;
    info.timecode = tc * scale + L;
    info.duration = dur * scale;
    info.data = std::make_shared<ByteBuffer>(data.data(), data.size());
    job->counters.AddSubtitle(data.size(), true);
    wrote = true;
    if (!CheckWrite(writer.AddBlock(std::move(info)))) return -1;
  }
  return 1;
}

// The next time at which a pass would do anything; passes before it are skipped.
int64_t MatroskaJob::NextInterestingTime() const {
  int64_t next = INT64_MAX;
  for (const AudioTrackPlan& p : audio)
    if (!p.source->IsEndOfStream()) next = std::min(next, p.streamEnd);
  for (SUBTITLESOURCE* sub : subs)
    if (!sub->IsEndOfStream()) next = std::min(next, sub->GetNextTimecode() * sub->GetTimecodeScale() + L + 1);
  if (job->splitpoints && job->splitpoints->GetCount() > 0)
    next = std::min(next, job->splitpoints->Get(0).qwBegin + L);
  return next;
}

// Where the data of the next file begins, in the current file's timeline: the earliest
// point at which a stream that has not ended continues (the time reached without any).
int64_t MatroskaJob::NextFileOrigin() const {
  int64_t origin = INT64_MAX;
  for (const AudioTrackPlan& p : audio)
    if (!p.source->IsEndOfStream()) origin = std::min(origin, p.streamEnd);
  for (SUBTITLESOURCE* sub : subs)
    if (!sub->IsEndOfStream()) origin = std::min(origin, sub->GetNextTimecode() * sub->GetTimecodeScale() + L);
  return origin == INT64_MAX || origin <= 0 ? l : origin;
}

int MatroskaJob::WritePasses() {
  const int64_t step = 100 * timecodeScale;
  bool fileDone = false;
  while (!fileDone) {
    if (SourcesEnded() || StopRequest) break;
    std::lock_guard<std::mutex> lock(job->counterLock);
    l += step;
    job->position = l - L;

    bool sizeExceeded = job->counters.c[CNT_ALL_FILE] > job->qwMaxSize * 1048576;
    int64_t t = l - L;
    int64_t remaining = totalLength ? totalLength - t : kUnknownRemaining;
    int64_t timeToLimit = std::min<int64_t>(0x7FFFFFFF, remaining);
    bool remainingIsLimit = remaining <= 0x7FFFFFFF;
    bool splitReached = false;
    if (job->splitpoints && job->splitpoints->GetCount() > 0) {
      timeToLimit = job->splitpoints->Get(0).qwBegin - t;
      splitReached = timeToLimit <= 0;
    }

    bool wrote = false;
    for (size_t i = 0; i < audio.size(); i++)
      if (WriteAudio(i, timeToLimit, remainingIsLimit, wrote) < 0) return -1;
    if (WriteSubtitles(wrote) < 0) return -1;
    job->counters.AddOverhead(uint64_t(writer.TakeOverhead()));

    fileDone = sizeExceeded || splitReached || SourcesEnded();
    if (fileDone && fileNumber > int64_t(job->dwMaxFiles) && !splitReached && !SourcesEnded()) fileDone = false;

    if (!wrote && !fileDone) {
      // Nothing was due: jump to the pass before the next one that has work.
      int64_t next = NextInterestingTime();
      if (next != INT64_MAX && next - step > l) l += (next - step - l) / step * step;
    }
  }
  return 1;
}

int MatroskaJob::CloseFile(bool anotherFollows) {
  std::lock_guard<std::mutex> lock(job->counterLock);
  if (job->chapters) {
    job->chapters->SetBias(L, CHAPBIAS_ABSOLUTE);
    // A file that another follows ends where the next one begins, so that each chapter goes
    // to the file it begins in: at the split point, or at the time reached.
    int64_t chapterEnd = -1;
    if (anotherFollows) {
      chapterEnd = NextFileOrigin();
      if (job->splitpoints && job->splitpoints->GetCount() > 0 && job->splitpoints->Get(0).qwBegin <= l - L)
        chapterEnd = job->splitpoints->Get(0).qwBegin + L;
    }
    writer.SetChapters(MatroskaChaptersFrom(*job->chapters), chapterEnd);
  }
  Log(FormatText(TXT_LOG_CUE_POINTS, {StrFormat("%lld", static_cast<long long>(writer.GetCuePointCount())),
                        StrFormat("%lld", static_cast<long long>(writer.GetClusterCount()))}));
  for (size_t i = 0; i < audio.size(); i++) {
    int t = GetTrackIndex(*job, TRACK_AUDIO, int(i));
    static const struct { int type; const char* name; } kKinds[] = {
        {MKVLACE_XIPH, "Xiph"}, {MKVLACE_EBML, "EBML"}, {MKVLACE_FIXED, "fixed"}};
    bool header = false;
    for (const auto& k : kKinds) {
      const MatroskaLaceStats& st = writer.GetLaceStats(t, k.type);
      if (st.blocks == 0) continue;
      if (!header) Log(StrFormat("track %d", t + 1));
      header = true;
      Log(FormatText(TXT_LOG_LACE_STATS, {k.name, StrFormat("%lld", static_cast<long long>(st.blocks)),
                            StrFormat("%lld", static_cast<long long>(st.frames)),
                            StrFormat("%lld", static_cast<long long>(st.headerBytes))}));
    }
  }
  bool ok = CheckWrite(writer.Close());
  int64_t t = l - L;
  // The next file starts where its first data starts, so that it begins at timecode 0.
  L -= anotherFollows ? NextFileOrigin() : l;
  if (file && file->Close() < 0) ok = CheckWrite(-1);  // a deferred write error surfaces here
  std::error_code ec;
  int64_t size = int64_t(std::filesystem::file_size(fileName, ec));
  if (ec) size = 0;
  Log(FormatText(TXT_LOG_FILE_CLOSED, {FormatSize(size), GetText(TXT_BYTES)}));
  job->counters.AddOverhead(uint64_t(writer.TakeOverhead()));
  file.reset();
  if (anotherFollows) job->counters.NextFile();
  if (job->splitpoints && job->splitpoints->GetCount() > 0 && job->splitpoints->Get(0).qwBegin <= t)
    job->splitpoints->RemoveFirst();
  return ok ? 1 : -1;
}

}  // namespace

const std::string& GetIdentificationText() {
  static const std::string text = [] {
    std::string t = "Zelk, Inc.\n\n\n\nZelk Video File\n\n\n  \n\n\n\n\n\n\n";
    for (int i = 0; i < 83; i++) {
      if (i) t += ' ';
      t += "Zelk";
    }
    t += "\n\n\n\n\n\n\nZelk Video File";
    return t;
  }();
  return text;
}

int MatroskaMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer) {
  if (!job || !job->settings) return MUX_STOPPED_EARLY;
  MatroskaJob run(std::move(job), observer);
  return run.Run();
}
