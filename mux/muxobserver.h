// What a job's thread tells its front end while it runs, and what it returns at its end;
// the same for every output container.
#pragma once
#include <string>

#include "mux/muxjob.h"  // IProgressView

// What a running job tells its front end besides the progress figures.
class IMuxObserver : public IProgressView {
public:
  void SetProgressTime(const std::string&) override {}
  void SetProgressCell(int, int, const std::string&) override {}
  void SetProgressBar(int) override {}
  // Shown while a file is written.
  virtual void SetOutputFileText(const std::string& name) {}
  // The job is over; exitAfterwards asks the program to close.
  virtual void JobEnded(int result, bool exitAfterwards) {}
};

enum : int {
  MUX_DONE = 1,          // the job ran to its end (or was stopped orderly)
  MUX_STOPPED_EARLY = 0, // the first file could not be created or a split point was bad
  MUX_FAILED = -1,       // writing failed: the files were not completed
};
