// The Start command: the window's state becomes one job record, the checks and questions
// that guard against bad output are made, and the mux thread starts. The dispatcher waits
// for the job before it runs the next command.
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/apppaths.h"
#include "app/endcheck.h"
#include "app/frontend.h"
#include "app/profile.h"
#include "app/tessalydlg.h"
#include "app/verify.h"
#include "core/numtext.h"
#include "core/streamswitches.h"
#include "core/strutil.h"
#include "mux/avimux.h"
#include "mux/mkvmux.h"
#include "mux/naming.h"
#include "sources/audiosource.h"
#include "sources/joinedaudiosource.h"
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

// Free bytes of the volume that holds the folder; -1 when unknown.
int64_t FreeSpace(const std::string& folder) {
  struct statvfs v;
  if (statvfs(folder.c_str(), &v) != 0) return -1;
  return int64_t(v.f_bavail) * int64_t(v.f_frsize);
}

int64_t SizeOfFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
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
    switch (e->kind) {
      case AUDIOKIND_MP3_VBR:
      case AUDIOKIND_MP3_CBR:
        if (rate == 44100) chunks += perChunk(SETTING_AVI_MP3_FRAMES_PER_CHUNK, 26.112);
        else if (rate == 48000) chunks += perChunk(SETTING_AVI_MP3_FRAMES_PER_CHUNK, 24);
        break;
      case AUDIOKIND_AC3: chunks += perChunk(SETTING_AVI_AC3_FRAMES_PER_CHUNK, 32); break;
      case AUDIOKIND_DTS: chunks += t * 1000 / 21; break;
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

// The projects of the jobs kept in the configuration folder: the newest ones.
constexpr size_t kKeptJobProjects = 50;

// "YYYYMMDD-HHMMSS-pid-counter.x3P", the names Start gives; other files are the user's.
bool IsJobProjectName(const std::string& n) {
  static const std::string kSuffix = ".x3P";
  if (n.size() < 15 + 4 + kSuffix.size() || n.compare(n.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  const std::string stem = n.substr(0, n.size() - kSuffix.size());
  int dashes = 0;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] == '-') {
      if (i == 0 || stem[i - 1] == '-' || (dashes == 0 && i != 8) || (dashes == 1 && i != 15)) return false;
      ++dashes;
    } else if (!std::isdigit(static_cast<unsigned char>(stem[i]))) {
      return false;
    }
  }
  return dashes == 3 && stem.back() != '-';
}

// Removes the oldest job projects beyond the newest kKeptJobProjects.
void PruneJobProjects(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (!IsJobProjectName(p.filename().string()) || !it->is_regular_file(ec)) continue;
    const fs::file_time_type t = it->last_write_time(ec);
    if (!ec) found.emplace_back(t, p);
  }
  if (found.size() <= kKeptJobProjects) return;
  // Newest first; within one time the later name (a higher counter) is newer.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.filename() > b.second.filename();
  });
  for (size_t i = kKeptJobProjects; i < found.size(); ++i) fs::remove(found[i].second, ec);
}

}  // namespace

// Start in steps: the record from the window's state, the questions about the format, the
// output name, the checks of the name, the questions about existing files and space.
std::unique_ptr<DAI> TessalyDlg::AssembleJob() {
  JobPlan plan;
  if (PlanJob(plan) != 1 || AskFormatQuestions(plan) != 1 || ChooseOutputName(plan) != 1 ||
      CheckOutput(plan) != 1 || AskAviQuestions(plan) != 1 || AskOverwriteQuestions(plan) != 1)
    return nullptr;
  plan.job->bExitAfterwards = session.options.closeAppWhenDone != 0;
  return std::move(plan.job);
}

