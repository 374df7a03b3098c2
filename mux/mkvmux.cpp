#include "mux/mkvmux.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvcodecs.h"
#include "matroska/mkvoutput.h"
#include "mux/matroskaoutput.h"
#include "mux/muxloop.h"
#include "mux/naming.h"
#include "mux/splitpoints.h"
#include "mux/splitpolicy.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"
#include "subtitles/chapters.h"
#include "subtitles/mkvwritechapters.h"
#include "subtitles/subtitlepacket.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr int kFrameBufferSize = 1048576;
constexpr int kMaxLaceFrames = 100;
constexpr int kMaxAudioStreams = 100;
constexpr int64_t kUnknownRemaining = 1000000000;  // ns
// A video frame larger than the frame buffer grows it up to this size.
constexpr int kMaxVideoFrame = 256 << 20;

void Log(const std::string& text) { LogLine(4, text); }

std::string ClockOf(int64_t ms) { return FormatClock(ms); }

struct AudioTrackPlan {
  JobStreamAccount* account = nullptr;
  AudioStreamEntry* entry = nullptr;
  AUDIOSOURCE* source = nullptr;
  int64_t laceDuration = 0;  // ns
  bool lacing = false;
  bool lacingChosen = false; // lacing starts from the style once; a switch-off lasts the job
  int64_t streamEnd = 0;     // ns, current file's timeline
  int64_t strayFrames = 0;   // frames the source itself put before time 0 (no negative delay did)
  int64_t firstStrayNs = 0;
  bool samples = false;      // PCM: a negative delay cuts at the sample, not at the read
};

class MatroskaJob : MuxLoopBase {
public:
  MatroskaJob(std::unique_ptr<DAI> j, IMuxObserver* o) : MuxLoopBase(std::move(j), o), s(*job->settings), output(s) {}
  int Run();

private:
  CAttribs& s;
  std::vector<AudioTrackPlan> audio;
  VIDEOSOURCE* video = nullptr;
  int64_t nsPerFrame = 0;
  bool videoLacing = false;
  int videoLaceFrames = 1;
  uint32_t videoBlocksWritten = 0;  // whole job; a lace counts once
  uint32_t framesInFile = 0;
  uint32_t videoFramesRead = 0;     // whole job
  JobStreamAccount* videoAccount = nullptr;
  bool videoEnded = false;
  bool fileHasBlocks = false;       // the current file holds at least one block
  std::vector<uint8_t> videoBuffer;
  std::vector<SUBTITLESOURCE*> subs;
  std::vector<const TrackFormat*> subFormats;  // of subs, from their entries
  std::vector<char> subStored;  // of subs: the entries go on as the Matroska source stores them
  std::vector<MEDIASOURCE*> all;
  std::vector<uint8_t> frameBuffer;
  READINFO readInfo;
  int64_t totalLength = 0;  // ns, 0 = unknown
  int lacingStyle = 3;
  int64_t L = 0;            // offset of the current file's timeline
  int64_t l = 0;            // time reached in the current file
  int fileNumber = 1;

  MatroskaOutput output;
  std::unique_ptr<MatroskaOutputFile> file;
  std::string fileName;
  int64_t timecodeScale = 10000;

  bool SourcesEnded() { return AllSourcesEnded(all) && (!video || VideoEnded()); }
  bool VideoEnded();
  // One video unit (a frame or a lace); 0 when the video has ended, -1 on a write failure.
  int WriteVideo();
  void SetUpVideoTrack();
  int OpenFile();
  int WritePasses();
  int CloseFile(bool anotherFollows);
  int WriteAudio(size_t i, int64_t timeToLimit, bool remainingIsLimit, bool followVideo, bool& wrote);
  int WriteSubtitles(bool& wrote);
  bool CheckWrite(int rc);
  void NoteCut(AudioTrackPlan& p, int64_t frames, int64_t ns);
  int64_t NextInterestingTime() const;
  int CheckFrameSplitPoints();
  void DropSplitPointBeforeData();
  int64_t NextFileOrigin() const;
  int64_t CommonStart();
};

// The earliest stored start of the video and audio tracks; 0 when one of them comes from
// a file without stored times (it begins at 0).
int64_t MatroskaJob::CommonStart() {
  int64_t start = INT64_MAX;
  auto take = [&](MEDIASOURCE* m) { start = std::min(start, m->HasStoredTimes() ? m->GetStoredStartNs() : 0); };
  if (video) take(video);
  for (AudioTrackPlan& p : audio) take(p.source);
  return start == INT64_MAX ? 0 : std::max<int64_t>(0, start);
}

