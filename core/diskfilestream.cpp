#include "core/diskfilestream.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "core/readrequest.h"
#include "core/streamswitches.h"
#include "core/strutil.h"

namespace {
constexpr int kWriteBufferSize = 0x200000;
constexpr int kReadPiece = 131072;
constexpr int kAlignedUnit = 32768;
constexpr int kOutstandingWrites = 8;

constexpr int kAheadWindow = 8 << 20;
constexpr int kAheadMaxBlock = 4 << 20;

bool IsUnbufferedLength(int n) { return n >= 2048 && (n & (n - 1)) == 0; }
}  // namespace

struct DISKFILESTREAM::AHEADBLOCK {
  int64_t qwPos = 0;  // physical
  int iLength = 0;
  AlignedBuffer data;
  READREQUEST_IMPL done;
};

IoTaskGroup& DISKFILESTREAM::ReadTasks() {
  if (!readTasks) readTasks = std::make_unique<IoTaskGroup>();
  return *readTasks;
}

void DISKFILESTREAM::DropAhead() {
  // Blocks still being read stay alive in their tasks; only finished ones are reused.
  for (auto& b : ahead) {
    if (spareAhead.size() < 8 && b->done.sem->TryAcquire())
      spareAhead.push_back(std::move(b->data));
  }
  ahead.clear();
}

