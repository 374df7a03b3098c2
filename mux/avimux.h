// The AVI mux thread: turns one job record into one or more AVI files (standard or
// OpenDML). Video is stream 0, audio stream i is i + 1, subtitles follow. The loop writes
// units of video frames (or KiB) and after each unit the audio every stream owes; audio
// runs ahead by the preload. Files end at size limits, split points, the frame range and
// the file count, always before a key frame.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "mux/muxjob.h"
#include "mux/muxobserver.h"

// Runs the job to its end on the calling thread; owns the job. Returns MUX_DONE,
// MUX_STOPPED_EARLY or MUX_FAILED, as the Matroska loop does.
int AVIMuxThread(std::unique_ptr<DAI> job, IMuxObserver* observer);
