#include "sources/mediasource.h"

#include <algorithm>
#include <cmath>

void MEDIASOURCE::AddStatistics(double fDuration, int64_t qwBytes) {
  fAccumulatedDuration += fDuration;
  qwAccumulatedBytes += qwBytes;
}

int64_t MEDIASOURCE::ApplyStretch(int64_t qwTime) {
  if (!bStretching) return qwTime;
  return static_cast<int64_t>(std::llround(static_cast<double>(qwTime) * dStretchFactor));
}

int64_t MEDIASOURCE::GetDuration() { return qwDuration / qwTimecodeScale; }

int64_t MEDIASOURCE::GetEstimatedSize() {
  if (!(fAccumulatedDuration > 0.0)) return 0;
  return static_cast<int64_t>(static_cast<double>(qwAccumulatedBytes) * fTargetDuration /
                              fAccumulatedDuration);
}

void MEDIASOURCE::SetCurrentTimecode(int64_t qwValue, int iFlags) {
  qwCurrentTimecode = (iFlags & TIMECODE_NS) ? qwValue : qwValue * qwTimecodeScale;
}

void MEDIASOURCE::SetTimecodeScale(int64_t qwScale) {
  if (qwScale > 0) qwTimecodeScale = qwScale;  // every unit conversion divides by it
}

void MEDIASOURCE::Destroy() {
  fAccumulatedDuration = 0.0;
  qwAccumulatedBytes = 0;
  Close();
}

int64_t MEDIASOURCE::GetBias(int iFlags) {
  return (iFlags & BIAS_NS) ? qwBias : qwBias / qwTimecodeScale;
}

int64_t MEDIASOURCE::GetCurrentTimecode() {
  return ApplyStretch(qwCurrentTimecode + qwBias) / qwTimecodeScale;
}

int64_t MEDIASOURCE::GetStretchedDuration() { return ApplyStretch(GetUnstretchedDuration()); }

int64_t MEDIASOURCE::GetStretchedDurationNs() {
  return ApplyStretch(GetUnstretchedDuration() * qwTimecodeScale);
}

TrackFormat MEDIASOURCE::GetTrackFormat() {
  TrackFormat f;
  f.codec = GetCodecInfo();
  f.codec.codecID = GetCodecID();
  (void)GetCodecPrivate(f.codecPrivate);
  f.frameDurationNs = std::max<int64_t>(0, GetFrameDuration());
  f.timescaleNs = GetTimecodeScale();
  return f;
}

int64_t MEDIASOURCE::GetSizeOrEstimate() {
  int64_t size = GetSize();
  return size != 0 ? size : GetEstimatedSize();
}

int MEDIASOURCE::IsCompatible(MEDIASOURCE* lpOther) {
  if (!lpOther) return INCOMPATIBLE_TYPE;
  return lpOther->GetType() == GetType() ? COMPATIBLE : INCOMPATIBLE_TYPE;
}

void MEDIASOURCE::SetBias(int64_t qwValue, int iFlags) {
  int64_t v = qwValue * ((iFlags & BIAS_NS) ? 1 : qwTimecodeScale);
  if (!(iFlags & BIAS_ABSOLUTE) && (iFlags & BIAS_RELATIVE))
    qwBias += v;
  else
    qwBias = v;
}

void MEDIASOURCE::SetDuration(int64_t qwValue, int iFlags) {
  qwDuration = (iFlags & TIMECODE_NS) ? qwValue : qwValue * qwTimecodeScale;
}

void MEDIASOURCE::SetStretchFactor(double dFactor) {
  if (!std::isfinite(dFactor) || dFactor <= 0.0) return;  // a factor that would wreck every time
  dStretchFactor = dFactor;
  bStretching = std::fabs(dFactor - 1.0) > 1e-9;
}
