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

int64_t BYTESTREAM::WriteGather(const WRITEPIECE* pieces, int count) {
  if (count < 0 || (count && !pieces)) return -1;
  int64_t total = 0;
  for (int i = 0; i < count; i++) {
    const char* p = static_cast<const char*>(pieces[i].lpData);
    size_t left = pieces[i].dwLength;
    while (left) {
      int k = left > size_t(1 << 30) ? (1 << 30) : int(left);
      if (Write(p, k) != k) return -1;
      p += k;
      left -= size_t(k);
      total += k;
    }
  }
  return total;
}
