// The index of an AVI file being written: the legacy "idx1" entries, the OpenDML entries
// of the current part that wait for their standard index chunk, and the super index
// entries per stream. Owned by the writer of one output file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "avi/aviformat.h"

enum : uint8_t {
  AVIIDX_KEYFRAME = 0x10,
  AVIIDX_LIST = 0x01,
};

enum : uint8_t {
  AVIIDX_TYPE_VIDEO = 1,
  AVIIDX_TYPE_AUDIO = 2,
  AVIIDX_TYPE_SUBTITLE = 3,
};

// One chunk (or, in the legacy index, one record list: stream -1).
struct AVIINDEXENTRY {
  uint64_t qwPos = 0;    // standard: offset from the "movi" FourCC; OpenDML: chunk header position
  uint32_t dwSize = 0;   // bytes of data
  int16_t iStream = 0;   // -1 = record list
  uint8_t bFlags = 0;
  uint8_t bType = 0;
};

class AVIINDEX {
public:
  void SetStreamCount(int n);
  int GetStreamCount() const { return int(super.size()); }

  // Standard files and the first RIFF's legacy index.
  void AddLegacy(const AVIINDEXENTRY& e) { legacy.push_back(e); }
  std::vector<AVIINDEXENTRY>& Legacy() { return legacy; }
  size_t LegacyCount() const { return legacy.size(); }
  void ClearLegacy() { legacy = std::vector<AVIINDEXENTRY>(); }

  // OpenDML entries waiting for a standard index chunk. The base of the current part is
  // the position of its first entry.
  void AddPending(const AVIINDEXENTRY& e);
  const std::vector<AVIINDEXENTRY>& Pending() const { return pending; }
  bool HasPending() const { return !pending.empty(); }
  void ClearPending() { pending.clear(); }
  // A new part begins: its base is set by its first entry.
  void StartPart() {
    pending.clear();
    partBase = -1;
  }
  int64_t PartBase() const { return partBase; }
  // Streams among the pending entries.
  int PendingStreams() const;

  void AddSuper(int stream, const AVISUPERINDEXENTRY& e) { super[size_t(stream)].push_back(e); }
  const std::vector<AVISUPERINDEXENTRY>& Super(int stream) const { return super[size_t(stream)]; }
  size_t SuperTotal() const;

private:
  std::vector<AVIINDEXENTRY> legacy;
  std::vector<AVIINDEXENTRY> pending;
  std::vector<std::vector<AVISUPERINDEXENTRY>> super;
  int64_t partBase = -1;
};