// Frames before time 0 are left out; those a negative delay did not put there are lost
// from the source and named at the end.
void MatroskaJob::NoteCut(AudioTrackPlan& p, int64_t frames, int64_t ns) {
  p.account->cutFrames += frames;
  if (p.entry && p.entry->delay < 0) return;
  if (p.strayFrames == 0) p.firstStrayNs = ns;
  p.strayFrames += frames;
}

bool MatroskaJob::CheckWrite(int rc) {
  // A block no Cluster can hold is dropped and counted when the file closes; the file goes on.
  if ((rc >= 0 || rc == MKVW_ERR_TIMECODE) && !(file && file->HasWriteError())) return true;
  NoteWriteFailure(fileName);
  return false;
}

int MatroskaJob::Run() {
  BeginJob();
  frameBuffer.resize(kFrameBufferSize);

  if (s.GetInt(SETTING_MKV_FORCE_V1)) s.Set(SETTING_MKV_LACE_VIDEO, 0);
  lacingStyle = int(std::clamp<int64_t>(s.GetInt(SETTING_MKV_LACE_STYLE), 0, 3));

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
      subFormats.push_back(&e->format);
      all.push_back(e->source);
    }
  }
  job->dwNbrOfAudioStreams = uint32_t(audio.size());
  job->dwNbrOfSubtitles = int(subs.size());
  if (job->dwUseVideo && job->videosource) {
    video = job->videosource;
    // Frames are timed in ns here and rounded to the writer's ticks, so that no unit of the
    // source cuts them.
    if (SourceTimingScope* use = sourceUse.Find(video)) {
      use->SetScale(1);
      use->SetStretch(job->dStretch > 0 ? job->dStretch : 1.0);
    }
    nsPerFrame = video->GetNanoSecPerFrame();
    video->Rewind();
    video->Enable(1);
    videoLacing = s.GetInt(SETTING_MKV_LACE_VIDEO) != 0 && lacingStyle == 3;
    videoLaceFrames = int(std::clamp<int64_t>(s.GetInt(SETTING_MKV_LACE_VIDEO_FRAMES), 1, kMaxLaceFrames));
    if (!videoLacing) videoLaceFrames = 1;
    videoBuffer.resize(kFrameBufferSize);
  } else {
    job->dwUseVideo = 0;
  }
  std::vector<MEDIASOURCE*> audioSources(audio.size()), subtitleSources(subs.begin(), subs.end());
  for (size_t i = 0; i < audio.size(); i++) audioSources[i] = audio[i].source;
  JobAccount& acc = BeginAccount(OUTPUT_MATROSKA, video, audioSources, subtitleSources,
                                 [&](int kind, int i) { return GetTrackIndex(*job, kind, i); });
  videoAccount = acc.Stream(TRACK_VIDEO, 0);
  if (videoAccount) videoAccount->stretch = job->dStretch > 0 ? job->dStretch : 1.0;
  for (size_t i = 0; i < audio.size(); i++) {
    audio[i].account = acc.Stream(TRACK_AUDIO, int(i));
    audio[i].account->delayNs = int64_t(audio[i].entry->delay) * 1000000;
  }

  // Track i of the output is the job's track i (GetTrackIndex); each file sets them up anew.
  if (video) output.AddMatroskaTrack(TRACK_VIDEO, MatroskaTrackInfo());
  for (size_t i = 0; i < audio.size(); i++) output.AddMatroskaTrack(TRACK_AUDIO, MatroskaTrackInfo());
  for (size_t j = 0; j < subs.size(); j++) output.AddMatroskaTrack(TRACK_SUBTITLE, MatroskaTrackInfo());

  for (MEDIASOURCE* m : all) totalLength = std::max(totalLength, m->GetStretchedDurationNs());
  if (video) {
    int64_t videoLength = video->GetStretchedDurationNs();
    if (job->dwFrameMode == 1 && job->dwNbrOfFrames && nsPerFrame > 0)
      videoLength = std::min<int64_t>(videoLength, int64_t(job->dwNbrOfFrames) * nsPerFrame);
    if (videoLength > 0) totalLength = std::max(totalLength, videoLength);
  }
  Log(GetText(s.GetInt(SETTING_OUTPUT_UNBUFFERED) ? TXT_LOG_UNBUFFERED_ON : TXT_LOG_UNBUFFERED_OFF));
  Log(StrFormat("size of floats: %d bits", int(s.GetInt(SETTING_MKV_FLOAT_WIDTH))));
  int64_t totalSize = 0;
  for (MEDIASOURCE* m : all) totalSize += m->GetSizeOrEstimate();
  if (video) totalSize += video->GetSizeOrEstimate();
  Log(FormatText(TXT_LOG_SOURCES_SIZE, {FormatSize(totalSize)}));

  for (AudioTrackPlan& p : audio) {
    p.source->Rewind();
    if (SourceTimingScope* use = sourceUse.Find(p.source)) use->SetBiasNs(int64_t(p.entry->delay) * 1000000);
  }
  // A start every video and audio track has in common (a recording that began at 10 s) is
  // removed, as the next file of a split job removes its own: every track keeps its place
  // relative to the others. Subtitle files store no times of their own and are not moved.
  const int64_t origin = CommonStart();
  L = -origin;
  for (size_t j = 0; j < subs.size(); j++) {
    SUBTITLESOURCE* sub = subs[j];
    const int64_t shift = sub->HasStoredTimes() ? 0 : -origin;
    if (SourceTimingScope* use = sourceUse.Find(sub)) use->SetBiasNs(shift);
    acc.Stream(TRACK_SUBTITLE, int(j))->delayNs = shift;
    sub->Rewind();
  }
  if (origin > 0) Log(FormatText(TXT_LOG_COMMON_START, {ClockOf(origin / 1000000)}));

  Log(GetText(TXT_LOG_JOB_STARTED));
  if (ResolveSplitPoints(nsPerFrame) < 0) {
    if (job->chapters) job->chapters->SetBias(0);
    result = MUX_STOPPED_EARLY;
  } else if (CheckFrameSplitPoints() < 0) {
    result = MUX_STOPPED_EARLY;
  } else if (job->splitpoints && origin > 0) {
    // The loop compares them with the source's times, which begin at the common start.
    job->splitpoints->ShiftTimes(origin);
  }

  if (result == MUX_DONE) {
    ProgressThread progress(*job, observer, uint64_t(totalLength / 1000000));
    LogSplitPoints(origin);
    if (!video) job->lpFormat = MakeAudioOnlyFormat(job->lpFormat);

    while (result == MUX_DONE && !SourcesEnded() && !StopRequest) {
      if (OpenFile() < 1) break;
      int rc = WritePasses();
      bool another = rc >= 0 && !SourcesEnded() && !StopRequest;
      CloseFile(another);
      if (rc < 0) break;
    }
    // A file whose writer could not start holds no valid head.
    KeepUnfinished(file);
    if (result == MUX_DONE && SourcesEnded()) MarkAllWritten();
    acc.stopped = StopRequest != 0 && !SourcesEnded();
    acc.fileLimit = !acc.stopped && result == MUX_DONE && !SourcesEnded();
    if (result == MUX_DONE && !acc.stopped) {
      for (const AudioTrackPlan& p : audio) {
        if (p.account->cutFrames == 0 || p.account->framesWritten > 0) continue;
        ShowMessage(FormatText(TXT_DELAY_CUTS_ALL, {StrFormat("%d", p.account->number), StrFormat("%d", p.entry->delay)}),
                    GetText(TXT_WARNING), MSG_WARNING);
      }
      for (const AudioTrackPlan& p : audio) {
        if (p.strayFrames == 0) continue;
        const int64_t ms = -p.firstStrayNs / 1000000;
        ShowMessage(FormatText(TXT_FRAMES_BEFORE_START,
                               {AccountKindText(TRACK_AUDIO), StrFormat("%d", p.account->number),
                                StrFormat("%lld", static_cast<long long>(p.strayFrames)),
                                StrFormat("-%s", FormatClock(ms).c_str())}),
                    GetText(TXT_WARNING), MSG_WARNING);
      }
    }
    FailStreamsNotWritten();
    Log(FormatText(TXT_LOG_JOB_OVERHEAD, {FormatSize(int64_t(job->counters.c[CNT_OVERHEAD_JOB])), GetText(TXT_BYTES)}));
    LogJobEnd();
    progress.Stop();
  }

  LogAccount();
  ShowEndMessage();
  if (job->chapters) job->chapters->SetBias(0);
  return FinishJob();
}

