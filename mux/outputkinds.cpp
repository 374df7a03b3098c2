#include "mux/avimux.h"
#include "mux/avioutput.h"
#include "mux/elementaryoutput.h"
#include "mux/matroskaoutput.h"
#include "mux/mkvmux.h"
#include "mux/muxjob.h"
#include "mux/muxoutput.h"

namespace {

template <class Output>
std::unique_ptr<MuxOutput> Create(CAttribs& settings) {
  return std::make_unique<Output>(settings);
}

}  // namespace

const std::vector<OutputKind>& OutputKinds() {
  static const std::vector<OutputKind> kinds = {
      {"matroska", "mkv", true, OUTPUT_MATROSKA, Create<MatroskaOutput>, MatroskaMuxThread},
      {"avi", "avi", true, OUTPUT_AVI, Create<AviOutput>, AVIMuxThread},
      {"raw", "raw", false, 0, CreateRawOutput, nullptr},
      {"wav", "wav", false, 0, CreateWavOutput, nullptr},
      {"adts", "aac", false, 0, CreateAdtsOutput, nullptr},
      {"ogg", "ogg", false, 0, CreateOggVorbisOutput, nullptr},
      {"srt", "srt", false, 0, CreateSrtOutput, nullptr},
      {"ssa", "ssa", false, 0, CreateSsaOutput, nullptr},
      {"srt-entries", "srt", false, 0, CreateSrtEntriesOutput, nullptr},
      {"ssa-entries", "ssa", false, 0, CreateSsaEntriesOutput, nullptr},
  };
  return kinds;
}

const OutputKind* FindOutputKind(const std::string& name) {
  for (const OutputKind& k : OutputKinds())
    if (name == k.name) return &k;
  return nullptr;
}

const OutputKind* OutputKindOfJobFormat(int jobFormat) {
  if (jobFormat == 0) return nullptr;
  for (const OutputKind& k : OutputKinds())
    if (k.jobFormat == jobFormat) return &k;
  return nullptr;
}

int RunMuxJob(std::unique_ptr<DAI> job, IMuxObserver* observer) {
  const OutputKind* row = OutputKindOfJobFormat(job ? job->dwOutputFormat : 0);
  if (!row || !row->runJob) row = OutputKindOfJobFormat(OUTPUT_MATROSKA);
  return row->runJob(std::move(job), observer);
}
