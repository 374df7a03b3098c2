#include "sources/streamreader.h"

#include <algorithm>
#include <climits>
#include <cstring>

void STREAMREADER::Attach(BYTESTREAM* lpStream) {
  stream = lpStream;
  qwBase = qwLocalBase = 0;
  iAttachOffset = lpStream ? lpStream->GetOffset() : 0;
  qwBufStart = 0;
  if (lpStream) {
    int64_t p = lpStream->GetPos();
    qwBufStart = p > 0 ? p : 0;
  }
  iBufLen = iCursor = 0;
  bStreamEnded = false;
}

void STREAMREADER::Invalidate() {
  if (!stream) return;
  int64_t p = stream->GetPos() - qwLocalBase;
  qwBufStart = p > 0 ? p : 0;
  iBufLen = iCursor = 0;
  bStreamEnded = false;
}

int STREAMREADER::Fill(int iWant) {
  int avail = iBufLen - iCursor;
  if (avail >= iWant || !stream) return avail;
  if (bStreamEnded) return avail;
  if (iCursor > 0) {
    if (avail > 0) std::memmove(buf.data(), buf.data() + iCursor, static_cast<size_t>(avail));
    qwBufStart += iCursor;
    iBufLen = avail;
    iCursor = 0;
  }
  size_t need = std::max<size_t>(static_cast<size_t>(iWant), kWindow);
  if (buf.size() < need) buf.resize(need);
  while (iBufLen < iWant) {
    int room = static_cast<int>(buf.size()) - iBufLen;
    int n = stream->Read(buf.data() + iBufLen, room);
    if (n <= 0) {
      bStreamEnded = true;
      break;
    }
    iBufLen += std::min(n, room);
  }
  return iBufLen - iCursor;
}

int STREAMREADER::Peek(int iLength, const uint8_t** lplpData) {
  if (iLength < 0) iLength = 0;
  int avail = Fill(iLength);
  *lplpData = buf.empty() ? nullptr : buf.data() + iCursor;
  return std::min(avail, iLength);
}

int STREAMREADER::Read(void* lpDest, int iLength) {
  if (iLength <= 0 || !stream) return 0;
  auto* dest = static_cast<uint8_t*>(lpDest);
  int avail = iBufLen - iCursor;
  if (avail >= iLength) {
    if (dest) std::memcpy(dest, buf.data() + iCursor, static_cast<size_t>(iLength));
    iCursor += iLength;
    return iLength;
  }
  int done = 0;
  if (avail > 0) {
    if (dest) std::memcpy(dest, buf.data() + iCursor, static_cast<size_t>(avail));
    iCursor += avail;
    done = avail;
  }
  int rest = iLength - done;
  if (!dest) {
    // Skipping: move the position without reading when the stream allows it.
    int64_t target = GetPos() + rest;
    int64_t size = GetSize();
    if (size >= 0 && target > size) target = size;
    int64_t before = GetPos();
    if (Seek(target) != 1) return done;
    return done + static_cast<int>(target - before);
  }
  if (rest >= kWindow / 2) {
    // Large bodies go straight to the caller; the window restarts behind them.
    int got = 0;
    while (got < rest && !bStreamEnded) {
      int n = stream->Read(dest + done + got, rest - got);
      if (n <= 0) {
        bStreamEnded = true;
        break;
      }
      got += std::min(n, rest - got);
    }
    qwBufStart += iBufLen + got;
    iBufLen = iCursor = 0;
    return done + got;
  }
  int n = std::min(Fill(rest), rest);
  if (n > 0) {
    std::memcpy(dest + done, buf.data() + iCursor, static_cast<size_t>(n));
    iCursor += n;
  }
  return done + n;
}

int STREAMREADER::Seek(int64_t qwPos) {
  if (!stream || qwPos < 0) return 0;
  if (qwPos >= qwBufStart && qwPos <= qwBufStart + iBufLen) {
    iCursor = static_cast<int>(qwPos - qwBufStart);
    return 1;
  }
  if (stream->Seek(PhysPos(qwPos)) != 1) {
    // Put the stream back where the window expects it.
    stream->Seek(PhysPos(qwBufStart + iBufLen));
    return 0;
  }
  qwBufStart = qwPos;
  iBufLen = iCursor = 0;
  bStreamEnded = false;
  return 1;
}

int64_t STREAMREADER::GetSize() {
  if (!stream) return 0;
  int64_t size = stream->GetSize();
  if (size < 0) return size;
  size -= qwLocalBase;
  return size > 0 ? size : 0;
}

bool STREAMREADER::IsEndOfStream() {
  if (!stream) return true;
  const uint8_t* p;
  return Peek(1, &p) < 1;
}

int STREAMREADER::MoveBaseOffset(int64_t qwDelta) {
  if (!stream) return 0;
  if (qwDelta == 0) return 1;
  int cur = stream->GetOffset();
  int64_t wanted = static_cast<int64_t>(cur) + qwDelta;
  bool honoured = false;
  if (wanted >= 0 && wanted <= INT_MAX) {
    int64_t before = stream->GetSize();
    stream->SetOffset(static_cast<int>(wanted));
    int64_t after = stream->GetSize();
    honoured = before >= 0 && after == before - qwDelta;
    if (!honoured) stream->SetOffset(cur);
  }
  if (!honoured) qwLocalBase += qwDelta;
  qwBase += qwDelta;
  qwBufStart -= qwDelta;
  if (honoured) Resync();
  return 1;
}

// A stream keeps its position through a new base offset, so that it now stands on other
// bytes: it goes back behind the window, where the next fill reads on.
void STREAMREADER::Resync() {
  const int64_t end = qwBufStart + iBufLen;
  if (end < 0) {
    qwBufStart = 0;
    iBufLen = iCursor = 0;
  }
  stream->Seek(PhysPos(std::max<int64_t>(end, 0)));
}

int STREAMREADER::ResetBaseOffset() {
  if (!stream) return 0;
  int64_t honoured = qwBase - qwLocalBase;
  if (honoured != 0) stream->SetOffset(static_cast<int>(stream->GetOffset() - honoured));
  qwBufStart += qwBase;
  qwBase = qwLocalBase = 0;
  if (honoured != 0) Resync();
  return 1;
}
