#include "muxjob.h"

#include <chrono>

#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "mux/splitpoints.h"
#include "sources/mediasource.h"

std::atomic<int> StopRequest{0};
std::atomic<int> MuxState{0};

// The owned members are of types only declared here; their destructors live with them.
DAI::DAI() = default;
DAI::~DAI() = default;

int GetTrackIndex(const DAI& job, int kind, int i) {
  switch (kind) {
    case TRACK_VIDEO: return 0;
    case TRACK_AUDIO: return i + job.dwUseVideo;
    case TRACK_SUBTITLE: return i + static_cast<int>(job.dwNbrOfAudioStreams) + job.dwUseVideo;
    default: return -1;
  }
}

bool AllSourcesEnded(const std::vector<MEDIASOURCE*>& sources) {
  for (MEDIASOURCE* s : sources)
    if (s && !s->IsEndOfStream()) return false;
  return true;
}

JobLock& JobLock::Instance() {
  static JobLock lock;
  return lock;
}

void JobLock::Acquire() {
  std::unique_lock<std::mutex> l(m);
  cv.wait(l, [this] { return !busy; });
  busy = true;
}

void JobLock::Release() {
  {
    std::lock_guard<std::mutex> l(m);
    busy = false;
  }
  cv.notify_one();
}

uint32_t GetTickCountMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ProgressThread::ProgressThread(DAI& j, IProgressView* v, uint64_t totalLengthMs)
    : job(j), view(v), totalLength(totalLengthMs), startTick(GetTickCountMs()) {
  for (auto& s : samples) s.tick = startTick;
  if (view) thread = std::thread([this] { Run(); });
}

ProgressThread::~ProgressThread() { Stop(); }

void ProgressThread::Stop() {
  {
    std::lock_guard<std::mutex> l(m);
    stop = true;
  }
  cv.notify_all();
  if (thread.joinable()) thread.join();
}

void ProgressThread::Run() {
  std::unique_lock<std::mutex> l(m);
  for (;;) {
    bool last = stop;
    l.unlock();
    Pass(GetTickCountMs());  // the pass that finds stop set is still carried out
    l.lock();
    if (last) break;
    cv.wait_for(l, std::chrono::milliseconds(250), [this] { return stop; });
  }
}

void ProgressThread::Pass(uint32_t now) {
  if (!view) return;
  int mode = view->GetProgressDisplayMode();
  SizeCounters c;
  uint32_t frames;
  int64_t position;
  bool allWritten;
  {
    std::lock_guard<std::mutex> l(job.counterLock);
    c = job.counters;
    frames = job.framesWritten;
    position = job.position;
    allWritten = job.bAllWritten;
  }
  int i = sampleIndex, j = (i + 1) % 16;
  samples[i] = {c.c[CNT_ALL_JOB], now, frames};
  int64_t dt = static_cast<int64_t>(samples[i].tick - samples[j].tick);
  if (dt == 0) dt = 1;
  int64_t rate = static_cast<int64_t>(samples[i].bytes - samples[j].bytes) * 1000 / dt / 1024;
  if (now - startTick > 1000) {
    if (rate < minRate) minRate = rate;
    if (rate > maxRate) maxRate = rate;
  }
  int64_t elapsed = static_cast<int64_t>(samples[i].tick - startTick);
  if (elapsed == 0) elapsed = 1;
  int64_t average = static_cast<int64_t>(c.c[CNT_ALL_JOB]) / elapsed;
  sampleIndex = j;

  view->SetProgressFigures(position / 1000000, totalLength ? static_cast<int64_t>(totalLength) : -1,
                          c.c[CNT_ALL_JOB]);
  view->SetProgressTime(StrFormat("%s / %s", FormatClock(position / 1000000).c_str(),
                                  totalLength ? FormatClock(static_cast<int64_t>(totalLength)).c_str()
                                              : "unknown"));
  auto size = [mode](uint64_t v) {
    return mode == 1 ? FormatGrouped(static_cast<int64_t>(v), 15) : FormatSize(static_cast<int64_t>(v));
  };
  auto rateText = [mode](const char* prefix, int64_t v) {
    if (mode == 1) return StrFormat("%s%lld %s/s", prefix, static_cast<long long>(v), GetText(TXT_KB).c_str());
    return StrFormat("%s%s/s", prefix, FormatSize(v * 1000).c_str());
  };
  // The bar first: a view may show the pass once its last cell has arrived.
  if (allWritten) {
    view->SetProgressBar(10000);  // whatever the sources said of their length
  } else if (totalLength) {
    int64_t bar = (position / 100) / static_cast<int64_t>(totalLength);
    // Full only once everything is written: a write that fails at the last flush has
    // reached the whole length without finishing.
    view->SetProgressBar(static_cast<int>(bar < 0 ? 0 : bar > 9990 ? 9990 : bar));
  }
  const int row0[5] = {CNT_VIDEO_FILE, CNT_AUDIO_FILE, CNT_OVERHEAD_FILE, CNT_SUBTITLE_FILE, CNT_ALL_FILE};
  const int row1[5] = {CNT_VIDEO_JOB, CNT_AUDIO_JOB, CNT_OVERHEAD_JOB, CNT_SUBTITLE_JOB, CNT_ALL_JOB};
  for (int k = 0; k < 5; k++) {
    view->SetProgressCell(0, k + 1, size(c.c[row0[k]]));
    view->SetProgressCell(1, k + 1, size(c.c[row1[k]]));
  }
  view->SetProgressCell(2, 2, rateText("c: ", rate));
  view->SetProgressCell(2, 3, rateText("> ", minRate == 1000000000 ? 0 : minRate));
  view->SetProgressCell(2, 4, rateText("< ", maxRate));
  view->SetProgressCell(2, 5, rateText("~ ", average));
}