int MatroskaJob::OpenFile() {
  std::lock_guard<std::mutex> lock(job->counterLock);
  for (AudioTrackPlan& p : audio) p.streamEnd = 0;
  l = 0;
  fileHasBlocks = false;
  if (OpenFileNumber(fileNumber++, file, fileName) < 0) {
    if (fileNumber == 2) result = MUX_STOPPED_EARLY;
    return 0;
  }
  FileBegun(fileName);
  job->account->fileStartNs.push_back(-L);

  const MatroskaWriterSettings ws = output.FileSettings();
  timecodeScale = ws.timecodeScale;
  int h, m, sec, ms;
  SplitMilliseconds(-L / 1000000, h, m, sec, ms);
  Log(FormatText(TXT_LOG_NEW_FILE, {StrFormat("%02d:%02d:%02d.%03d", h, m, sec, ms),
                                    StrFormat("%u", videoBlocksWritten), fileName}));
  Log(FormatText(TXT_LOG_TIMECODE_SCALE, {StrFormat("%lld", static_cast<long long>(timecodeScale))}));
  output.durationNs = totalLength;
  Log(ws.randomize ? "randomizing element order enabled" : "randomizing element order disabled");

  framesInFile = 0;
  Log(GetText((ws.cueTargets & MKVCUE_VIDEO) ? TXT_LOG_VIDEO_CUES_ON : TXT_LOG_VIDEO_CUES_OFF));
  Log(GetText((ws.cueTargets & MKVCUE_AUDIO) ? TXT_LOG_AUDIO_CUES_ON : TXT_LOG_AUDIO_CUES_OFF));
  if (video) SetUpVideoTrack();
  output.title = job->title ? *job->title : std::string();
  if (videoLacing)
    Log(FormatText(TXT_LOG_VIDEO_LACING_ON, {StrFormat("%d", videoLaceFrames)}));
  else
    Log(GetText(TXT_LOG_VIDEO_LACING_OFF));
  Log(FormatText(TXT_LOG_AUDIO_STREAMS, {StrFormat("%d", int(audio.size()))}));

  for (size_t i = 0; i < audio.size(); i++) {
    AudioTrackPlan& p = audio[i];
    int t = GetTrackIndex(*job, TRACK_AUDIO, int(i));
    MatroskaTrackInfo* tr = output.TrackTemplate(t);
    *tr = MatroskaTrackInfo();
    AUDIOSOURCE& src = *p.source;
    tr->SetType(MKVW_AUDIO);
    tr->trackNumber = t + 1;
    const TrackFormat& format = p.entry->format;
    tr->bitDepth = format.bitsPerSample;
    tr->samplingFrequency = float(format.sampleRate);
    tr->outputSamplingFrequency = float(format.outputSampleRate);
    tr->channels = format.channels;
    tr->name = src.GetName();
    tr->language = src.GetLanguageCode();
    const int framesPerBlock = MatroskaFramesPerBlock(
        format, int(std::clamp<int64_t>(s.GetInt(SETTING_MKV_AC3_FRAMES_PER_BLOCK), 1, INT32_MAX)));
    src.SetReadMode(framesPerBlock);
    p.account->readMode = framesPerBlock;
    p.samples = IsPcmSamples(format.codec);
    MKVAUDIOCODEC c = MatroskaAudioCodecOf(format, framesPerBlock, src.GetFrameDuration());
    tr->codecID = c.codecID;
    if (!c.codecPrivate.empty()) tr->SetCodecPrivate(c.codecPrivate.data(), c.codecPrivate.size());
    tr->defaultDuration = c.defaultDuration;
    // PCM has no lacing entry of its own: it takes the general lace duration and is never laced.
    p.laceDuration = GetLaceDurationNs(s, c.noLaceWord ? "general" : c.laceWord);
    // The frames of a codec not parsed here have no length known to the job: each keeps a
    // block of its own and so its stored time (a lace would spread its frames evenly).
    if (!p.lacingChosen) p.lacing = lacingStyle != 0 && !c.noLaceWord && format.codec.codec != CODEC_UNKNOWN;
    p.lacingChosen = true;
    if (p.laceDuration == 0) p.lacing = false;
    tr->flagEnabled = 1;
    tr->flagLacing = p.lacing ? 1 : 0;
    tr->flagDefault = src.IsDefault() ? 1 : 0;
    tr->flagForced = src.IsForced() ? 1 : 0;
    tr->keptElements = format.keptElements;
    tr->codecDelay = format.codecDelayNs;
    tr->seekPreRoll = format.seekPreRollNs;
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
    MatroskaTrackInfo* tr = output.TrackTemplate(t);
    *tr = MatroskaTrackInfo();
    tr->SetType(MKVW_SUBTITLES);
    tr->trackNumber = t + 1;
    tr->flagEnabled = 1;
    tr->flagLacing = 0;
    tr->flagDefault = src.IsDefault() ? 1 : 0;
    tr->flagForced = src.IsForced() ? 1 : 0;
    tr->name = src.GetName();
    tr->language = src.GetLanguageCode();
    const TrackFormat& format = *subFormats[j];
    if (const MKVCODECROW* row = MatroskaCodecRow(format.codec.codec))
      Log(FormatText(TXT_LOG_SUBTITLE_FORMAT, {row->logName}));
    tr->codecID = MatroskaSubtitleCodecIDOf(format);
    tr->keptElements = format.keptElements;
    std::vector<uint8_t> stored;
    subStored.resize(subs.size());
    subStored[j] = KeepsStoredEntries(src) && src.GetStoredCodecPrivate(stored);
    if (subStored[j] && !stored.empty())
      tr->SetCodecPrivate(stored.data(), stored.size());
    else if (!format.codecPrivate.empty())
      tr->SetCodecPrivate(format.codecPrivate.data(), format.codecPrivate.size());
    int compression = src.GetCompression();
    tr->compression = compression == 1 ? 1 : 0;
    Log(FormatText(TXT_LOG_COMPRESSION, {compression == 1 ? "zlib" : compression == 0 ? "none" : "unknown"}));
  }

  if (!CheckWrite(output.BeginFile(file->Stream()))) return -1;
  return 1;
}

