#include "app/jobplanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/apppaths.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/settingkeys.h"
#include "core/texts.h"
#include "mux/naming.h"
#include "mux/videoformconverter.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"
#include "subtitles/subtitlesource.h"

namespace {

constexpr uint32_t kNoFileLimit = 536870912;
constexpr uint64_t kNoSizeLimit = 1073741824;

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsAviExtension(const std::string& ext) { return ext == "avi" || ext == "zelk"; }

bool IsWritableFolder(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

// Bytes of index, list and header room the AVI files of the job will need.
uint64_t EstimateAviOverhead(DAI& job, CAttribs& copy, uint64_t expected, uint64_t files) {
  bool openDml = copy.GetInt(SETTING_AVI_OPENDML) != 0;
  double t = 0;
  if (job.videosource) t = double(job.dwNbrOfFrames) * double(job.videosource->GetNanoSecPerFrame()) / 1e9;
  double chunks = job.dwNbrOfFrames;
  auto perChunk = [&](const SettingKey& key, double ms) {
    double n = double(std::max<int64_t>(1, copy.GetInt(key)));
    return t * 1000 / (n * ms);
  };
  for (AudioStreamEntry* e : job.audiostreams) {
    int rate = e->source ? e->source->GetFrequency() : 0;
    switch (e->format.codec.codec) {
      case CODEC_MPA:
        if (rate == 44100)
          chunks += perChunk(SETTING_AVI_MP3_FRAMES_PER_CHUNK, 26.112);
        else if (rate == 48000)
          chunks += perChunk(SETTING_AVI_MP3_FRAMES_PER_CHUNK, 24);
        break;
      case CODEC_AC3: chunks += perChunk(SETTING_AVI_AC3_FRAMES_PER_CHUNK, 32); break;
      case CODEC_DTS: chunks += t * 1000 / 21; break;
      default: chunks += t / 0.75; break;
    }
  }
  double legacy = chunks * 8;
  double index = chunks * (openDml ? 8 : 16);
  double lists = 0;
  if (copy.GetInt(SETTING_AVI_REC_LISTS)) {
    double value = double(std::max<int64_t>(1, copy.GetInt(SETTING_AVI_INTERLEAVE_VALUE)));
    double r = copy.GetInt(SETTING_AVI_INTERLEAVE_UNIT) == 1 ? double(expected) / 1000 / value
                                                             : double(job.dwNbrOfFrames) / value;
    lists = r * 12;
    if (!openDml) index += r * 16;
  }
  if (openDml && copy.GetInt(SETTING_AVI_LEGACY_INDEX)) index *= 3;
  if (!job.videosource) legacy = index = 0;  // without video there are no chunks to count
  return uint64_t(legacy + index + lists) + files * (openDml ? 65536 : 4096);
}

// Every split point inside the sources begins another file, whatever the sizes say; one at or
// past their end begins none.
uint64_t SplitPointsInside(const JobPlan& plan) {
  const DAI& job = *plan.job;
  int64_t length = 0;
  for (SourceListAudio* a : plan.audio) length = std::max(length, a->source->GetStretchedDurationNs());
  if (job.videosource) length = std::max(length, job.videosource->GetStretchedDurationNs());
  uint64_t points = 0;
  for (int i = 0; i < job.splitpoints->GetCount(); ++i) {
    const SPLITPOINT& p = job.splitpoints->Get(i);
    const bool byTime = !(p.iFlags & SPF_BEGIN_FRAME) && p.beginChapter.empty();
    if (byTime && length > 0 && p.qwBegin >= length) continue;
    ++points;
  }
  return points;
}

}  // namespace

namespace JobPlanner {

JobPlan Plan(const MuxSession& session) {
  const AppOptions& options = session.options;
  const WindowFields& fields = session.fields;
  JobPlan plan;
  plan.job = std::make_unique<DAI>();
  DAI* job = plan.job.get();
  job->dwUseVideo = session.videoSources.empty() || fields.noVideo ? 0 : 1;
  job->bDoneDialog = options.showDoneDialog != 0;
  job->bExitAfterwards = options.closeAppWhenDone != 0;
  job->lpFormat = options.numberingOff ? std::string("%s.avi") : options.numberingFormat;
  job->splitpoints = std::make_unique<SPLITPOINTLIST>();
  job->settings = session.settings->Duplicate();
  // The file list does not change while a job runs: its streams stay where they are.
  std::vector<std::pair<std::string, const DISKFILESTREAM*>> inputs;
  for (const SourceFileEntry& f : session.files)
    if (f.file) inputs.emplace_back(f.path, f.file.get());
  job->readFault = [inputs](std::string& path, int64_t& at) {
    for (const auto& [name, stream] : inputs) {
      if (!stream->HasReadError()) continue;
      path = name;
      at = stream->GetReadErrorPos();
      return true;
    }
    return false;
  };
  // An output file must never be one of the files being read.
  for (const SourceFileEntry& f : session.files) job->readFiles.push_back(f.path);
  CAttribs& copy = *job->settings;
  job->dwMaxFiles = options.useMaxFiles && options.maxFiles ? uint32_t(options.maxFiles) : kNoFileLimit;
  if (copy.GetInt(SETTING_AVI_INTERLEAVE_VALUE) == 0) copy.Set(SETTING_AVI_INTERLEAVE_VALUE, 1);
  if (session.settings->GetInt(SETTING_AVI_STDINDEX_PATTERN) == 3) {
    copy.Set(SETTING_AVI_STDINDEX_PATTERN, 2);
    copy.Set(SETTING_AVI_STDINDEX_INTERVAL, 15000);
  }

  VIDEOSOURCE* video = nullptr;
  if (job->dwUseVideo) {
    // The first entry of the list (the window has no selection of its own here).
    SourceListVideo* v = session.JobVideo();
    video = v ? v->source.get() : nullptr;
    if (!video) {
      plan.refusal = FormatText(TXT_VIDEO_NOT_WRITABLE, {"any"});
      plan.job.reset();
      return plan;
    }
    job->videosource = video;
    plan.videoLine = v;
    plan.expected += uint64_t(std::max<int64_t>(0, video->GetSizeOrEstimate()));
  }
  plan.video = video;
  if (options.useSplitPoints == 1) job->splitpoints->CopyFrom(session.splitPoints);
  job->dStretch = std::atof(fields.stretch.c_str());
  if (!(job->dStretch > 0)) job->dStretch = 1.0;
  if (!fields.title.empty()) {
    job->title = std::make_unique<std::string>(fields.title);
  } else {
    // Without a title of the job's own, the output takes that of the file its video (or
    // else its first audio track) comes from.
    const std::vector<SourceListAudio*> audio = session.JobAudio();
    const int from = video && plan.videoLine ? plan.videoLine->fileIndex
                     : !audio.empty()        ? audio.front()->fileIndex
                                             : -1;
    const SourceListFile* f = session.sources.File(from);
    const std::string title = f && f->container ? f->container->GetTitle() : std::string();
    if (!title.empty()) job->title = std::make_unique<std::string>(title);
  }
  job->videoName = fields.videoName;
  job->videoLanguage = fields.videoLanguage;
  job->chapters = &session.chapters.Current();

  if (options.useMaxFileSize == 1) {
    job->qwMaxSize = uint64_t(std::max(0, options.maxFileSize));
    if (job->qwMaxSize == 0) job->qwMaxSize = copy.GetInt(SETTING_AVI_OPENDML) ? kNoSizeLimit : 4400;
  } else {
    job->qwMaxSize = kNoSizeLimit;
  }
  job->dwNbrOfFrames = uint32_t(std::max(0, options.maxFrames));
  if (video) {
    int64_t frames = video->GetNbrOfFrames();
    if (job->dwNbrOfFrames == 0 || (frames > 0 && int64_t(job->dwNbrOfFrames) > frames))
      job->dwNbrOfFrames = uint32_t(std::clamp<int64_t>(frames, 0, UINT32_MAX));
  }
  job->dwFrameMode = job->dwNbrOfFrames ? 1 : 2;
  if (video && job->dwFrameMode == 2) job->qwVideoLength = video->GetDuration();
  job->dwPreload = uint32_t(std::max(0, options.preload));
  if (!copy.GetInt(SETTING_AVI_OPENDML)) copy.Set(SETTING_AVI_LEGACY_INDEX, 0);

  // Audio: the choice buttons decide, the tree gives the order.
  plan.audio = session.JobAudio();
  for (SourceListAudio* a : plan.audio) {
    job->audiostreams.push_back(&a->entry);
    plan.expected += uint64_t(std::max<int64_t>(0, a->source->GetSizeOrEstimate()));
  }
  job->dwNbrOfAudioStreams = uint32_t(job->audiostreams.size());
  if (!job->dwUseVideo && job->dwNbrOfAudioStreams == 0) {
    plan.refusal = GetText(TXT_NOTHING_TO_MUX);
    plan.job.reset();
    return plan;
  }

  plan.subtitles = session.JobSubtitles();
  for (SourceListSubtitle* s : plan.subtitles) {
    job->subtitles.push_back(&s->entry);
    plan.expected += uint64_t(std::max<int64_t>(0, s->source->GetSizeOrEstimate()));
  }
  job->dwNbrOfSubtitles = int(job->subtitles.size());

  // AVI is offered only with video and when every chosen stream can be described in it.
  plan.aviPossible = job->dwUseVideo && job->videosource &&
                     (job->videosource->IsAVICompatible() ||
                      VideoFormFor(*job->videosource, true, false) != VIDEOFORM_NONE);
  for (AudioStreamEntry* e : job->audiostreams) plan.aviPossible = plan.aviPossible && e->source->IsAVICompatible();
  for (SubtitleStreamEntry* e : job->subtitles) plan.aviPossible = plan.aviPossible && e->source->IsAVICompatible();

  plan.files = plan.expected / (job->qwMaxSize * 1048576) + 1;
  plan.sizeMakesFiles = job->qwMaxSize < kNoSizeLimit && plan.expected / (job->qwMaxSize * 1048576) >= 1;
  plan.splitFiles = SplitPointsInside(plan);
  plan.files = std::max<uint64_t>(plan.files, plan.splitFiles + 1);
  plan.files = std::min<uint64_t>(plan.files, job->dwMaxFiles);
  plan.overhead = EstimateAviOverhead(*job, copy, plan.expected, plan.files);
  plan.sameNames = FormatHasNoNumber(job->lpFormat);
  return plan;
}

void UseOpenDml(JobPlan& plan) {
  CAttribs& copy = *plan.job->settings;
  copy.Set(SETTING_AVI_OPENDML, 1);
  plan.overhead = EstimateAviOverhead(*plan.job, copy, plan.expected, plan.files);
}

OutputRefusal SetOutput(JobPlan& plan, const std::string& name) {
  DAI* job = plan.job.get();
  job->lpFileName = name;
  const std::string ext = LowerExtension(name);
  job->lpFormat = SetFormatExtension(job->lpFormat, ext);
  // Video whose codec the output stores in another form is read through a form change; one
  // that cannot be changed stays as it is (and AVI then refuses it, naming its codec).
  std::string formError;
  if (UseVideoForm(*job, IsAviExtension(ext), formError) < 0) LogLine(4, "video: " + formError);
  plan.video = job->videosource;
  if (IsAviExtension(ext)) {
    // A video an AVI stream header cannot describe is never left out: no job.
    if (plan.video && !plan.video->IsAVICompatible()) return OutputRefusal::VideoNotForAvi;
    if (!job->dwUseVideo) return OutputRefusal::NoAviVideo;  // an AVI file always has a video stream
    if (ext == "zelk" && !plan.aviPossible) return OutputRefusal::AviNotPossible;
    job->dwOutputFormat = OUTPUT_AVI;
  } else if (ext == "mkv" || ext == "mka") {
    job->dwOutputFormat = OUTPUT_MATROSKA;
  } else {
    return OutputRefusal::BadExtension;
  }
  plan.folder = FolderOf(name);
  if (!IsWritableFolder(plan.folder)) return OutputRefusal::BadFolder;
  // The names the mux thread will use.
  plan.format = job->dwUseVideo ? job->lpFormat : MakeAudioOnlyFormat(job->lpFormat);
  return OutputRefusal::None;
}

std::string OutputExtension(const std::string& name) { return LowerExtension(name); }

bool NamesAvi(const std::string& name) { return IsAviExtension(LowerExtension(name)); }

}  // namespace JobPlanner