int TessalyDlg::PlanJob(JobPlan& plan) {
  plan = JobPlan();
  plan.job = std::make_unique<DAI>();
  DAI* job = plan.job.get();
  job->dwUseVideo = session.videoSources.empty() || session.fields.noVideo ? 0 : 1;
  session.PushTreeIntoSources();
  job->bDoneDialog = session.options.showDoneDialog != 0;
  job->lpFormat = session.options.numberingOff ? std::string("%s.avi") : session.options.numberingFormat;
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
  CAttribs& copy = *job->settings;
  job->dwMaxFiles = session.options.useMaxFiles && session.options.maxFiles ? uint32_t(session.options.maxFiles)
                                                                            : kNoFileLimit;
  if (copy.GetInt(SETTING_AVI_INTERLEAVE_VALUE) == 0)
    copy.Set(SETTING_AVI_INTERLEAVE_VALUE, 1);
  uint64_t& expected = plan.expected;

  VIDEOSOURCE*& video = plan.video;
  jobVideo = nullptr;
  if (job->dwUseVideo) {
    // The first entry of the list (the window has no selection of its own here).
    SourceListVideo* v = session.sources.Video(session.videoSources.front().listIndex);
    video = v ? v->source.get() : nullptr;
    if (!video) {
      Message(FormatText(TXT_VIDEO_NOT_WRITABLE, {"any"}), TXT_ERROR, MSG_ERROR);
      return -1;
    }
    job->videosource = video;
    jobVideo = v;
    expected += uint64_t(std::max<int64_t>(0, video->GetSizeOrEstimate()));
  }
  if (session.options.useSplitPoints == 1) job->splitpoints->CopyFrom(session.splitPoints);
  job->dStretch = std::atof(session.fields.stretch.c_str());
  if (!(job->dStretch > 0)) job->dStretch = 1.0;
  if (!session.fields.title.empty()) job->title = std::make_unique<std::string>(session.fields.title);
  job->videoName = session.fields.videoName;
  job->videoLanguage = session.fields.videoLanguage;
  job->chapters = &session.chapters.Current();

  if (session.options.useMaxFileSize == 1) {
    job->qwMaxSize = uint64_t(std::max(0, session.options.maxFileSize));
    if (job->qwMaxSize == 0) job->qwMaxSize = copy.GetInt(SETTING_AVI_OPENDML) ? kNoSizeLimit : 4400;
  } else {
    job->qwMaxSize = kNoSizeLimit;
  }
  job->dwNbrOfFrames = uint32_t(std::max(0, session.options.maxFrames));
  if (video) {
    int w = 0, h = 0;
    video->GetResolution(&w, &h);
    if (!session.fields.resolution.empty() && ParseResolution(session.fields.resolution, w, h) == 1)
      video->SetOutputResolution(w, h);
    int64_t frames = video->GetNbrOfFrames();
    if (job->dwNbrOfFrames == 0 || (frames > 0 && int64_t(job->dwNbrOfFrames) > frames))
      job->dwNbrOfFrames = uint32_t(std::clamp<int64_t>(frames, 0, UINT32_MAX));
  }
  job->dwFrameMode = job->dwNbrOfFrames ? 1 : 2;
  if (video && job->dwFrameMode == 2) job->qwVideoLength = video->GetDuration();
  job->dwPreload = uint32_t(std::max(0, session.options.preload));
  if (!copy.GetInt(SETTING_AVI_OPENDML)) copy.Set(SETTING_AVI_LEGACY_INDEX, 0);

  // Audio: the choice buttons decide, the tree gives the order. Every stream is switched
  // off (a Matroska file opens with all its tracks on); the job switches its own on.
  std::vector<StreamTreeItem>& items = session.streams.Items();
  for (StreamTreeItem& item : items)
    if (SourceListAudio* a = session.AudioOfItem(item); a && a->source) a->source->SetActive(0);
  std::vector<SourceListAudio*> chosenAudio;
  if (session.fields.noAudio) {
  } else if (session.fields.defAudio) {
    int n = AtoI(session.fields.defAudioNbr);
    if (n >= 1 && n <= int(items.size()))
      if (SourceListAudio* a = session.AudioOfItem(items[size_t(n - 1)])) chosenAudio.push_back(a);
  } else {
    for (StreamTreeItem& item : items)
      if (SourceListAudio* a = session.AudioOfItem(item); a && (session.fields.allAudio || item.checked))
        chosenAudio.push_back(a);
  }
  jobAudio.clear();
  for (SourceListAudio* a : chosenAudio) {
    if (!a->source) continue;
    jobAudio.push_back(a);
    a->entry.source = a->source.get();
    job->audiostreams.push_back(&a->entry);
    expected += uint64_t(std::max<int64_t>(0, a->source->GetSizeOrEstimate()));
  }
  job->dwNbrOfAudioStreams = uint32_t(job->audiostreams.size());
  if (!job->dwUseVideo && job->dwNbrOfAudioStreams == 0) {
    Message(GetText(TXT_NOTHING_TO_MUX), TXT_ERROR, MSG_ERROR);
    return -1;
  }

  for (StreamTreeItem& item : items)
    if (SourceListSubtitle* s = session.SubtitleOfItem(item); s && s->source) s->source->SetActive(0);
  jobSubtitles.clear();
  if (!session.fields.noSubtitles || session.fields.allSubtitles) {
    for (StreamTreeItem& item : items) {
      SourceListSubtitle* s = session.SubtitleOfItem(item);
      if (!s || !s->source || !(session.fields.allSubtitles || item.checked)) continue;
      job->subtitles.push_back(&s->entry);
      jobSubtitles.push_back(s);
      s->entry.source = s->source.get();
      if (s->source->GetName().empty())
        s->source->SetName(StrFormat("Subtitle %d", int(job->subtitles.size())));
      expected += uint64_t(std::max<int64_t>(0, s->source->GetSizeOrEstimate()));
    }
  }
  job->dwNbrOfSubtitles = int(job->subtitles.size());

  return 1;
}

