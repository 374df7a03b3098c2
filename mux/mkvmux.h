// The Matroska mux thread: turns one job record into one or more Matroska files,
// interleaving the streams in passes and splitting at size limits and split points.
#pragma once
#include <memory>
#include <string>

#include "mux/muxjob.h"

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

// Runs the job to its end on the calling thread; owns the job. Never throws.
int MatroskaMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer);

// The identification text written as the files' writing application.
const std::string& GetIdentificationText();
