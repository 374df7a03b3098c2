// The Matroska mux thread: turns one job record into one or more Matroska files,
// interleaving the streams in passes and splitting at size limits and split points.
#pragma once
#include <memory>
#include <string>

#include "mux/muxjob.h"
#include "mux/muxobserver.h"

// Runs the job to its end on the calling thread; owns the job. Never throws.
int MatroskaMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer);