int TessalyDlg::AskFormatQuestions(JobPlan& plan) {
  DAI* job = plan.job.get();
  CAttribs& copy = *job->settings;
  // AVI is offered only with video and when every chosen stream can be described in it.
  bool& aviPossible = plan.aviPossible;
  aviPossible = job->dwUseVideo && job->videosource && job->videosource->IsAVICompatible();
  for (AudioStreamEntry* e : job->audiostreams) aviPossible = aviPossible && e->source->IsAVICompatible();
  for (SubtitleStreamEntry* e : job->subtitles) aviPossible = aviPossible && e->source->IsAVICompatible();
  // Whether AVI is offered matters only while the output is still to be chosen, or is AVI.
  const bool namedMatroska = session.options.hasOutputName &&
                             !IsAviExtension(LowerExtension(session.options.outputName));
  if (!namedMatroska && job->dwUseVideo && !copy.GetInt(SETTING_AVI_OPENDML) &&
      job->dwNbrOfAudioStreams + uint32_t(job->dwNbrOfSubtitles) > 8) {
    if (Message(GetText(TXT_ASK_OPENDML_STREAMS), TXT_ERROR, MSG_YESNO | MSG_ERROR) == MSG_ANSWER_YES) {
      copy.Set(SETTING_AVI_OPENDML, 1);
    } else {
      if (job->videosource) job->videosource->SetAVICompatible(false);
      aviPossible = false;
    }
  }
  if (session.settings->GetInt(SETTING_AVI_STDINDEX_PATTERN) == 3) {
    copy.Set(SETTING_AVI_STDINDEX_PATTERN, 2);
    copy.Set(SETTING_AVI_STDINDEX_INTERVAL, 15000);
  }

  uint64_t& fileCount = plan.files;
  fileCount = plan.expected / (job->qwMaxSize * 1048576) + 1;
  // Every split point inside the sources begins another file, whatever the sizes say; one
  // at or past their end begins none.
  int64_t length = 0;
  for (SourceListAudio* a : jobAudio) length = std::max(length, a->source->GetStretchedDurationNs());
  if (job->videosource) length = std::max(length, job->videosource->GetStretchedDurationNs());
  uint64_t points = 0;
  for (int i = 0; i < job->splitpoints->GetCount(); ++i) {
    const SPLITPOINT& p = job->splitpoints->Get(i);
    const bool byTime = !(p.iFlags & SPF_BEGIN_FRAME) && p.beginChapter.empty();
    if (byTime && length > 0 && p.qwBegin >= length) continue;
    ++points;
  }
  fileCount = std::max<uint64_t>(fileCount, points + 1);
  fileCount = std::min<uint64_t>(fileCount, job->dwMaxFiles);
  plan.overhead = EstimateAviOverhead(*job, copy, plan.expected, fileCount);

  plan.sameNames = FormatHasNoNumber(job->lpFormat);
  if (fileCount > 1 && plan.sameNames) {
    // Why more than one file may come, and the names they will get.
    std::string why;
    if (job->qwMaxSize < kNoSizeLimit && plan.expected / (job->qwMaxSize * 1048576) >= 1)
      why = FormatText(TXT_MORE_FILES_SIZE, {StrFormat("%llu", static_cast<unsigned long long>(job->qwMaxSize))});
    if (points > 0) {
      if (!why.empty()) why += ' ';
      why += GetText(TXT_MORE_FILES_SPLIT);
    }
    const std::string base = session.options.hasOutputName ? session.options.outputName
                                                           : std::string(job->dwUseVideo ? "NAME.mkv" : "NAME.mka");
    std::string format = SetFormatExtension(job->lpFormat, LowerExtension(base));
    if (!job->dwUseVideo) format = MakeAudioOnlyFormat(format);
    const std::string text = FormatText(TXT_ASK_NO_NUMBER, {StrFormat("%llu", static_cast<unsigned long long>(fileCount)), why,
                                                            GetOutputFileName(format, base, 2), GetOutputFileName(format, base, 3)});
    if (Message(text, TXT_QUESTION, MSG_YESNO | MSG_DEFBUTTON2 | MSG_QUESTION) != MSG_ANSWER_YES) return -1;
  }

  return 1;
}

