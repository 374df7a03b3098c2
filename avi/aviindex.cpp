#include "avi/aviindex.h"

void AVIINDEX::SetStreamCount(int n) {
  super.assign(size_t(n > 0 ? n : 0), {});
  legacy.clear();
  StartPart();
}

void AVIINDEX::AddPending(const AVIINDEXENTRY& e) {
  if (partBase < 0) partBase = int64_t(e.qwPos);
  pending.push_back(e);
}

int AVIINDEX::PendingStreams() const {
  std::vector<bool> seen(super.size(), false);
  int n = 0;
  for (const AVIINDEXENTRY& e : pending) {
    if (e.iStream < 0 || size_t(e.iStream) >= seen.size() || seen[size_t(e.iStream)]) continue;
    seen[size_t(e.iStream)] = true;
    n++;
  }
  return n;
}

size_t AVIINDEX::SuperTotal() const {
  size_t n = 0;
  for (const auto& s : super) n += s.size();
  return n;
}
