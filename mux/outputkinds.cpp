#include "mux/muxoutput.h"

const std::vector<OutputKind>& OutputKinds() {
  // Rows come with their outputs.
  static const std::vector<OutputKind> kinds;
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