int TessalyDlg::ChooseOutputName(JobPlan& plan) {
  std::string outputName = session.options.hasOutputName ? session.options.outputName : std::string();
  session.options.hasOutputName = false;
  session.options.outputName.clear();
  if (outputName.empty()) {
    std::string ext = plan.job->dwUseVideo ? "mkv" : "mka";
    std::string mkvPart = "Matroska File (*." + ext + ")|*." + ext + "|";
    std::string aviPart = plan.aviPossible ? "Zelk Video File|*.zelk|Avi Pack File|*.avi|" : "";
    bool aviFirst = plan.aviPossible && session.options.stdOutputFormat != OUTPUT_MATROSKA;
    std::string filter = (aviFirst ? aviPart + mkvPart : mkvPart + aviPart) + "|";
    if (frontEnd.AskSaveFile(filter, aviFirst ? "avi" : ext, outputName) != 1 || outputName.empty()) return -1;
  }
  plan.job->lpFileName = outputName;

  return 1;
}

int TessalyDlg::CheckOutput(JobPlan& plan) {
  DAI* job = plan.job.get();
  VIDEOSOURCE* video = plan.video;
  const std::string& outputName = job->lpFileName;
  std::string ext = LowerExtension(outputName);
  job->lpFormat = SetFormatExtension(job->lpFormat, ext);
  if ((ext == "zelk" || ext == "avi") && video && !video->IsAVICompatible()) {
    // A video an AVI stream header cannot describe is never left out: no job. A codec
    // other than a BITMAPINFOHEADER one is named; other refusals were told when they arose.
    const std::string id = video->GetCodecID();
    if (!id.empty() && id != "V_MS/VFW/FOURCC")
      Message(FormatText(TXT_VIDEO_CODEC_NOT_FOR_AVI, {id}), TXT_ERROR, MSG_ERROR);
    else
      Message(FormatText(TXT_VIDEO_NOT_WRITABLE, {"AVI"}), TXT_ERROR, MSG_ERROR);
    return -1;
  }
  if (ext == "zelk" || ext == "avi") {
    if (!job->dwUseVideo) {
      // An AVI file always has a video stream.
      Message(FormatText(TXT_NO_AVI_VIDEO, {outputName}), TXT_ERROR, MSG_ERROR);
      return -1;
    }
    if (ext == "zelk" && !plan.aviPossible) {
      frontEnd.MessageBox("", "WARNING", MSG_ERROR);
      return -1;
    }
    job->dwOutputFormat = OUTPUT_AVI;
  } else if (ext == "mkv" || ext == "mka") {
    job->dwOutputFormat = OUTPUT_MATROSKA;
  } else {
    Message(FormatText(TXT_BAD_EXTENSION, {outputName}), TXT_ERROR, MSG_ERROR);
    return -1;
  }

  plan.folder = FolderOf(outputName);
  const std::string& folder = plan.folder;
  if (!IsWritableFolder(folder)) {
    Message(FormatText(TXT_BAD_FOLDER, {folder}), TXT_ERROR, MSG_ERROR);
    return -1;
  }

  // The names the mux thread will use.
  plan.format = job->dwUseVideo ? job->lpFormat : MakeAudioOnlyFormat(job->lpFormat);
  // An output file must never be one of the files being read, whatever the overwrite
  // question says, nor one another job is writing; a few names beyond the estimate are
  // checked as well.
  for (const SourceFileEntry& f : session.files) job->readFiles.push_back(f.path);
  uint64_t checked = std::min<uint64_t>(plan.files + 16, job->dwMaxFiles);
  for (uint64_t n = 1; n <= checked; ++n)
    if (RefuseOutput(GetOutputFileName(plan.format, job->lpFileName, int(n)))) return -1;
  return 1;
}

