// A cache of lines in front of another stream: direct-mapped slots of one line each,
// read-ahead of the next line while the current one is consumed (sources), and write-back
// of whole lines (output), so that the stream below sees large aligned transfers.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytestream.h"
#include "platform/alignedbuffer.h"

enum : int {
  LCS_READ = 1,
  LCS_WRITE = 2,
};

class LINECACHESTREAM : public BYTESTREAM {
public:
  // The line size must be a power of two; the slot count is the largest power of two that
  // divides the line count.
  LINECACHESTREAM(int lineCount, int lineSize);
  ~LINECACHESTREAM() override;

  // Attaches a stream that stays the caller's. In write mode Close still truncates and
  // closes it. 1 on success, -1 on a bad geometry or mode, or without memory.
  [[nodiscard]] int Open(BYTESTREAM* underlying, int useMode);
  // Attaches a stream that the cache owns: Close closes and deletes it.
  [[nodiscard]] int Open(std::unique_ptr<BYTESTREAM> underlying, int useMode);
  // Read-ahead also needs the process-wide switch that a running job turns on.
  int SetReadAhead(bool enabled);

  int Read(void* lpBuffer, int dwLength) override;
  // Bytes within a line held here come from it; others from the stream below, loading no line.
  int ReadAside(void* lpBuffer, int dwLength) override;
  int Write(const void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return qwPos; }
  int64_t GetSize() override;
  int Close() override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return GetPos() >= GetSize(); }
  std::string GetName() override { return lpStream ? lpStream->GetName() : std::string(); }
  int SetOffset(int offset) override;

  int64_t GetHighWaterMark() const { return qwHighWater; }
  int64_t GetHits() const { return qwHits; }
  int64_t GetMisses() const { return qwMisses; }
  int64_t GetReadAheadsTaken() const { return qwAheadTaken; }

private:
  struct LINE {
    int64_t qwStart = -1;    // position of the line's first byte in the stream below
    uint64_t qwLastUse = 0;  // 0 = empty
    bool bDirty = false;
    int iValid = 0;
    READREQUEST request;  // read-ahead into this slot
    bool bPending = false;
    int64_t qwAheadPos = -1;
  };

  int Attach(BYTESTREAM* underlying, int useMode);
  uint8_t* LineData(int slot) { return lineData[static_cast<size_t>(slot)].data(); }
  int SlotOf(int64_t lineStart) const {
    return static_cast<int>((lineStart >> iLineShift) & (iSlots - 1));
  }
  int UseLine(int64_t lineStart);
  int FindLine(int64_t lineStart);
  int Miss(int64_t lineStart);
  void LoadLine(int slot, int64_t lineStart);
  void StartReadAhead(int slot, int64_t lineStart);
  void FinishReadAhead(LINE& line);
  void WriteBack(LINE& line, int slot);
  void FlushAll();
  void NoteUnderlyingError();
  bool ReadAheadActive() const;

  BYTESTREAM* lpStream = nullptr;
  std::unique_ptr<BYTESTREAM> owned;
  int iUseMode = 0;
  int iLineCount;
  int iLineSize;
  int iSlots = 0;
  int iLineShift = 0;
  // One aligned block per slot, so that a block can be handed to the stream below whole.
  std::vector<AlignedBuffer> lineData;
  std::vector<LINE> lines;
  int64_t qwPos = 0;
  int64_t qwHighWater = 0;
  bool bReadAhead = false;
  int iLastHit = -1;
  uint64_t qwTick = 0;
  int64_t qwHits = 0;
  int64_t qwMisses = 0;
  int64_t qwAheadTaken = 0;
};