void MatroskaJob::SetUpVideoTrack() {
  MatroskaTrackInfo* tr = output.TrackTemplate(GetTrackIndex(*job, TRACK_VIDEO, 0));
  *tr = MatroskaTrackInfo();
  tr->SetType(MKVW_VIDEO);
  tr->trackNumber = 1;
  const TrackFormat format = video->GetTrackFormat();
  tr->pixelWidth = format.codec.width;
  tr->pixelHeight = format.codec.height;
  tr->displayWidth = format.displayWidth;
  tr->displayHeight = format.displayHeight;
  tr->flagEnabled = 1;
  tr->flagLacing = videoLacing ? 1 : 0;
  tr->flagDefault = 1;
  tr->keptElements = video->GetTrackFormat().keptElements;
  // What the job does not set, the source says.
  tr->name = !job->videoName.empty() ? job->videoName : video->GetName();
  const MKVVIDEOCODEC codec = MatroskaVideoCodecOf(format);
  tr->codecID = codec.codecID;
  if (!codec.codecPrivate.empty()) tr->SetCodecPrivate(codec.codecPrivate.data(), codec.codecPrivate.size());
  if (format.frameDurationNs > 0) tr->defaultDuration = format.frameDurationNs;
  const std::string language = !job->videoLanguage.empty() ? job->videoLanguage : video->GetLanguageCode();
  tr->language = language.empty() ? std::string("und") : language;
}

