// A file on disk. Buffered (2 MiB write buffer, 128 KiB read pieces), unbuffered
// (direct transfers, where the file system allows them) and overlapped (asynchronous
// transfers, at most 8 writes outstanding) modes.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestream.h"
#include "platform/alignedbuffer.h"
#include "platform/asyncfilequeue.h"
#include "platform/filehandle.h"
#include "platform/iopool.h"
#include "platform/semaphore.h"

enum : int {
  DFS_READ = 1,         // shared read access; the file must exist
  DFS_WRITE = 2,        // read and write access, creating or truncating the file
  DFS_UNBUFFERED = 4,   // unbuffered writing; implies DFS_WRITE
  DFS_EXISTING = 8,     // writing without truncating (created when missing); implies DFS_WRITE
  DFS_OVERLAPPED = 16,  // asynchronous transfers
  // With DFS_WRITE: the file is written as NAME.incomplete and reaches its name only when
  // it was marked complete and closes without a write error (see FileHandle, FH_STAGED).
  DFS_STAGED = 32,
};

// Open's result when another writer is writing the same name staged.
constexpr int DFS_ERR_BEING_WRITTEN = -2;

class DISKFILESTREAM : public BYTESTREAM {
public:
  DISKFILESTREAM();
  ~DISKFILESTREAM() override;

  int Read(void* lpBuffer, int dwLength) override;
  int ReadAsync(READREQUEST* lpRequest, int dwLength) override;
  int WaitForRead(READREQUEST* lpRequest) override;
  int Write(const void* lpBuffer, int dwLength) override;
  int64_t GetPos() override;
  int64_t GetSize() override;
  int Close() override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  std::string GetName() override { return sName; }
  int Truncate(int64_t qwSize) override;
  int WriteBlock(AlignedBuffer& block, int dwLength) override;
  int64_t WriteGather(const WRITEPIECE* pieces, int count) override;
  int ReadBlock(AlignedBuffer& block, int dwLength) override;

  virtual int Flush();
  // Writes at the physical position without moving it; the bytes written, -1 on failure.
  virtual int WriteRaw(const void* lpBuffer, int dwLength);
  // 1 on success, -1 when the file cannot be opened, DFS_ERR_BEING_WRITTEN.
  [[nodiscard]] virtual int Open(const std::string& name, int flags);
  // A staged file holds everything it is to hold: Close puts it under its name.
  void MarkComplete() { bComplete = true; }
  // Closes a staged file that did not reach its name and removes it.
  int Discard();
  // Where the bytes are now: NAME.incomplete for a staged file not (yet) published.
  std::string GetPathOnDisk() const { return file.IsOpen() ? file.Path() : sLastPath; }

  bool IsOpen() const { return file.IsOpen(); }
  bool IsBuffered() const { return bBuffered; }
  bool IsOverlapped() const { return bOverlapped; }
  // Whether unbuffered transfers really bypass the system cache on this file.
  bool IsDirect() const { return !bBuffered && file.DirectAvailable(); }
  int64_t GetWrittenTotal() const { return qwWritten; }

private:
  bool UseUnbufferedRead(int dwLength);
  int ReadBuffered(void* lpBuffer, int dwLength);
  // swap: a block that may be exchanged for one read ahead instead of copying.
  int ReadInto(void* lpBuffer, int dwLength, AlignedBuffer* swap);
  int ReadUnbuffered(void* lpBuffer, int dwLength, AlignedBuffer* swap = nullptr);
  int ReadDirect(void* lpBuffer, int dwLength);
  void FillAhead(int dwLength);
  void DropAhead();
  IoTaskGroup& ReadTasks();
  int SubmitAsyncWrite(AlignedBuffer block, int dwLength);
  void TakeAsyncErrors();
  void ReportWriteError(int err);
  void ResetState();

  FileHandle file;
  std::unique_ptr<AsyncFileQueue> queue;          // overlapped transfers and read-ahead
  std::shared_ptr<CountingSemaphore> writeSlots;  // 8 counts: outstanding overlapped writes
  std::string sName;
  AlignedBuffer writeBuffer;
  int iPending = 0;
  int64_t qwPhysPos = 0;  // next byte of the medium, base offset included
  int64_t qwWritten = 0;
  int64_t qwSizeCache = 0;  // 0 = not yet known (reading); largest extent (writing)
  bool bBuffered = true;
  bool bOverlapped = false;
  bool bWriting = false;
  bool bMaySwitch = false;
  bool bComplete = false;
  bool bDiscard = false;
  std::string sLastPath;  // where the bytes of the file closed last are
  int iAlignedReads = 0;
  AlignedBuffer bounce;

  // Sequential unbuffered reads are read ahead in blocks of the caller's length, as the
  // system would do for buffered ones.
  struct AHEADBLOCK;
  std::deque<std::shared_ptr<AHEADBLOCK>> ahead;
  std::vector<AlignedBuffer> spareAhead;
  int64_t qwLastReadEnd = -1;
  // Reads running on the shared I/O threads; all finish before the file is closed.
  std::unique_ptr<IoTaskGroup> readTasks;
};

// Writes the whole text into a new file of that name, staged: an old file of the name is
// replaced only once the new one is complete. 1, -1, or DFS_ERR_BEING_WRITTEN.
int WriteWholeFile(const std::string& name, const std::string& text);