// Questions about the AVI layout, asked once the output is known to be AVI: a Matroska job
// has nothing to answer about OpenDML.
int TessalyDlg::AskAviQuestions(JobPlan& plan) {
  DAI* job = plan.job.get();
  if (job->dwOutputFormat != OUTPUT_AVI) return 1;
  CAttribs& copy = *job->settings;
  if (!copy.GetInt(SETTING_AVI_OPENDML) && job->qwMaxSize > 4096 && plan.expected != 0) {
    if (Message(GetText(TXT_ASK_OPENDML), TXT_ERROR, MSG_YESNO | MSG_ERROR) == MSG_ANSWER_YES) {
      copy.Set(SETTING_AVI_OPENDML, 1);
      plan.overhead = EstimateAviOverhead(*job, copy, plan.expected, plan.files);
    }
  }
  if (job->dwNbrOfAudioStreams > 3 && copy.GetInt(SETTING_AVI_OPENDML) &&
      copy.GetInt(SETTING_AVI_STDINDEX_PATTERN) == 1) {
    if (Message(GetText(TXT_ASK_OPENDML_AUDIO), TXT_WARNING, MSG_YESNO | MSG_DEFBUTTON2 | MSG_WARNING) != MSG_ANSWER_YES)
      return -1;
  }
  Log(FormatText(TXT_LOG_AVI_OVERHEAD, {FormatSize(int64_t(plan.overhead)), GetText(TXT_BYTES)}), 5);
  return 1;
}

int TessalyDlg::AskOverwriteQuestions(JobPlan& plan) {
  DAI* job = plan.job.get();
  int64_t freeSpace = FreeSpace(plan.folder);
  std::string existing;
  for (uint64_t n = plan.files; n >= 1; --n) {
    std::string name = GetOutputFileName(plan.format, job->lpFileName, int(n));
    // An existing file is replaced only once the new one is complete: its space does not
    // count as free. What a killed job left of the name is written over as well.
    for (const std::string& path : {name, StagedFileName(name)})
      if (SizeOfFile(path) >= 0) existing += path + "\r\n";
  }
  if (!existing.empty() && session.options.showOverwriteDialog == 1) {
    std::string text = GetText(TXT_OUTPUT_EXISTS) + "\r\n" + existing + "\r\n\r\n" + GetText(TXT_ASK_OVERWRITE);
    if (Message(text, TXT_QUESTION, MSG_YESNO | MSG_DEFBUTTON2 | MSG_QUESTION) != MSG_ANSWER_YES)
      return -1;
  }
  double needed = double(plan.expected) + double(plan.overhead) * 1.01;
  if (job->dwOutputFormat == OUTPUT_AVI)
    Log(FormatText(TXT_LOG_SPACE_NEEDED, {FormatSize(int64_t(needed)), GetText(TXT_BYTES)}), 5);
  if (freeSpace >= 0 && needed / 1048576.0 * 1.1 > double(freeSpace) / 1048576.0) {
    std::string text = FormatText(TXT_ASK_DISK_SPACE, {StrFormat("%lld", static_cast<long long>(freeSpace / 1048576)),
                                        StrFormat("%lld", static_cast<long long>(needed / 1048576.0))});
    if (Message(text, TXT_WARNING, MSG_YESNO | MSG_DEFBUTTON2 | MSG_WARNING) != MSG_ANSWER_YES)
      return -1;
  }

  return 1;
}

