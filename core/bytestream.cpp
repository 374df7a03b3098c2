#include "bytestream.h"

// Base behaviour: a synchronous read whose completion is already signalled.
int BYTESTREAM::ReadAsync(READREQUEST* lpRequest, int dwLength) {
  lpRequest->qwOffset = GetPos();
  int n = Read(lpRequest->lpBuffer, dwLength);
  lpRequest->dwBytes = n < 0 ? 0 : n;
  return n;
}

int BYTESTREAM::WaitForRead(READREQUEST* lpRequest) { return lpRequest ? 1 : -1; }
