#include "mp4/mp4samples.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int64_t kTimeLimit = INT64_MAX / 4;  // times saturate here, so later sums cannot overflow
}

bool Mp4SampleTable::IsSync(uint32_t i) const {
  return allSync || std::binary_search(syncSamples.begin(), syncSamples.end(), i);
}

void Mp4SampleTable::AppendTime(uint32_t delta) {
  if (!times.empty() && times.back().delta == delta && times.back().count < UINT32_MAX)
    times.back().count++;
  else
    times.push_back({1, delta});
}

void Mp4SampleTable::AppendOffset(int32_t offset) {
  if (!offsets.empty() && offsets.back().offset == offset && offsets.back().count < UINT32_MAX)
    offsets.back().count++;
  else
    offsets.push_back({1, offset});
}

void Mp4SampleTable::AppendSize(uint32_t size) { sizes.push_back(size); }

void Mp4SampleTable::AppendSync(bool sync) {
  // The sample just appended is the last one of sizes.
  const uint32_t index = uint32_t(sizes.empty() ? 0 : sizes.size() - 1);
  if (allSync) {
    if (sync) return;
    allSync = false;
    syncSamples.resize(index);
    for (uint32_t i = 0; i < index; i++) syncSamples[i] = i;
    return;
  }
  if (sync) syncSamples.push_back(index);
}

void Mp4SampleTable::AppendChunk(uint64_t offset, uint32_t n) {
  const uint32_t chunk = uint32_t(chunkOffsets.size());
  chunkOffsets.push_back(offset);
  if (chunkRuns.empty() || chunkRuns.back().samplesPerChunk != n) chunkRuns.push_back({chunk, n});
}

void Mp4SampleTable::MoveNextDts(int64_t nextDts, int64_t currentEnd) {
  if (times.empty()) {
    firstDts = nextDts;
    return;
  }
  const int64_t gap = nextDts - currentEnd;
  if (gap == 0) return;
  TimeRun& last = times.back();
  const int64_t d = std::clamp<int64_t>(int64_t(last.delta) + gap, 0, UINT32_MAX);
  if (last.count == 1) {
    last.delta = uint32_t(d);
  } else {
    last.count--;
    times.push_back({1, uint32_t(d)});
  }
}

bool Mp4SampleTable::Settle(uint32_t sizeCount) {
  uint64_t timed = 0;
  for (const TimeRun& r : times) timed += r.count;
  uint64_t capacity = 0;
  for (size_t i = 0; i < chunkRuns.size(); i++) {
    const uint64_t end = i + 1 < chunkRuns.size() ? chunkRuns[i + 1].firstChunk : chunkOffsets.size();
    const uint64_t first = std::min<uint64_t>(chunkRuns[i].firstChunk, end);
    capacity += (end - first) * chunkRuns[i].samplesPerChunk;
  }
  const uint64_t n = std::min({uint64_t(sizeCount), timed, capacity, uint64_t(UINT32_MAX)});
  count = uint32_t(n);
  return n == sizeCount;
}

// ---------------------------------------------------------------------------------------

void Mp4SampleCursor::Reset(const Mp4SampleTable* table) {
  t = table;
  index = 0;
  timeRun = inTimeRun = 0;
  offsetRun = inOffsetRun = 0;
  chunkRun = 0;
  chunk = 0;
  inChunk = 0;
  syncAt = 0;
  if (!t) return;
  dts = t->firstDts;
  while (timeRun < t->times.size() && t->times[timeRun].count == 0) timeRun++;
  while (offsetRun < t->offsets.size() && t->offsets[offsetRun].count == 0) offsetRun++;
  // The first chunk that holds a sample.
  chunk = t->chunkRuns.empty() ? 0 : t->chunkRuns[0].firstChunk;
  for (;;) {
    while (chunkRun + 1 < t->chunkRuns.size() && chunk >= t->chunkRuns[chunkRun + 1].firstChunk) chunkRun++;
    if (chunk >= t->chunkOffsets.size() || chunkRun >= t->chunkRuns.size()) break;
    if (t->chunkRuns[chunkRun].samplesPerChunk > 0) break;
    chunk++;
  }
  pos = chunk < t->chunkOffsets.size() ? t->chunkOffsets[chunk] : 0;
}

bool Mp4SampleCursor::Get(Mp4Sample& out) const {
  if (AtEnd()) return false;
  out.index = index;
  out.offset = pos;
  out.size = t->SizeOf(index);
  out.dts = dts;
  const int64_t offset = offsetRun < t->offsets.size() ? t->offsets[offsetRun].offset : 0;
  out.cts = std::clamp<int64_t>(dts + offset, -kTimeLimit, kTimeLimit);
  out.duration = timeRun < t->times.size() ? t->times[timeRun].delta : 0;
  out.key = t->allSync || (syncAt < t->syncSamples.size() && t->syncSamples[syncAt] == index);
  return true;
}

void Mp4SampleCursor::Next() {
  if (AtEnd()) return;
  const uint32_t size = t->SizeOf(index);
  if (timeRun < t->times.size()) {
    dts = std::min(dts + int64_t(t->times[timeRun].delta), kTimeLimit);
    if (++inTimeRun >= t->times[timeRun].count) {
      inTimeRun = 0;
      timeRun++;
      while (timeRun < t->times.size() && t->times[timeRun].count == 0) timeRun++;
    }
  }
  if (offsetRun < t->offsets.size() && ++inOffsetRun >= t->offsets[offsetRun].count) {
    inOffsetRun = 0;
    offsetRun++;
    while (offsetRun < t->offsets.size() && t->offsets[offsetRun].count == 0) offsetRun++;
  }
  index++;
  pos = pos > UINT64_MAX - size ? UINT64_MAX : pos + size;
  if (chunkRun < t->chunkRuns.size() && ++inChunk >= t->chunkRuns[chunkRun].samplesPerChunk) {
    inChunk = 0;
    // The next chunk that holds a sample; the walk is bounded by the chunk count.
    for (;;) {
      chunk++;
      while (chunkRun + 1 < t->chunkRuns.size() && chunk >= t->chunkRuns[chunkRun + 1].firstChunk) chunkRun++;
      if (chunk >= t->chunkOffsets.size()) break;
      if (t->chunkRuns[chunkRun].samplesPerChunk > 0) break;
    }
    pos = chunk < t->chunkOffsets.size() ? t->chunkOffsets[chunk] : UINT64_MAX;
  }
  while (syncAt < t->syncSamples.size() && t->syncSamples[syncAt] < index) syncAt++;
}

void Mp4SampleCursor::SeekTo(uint32_t i) {
  Reset(t);
  while (!AtEnd() && index < i) Next();
}