bool MatroskaJob::VideoEnded() {
  if (!video || videoEnded) return true;
  if (video->IsEndOfStream()) return videoEnded = true;
  if (job->dwFrameMode == 1 && job->dwNbrOfFrames && videoFramesRead >= job->dwNbrOfFrames) {
    if (videoAccount) videoAccount->frameLimit = true;
    return videoEnded = true;
  }
  return false;
}

int MatroskaJob::WriteVideo() {
  if (VideoEnded()) return 0;
  std::vector<int> sizes;
  int collected = 0;
  int frames = 0;           // frames read in this unit, empty ones included
  int64_t firstNs = 0, lastNs = 0, durationNs = 0, endNs = INT64_MIN;
  int64_t firstNo = 0;  // the source's number of the unit's first frame
  VIDEOFRAMEINFO firstInfo;
  std::shared_ptr<ByteBuffer> single;  // an unlaced frame in a buffer of its own
  while (true) {
    if (!sizes.empty() && (int(sizes.size()) >= videoLaceFrames || VideoEnded() || video->IsNextFrameKeyFrame() == 1))
      break;
    if (VideoEnded()) break;
    int64_t tc = 0;
    VIDEOFRAMEINFO info;
    int room = int(videoBuffer.size()) - collected;
    int n = videoLacing ? video->GetFrame(videoBuffer.data() + collected, room, &tc, &info)
                        : video->GetFrameBuffer(single, &tc, &info);
    if (n == VIDEO_TOO_SMALL) {
      if (!sizes.empty()) break;  // the next unit takes it
      if (videoBuffer.size() >= size_t(kMaxVideoFrame)) {
        LogLine(5, StrFormat("video frame %u is larger than %d bytes; the video ends there", videoFramesRead,
                             kMaxVideoFrame));
        videoEnded = true;
        break;
      }
      videoBuffer.resize(std::min(videoBuffer.size() * 2, size_t(kMaxVideoFrame)));
      continue;
    }
    if (n < 0) {
      videoEnded = true;
      break;
    }
    frames++;
    videoFramesRead++;
    int64_t dur = info.qwDuration >= 0 ? info.qwDuration : nsPerFrame;
    int64_t end = info.qwEndTimecode >= 0 ? info.qwEndTimecode : tc + std::max<int64_t>(0, dur);
    endNs = std::max(endNs, end);
    if (n == 0) {
      // An empty (drop) frame keeps its place in time but is not written; it ends a lace.
      if (!sizes.empty()) break;
      continue;
    }
    if (sizes.empty()) {
      firstNs = tc;
      firstInfo = info;
      firstNo = int64_t(videoFramesRead) - 1;
    }
    lastNs = tc;
    sizes.push_back(n);
    collected += n;
    durationNs += std::max<int64_t>(0, dur);
    if (!videoLacing) break;
  }
  if (frames == 0) return 0;
  framesInFile += uint32_t(frames);
  job->framesWritten += uint32_t(frames);
  if (videoAccount) videoAccount->framesRead += frames;
  if (endNs != INT64_MIN) {
    l = std::max(l, endNs + L);
    job->position = endNs;
  }
  if (sizes.empty()) return 1;

  MediaPacket b;
  b.track = GetTrackIndex(*job, TRACK_VIDEO, 0);
  b.ptsNs = firstNs + L;
  b.lastPtsNs = lastNs + L;
  b.number = firstNo;
  b.durationNs = durationNs;
  b.key = firstInfo.bKeyFrame;
  b.referenceCount = firstInfo.iReferenceCount;
  b.referencesNs[0] = firstInfo.qwReferences[0];
  b.referencesNs[1] = firstInfo.qwReferences[1];
  if (sizes.size() > 1) b.frameSizes = std::move(sizes);
  if (single)
    b.data = std::move(single);
  else
    b.data = std::make_shared<ByteBuffer>(videoBuffer.data(), size_t(collected));
  job->counters.AddVideo(uint64_t(collected), true);
  videoBlocksWritten++;
  fileHasBlocks = true;
  const int64_t written = int64_t(b.frameSizes.size() > 1 ? b.frameSizes.size() : 1);
  if (!CheckWrite(output.WritePacket(b))) return -1;
  if (videoAccount) videoAccount->framesWritten += written;
  return 1;
}

