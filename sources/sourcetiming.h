// A consumer's use of a source: while a SourceTimingScope lives, the source is switched on
// and timed as the consumer wants it (timecode scale, bias, stretch factor); when it ends,
// on every way out, the source is switched off and has its own timing again. The next
// consumer (a job, a verification, an extraction) finds the source as it was opened.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sources/mediasource.h"

struct SourceTiming {
  std::optional<int64_t> scale;   // ns per unit; unset: the source's own
  std::optional<int64_t> biasNs;  // unset: the source's own
  std::optional<double> stretch;  // unset: the source's own
};

class SourceTimingScope {
public:
  SourceTimingScope() = default;
  explicit SourceTimingScope(MEDIASOURCE* source, const SourceTiming& timing = SourceTiming());
  SourceTimingScope(SourceTimingScope&& other) noexcept { *this = std::move(other); }
  SourceTimingScope& operator=(SourceTimingScope&& other) noexcept;
  SourceTimingScope(const SourceTimingScope&) = delete;
  SourceTimingScope& operator=(const SourceTimingScope&) = delete;
  ~SourceTimingScope() { Release(); }

  // Timing set while the scope lives (a job that shifts a stream per file); what the source
  // had before the scope still comes back at its end.
  void SetScale(int64_t scale);
  void SetStretch(double factor);
  void SetBiasNs(int64_t ns);
  // Ends the use now: off, and the source's own timing back.
  void Release();
  MEDIASOURCE* Source() const { return source; }

private:
  MEDIASOURCE* source = nullptr;
  std::optional<int64_t> ownScale, ownBiasNs;
  std::optional<double> ownStretch;
};

// The scopes of several sources, ended last first (a source taken twice gets its own back).
class SourceTimingScopes {
public:
  SourceTimingScopes() = default;
  SourceTimingScopes(const SourceTimingScopes&) = delete;
  SourceTimingScopes& operator=(const SourceTimingScopes&) = delete;
  ~SourceTimingScopes() { Release(); }
  SourceTimingScope& Add(MEDIASOURCE* source, const SourceTiming& timing = SourceTiming());
  // The latest scope of the source; nullptr when it has none.
  SourceTimingScope* Find(const MEDIASOURCE* source);
  void Release();

private:
  std::vector<SourceTimingScope> list;
};
