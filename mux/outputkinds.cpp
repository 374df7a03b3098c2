#include "mux/avioutput.h"
#include "mux/elementaryoutput.h"
#include "mux/matroskaoutput.h"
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
      {"matroska", "mkv", true, OUTPUT_MATROSKA, Create<MatroskaOutput>},
      {"avi", "avi", true, OUTPUT_AVI, Create<AviOutput>},
      {"raw", "raw", false, 0, CreateRawOutput},
      {"wav", "wav", false, 0, CreateWavOutput},
      {"adts", "aac", false, 0, CreateAdtsOutput},
      {"ogg", "ogg", false, 0, CreateOggVorbisOutput},
      {"srt", "srt", false, 0, CreateSrtOutput},
      {"ssa", "ssa", false, 0, CreateSsaOutput},
      {"srt-entries", "srt", false, 0, CreateSrtEntriesOutput},
      {"ssa-entries", "ssa", false, 0, CreateSsaEntriesOutput},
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
