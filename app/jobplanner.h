// The job planner: what a session asks for, made into one job record with the figures the
// dispatcher's checks and questions read. It reads the session and never changes it; the
// answers to the questions reach the plan only through its functions here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/muxsession.h"
#include "mux/muxjob.h"

class VIDEOSOURCE;

struct JobPlan {
  std::unique_ptr<DAI> job;  // null when the session gives no job; refusal says why
  std::string refusal;
  // The job's streams as the file list holds them, for the checks after the job.
  SourceListVideo* videoLine = nullptr;
  std::vector<SourceListAudio*> audio;
  std::vector<SourceListSubtitle*> subtitles;
  VIDEOSOURCE* video = nullptr;  // the job's video source, null without video
  uint64_t expected = 0;  // bytes of the chosen streams
  uint64_t files = 1;  // output files expected
  uint64_t splitFiles = 0;  // split points inside the sources, each begins a file
  bool sizeMakesFiles = false;  // the size limit alone makes more than one file
  uint64_t overhead = 0;  // bytes of container overhead expected
  bool sameNames = false;  // the numbering pattern has no number
  bool aviPossible = false;  // video, and every chosen stream fits an AVI stream header
  std::string folder;  // of the output name
  std::string format;  // the names the mux thread will use
};

// Why an output name cannot be written, as JobPlanner::SetOutput finds.
enum class OutputRefusal {
  None,
  VideoNotForAvi,  // AVI output, and the video does not fit an AVI stream header
  NoAviVideo,  // AVI output without video
  AviNotPossible,  // .zelk, and a stream does not fit AVI
  BadExtension,
  BadFolder,
};

namespace JobPlanner {

// The job of the session as it stands: every chosen stream, the limits, a copy of the
// settings and the figures. Its streams must have had the tree's choices pushed into them
// (MuxSession::PrepareSourcesForJob).
JobPlan Plan(const MuxSession& session);

// The answer yes to an OpenDML question: the job writes OpenDML, and its overhead follows.
void UseOpenDml(JobPlan& plan);

// The output name: the record takes it with its pattern, container and folder.
OutputRefusal SetOutput(JobPlan& plan, const std::string& name);

// The extension of an output name, in lower case, without the dot; "" for none.
std::string OutputExtension(const std::string& name);
// True for a name of AVI output (.avi, .zelk).
bool NamesAvi(const std::string& name);

}  // namespace JobPlanner
