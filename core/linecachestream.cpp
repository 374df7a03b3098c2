#include "core/linecachestream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/streamswitches.h"

namespace {
constexpr int64_t kMaxCacheBytes = int64_t{1} << 30;
}

LINECACHESTREAM::LINECACHESTREAM(int lineCount, int lineSize)
    : iLineCount(lineCount), iLineSize(lineSize) {}

LINECACHESTREAM::~LINECACHESTREAM() {
  if (lpStream) Close();
}

int LINECACHESTREAM::Open(BYTESTREAM* underlying, int useMode) {
  return Attach(underlying, useMode);
}

int LINECACHESTREAM::Open(std::unique_ptr<BYTESTREAM> underlying, int useMode) {
  int r = Attach(underlying.get(), useMode);
  if (r == 1) owned = std::move(underlying);
  return r;
}

int LINECACHESTREAM::Attach(BYTESTREAM* underlying, int useMode) {
  if (lpStream) Close();
  if (!underlying || (useMode != LCS_READ && useMode != LCS_WRITE)) return -1;
  if (iLineCount < 1 || iLineSize < 16 || (iLineSize & (iLineSize - 1)) != 0) return -1;
  iSlots = iLineCount & -iLineCount;
  if (static_cast<int64_t>(iSlots) * iLineSize > std::min<int64_t>(kMaxCacheBytes, INT_MAX))
    return -1;
  iLineShift = 0;
  while ((1 << iLineShift) < iLineSize) ++iLineShift;
  // Only the slots that the mapping can reach get memory.
  lineData.clear();
  lineData.resize(static_cast<size_t>(iSlots));
  // Lines are not cleared: no byte past a line's valid ones is handed out or written, and
  // memory that is never touched costs nothing.
  for (AlignedBuffer& b : lineData) {
    if (!b.Allocate(static_cast<size_t>(iLineSize))) {
      lineData.clear();
      return -1;
    }
  }
  lines.assign(static_cast<size_t>(iSlots), LINE());
  lpStream = underlying;
  iUseMode = useMode;
  iMode = useMode == LCS_READ ? STREAM_READ : (STREAM_READ | STREAM_WRITE);
  iOffset = underlying->GetOffset();
  qwPos = 0;
  // Whatever the file already holds counts as written, so that it is neither lost to a
  // zero-filled line nor cut off at the end.
  qwHighWater = useMode == LCS_WRITE ? std::max<int64_t>(0, underlying->GetSize()) : 0;
  iLastHit = -1;
  qwTick = 0;
  qwHits = qwMisses = qwAheadTaken = 0;
  return 1;
}

int LINECACHESTREAM::SetReadAhead(bool enabled) {
  bReadAhead = enabled;
  return 1;
}

bool LINECACHESTREAM::ReadAheadActive() const {
  return bReadAhead && iUseMode == LCS_READ && iSlots > 1 && GetReadAheadRunning();
}

int64_t LINECACHESTREAM::GetSize() {
  if (!lpStream) return -1;
  int64_t s = lpStream->GetSize();
  return iUseMode == LCS_WRITE ? std::max(s, qwHighWater) : s;
}

int LINECACHESTREAM::SetOffset(int offset) {
  if (!lpStream) return -1;
  // Lines hold positions of the stream below; a new base offset makes them stale.
  FlushAll();
  lpStream->SetOffset(offset);
  iOffset = offset;
  return 1;
}

int LINECACHESTREAM::Seek(int64_t pos) {
  if (!lpStream || pos < 0) return -1;
  if (iUseMode == LCS_READ) pos = std::min(pos, std::max<int64_t>(0, GetSize()));
  qwPos = pos;
  return 1;
}

void LINECACHESTREAM::NoteUnderlyingError() {
  if (lpStream && lpStream->HasWriteError()) SetWriteError(lpStream->GetWriteErrorText());
}

void LINECACHESTREAM::FinishReadAhead(LINE& line) {
  if (!line.bPending) return;
  lpStream->WaitForRead(&line.request);
  line.bPending = false;
}

void LINECACHESTREAM::WriteBack(LINE& line, int slot) {
  if (!line.bDirty) return;
  line.bDirty = false;
  if (line.iValid <= 0) return;
  if (lpStream->GetPos() != line.qwStart) lpStream->Seek(line.qwStart);
  // The line's bytes are not needed after this; the stream below may take the block itself.
  int n = lpStream->WriteBlock(lineData[static_cast<size_t>(slot)], line.iValid);
  if (n != line.iValid)
    SetWriteError(lpStream->HasWriteError() ? lpStream->GetWriteErrorText()
                                            : std::string("write-back failed"));
}