JobStreamAccount* JobAccount::Stream(int kind, int i) {
  for (JobStreamAccount& a : streams)
    if (a.kind == kind && a.number == i + 1) return &a;
  return nullptr;
}

std::string AccountKindText(int kind) {
  return GetText(kind == TRACK_VIDEO ? TXT_KIND_VIDEO : kind == TRACK_AUDIO ? TXT_KIND_AUDIO : TXT_KIND_SUBTITLES);
}

std::string AccountDropReason(const JobAccount& account, const JobStreamAccount& a) {
  const int64_t dropped = a.framesRead - a.framesWritten;
  if (dropped > 0 && account.failed) return GetText(TXT_ACCOUNT_WRITE_FAILED);
  if (dropped > 0 && a.writerDropped > 0) return GetText(TXT_ACCOUNT_TIMECODE_RANGE);
  if (dropped > 0 && a.skipFrames > 0) return GetText(TXT_ACCOUNT_NO_KEY_BEFORE);
  if (dropped > 0 && a.cutFrames > 0) return GetText(TXT_ACCOUNT_BEFORE_ZERO);
  if (a.frameLimit) return GetText(TXT_ACCOUNT_FRAME_LIMIT);
  if (dropped > 0 && a.kind == TRACK_VIDEO && account.outputFormat == OUTPUT_MATROSKA)
    return GetText(TXT_ACCOUNT_EMPTY_FRAMES);
  return std::string();
}

std::vector<std::string> FormatJobAccount(const JobAccount& account) {
  std::vector<std::string> lines;
  for (const JobStreamAccount& a : account.streams) {
    const int64_t dropped = a.framesRead - a.framesWritten;
    const std::string why = AccountDropReason(account, a);
    lines.push_back(FormatText(
        TXT_ACCOUNT_STREAM,
        {AccountKindText(a.kind), StrFormat("%d", a.number),
         StrFormat("%lld", static_cast<long long>(a.framesRead)), StrFormat("%lld", static_cast<long long>(a.framesWritten)),
         StrFormat("%lld", static_cast<long long>(dropped)), why}));
  }
  if (account.stopped) lines.push_back(GetText(TXT_ACCOUNT_STOPPED));
  if (account.fileLimit) lines.push_back(GetText(TXT_ACCOUNT_FILE_LIMIT));
  return lines;
}
