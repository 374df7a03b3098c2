// Read-ahead window over a BYTESTREAM for the frame parsers: small header reads and
// peeks are served from memory, large frame bodies go straight to the caller's buffer.
// Positions are relative to the base offset, as everywhere else.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bytestream.h"

class STREAMREADER {
public:
  static constexpr int kWindow = 65536;

  void Attach(BYTESTREAM* lpStream);
  BYTESTREAM* GetStream() const { return stream; }

  int64_t GetPos() const { return qwBufStart + iCursor; }
  // 1 on success, 0 when the stream refuses the position.
  int Seek(int64_t qwPos);
  // Bytes copied (fewer at the end of the data, 0 at the end); a null buffer skips.
  int Read(void* lpDest, int iLength);
  // Makes up to iLength bytes at the current position visible without consuming them;
  // returns how many are available (fewer only at the end of the data).
  int Peek(int iLength, const uint8_t** lplpData);
  int64_t GetSize();
  bool IsEndOfStream();

  // Moves the stream's base offset by qwDelta bytes (the current position qwDelta
  // becomes 0) or back to the offset it had when attached (Reset). Streams that do not
  // honour base offsets are compensated here, so the view is the same either way.
  int MoveBaseOffset(int64_t qwDelta);
  int ResetBaseOffset();
  int64_t GetBaseOffset() const { return qwBase; }
  // Drops the window, e.g. after someone else moved the stream.
  void Invalidate();

private:
  int Fill(int iWant);
  int64_t PhysPos(int64_t p) const { return p + qwLocalBase; }
  void Resync();

  BYTESTREAM* stream = nullptr;
  std::vector<uint8_t> buf;
  int64_t qwBufStart = 0;   // position of buf[0]
  int iBufLen = 0;          // valid bytes in buf
  int iCursor = 0;          // read position within buf
  bool bStreamEnded = false;
  int64_t qwBase = 0;       // base offset applied since Attach
  int64_t qwLocalBase = 0;  // part of it the stream did not take
  int iAttachOffset = 0;
};
