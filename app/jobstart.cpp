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
#include "app/jobplanner.h"
#include "app/profile.h"
#include "app/tessalydlg.h"
#include "app/verify.h"
#include "core/numtext.h"
#include "core/streamswitches.h"
#include "core/strutil.h"
#include "mux/muxoutput.h"
#include "mux/naming.h"
#include "sources/audiosource.h"
#include "sources/joinedaudiosource.h"
#include "sources/videosource.h"
#include "subtitles/subtitlesource.h"

namespace {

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

// Start in steps: the record from the session, the questions about the format, the output
// name, the checks of the name, the questions about existing files and space.
std::unique_ptr<DAI> TessalyDlg::AssembleJob() {
  JobPlan plan;
  if (PlanJob(plan) != 1 || AskFormatQuestions(plan) != 1 || ChooseOutputName(plan) != 1 ||
      CheckOutput(plan) != 1 || AskAviQuestions(plan) != 1 || AskOverwriteQuestions(plan) != 1)
    return nullptr;
  return std::move(plan.job);
}

int TessalyDlg::PlanJob(JobPlan& plan) {
  session.PrepareSourcesForJob();
  plan = JobPlanner::Plan(session);
  // The streams of the job, for the checks of their ends after it.
  jobVideo = plan.videoLine;
  jobAudio = plan.audio;
  jobSubtitles = plan.subtitles;
  if (!plan.job) {
    Message(plan.refusal, TXT_ERROR, MSG_ERROR);
    return -1;
  }
  session.NameSubtitles(plan.subtitles);
  return 1;
}

int TessalyDlg::AskFormatQuestions(JobPlan& plan) {
  DAI* job = plan.job.get();
  CAttribs& copy = *job->settings;
  // Whether AVI is offered matters only while the output is still to be chosen, or is AVI.
  const bool namedMatroska = session.options.hasOutputName && !JobPlanner::NamesAvi(session.options.outputName);
  if (!namedMatroska && job->dwUseVideo && !copy.GetInt(SETTING_AVI_OPENDML) &&
      job->dwNbrOfAudioStreams + uint32_t(job->dwNbrOfSubtitles) > 8) {
    if (Message(GetText(TXT_ASK_OPENDML_STREAMS), TXT_ERROR, MSG_YESNO | MSG_ERROR) == MSG_ANSWER_YES) {
      JobPlanner::UseOpenDml(plan);
    } else {
      if (job->videosource) job->videosource->SetAVICompatible(false);
      plan.aviPossible = false;
    }
  }

  if (plan.files > 1 && plan.sameNames) {
    // Why more than one file may come, and the names they will get.
    std::string why;
    if (plan.sizeMakesFiles)
      why = FormatText(TXT_MORE_FILES_SIZE, {StrFormat("%llu", static_cast<unsigned long long>(job->qwMaxSize))});
    if (plan.splitFiles > 0) {
      if (!why.empty()) why += ' ';
      why += GetText(TXT_MORE_FILES_SPLIT);
    }
    const std::string base = session.options.hasOutputName ? session.options.outputName
                                                           : std::string(job->dwUseVideo ? "NAME.mkv" : "NAME.mka");
    std::string format = SetFormatExtension(job->lpFormat, JobPlanner::OutputExtension(base));
    if (!job->dwUseVideo) format = MakeAudioOnlyFormat(format);
    const std::string text = FormatText(TXT_ASK_NO_NUMBER,
                                        {StrFormat("%llu", static_cast<unsigned long long>(plan.files)), why,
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
  const std::string outputName = job->lpFileName;
  switch (JobPlanner::SetOutput(plan, outputName)) {
    case OutputRefusal::None: break;
    case OutputRefusal::VideoNotForAvi: {
      // A codec other than a BITMAPINFOHEADER one is named; other refusals were told when
      // they arose.
      const std::string id = plan.video->GetCodecID();
      if (!id.empty() && id != "V_MS/VFW/FOURCC")
        Message(FormatText(TXT_VIDEO_CODEC_NOT_FOR_AVI, {id}), TXT_ERROR, MSG_ERROR);
      else
        Message(FormatText(TXT_VIDEO_NOT_WRITABLE, {"AVI"}), TXT_ERROR, MSG_ERROR);
      return -1;
    }
    case OutputRefusal::NoAviVideo:
      Message(FormatText(TXT_NO_AVI_VIDEO, {outputName}), TXT_ERROR, MSG_ERROR);
      return -1;
    case OutputRefusal::AviNotPossible: frontEnd.MessageBox("", "WARNING", MSG_ERROR); return -1;
    case OutputRefusal::BadExtension:
      Message(FormatText(TXT_BAD_EXTENSION, {outputName}), TXT_ERROR, MSG_ERROR);
      return -1;
    case OutputRefusal::BadFolder: Message(FormatText(TXT_BAD_FOLDER, {plan.folder}), TXT_ERROR, MSG_ERROR); return -1;
  }
  // An output file must never be one of the files being read, whatever the overwrite
  // question says, nor one another job is writing; a few names beyond the estimate are
  // checked as well.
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
      JobPlanner::UseOpenDml(plan);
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

int TessalyDlg::AskOverwriteQuestions(const JobPlan& plan) {
  const DAI* job = plan.job.get();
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
  ShowJobControls(true);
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
  jobThread = std::thread([observer, j = std::move(job), verify, account]() mutable {
    // Line caches of the sources (Matroska and AVI files) read their next line ahead while a
    // job streams through them; outside jobs (probing, reports) they read on demand.
    SetReadAheadRunning(true);
    int r = RunMuxJob(std::move(j), observer);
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
  ShowJobControls(true);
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
  ShowJobControls(false);
}