int MatroskaJob::WriteAudio(size_t i, int64_t timeToLimit, bool remainingIsLimit, bool followVideo, bool& wrote) {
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
    if (!followVideo && job->splitpoints && job->splitpoints->GetCount() > 0) {
      // Before a split point the stream itself runs up to it: audio behind the video would
      // otherwise wait for the next file and begin it before its start.
      const int64_t toSplit = (job->splitpoints->Get(0).qwBegin + L - p.streamEnd) / 1000;
      amount = std::min<int64_t>(p.laceDuration > 0 ? p.laceDuration / 1000 : 50000, toSplit);
    }
    if (followVideo) {
      // Past a split point the file runs on to the next key frame: the audio keeps up with
      // the video to there, or it would open the next file before that file's start.
      amount = std::min<int64_t>(p.laceDuration > 0 ? p.laceDuration / 1000 : 50000, (l - p.streamEnd) / 1000 + 1);
    }
    if (p.samples) {
      // Up to time 0 only, so that the cut ends there and the rest of the read is kept.
      const int64_t nowNs = src.GetCurrentTimecode() * scale;
      if (nowNs < 0) amount = std::clamp<int64_t>(-nowNs / 1000, 1, std::max<int64_t>(amount, 1));
    }
    MediaPacket info;
    info.track = track;
    int collected = 0;
    if (p.lacing) {
      if (amount < 0 && remainingIsLimit && !src.IsEndOfStream()) amount = 1;
      std::vector<int> sizes;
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
        int frames = ri.frameSizes.empty() ? 1 : int(ri.frameSizes.size());
        p.account->framesRead += frames;
        int64_t newEnd = tcAfter * scale + L;
        if (tcBefore * scale < 0) {
          // A negative delay moved these frames before time 0, where no player can play them.
          NoteCut(p, frames, tcBefore * scale);
          if (p.samples) p.account->skipBytes += n;
          p.streamEnd = newEnd;
          continue;
        }
        job->position = tcBefore * scale + nsRead;
        amount -= usRead;
        if (first) {
          info.ptsNs = tcBefore * scale + L;
          first = false;
        }
        closeLace = ri.bCloseLace;
        info.discardPaddingNs = ri.discardPaddingNs;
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
      info.durationNs = duration;
      info.frameSizes = std::move(sizes);
    } else {
      int64_t usRead = 0, nsRead = 0, tcAfter = 0, tcBefore = 0;
      READINFO& ri = readInfo;
      ri.Clear();
      int n = src.Read(frameBuffer.data(), kFrameBufferSize, amount > 0 ? amount : 1, &usRead, &nsRead, &tcAfter,
                       &tcBefore, &ri);
      if (n <= 0) break;
      const int64_t frames = ri.frameSizes.size() > 1 ? int64_t(ri.frameSizes.size()) : 1;
      p.account->framesRead += frames;
      if (tcBefore * scale < 0) {
        NoteCut(p, frames, tcBefore * scale);
        if (p.samples) p.account->skipBytes += n;
        p.streamEnd = tcAfter * scale + L;
        continue;
      }
      collected = n;
      job->position = tcBefore * scale + nsRead;
      info.ptsNs = tcBefore * scale + L;
      info.durationNs = nsRead;
      info.discardPaddingNs = ri.discardPaddingNs;
      if (ri.frameSizes.size() > 1) info.frameSizes = ri.frameSizes;
      p.streamEnd = tcAfter * scale + L;
    }
    info.data = std::make_shared<ByteBuffer>(frameBuffer.data(), size_t(collected));
    job->counters.AddAudio(uint64_t(collected), true);
    wrote = true;
    fileHasBlocks = true;
    const int64_t frames = info.frameSizes.size() > 1 ? int64_t(info.frameSizes.size()) : 1;
    if (!CheckWrite(output.WritePacket(info))) return -1;
    p.account->framesWritten += frames;
  }
  return 1;
}