void LINECACHESTREAM::FlushAll() {
  for (int i = 0; i < iSlots; ++i) {
    LINE& line = lines[static_cast<size_t>(i)];
    FinishReadAhead(line);
    WriteBack(line, i);
    line.qwLastUse = 0;
    line.qwStart = -1;
    line.iValid = 0;
  }
  iLastHit = -1;
}

int LINECACHESTREAM::FindLine(int64_t lineStart) {
  if (iLastHit >= 0) {
    const LINE& last = lines[static_cast<size_t>(iLastHit)];
    if (last.qwLastUse && last.qwStart == lineStart) return iLastHit;
  }
  int slot = SlotOf(lineStart);
  const LINE& line = lines[static_cast<size_t>(slot)];
  return line.qwLastUse && line.qwStart == lineStart ? slot : -1;
}

void LINECACHESTREAM::LoadLine(int slot, int64_t lineStart) {
  LINE& line = lines[static_cast<size_t>(slot)];
  bool readAhead = ReadAheadActive();
  bool taken = false;
  if (line.bPending) {
    // A read-ahead into this slot must complete before its memory is reused.
    FinishReadAhead(line);
    if (readAhead && line.qwAheadPos == lineStart) {
      line.iValid = std::clamp(line.request.dwBytes, 0, iLineSize);
      taken = true;
      ++qwAheadTaken;
    }
  }
  if (!taken) {
    WriteBack(line, slot);
    line.qwLastUse = 0;
    if (iUseMode == LCS_READ || lineStart < qwHighWater) {
      if (lpStream->GetPos() != lineStart) lpStream->Seek(lineStart);
      // The stream below may hand over a block it read ahead instead of copying it.
      int n = lpStream->ReadBlock(lineData[static_cast<size_t>(slot)], iLineSize);
      line.iValid = std::clamp(n, 0, iLineSize);
    } else {
      line.iValid = 0;
    }
  }
  // Bytes past the valid ones are never handed out as they are: reads stop (read mode) or
  // see zeros (write mode) there, and a write past them zero-fills the gap first.
  line.qwStart = lineStart;
  line.bDirty = false;
  line.qwLastUse = ++qwTick;
  // Half the slots ahead are kept reading, so that the device below sees more than one
  // request at a time; the other half keep what was read last.
  if (readAhead) {
    int depth = std::max(1, iSlots / 2);
    for (int k = 1; k <= depth; ++k)
      StartReadAhead((slot + k) & (iSlots - 1), lineStart + static_cast<int64_t>(k) * iLineSize);
  }
}

void LINECACHESTREAM::StartReadAhead(int slot, int64_t lineStart) {
  LINE& line = lines[static_cast<size_t>(slot)];
  if (line.bPending) {
    if (line.qwAheadPos == lineStart) return;
    FinishReadAhead(line);
  }
  if (line.qwLastUse && line.qwStart == lineStart) return;  // already here
  if (lineStart >= lpStream->GetSize()) return;
  WriteBack(line, slot);
  line.qwLastUse = 0;
  line.qwStart = -1;
  line.iValid = 0;
  if (iLastHit == slot) iLastHit = -1;
  if (lpStream->GetPos() != lineStart) lpStream->Seek(lineStart);
  line.request = READREQUEST();
  line.request.lpBuffer = LineData(slot);
  lpStream->ReadAsync(&line.request, iLineSize);
  line.bPending = true;
  line.qwAheadPos = lineStart;
}

int LINECACHESTREAM::Miss(int64_t lineStart) {
  ++qwMisses;
  // A short skip forward is filled in order, so that read-ahead keeps the stream below
  // sequential.
  int64_t highest = -1;
  for (const LINE& line : lines)
    if (line.qwLastUse) highest = std::max(highest, line.qwStart);
  if (highest >= 0 && lineStart > highest && ((lineStart - highest) >> iLineShift) < iSlots / 2) {
    for (int64_t q = highest + iLineSize; q < lineStart; q += iLineSize)
      if (FindLine(q) < 0) LoadLine(SlotOf(q), q);
  }
  int slot = SlotOf(lineStart);
  LoadLine(slot, lineStart);
  return slot;
}

