// What the window learns from a running job: progress figures go to the front end, the
// result is kept for the dispatcher.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/frontend.h"
#include "mux/muxobserver.h"

// Hands the job's figures to the front end; used from the mux and progress threads.
class JobObserver final : public IMuxObserver {
public:
  JobObserver(IFrontEnd& fe, int displayMode) : frontEnd(fe), mode(displayMode) {}
  int GetProgressDisplayMode() override { return mode; }
  void SetProgressTime(const std::string& text) override { frontEnd.SetControlText(CTL_JOBTIME, text); }
  void SetProgressCell(int row, int column, const std::string& text) override {
    frontEnd.SetProgressCell(row, column, text);
  }
  void SetProgressBar(int value) override { frontEnd.SetProgress(value, 10000); }
  void SetProgressFigures(int64_t positionMs, int64_t totalMs, uint64_t bytes) override {
    frontEnd.SetJobFigures(positionMs, totalMs, bytes);
  }
  void SetOutputFileText(const std::string& name) override {
    frontEnd.SetControlText(CTL_OUTPUTFILE, name);
  }
  void JobEnded(int r, bool exit) override {
    result = r;
    exitAfterwards = exit;
  }

  // Called by the job's thread as its last act.
  void MarkFinished() {
    {
      std::lock_guard<std::mutex> lock(finishLock);
      finished = true;
    }
    finishSignal.notify_all();
  }
  // Waits up to ms milliseconds for MarkFinished; true when the job has finished.
  bool WaitFinished(int ms) {
    std::unique_lock<std::mutex> lock(finishLock);
    return finishSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished.load(); });
  }

  std::atomic<int> result{MUX_STOPPED_EARLY};
  std::atomic<bool> exitAfterwards{false};
  std::atomic<bool> finished{false};

private:
  IFrontEnd& frontEnd;
  int mode;
  std::mutex finishLock;
  std::condition_variable finishSignal;
};