int MatroskaJob::WriteSubtitles(bool& wrote) {
  for (size_t j = 0; j < subs.size(); j++) {
    SUBTITLESOURCE& src = *subs[j];
    if (src.IsEndOfStream()) continue;
    int64_t scale = src.GetTimecodeScale();
    if (src.GetNextTimecode() * scale + L >= l) continue;
    MediaPacket info;
    if ((j < subStored.size() && subStored[j] ? src.ReadStoredEntry(info) : ReadSubtitlePacket(src, info)) != 1)
      continue;
    JobStreamAccount& a = *job->account->Stream(TRACK_SUBTITLE, int(j));
    a.framesRead++;
    if (info.Size() == 0) continue;
    info.track = GetTrackIndex(*job, TRACK_SUBTITLE, int(j));
    info.ptsNs += L;
    job->counters.AddSubtitle(info.Size(), true);
    wrote = true;
    fileHasBlocks = true;
    if (!CheckWrite(output.WritePacket(info))) return -1;
    a.framesWritten++;
  }
  return 1;
}

// A frame number needs the video's frame duration to become a time; without one the point
// would split at a few nanoseconds. Refused before any file is written.
int MatroskaJob::CheckFrameSplitPoints() {
  if (!job->splitpoints) return 1;
  for (int i = 0; i < job->splitpoints->GetCount(); i++) {
    const SPLITPOINT& p = job->splitpoints->Get(i);
    if (!(p.iFlags & SPF_BEGIN_FRAME)) continue;
    ShowMessage(FormatText(TXT_SPLIT_POINT_NEEDS_VIDEO, {p.sText.empty() ? RenderSplitPoint(p) : p.sText}),
                GetText(TXT_ERROR), MSG_ERROR);
    if (job->chapters) job->chapters->SetBias(0);
    return -1;
  }
  return 1;
}

