#include "mux/muxoutput.h"

#include "mux/elementaryoutput.h"

const std::vector<OutputKind>& OutputKinds() {
  // Rows come with their outputs.
  static const std::vector<OutputKind> kinds = {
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
