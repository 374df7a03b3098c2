#include "core/bytestream.h"

#include "core/readrequest.h"

// Base behaviour: a synchronous read whose completion is already signalled.
int BYTESTREAM::ReadAsync(READREQUEST* lpRequest, int dwLength) {
  if (!lpRequest) return -1;
  lpRequest->qwOffset = GetPos();
  auto impl = std::make_shared<READREQUEST_IMPL>();
  int n = Read(lpRequest->lpBuffer, dwLength);
  lpRequest->dwBytes = n < 0 ? 0 : n;
  impl->bytes = lpRequest->dwBytes;
  impl->sem->Release();
  lpRequest->impl = std::move(impl);
  return n;
}

// Waits for the completion of a request; a request waited for once stays complete.
int BYTESTREAM::WaitForRead(READREQUEST* lpRequest) {
  if (!lpRequest) return -1;
  if (lpRequest->impl) {
    lpRequest->impl->sem->Acquire();
    lpRequest->dwBytes = lpRequest->impl->bytes.load();
    lpRequest->impl.reset();
  }
  return 1;
}