// The slot holding the line that starts at lineStart, loaded on a miss, marked as used.
int LINECACHESTREAM::UseLine(int64_t lineStart) {
  int slot = FindLine(lineStart);
  if (slot < 0)
    slot = Miss(lineStart);
  else
    ++qwHits;
  lines[static_cast<size_t>(slot)].qwLastUse = ++qwTick;
  iLastHit = slot;
  return slot;
}

int LINECACHESTREAM::Read(void* lpBuffer, int dwLength) {
  if (!lpStream || dwLength < 0) return -1;
  int64_t extent = GetSize();
  int64_t left = std::max<int64_t>(0, extent - qwPos);
  int length = static_cast<int>(std::min<int64_t>(dwLength, left));
  if (!lpBuffer) {
    qwPos += length;
    return length;
  }
  uint8_t* out = static_cast<uint8_t*>(lpBuffer);
  int total = 0;
  while (length > 0) {
    int64_t lineStart = qwPos & ~static_cast<int64_t>(iLineSize - 1);
    int slot = UseLine(lineStart);
    LINE& line = lines[static_cast<size_t>(slot)];
    int lineEnd = iUseMode == LCS_READ
                      ? line.iValid
                      : static_cast<int>(std::min<int64_t>(iLineSize, extent - lineStart));
    int offset = static_cast<int>(qwPos - lineStart);
    int n = std::min(length, lineEnd - offset);
    if (n <= 0) break;  // the stream below ended early
    int have = std::clamp(line.iValid - offset, 0, n);
    std::memcpy(out + total, LineData(slot) + offset, static_cast<size_t>(have));
    std::memset(out + total + have, 0, static_cast<size_t>(n - have));
    qwPos += n;
    total += n;
    length -= n;
  }
  return total;
}

int LINECACHESTREAM::ReadAside(void* lpBuffer, int dwLength) {
  if (!lpStream || iUseMode != LCS_READ || !lpBuffer || dwLength <= 0) return Read(lpBuffer, dwLength);
  int64_t left = std::max<int64_t>(0, GetSize() - qwPos);
  int length = static_cast<int>(std::min<int64_t>(dwLength, left));
  int64_t lineStart = qwPos & ~static_cast<int64_t>(iLineSize - 1);
  int offset = static_cast<int>(qwPos - lineStart);
  int slot = FindLine(lineStart);
  if (length == 0 || (slot >= 0 && offset + length <= lines[static_cast<size_t>(slot)].iValid))
    return Read(lpBuffer, length);
  if (lpStream->Seek(qwPos) != 1) return 0;
  int n = lpStream->Read(lpBuffer, length);
  if (n > 0) qwPos += n;
  return n;
}

int LINECACHESTREAM::Write(const void* lpBuffer, int dwLength) {
  if (!lpStream || iUseMode != LCS_WRITE || dwLength < 0 || (!lpBuffer && dwLength)) return -1;
  NoteUnderlyingError();
  if (HasWriteError()) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(lpBuffer);
  int total = 0;
  while (total < dwLength) {
    int64_t lineStart = qwPos & ~static_cast<int64_t>(iLineSize - 1);
    int slot = UseLine(lineStart);
    LINE& line = lines[static_cast<size_t>(slot)];
    int offset = static_cast<int>(qwPos - lineStart);
    int n = std::min(dwLength - total, iLineSize - offset);
    if (offset > line.iValid)
      std::memset(LineData(slot) + line.iValid, 0, static_cast<size_t>(offset - line.iValid));
    std::memcpy(LineData(slot) + offset, in + total, static_cast<size_t>(n));
    line.bDirty = true;
    line.iValid = std::max(line.iValid, offset + n);
    qwPos += n;
    total += n;
    qwHighWater = std::max(qwHighWater, qwPos);
    if (offset + n == iLineSize && line.iValid == iLineSize) {
      // A line written to its end goes below now rather than when its slot is needed, so
      // that the device works while the next lines fill. A later write to it reads it back.
      WriteBack(line, slot);
      line.qwLastUse = 0;
      line.qwStart = -1;
      line.iValid = 0;
      if (iLastHit == slot) iLastHit = -1;
    }
  }
  return HasWriteError() ? -1 : total;
}

int LINECACHESTREAM::Close() {
  if (!lpStream) return -1;
  FlushAll();
  if (iUseMode == LCS_WRITE) {
    lpStream->Truncate(qwHighWater);
    lpStream->Close();
    NoteUnderlyingError();
  } else if (owned) {
    lpStream->Close();
  }
  owned.reset();
  lpStream = nullptr;
  lineData.clear();
  lines.clear();
  iMode = 0;
  return 1;
}