// A split point reached before the current file holds anything would close it empty (a
// file no player reads): the point splits nothing and is left out, with a warning.
void MatroskaJob::DropSplitPointBeforeData() {
  const SPLITPOINT& p = job->splitpoints->Get(0);
  ShowMessage(FormatText(TXT_SPLIT_POINT_BEFORE_DATA,
                         {p.sText.empty() ? RenderSplitPoint(p) : p.sText, ClockOf(p.qwBegin / 1000000)}),
              GetText(TXT_WARNING), MSG_WARNING);
  (void)job->splitpoints->RemoveFirst();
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
  // With video the next file begins with the next video frame.
  if (video && !videoEnded) return l;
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
    HoldForTests();
    if (SourcesEnded() || StopRequest) break;
    std::lock_guard<std::mutex> lock(job->counterLock);
    bool videoRunning = video && !VideoEnded();
    if (videoRunning) {
      if (WriteVideo() < 0) return -1;
      videoRunning = !VideoEnded();
    } else {
      l += step;
      job->position = l - L;
    }

    const SplitPolicy split = SplitPolicy::Matroska(job->qwMaxSize);
    const bool sizeExceeded = split.Exceeded(job->counters.c[CNT_ALL_FILE]);
    int64_t t = l - L;
    int64_t remaining = totalLength ? totalLength - t : kUnknownRemaining;
    // Once the video has ended the audio goes on to its own end: a read cut to nothing by
    // the video's length would end a stream early.
    if (video && !videoRunning) remaining = kUnknownRemaining;
    int64_t timeToLimit = std::min<int64_t>(0x7FFFFFFF, remaining);
    bool remainingIsLimit = remaining <= 0x7FFFFFFF;
    bool splitReached = false;
    while (job->splitpoints && job->splitpoints->GetCount() > 0) {
      timeToLimit = job->splitpoints->Get(0).qwBegin - t;
      splitReached = timeToLimit <= 0;
      if (!splitReached || fileHasBlocks) break;
      DropSplitPointBeforeData();
      timeToLimit = std::min<int64_t>(0x7FFFFFFF, remaining);
      splitReached = false;
    }

    // fileNumber is the number the next file takes.
    const bool lastFile = SplitPolicy::LastFile(fileNumber - 1, job->dwMaxFiles);
    bool wrote = videoRunning;
    const bool followVideo = videoRunning && splitReached;
    for (size_t i = 0; i < audio.size(); i++)
      if (WriteAudio(i, timeToLimit, remainingIsLimit, followVideo, wrote) < 0) return -1;
    if (WriteSubtitles(wrote) < 0) return -1;
    job->counters.AddOverhead(uint64_t(output.TakeOverhead()));

    if (videoRunning) {
      // A file with video ends only before a key frame, so that the next begins with one.
      fileDone = split.EndsBefore(sizeExceeded || splitReached, splitReached, lastFile,
                                  [&] { return video->IsNextFrameKeyFrame() == 1; });
    } else if (video) {
      // Audio and subtitles past the video's end go into the last file: a file of a video
      // job without a video frame is one players cannot open.
      fileDone = SourcesEnded();
    } else {
      fileDone = split.EndsBefore(sizeExceeded || splitReached, splitReached, lastFile, [] { return true; }) ||
                 SourcesEnded();
    }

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
    if (anotherFollows && video && !videoEnded) {
      // With video a file ends before a key frame, past the split point: all of it is its own.
      chapterEnd = l;
    } else if (anotherFollows) {
      chapterEnd = NextFileOrigin();
      if (job->splitpoints && job->splitpoints->GetCount() > 0 && job->splitpoints->Get(0).qwBegin <= l - L)
        chapterEnd = job->splitpoints->Get(0).qwBegin + L;
    }
    output.Writer().SetChapters(MatroskaChaptersFrom(*job->chapters), chapterEnd);
  }
  bool ok = CheckWrite(output.EndFile(true));
  for (JobStreamAccount& a : job->account->streams) {
    const MatroskaTrackInfo* tr = output.Writer().Track(a.track);
    if (!tr || tr->framesDropped == 0) continue;
    a.framesWritten -= tr->framesDropped;
    a.writerDropped += tr->framesDropped;
    a.writerDroppedFrames.insert(a.writerDroppedFrames.end(), tr->droppedTags.begin(), tr->droppedTags.end());
    // Lost frames are never passed over in silence: the stream and the job's time of the first.
    const int64_t ms = (tr->firstDroppedTick * timecodeScale - L) / 1000000;
    ShowMessage(FormatText(TXT_FRAMES_OUTSIDE_CLUSTERS,
                           {AccountKindText(a.kind), StrFormat("%d", a.number),
                            StrFormat("%lld", static_cast<long long>(tr->framesDropped)),
                            StrFormat("%s%s", ms < 0 ? "-" : "", FormatClock(ms < 0 ? -ms : ms).c_str())}),
                GetText(TXT_WARNING), MSG_WARNING);
  }
  int64_t t = l - L;
  // The next file starts where its first data starts, so that it begins at timecode 0.
  L -= anotherFollows ? NextFileOrigin() : l;
  int64_t size = 0;
  ok = CloseStaged(file, fileName, ok, size);
  Log(FormatText(TXT_LOG_FILE_CLOSED, {FormatSize(size), GetText(TXT_BYTES)}));
  // What the writer placed besides the blocks (heads, reserved room, index) counts as
  // overhead, so that the file's count is the file's size (the counter lock is held).
  job->counters.AddOverhead(uint64_t(output.TakeOverhead()));
  ReleaseStaged(file, ok, size);
  if (anotherFollows) job->counters.NextFile();
  if (job->splitpoints && job->splitpoints->GetCount() > 0 && job->splitpoints->Get(0).qwBegin <= t)
    job->splitpoints->RemoveFirst();
  return ok ? 1 : -1;
}

}  // namespace

int MatroskaMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer) {
  if (!job || !job->settings) return MUX_STOPPED_EARLY;
  MatroskaJob run(std::move(job), observer);
  return run.Run();
}
