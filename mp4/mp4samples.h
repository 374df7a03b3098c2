// The sample index of one MP4 track, as compact as the file's own tables: runs of equal
// durations and composition offsets, runs of samples per chunk, chunk offsets, the sample
// sizes (one number, or one per sample) and the sync samples. A sample is resolved when it
// is wanted, by a cursor that walks the runs in decode order; nothing is kept per sample
// beyond its size. Fragments are appended to the same runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Mp4SampleTable {
  struct TimeRun {
    uint32_t count;
    uint32_t delta;
  };
  struct OffsetRun {
    uint32_t count;
    int32_t offset;
  };
  struct ChunkRun {
    uint32_t firstChunk;  // from 0
    uint32_t samplesPerChunk;
  };
  std::vector<TimeRun> times;  // stts; durations in the track's timescale
  std::vector<OffsetRun> offsets;  // ctts; empty: composition equals decode time
  std::vector<ChunkRun> chunkRuns;  // stsc
  std::vector<uint64_t> chunkOffsets;
  uint32_t fixedSize = 0;  // every sample has this size when sizes is empty
  std::vector<uint32_t> sizes;
  bool allSync = true;  // no stss: every sample is a key frame
  std::vector<uint32_t> syncSamples;  // from 0, ascending
  uint32_t count = 0;  // samples the tables agree on
  int64_t firstDts = 0;  // decode time of the first sample (a fragment's tfdt)

  uint32_t SizeOf(uint32_t i) const { return sizes.empty() ? fixedSize : i < sizes.size() ? sizes[i] : 0; }
  bool IsSync(uint32_t i) const;

  // Appending, for fragments: runs of equal values merge.
  void AppendTime(uint32_t delta);
  void AppendOffset(int32_t offset);
  void AppendSize(uint32_t size);
  void AppendSync(bool sync);
  // A chunk of n samples at the file offset.
  void AppendChunk(uint64_t offset, uint32_t n);
  // The decode time of the next sample is t (a fragment's tfdt): the last sample lasts
  // until then.
  void MoveNextDts(int64_t nextDts, int64_t currentEnd);

  // Makes the tables agree: the count becomes the least number of samples that every table
  // describes. True when nothing was cut.
  bool Settle(uint32_t sizeCount);
};

struct Mp4Sample {
  uint32_t index = 0;
  uint64_t offset = 0;
  uint32_t size = 0;
  int64_t dts = 0;  // track timescale
  int64_t cts = 0;  // dts + composition offset
  uint32_t duration = 0;
  bool key = false;
};

// Walks a table in decode order.
class Mp4SampleCursor {
public:
  void Reset(const Mp4SampleTable* table);
  // The current sample; false past the end.
  bool Get(Mp4Sample& out) const;
  void Next();
  // Goes to sample i from the start (walks the runs).
  void SeekTo(uint32_t i);
  uint32_t Index() const { return index; }
  bool AtEnd() const { return !t || index >= t->count; }

private:
  const Mp4SampleTable* t = nullptr;
  uint32_t index = 0;
  size_t timeRun = 0;
  uint32_t inTimeRun = 0;
  int64_t dts = 0;
  size_t offsetRun = 0;
  uint32_t inOffsetRun = 0;
  size_t chunkRun = 0;
  uint32_t chunk = 0;
  uint32_t inChunk = 0;
  uint64_t pos = 0;
  size_t syncAt = 0;
};
