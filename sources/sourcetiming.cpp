#include "sources/sourcetiming.h"

#include <utility>

SourceTimingScope::SourceTimingScope(MEDIASOURCE* src, const SourceTiming& timing) : source(src) {
  if (!source) return;
  if (timing.scale) SetScale(*timing.scale);
  if (timing.stretch) SetStretch(*timing.stretch);
  source->SetActive(1);
  if (timing.biasNs) SetBiasNs(*timing.biasNs);
}

SourceTimingScope& SourceTimingScope::operator=(SourceTimingScope&& other) noexcept {
  if (this != &other) {
    Release();
    source = std::exchange(other.source, nullptr);
    ownScale = std::exchange(other.ownScale, std::nullopt);
    ownBiasNs = std::exchange(other.ownBiasNs, std::nullopt);
    ownStretch = std::exchange(other.ownStretch, std::nullopt);
  }
  return *this;
}

void SourceTimingScope::SetScale(int64_t scale) {
  if (!source) return;
  if (!ownScale) ownScale = source->GetTimecodeScale();
  source->SetTimecodeScale(scale);
}

void SourceTimingScope::SetStretch(double factor) {
  if (!source) return;
  if (!ownStretch) ownStretch = source->GetStretchFactor();
  source->SetStretchFactor(factor);
}

void SourceTimingScope::SetBiasNs(int64_t ns) {
  if (!source) return;
  if (!ownBiasNs) ownBiasNs = source->GetBias(BIAS_NS);
  source->SetBias(ns, BIAS_ABSOLUTE | BIAS_NS);
}

void SourceTimingScope::Release() {
  if (!source) return;
  MEDIASOURCE* s = std::exchange(source, nullptr);
  s->SetActive(0);
  if (ownStretch) s->SetStretchFactor(*ownStretch);
  if (ownScale) s->SetTimecodeScale(*ownScale);
  if (ownBiasNs) s->SetBias(*ownBiasNs, BIAS_ABSOLUTE | BIAS_NS);
  ownScale.reset();
  ownBiasNs.reset();
  ownStretch.reset();
}

SourceTimingScope& SourceTimingScopes::Add(MEDIASOURCE* source, const SourceTiming& timing) {
  list.emplace_back(source, timing);
  return list.back();
}

SourceTimingScope* SourceTimingScopes::Find(const MEDIASOURCE* source) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (source && it->Source() == source) return &*it;
  return nullptr;
}

void SourceTimingScopes::Release() {
  while (!list.empty()) {
    list.back().Release();
    list.pop_back();
  }
}