void TessalyDlg::OnStart() {
  if (jobRunning) {
    Log(GetText(TXT_JOB_RUNNING), 4);
    return;
  }
  frontEnd.SetControlVisible(CTL_START, false);
  frontEnd.SetControlVisible(CTL_OUTPUTOPTIONS, false);
  frontEnd.SetControlVisible(CTL_STOP, true);
  std::unique_ptr<DAI> job;
  if (frontEnd.ErrorsShown())
    Message(GetText(TXT_ERRORS_BEFORE), TXT_ERROR, MSG_ERROR);
  else
    job = AssembleJob();
  session.options.hasOutputName = false;
  session.options.outputName.clear();
  if (!job) {
    ++jobsFailed;
    ReturnToIdle();
    return;
  }
  session.fields.page = PAGE_LOG;
  frontEnd.ShowPage(PAGE_LOG);
  if (!paths.homeDir.empty()) {
    // One project per job: date, time, process and a counter make the name.
    static int jobCounter = 0;
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    const std::string name = StrFormat("%04d%02d%02d-%02d%02d%02d-%d-%d", tm.tm_year + 1900, tm.tm_mon + 1,
                                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                       static_cast<int>(getpid()), ++jobCounter);
    const std::string project = paths.JobProject(name);
    (void)MakeFolders(FolderOf(project));
    if (WriteProject(project, true) < 0) Log(FormatText(TXT_CANNOT_OPEN, {project}), 4);
    PruneJobProjects(FolderOf(project));
    if (WriteProject(paths.StartProject(), true) < 0) Log(FormatText(TXT_CANNOT_OPEN, {paths.StartProject()}), 4);
  }

  session.options.showDoneDialog = 1;
  session.options.showOverwriteDialog = 1;
  jobClosesApp = job->bExitAfterwards;
  session.options.closeAppWhenDone = 0;

  jobObserver = std::make_unique<JobObserver>(frontEnd, session.fields.progressMode);
  JobObserver* observer = jobObserver.get();
  jobRunning = true;
  frontEnd.JobStateChanged(true);
  const bool verify = job->settings && job->settings->GetInt(SETTING_VERIFY) != 0;
  auto account = std::make_shared<JobAccount>();
  job->account = account;
  const bool avi = job->dwOutputFormat == OUTPUT_AVI;
  jobThread = std::thread([observer, j = std::move(job), verify, account, avi]() mutable {
    // Line caches of the sources (Matroska and AVI files) read their next line ahead while a
    // job streams through them; outside jobs (probing, reports) they read on demand.
    SetReadAheadRunning(true);
    int r = avi ? AVIMuxThread(std::move(j), observer) : MatroskaMuxThread(std::move(j), observer);
    SetReadAheadRunning(false);
    if (verify && r == MUX_DONE && VerifyJob(*account) < 0) r = MUX_FAILED;
    observer->result = r;
    observer->MarkFinished();
  });
}

void TessalyDlg::StartWorker(std::function<int()> work) {
  if (jobRunning) {
    Log(GetText(TXT_JOB_RUNNING), 4);
    return;
  }
  frontEnd.SetControlVisible(CTL_START, false);
  frontEnd.SetControlVisible(CTL_OUTPUTOPTIONS, false);
  frontEnd.SetControlVisible(CTL_STOP, true);
  jobObserver = std::make_unique<JobObserver>(frontEnd, session.fields.progressMode);
  JobObserver* observer = jobObserver.get();
  jobRunning = true;
  frontEnd.JobStateChanged(true);
  jobThread = std::thread([observer, w = std::move(work)]() {
    observer->result = w();
    observer->MarkFinished();
  });
}

bool TessalyDlg::PollJob() {
  if (!jobRunning) return true;
  if (!jobObserver || !jobObserver->finished) return false;
  if (jobThread.joinable()) jobThread.join();
  EndJob(jobObserver->result, jobObserver->exitAfterwards);
  return true;
}

bool TessalyDlg::WaitJobEnd(int ms) {
  if (!jobRunning || !jobObserver) return true;
  return jobObserver->WaitFinished(ms);
}

void TessalyDlg::WaitForJob() {
  if (!jobRunning) return;
  if (jobThread.joinable()) jobThread.join();
  if (jobObserver) jobObserver->finished = true;
  (void)PollJob();
}

