#include "mux/muxloop.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/numtext.h"
#include "core/texts.h"
#include "mux/naming.h"
#include "mux/splitpoints.h"
#include "sources/audiosource.h"
#include "sources/videosource.h"
#include "subtitles/subtitlesource.h"

void MuxLoopBase::BeginJob() {
  JobLock::Instance().Acquire();
  StopRequest = 0;
  MuxState = 1;
  job->counters.Zero();
  const char* hold = std::getenv("BRAMEL_TEST_HOLD_MIB");
  holdAt = hold && *hold ? std::strtoull(hold, nullptr, 10) * 1048576 : 0;
  if (job->dwUseVideo && job->videosource) sourceUse.Add(job->videosource);
  for (AudioStreamEntry* e : job->audiostreams)
    if (e && e->source) sourceUse.Add(e->source);
  for (SubtitleStreamEntry* e : job->subtitles)
    if (e && e->source) sourceUse.Add(e->source);
}

JobAccount& MuxLoopBase::BeginAccount(int outputFormat, MEDIASOURCE* video, const std::vector<MEDIASOURCE*>& audio,
                                      const std::vector<MEDIASOURCE*>& subtitles,
                                      const std::function<int(int, int)>& trackOf) {
  if (!job->account) job->account = std::make_shared<JobAccount>();
  JobAccount& acc = *job->account;
  acc = JobAccount();
  acc.outputFormat = outputFormat;
  acc.convertedVideo = job->convertedVideo;
  acc.streams.reserve((video ? 1 : 0) + audio.size() + subtitles.size());
  auto add = [&](int kind, MEDIASOURCE* const* list, size_t n) {
    for (size_t i = 0; i < n; i++) {
      JobStreamAccount a;
      a.kind = kind;
      a.number = int(i + 1);
      a.track = trackOf(kind, int(i));
      a.source = list[i];
      acc.streams.push_back(a);
    }
  };
  if (video) add(TRACK_VIDEO, &video, 1);
  add(TRACK_AUDIO, audio.data(), audio.size());
  add(TRACK_SUBTITLE, subtitles.data(), subtitles.size());
  return acc;
}

int MuxLoopBase::ResolveSplitPoints(int64_t nsPerFrame) {
  int failedPoint = 0;
  if (!job->splitpoints || job->splitpoints->Resolve(job->chapters, failedPoint, nsPerFrame) >= 0) return 1;
  ShowMessage(FormatText(TXT_SPLIT_POINT_NO_CHAPTER, {StrFormat("%d", failedPoint + 1)}), GetText(TXT_ERROR), MSG_ERROR);
  return -1;
}

void MuxLoopBase::LogSplitPoints(int64_t originNs) {
  if (!job->splitpoints) return;
  for (int i = 0; i < job->splitpoints->GetCount(); i++)
    LogLine(4, FormatText(TXT_LOG_SPLIT_POINT, {StrFormat("%d", i + 1),
                                                FormatClock((job->splitpoints->Get(i).qwBegin - originNs) / 1000000)}));
}