// Keeps the window of blocks after the last one full, up to the end of the file.
void DISKFILESTREAM::FillAhead(int dwLength) {
  if (dwLength > kAheadMaxBlock) return;
  size_t blocks = static_cast<size_t>(std::clamp(kAheadWindow / dwLength, 2, 8));
  int64_t end = GetSize() + iOffset;
  int64_t next = ahead.empty() ? qwPhysPos : ahead.back()->qwPos + ahead.back()->iLength;
  while (ahead.size() < blocks && next < end) {
    auto b = std::make_shared<AHEADBLOCK>();
    b->qwPos = next;
    b->iLength = dwLength;
    for (size_t i = 0; i < spareAhead.size(); ++i) {
      if (spareAhead[i].size() >= static_cast<size_t>(dwLength)) {
        b->data = std::move(spareAhead[i]);
        spareAhead.erase(spareAhead.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
    if (b->data.empty() && !b->data.Allocate(static_cast<size_t>(dwLength))) return;
    FileHandle* f = &file;
    ReadTasks().Post([f, b] {
      ssize_t n = f->PRead(b->data.data(), static_cast<size_t>(b->iLength), b->qwPos, true);
      b->done.bytes = n < 0 ? 0 : static_cast<int>(n);
      b->done.sem->Release();
    });
    ahead.push_back(std::move(b));
    next += dwLength;
  }
}

DISKFILESTREAM::DISKFILESTREAM() = default;
DISKFILESTREAM::~DISKFILESTREAM() { Close(); }

void DISKFILESTREAM::ResetState() {
  iPending = 0;
  qwPhysPos = 0;
  qwWritten = 0;
  qwSizeCache = 0;
  iAlignedReads = 0;
  qwLastReadEnd = -1;
  bBuffered = true;
  bOverlapped = false;
  bWriting = false;
  bMaySwitch = false;
  bComplete = false;
  bDiscard = false;
  ClearReadError();
  bounce.Free();
  writeBuffer.Free();
}

int DISKFILESTREAM::Open(const std::string& name, int flags) {
  if (file.IsOpen()) Close();
  bool writing = (flags & (DFS_WRITE | DFS_UNBUFFERED | DFS_EXISTING)) != 0;
  if (!writing && !(flags & DFS_READ)) return -1;
  int access = FH_READ;
  if (writing) access = FH_WRITE | FH_CREATE | ((flags & DFS_EXISTING) ? 0 : FH_TRUNCATE);
  if (writing && (flags & DFS_STAGED) && !(flags & DFS_EXISTING)) access |= FH_STAGED;
  if (const int rc = file.Open(name, access); rc != 1) return (access & FH_STAGED) && rc == -EBUSY ? DFS_ERR_BEING_WRITTEN : -1;

  ResetState();
  sName = name;
  bWriting = writing;
  bBuffered = !(flags & DFS_UNBUFFERED);
  bOverlapped = (flags & DFS_OVERLAPPED) != 0;
  bMaySwitch = !writing && GetMaySwitchToUnbuffered();
  iMode = writing ? (STREAM_READ | STREAM_WRITE) : STREAM_READ;
  // A reader's size is the one it was opened with: a read that ends before it is a fault.
  qwSizeCache = std::max<int64_t>(0, file.Size());
  // A file system that refuses direct transfers gets ordinary ones, without a word.
  if (!bBuffered) (void)file.EnableDirect();
  // Overlapped reads run on the shared I/O threads; writes get a queue of their own.
  if (bOverlapped && writing) {
    queue = std::make_unique<AsyncFileQueue>(file);
    writeSlots =
        CreateNamedSemaphore(RandomSemaphoreName(9), kOutstandingWrites, kOutstandingWrites);
  }
  if (writing && bBuffered && !writeBuffer.Allocate(kWriteBufferSize)) {
    Close();
    return -1;
  }
  return 1;
}

void DISKFILESTREAM::ReportWriteError(int err) {
  SetWriteError(StrFormat("%s: %s", sName.c_str(), std::strerror(err)));
}

// Completions of overlapped writes are taken on this thread, when it next waits.
void DISKFILESTREAM::TakeAsyncErrors() {
  if (!queue) return;
  if (int err = queue->TakeWriteError()) ReportWriteError(err);
}

// Applies the switching rules for a read of dwLength at the current position; true when
// this read goes the unbuffered way.
bool DISKFILESTREAM::UseUnbufferedRead(int dwLength) {
  if (!bBuffered) {
    iAlignedReads = 0;
    if (IsUnbufferedLength(dwLength)) return true;
    // A caller broke the pattern: back to buffered reading. A file written unbuffered
    // keeps its mode and takes just this read the buffered way.
    if (!bWriting) bBuffered = true;
    return false;
  }
  if (bMaySwitch && !bWriting) {
    if (GetPos() % kAlignedUnit == 0 && dwLength % kAlignedUnit == 0) {
      // The 12th aligned read in a row switches; it is still read buffered itself.
      if (iAlignedReads++ > 10) {
        bBuffered = false;
        iAlignedReads = 0;
        (void)file.EnableDirect();
      }
    } else {
      iAlignedReads = 0;
    }
  }
  return false;
}

int DISKFILESTREAM::ReadBuffered(void* lpBuffer, int dwLength) {
  char* p = static_cast<char*>(lpBuffer);
  if (bOverlapped) {
    ssize_t n = file.PRead(p, static_cast<size_t>(dwLength), qwPhysPos, false);
    return n < 0 ? 0 : static_cast<int>(n);
  }
  int total = 0;
  while (total < dwLength) {
    int piece = std::min(kReadPiece, dwLength - total);
    ssize_t n = file.PRead(p + total, static_cast<size_t>(piece), qwPhysPos + total, false);
    if (n <= 0) break;
    total += static_cast<int>(n);
    if (n < piece) break;
  }
  return total;
}

int DISKFILESTREAM::ReadUnbuffered(void* lpBuffer, int dwLength, AlignedBuffer* swap) {
  if (bWriting) return ReadDirect(lpBuffer, dwLength);
  if (!ahead.empty() && ahead.front()->qwPos == qwPhysPos && ahead.front()->iLength == dwLength) {
    std::shared_ptr<AHEADBLOCK> b = std::move(ahead.front());
    ahead.pop_front();
    b->done.sem->Acquire();
    int n = b->done.bytes.load();
    if (swap && b->data.size() >= static_cast<size_t>(dwLength)) {
      // The caller takes the block that was read ahead; its own goes to the spares.
      std::swap(*swap, b->data);
    } else {
      std::memcpy(lpBuffer, b->data.data(), static_cast<size_t>(n));
    }
    if (spareAhead.size() < 8) spareAhead.push_back(std::move(b->data));
    if (n == dwLength) {
      qwPhysPos += n;  // the window continues after this read
      FillAhead(dwLength);
      qwPhysPos -= n;
    } else {
      DropAhead();
    }
    return n;
  }
  DropAhead();
  bool sequential = qwPhysPos == qwLastReadEnd;
  int n = ReadDirect(lpBuffer, dwLength);
  if (sequential && n == dwLength) {
    qwPhysPos += n;
    FillAhead(dwLength);
    qwPhysPos -= n;
  }
  return n;
}

int DISKFILESTREAM::ReadDirect(void* lpBuffer, int dwLength) {
  // An aligned caller buffer takes the transfer itself; others go through the bounce buffer.
  if (reinterpret_cast<uintptr_t>(lpBuffer) % FileHandle::kDirectAlign == 0) {
    ssize_t n = file.PRead(lpBuffer, static_cast<size_t>(dwLength), qwPhysPos, true);
    return n < 0 ? 0 : static_cast<int>(n);
  }
  if (bounce.size() < static_cast<size_t>(dwLength) &&
      !bounce.Allocate(static_cast<size_t>(dwLength) + 65536 + 16)) {
    return ReadBuffered(lpBuffer, dwLength);
  }
  ssize_t n = file.PRead(bounce.data(), static_cast<size_t>(dwLength), qwPhysPos, true);
  if (n <= 0) return 0;
  std::memcpy(lpBuffer, bounce.data(), static_cast<size_t>(n));
  return static_cast<int>(n);
}

int DISKFILESTREAM::Read(void* lpBuffer, int dwLength) { return ReadInto(lpBuffer, dwLength, nullptr); }

int DISKFILESTREAM::ReadInto(void* lpBuffer, int dwLength, AlignedBuffer* swap) {
  if (!file.IsOpen() || dwLength < 0) return -1;
  if (dwLength == 0) return 0;
  if (bWriting) {
    Flush();
    // Reads must see what overlapped writes are still carrying.
    if (queue) queue->Drain();
    TakeAsyncErrors();
  }
  if (!lpBuffer) {
    // Nothing to copy into: skip what a read would have returned.
    int64_t left = std::max<int64_t>(0, GetSize() - GetPos());
    int n = static_cast<int>(std::min<int64_t>(dwLength, left));
    qwPhysPos += n;
    return n;
  }
  bool unbuffered = UseUnbufferedRead(dwLength);
  if (!unbuffered && !ahead.empty()) DropAhead();
  int n = unbuffered ? ReadUnbuffered(lpBuffer, dwLength, swap) : ReadBuffered(lpBuffer, dwLength);
  if (n < dwLength && !bWriting && qwPhysPos + n < qwSizeCache) SetReadError(qwPhysPos + n - iOffset);
  qwPhysPos += n;
  qwLastReadEnd = qwPhysPos;
  return n;
}

int DISKFILESTREAM::ReadBlock(AlignedBuffer& block, int dwLength) {
  bool fits = dwLength >= 0 && static_cast<size_t>(dwLength) <= block.size();
  return ReadInto(block.data(), dwLength, fits ? &block : nullptr);
}

int DISKFILESTREAM::ReadAsync(READREQUEST* lpRequest, int dwLength) {
  if (!lpRequest) return -1;
  // Writers and requests without a buffer read synchronously.
  if (!file.IsOpen() || bWriting || !lpRequest->lpBuffer || dwLength <= 0)
    return BYTESTREAM::ReadAsync(lpRequest, dwLength);
  // Any file read ahead does so on the I/O threads, so that a read-ahead overlaps the
  // caller's work (and other read-aheads) whatever the mode.
  bool unbuffered = UseUnbufferedRead(dwLength);
  lpRequest->qwOffset = GetPos();
  lpRequest->dwBytes = 0;
  auto impl = std::make_shared<READREQUEST_IMPL>();
  lpRequest->impl = impl;
  FileHandle* f = &file;
  void* buffer = lpRequest->lpBuffer;
  int64_t at = qwPhysPos;
  const int64_t end = std::min<int64_t>(qwSizeCache, at + dwLength);
  DISKFILESTREAM* self = this;  // the read tasks all end before the stream closes
  ReadTasks().Post([f, buffer, dwLength, at, unbuffered, impl, end, self] {
    ssize_t n = f->PRead(buffer, static_cast<size_t>(dwLength), at, unbuffered);
    if (at + std::max<ssize_t>(n, 0) < end) self->SetReadError(at + std::max<ssize_t>(n, 0) - self->iOffset);
    impl->bytes = n < 0 ? 0 : static_cast<int>(n);
    impl->sem->Release();
  });
  // The position moves as a read would have moved it.
  int64_t left = std::max<int64_t>(0, GetSize() - GetPos());
  qwPhysPos += std::min<int64_t>(dwLength, left);
  return dwLength;
}

int DISKFILESTREAM::WaitForRead(READREQUEST* lpRequest) {
  return BYTESTREAM::WaitForRead(lpRequest);
}

int DISKFILESTREAM::SubmitAsyncWrite(AlignedBuffer block, int dwLength) {
  writeSlots->Acquire();
  TakeAsyncErrors();
  queue->SubmitWrite(std::move(block), static_cast<size_t>(dwLength), qwPhysPos, !bBuffered,
                     writeSlots);
  return dwLength;
}

int DISKFILESTREAM::WriteRaw(const void* lpBuffer, int dwLength) {
  if (!file.IsOpen() || !bWriting || dwLength < 0 || (!lpBuffer && dwLength)) return -1;
  if (dwLength == 0) return 0;
  TakeAsyncErrors();
  if (HasWriteError()) return -1;
  if (bOverlapped && writeSlots) {
    // Copying is cheaper than the system's work for a write, into its cache or direct: the
    // worker carries the write while this thread goes on.
    if (bBuffered || file.DirectAvailable()) {
      AlignedBuffer block = queue->TakeBuffer(static_cast<size_t>(dwLength));
      if (!block.empty()) {
        std::memcpy(block.data(), lpBuffer, static_cast<size_t>(dwLength));
        return SubmitAsyncWrite(std::move(block), dwLength);
      }
    }
    // Behind those outstanding, in order.
    queue->Drain();
    TakeAsyncErrors();
    if (HasWriteError()) return -1;
  }
  ssize_t n = file.PWrite(lpBuffer, static_cast<size_t>(dwLength), qwPhysPos, !bBuffered);
  if (n < 0) {
    ReportWriteError(static_cast<int>(-n));
    return -1;
  }
  return static_cast<int>(n);
}

int DISKFILESTREAM::Flush() {
  if (!file.IsOpen() || !bWriting || !bBuffered || iPending == 0) return 1;
  int len = iPending;
  iPending = 0;
  if (bOverlapped && writeSlots && !HasWriteError()) {
    // The write buffer itself goes to the worker; writing goes on in a recycled one.
    TakeAsyncErrors();
    AlignedBuffer next = queue->TakeBuffer(kWriteBufferSize);
    if (!next.empty() && !HasWriteError()) {
      std::swap(writeBuffer, next);
      SubmitAsyncWrite(std::move(next), len);
      qwPhysPos += len;
      qwSizeCache = std::max(qwSizeCache, qwPhysPos);
      return HasWriteError() ? -1 : 1;
    }
  }
  int n = WriteRaw(writeBuffer.data(), len);
  qwPhysPos += len;
  qwSizeCache = std::max(qwSizeCache, qwPhysPos);
  return n == len ? 1 : -1;
}

int DISKFILESTREAM::Write(const void* lpBuffer, int dwLength) {
  if (!file.IsOpen() || !bWriting || dwLength < 0 || (!lpBuffer && dwLength)) return -1;
  TakeAsyncErrors();
  if (HasWriteError()) return -1;
  if (!bBuffered) {
    WriteRaw(lpBuffer, dwLength);
    qwPhysPos += dwLength;
  } else {
    if (iPending + dwLength > kWriteBufferSize) Flush();
    if (dwLength < kWriteBufferSize / 2) {
      std::memcpy(writeBuffer.data() + iPending, lpBuffer, static_cast<size_t>(dwLength));
      iPending += dwLength;
    } else {
      // Gathering gains nothing for a write of half the buffer or more: what is pending
      // goes first, then the caller's bytes without a copy.
      Flush();
      WriteRaw(lpBuffer, dwLength);
      qwPhysPos += dwLength;
    }
  }
  qwWritten += dwLength;
  qwSizeCache = std::max(qwSizeCache, qwPhysPos);
  return HasWriteError() ? -1 : dwLength;
}

int64_t DISKFILESTREAM::WriteGather(const WRITEPIECE* pieces, int count) {
  if (count < 0 || (count && !pieces)) return -1;
  size_t total = 0;
  for (int i = 0; i < count; i++) total += pieces[i].dwLength;
  // Only large writes into the system cache gain from skipping the write buffer; direct
  // transfers need the aligned copy anyway.
  if (!file.IsOpen() || !bWriting || !bBuffered || total < size_t(kWriteBufferSize / 2))
    return BYTESTREAM::WriteGather(pieces, count);
  TakeAsyncErrors();
  if (HasWriteError() || Flush() != 1) return -1;
  if (queue) {
    queue->Drain();
    TakeAsyncErrors();
    if (HasWriteError()) return -1;
  }
  std::vector<iovec> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    v[size_t(i)].iov_base = const_cast<void*>(pieces[i].lpData);
    v[size_t(i)].iov_len = pieces[i].dwLength;
  }
  ssize_t n = file.PWriteGather(v.data(), count, qwPhysPos);
  if (n < 0) {
    ReportWriteError(static_cast<int>(-n));
    return -1;
  }
  qwPhysPos += n;
  qwWritten += n;
  qwSizeCache = std::max(qwSizeCache, qwPhysPos);
  return HasWriteError() ? -1 : int64_t(n);
}

int DISKFILESTREAM::WriteBlock(AlignedBuffer& block, int dwLength) {
  bool takeOver = file.IsOpen() && bWriting && bOverlapped && writeSlots && (bBuffered || file.DirectAvailable()) &&
                  dwLength > 0 && static_cast<size_t>(dwLength) <= block.size();
  // Small blocks are gathered in the write buffer as other writes are.
  if (bBuffered && dwLength < kWriteBufferSize / 2) takeOver = false;
  if (!takeOver) return Write(block.data(), dwLength);
  TakeAsyncErrors();
  if (HasWriteError() || Flush() != 1) return -1;
  AlignedBuffer replacement = queue->TakeBuffer(block.size());
  if (replacement.empty()) return Write(block.data(), dwLength);
  // The block goes to the writer as it is; the caller goes on with the replacement.
  std::swap(block, replacement);
  SubmitAsyncWrite(std::move(replacement), dwLength);
  qwPhysPos += dwLength;
  qwWritten += dwLength;
  qwSizeCache = std::max(qwSizeCache, qwPhysPos);
  return HasWriteError() ? -1 : dwLength;
}

int64_t DISKFILESTREAM::GetPos() { return qwPhysPos + iPending - iOffset; }

int64_t DISKFILESTREAM::GetSize() {
  if (!file.IsOpen()) return -1;
  if (bWriting) return std::max(qwSizeCache, qwPhysPos + iPending) - iOffset;
  if (qwSizeCache == 0) {
    int64_t s = file.Size();
    if (s < 0) return -1;
    qwSizeCache = s;
  }
  return qwSizeCache - iOffset;
}

int DISKFILESTREAM::Seek(int64_t qwPos) {
  if (qwPos < 0) {
    ShowMessage("Fatal seek error: qwPos < 0 !", "Error", MSG_ERROR);
    return -1;
  }
  if (!file.IsOpen()) return -1;
  if (qwPos % kAlignedUnit != 0) iAlignedReads = 0;
  if (bWriting) Flush();
  qwPhysPos = qwPos + iOffset;
  return 1;
}

bool DISKFILESTREAM::IsEndOfStream() { return GetPos() >= GetSize(); }

int DISKFILESTREAM::Truncate(int64_t qwSize) {
  if (!file.IsOpen() || qwSize < 0) return -1;
  if (!bWriting) {
    std::string name = sName;
    int offset = iOffset;
    if (Open(name, DFS_EXISTING) < 0) return -1;
    iOffset = offset;
  }
  Flush();
  if (queue) queue->Drain();
  TakeAsyncErrors();
  if (int rc = file.Truncate(qwSize + iOffset); rc < 0) {
    ReportWriteError(-rc);
    return -1;
  }
  qwPhysPos = qwSize + iOffset;
  qwSizeCache = qwPhysPos;
  return 1;
}

int DISKFILESTREAM::Discard() {
  if (!file.IsOpen()) return -1;
  bComplete = false;
  bDiscard = true;
  return Close();
}

int DISKFILESTREAM::Close() {
  if (!file.IsOpen()) return -1;
  if (bWriting) Flush();
  if (queue) {
    // Every outstanding transfer completes before the file goes.
    queue->Drain();
    TakeAsyncErrors();
    queue.reset();
  }
  writeSlots.reset();
  DropAhead();
  if (readTasks) readTasks->Wait();
  spareAhead.clear();
  // No fsync: waiting for the disk gains nothing here. A full or failing medium is
  // reported by write(2) itself (the error stays with the stream), and close(2) reports
  // what the file system still deferred (e.g. on network file systems).
  // A staged file takes its name only whole; otherwise it stays NAME.incomplete.
  if (file.IsStaged() && bComplete && !HasWriteError())
    if (int rc = file.Publish(); rc < 0) ReportWriteError(-rc);
  sLastPath = file.Path();
  // A discarded file goes while its lock is held, so that no other writer's file goes with it.
  const bool discard = bDiscard && file.IsStaged();
  if (discard) sLastPath.clear();
  if (int rc = discard ? file.Discard() : file.Close(); rc < 0 && bWriting && !discard) ReportWriteError(-rc);
  ResetState();
  iMode = 0;
  return 1;
}

int WriteWholeFile(const std::string& name, const std::string& text) {
  DISKFILESTREAM out;
  if (const int rc = out.Open(name, DFS_WRITE | DFS_STAGED); rc != 1) return rc;
  size_t done = 0;
  while (done < text.size()) {
    const int piece = int(std::min<size_t>(text.size() - done, 1u << 30));
    if (out.Write(text.data() + done, piece) != piece) break;
    done += size_t(piece);
  }
  if (done == text.size()) out.MarkComplete();
  out.Close();
  return done == text.size() && !out.HasWriteError() ? 1 : -1;
}
