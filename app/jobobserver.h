// What the window learns from a running job: progress figures go to the front end, the
// result is kept for the dispatcher.
#pragma once
#include <atomic>
#include <string>

#include "app/frontend.h"
#include "mux/mkvmux.h"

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
  void SetOutputFileText(const std::string& name) override {
    frontEnd.SetControlText(CTL_OUTPUTFILE, name);
  }
  void JobEnded(int r, bool exit) override {
    result = r;
    exitAfterwards = exit;
  }

  std::atomic<int> result{MUX_STOPPED_EARLY};
  std::atomic<bool> exitAfterwards{false};
  std::atomic<bool> finished{false};

private:
  IFrontEnd& frontEnd;
  int mode;
};