void TessalyDlg::CheckSourceEnds() {
  for (SourceListAudio* a : jobAudio) {
    SourceListFile* f = session.sources.File(a->fileIndex);
    if (!f || !a->source) continue;
    int64_t size = 0;
    int64_t pos = FindIncompleteLastFrame(f->path, f->kind & ~SFK_M2F2, &size);
    if (pos < 0) continue;
    int64_t reached = a->source->GetCurrentTimecode() * a->source->GetTimecodeScale() / 1000000;
    Message(FormatText(TXT_ENDS_EARLY, {f->path, StrFormat("%lld", static_cast<long long>(pos)),
                                        StrFormat("%lld", static_cast<long long>(size)),
                                        FormatClock(reached)}),
            TXT_WARNING, MSG_WARNING);
  }
  // A container found damaged (cut, garbage, broken blocks) gave only what could be read.
  // Every file of a join is looked at, each with the time its own part reached.
  std::vector<int> noted;
  std::vector<int64_t> reached;
  auto note = [&](int fileIndex, int64_t ms) {
    size_t k = 0;
    while (k < noted.size() && noted[k] != fileIndex) ++k;
    if (k == noted.size()) {
      noted.push_back(fileIndex);
      reached.push_back(0);
    }
    reached[k] = std::max(reached[k], ms);
  };
  for (SourceListAudio* a : jobAudio) {
    if (!a->source) continue;
    auto* joined = dynamic_cast<JOINEDAUDIOSOURCE*>(a->source.get());
    if (joined && a->files.size() > 1 && joined->GetPartCount() == int(a->files.size())) {
      for (int p = 0; p < joined->GetPartCount(); ++p) {
        AUDIOSOURCE* part = joined->GetPart(p);
        note(a->files[size_t(p)], (part->GetBias(BIAS_NS) + part->GetCurrentTimecodeNs()) / 1000000);
      }
    } else {
      note(a->fileIndex, a->source->GetCurrentTimecode() * a->source->GetTimecodeScale() / 1000000);
    }
  }
  for (SourceListSubtitle* s : jobSubtitles) {
    if (s->files.empty()) note(s->fileIndex, 0);
    for (int i : s->files) note(i, 0);
  }
  if (jobVideo && jobVideo->source) {
    // The video's time, held inside each file's part of the join.
    const int64_t now = jobVideo->source->GetCurrentTimecodeNs();
    auto* joined = dynamic_cast<JOINEDVIDEOSOURCE*>(jobVideo->source.get());
    for (size_t k = 0; k < jobVideo->files.size(); ++k) {
      int64_t ns = now;
      if (joined && joined->GetPartCount() == int(jobVideo->files.size())) {
        const int64_t start = joined->GetPart(int(k))->GetBias(BIAS_NS);
        ns = std::max<int64_t>(ns, start);
        if (k + 1 < jobVideo->files.size()) ns = std::min(ns, joined->GetPart(int(k + 1))->GetBias(BIAS_NS));
      }
      note(jobVideo->files[k], ns / 1000000);
    }
  }
  for (size_t k = 0; k < noted.size(); ++k) {
    SourceListFile* f = session.sources.File(noted[k]);
    if (!f || !f->container) continue;
    // A cut file that gives the video is named below, with the video's time.
    if (jobVideo && jobVideo->source && f->container->IsTruncated() &&
        std::find(jobVideo->files.begin(), jobVideo->files.end(), noted[k]) != jobVideo->files.end())
      continue;
    const int64_t pos = f->container->GetDamagePosition();
    if (pos < 0) continue;
    struct stat st {};
    const int64_t size = stat(f->path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
    Message(FormatText(TXT_SOURCE_DAMAGED, {f->path, FormatGrouped(pos), FormatGrouped(size),
                                            FormatClock(reached[k])}),
            TXT_WARNING, MSG_WARNING);
  }
  jobAudio.clear();
  jobSubtitles.clear();
  if (jobVideo && jobVideo->source) {
    // A cut Matroska file ends its video early; the reader has said why in its log.
    for (int i : jobVideo->files) {
      SourceListFile* f = session.sources.File(i);
      if (!f || !f->container || !f->container->IsTruncated()) continue;
      int64_t endMs = jobVideo->source->GetCurrentTimecodeNs() / 1000000;
      Message(FormatText(TXT_VIDEO_ENDS_EARLY, {f->path, FormatClock(endMs)}), TXT_WARNING, MSG_WARNING);
    }
  }
  jobVideo = nullptr;
}

void TessalyDlg::EndJob(int result, bool exitAfterwards) {
  jobObserver.reset();
  CheckSourceEnds();
  if (result == MUX_DONE) {
    ++jobsDone;
  } else {
    ++jobsFailed;
  }
  ReturnToIdle();
  frontEnd.JobStateChanged(false);
  if (exitAfterwards) quitRequested = true;
  jobClosesApp = false;
}

void TessalyDlg::OnStop() {
  if (!jobRunning) return;
  StopRequest = 1;
  ++jobsStopped;
  Log(GetText(TXT_STOPPING), 4);
  frontEnd.SetControlVisible(CTL_START, true);
  frontEnd.SetControlVisible(CTL_OUTPUTOPTIONS, true);
  frontEnd.SetControlVisible(CTL_STOP, false);
}