void MuxLoopBase::HoldForTests() {
  if (holdAt == 0) return;
  {
    std::lock_guard<std::mutex> lock(job->counterLock);
    if (job->counters.c[CNT_ALL_FILE] < holdAt) return;
  }
  holdAt = 0;
  while (!StopRequest) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool MuxLoopBase::InputUnreadable() {
  if (!unreadInput.empty()) return true;
  std::string path;
  int64_t at = 0;
  if (!job->readFault || !job->readFault(path, at)) return false;
  unreadInput = FormatText(TXT_JOB_READ_FAILED, {path, FormatGrouped(at)});
  result = MUX_FAILED;
  return true;
}

void MuxLoopBase::NoteWriteFailure(const std::string& name) {
  if (failure.empty()) failure = name;
  result = MUX_FAILED;
}

void MuxLoopBase::KeepIncomplete(const MatroskaOutputFile& file) {
  // A device given as output has no staged file beside it.
  const std::string kept = file.PathOnDisk();
  struct stat st {};
  if (kept.empty() || stat(kept.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (kept.size() < 11 || kept.compare(kept.size() - 11, 11, ".incomplete") != 0) return;
  if (incompleteName.empty()) incompleteName = kept;
}

void MuxLoopBase::KeepUnfinished(std::unique_ptr<MatroskaOutputFile>& file) {
  if (!file) return;
  (void)file->Close(false);
  KeepIncomplete(*file);
  file.reset();
}

void MuxLoopBase::LogAccount() {
  if (!job->account || job->account->streams.empty()) return;
  job->account->failed = result == MUX_FAILED && !streamsLost;
  for (const std::string& line : FormatJobAccount(*job->account)) LogLine(4, line);
}

std::string MuxLoopBase::OutputFileName(int n) {
  const std::string name = GetOutputFileName(job->lpFormat, job->lpFileName, n);
  if (n >= 2 && !numberingLogged && FormatHasNoNumber(job->lpFormat)) {
    numberingLogged = true;
    LogLine(4, FormatText(TXT_LOG_NUMBERED_ANYWAY, {GetOutputFileName(job->lpFormat, job->lpFileName, 1), name}));
  }
  return name;
}

int MuxLoopBase::OpenOutput(std::unique_ptr<MatroskaOutputFile>& f, const std::string& name, bool unbuffered,
                            bool overlapped) {
  f.reset();
  for (const std::string& read : job->readFiles) {
    if (!IsSameFile(name, read) && !IsSameFile(StagedFileName(name), read)) continue;
    ShowMessage(FormatText(TXT_OUTPUT_IS_SOURCE, {name}), GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  f = std::make_unique<MatroskaOutputFile>();
  const int rc = f->Open(name, unbuffered, overlapped);
  if (rc == 1) return 1;
  if (rc == DFS_ERR_BEING_WRITTEN)
    ShowMessage(FormatText(TXT_OUTPUT_BEING_WRITTEN, {name}), GetText(TXT_ERROR), MSG_ERROR);
  else
    ShowMessage(GetText(TXT_TARGET_NOT_OPENED) + "\r\n" + name, GetText(TXT_ERROR), MSG_ERROR);
  f.reset();
  return -1;
}

int MuxLoopBase::OpenFileNumber(int n, std::unique_ptr<MatroskaOutputFile>& f, std::string& name) {
  name = OutputFileName(n);
  if (OpenOutput(f, name, job->settings->GetInt(SETTING_OUTPUT_UNBUFFERED) != 0,
                 job->settings->GetInt(SETTING_OUTPUT_OVERLAPPED) != 0) >= 0)
    return 1;
  NoteWriteFailure(name);
  return -1;
}

void MuxLoopBase::FileBegun(const std::string& name) {
  if (observer) observer->SetOutputFileText(name);
  if (job->account) job->account->files.push_back(name);
}

bool MuxLoopBase::CloseStaged(std::unique_ptr<MatroskaOutputFile>& f, const std::string& name, bool ok, int64_t& size) {
  // Only a whole file takes its name; a deferred write error surfaces here.
  if (ok && InputUnreadable()) ok = false;
  if (f && f->Close(ok) < 0) {
    NoteWriteFailure(name);
    ok = false;
  }
  std::error_code ec;
  size = f ? int64_t(std::filesystem::file_size(f->PathOnDisk(), ec)) : 0;
  if (ec) size = 0;
  return ok;
}

void MuxLoopBase::ReleaseStaged(std::unique_ptr<MatroskaOutputFile>& f, bool whole, int64_t size) {
  if (whole)
    CountFileSize(size);
  else if (f)
    KeepIncomplete(*f);
  f.reset();
}

void MuxLoopBase::CountFileSize(int64_t size) {
  if (size > 0 && uint64_t(size) > job->counters.c[CNT_ALL_FILE])
    job->counters.AddOverhead(uint64_t(size) - job->counters.c[CNT_ALL_FILE]);
}

void MuxLoopBase::MarkAllWritten() {
  std::lock_guard<std::mutex> lock(job->counterLock);
  job->bAllWritten = true;
}

void MuxLoopBase::FailStreamsNotWritten() {
  if (!job->account || result != MUX_DONE || job->account->stopped) return;
  for (const JobStreamAccount& a : job->account->streams) {
    if ((a.kind != TRACK_VIDEO && a.kind != TRACK_AUDIO) || a.framesWritten > 0 || a.cutFrames > 0) continue;
    ShowMessage(FormatText(TXT_STREAM_NOT_WRITTEN, {AccountKindText(a.kind), StrFormat("%d", a.number),
                                                    StrFormat("%lld", static_cast<long long>(a.framesRead)),
                                                    AccountDropReason(*job->account, a)}),
                GetText(TXT_ERROR), MSG_ERROR);
    streamsLost = true;
  }
  if (streamsLost) result = MUX_FAILED;
}

void MuxLoopBase::LogJobEnd() {
  if (result == MUX_FAILED && streamsLost && failure.empty())
    LogLine(4, GetText(TXT_LOG_JOB_STREAMS_LOST));
  else
    LogLine(4, GetText(result == MUX_FAILED ? TXT_LOG_JOB_FAILED : TXT_LOG_JOB_FINISHED));
}

void MuxLoopBase::ShowEndMessage() {
  if (result == MUX_FAILED && !unreadInput.empty()) {
    std::string text = unreadInput;
    if (!incompleteName.empty()) text += "\r\n" + FormatText(TXT_INCOMPLETE_KEPT, {incompleteName});
    ShowMessage(text, GetText(TXT_ERROR), MSG_ERROR);
  } else if (result == MUX_FAILED && streamsLost && failure.empty()) {
    return;  // each lost stream was named
  } else if (result == MUX_FAILED) {
    std::string text = FormatText(TXT_WRITE_FAILED, {failure});
    if (!incompleteName.empty()) text += "\r\n" + FormatText(TXT_INCOMPLETE_KEPT, {incompleteName});
    ShowMessage(text, GetText(TXT_ERROR), MSG_ERROR);
  } else if (result == MUX_DONE && job->bDoneDialog) {
    ShowMessage(GetText(TXT_JOB_DONE), GetText(TXT_NOTE), MSG_INFO);
  }
}

int MuxLoopBase::FinishJob() {
  sourceUse.Release();
  StopRequest = 0;
  MuxState = 0;
  const bool exitAfterwards = job->bExitAfterwards;
  job.reset();
  JobLock::Instance().Release();
  if (observer) observer->JobEnded(result, exitAfterwards);
  return result;
}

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
