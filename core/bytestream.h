// Abstract byte stream with 64-bit positions; every reader, writer and parser does
// its I/O through it. Positions and sizes are relative to the base offset.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/alignedbuffer.h"

struct READREQUEST_IMPL;

// One asynchronous read: ReadAsync fills it, WaitForRead completes it. The buffer must
// stay valid until WaitForRead has returned.
struct READREQUEST {
  void* lpBuffer = nullptr;
  int64_t qwOffset = 0;                    // medium offset of the read
  int dwBytes = 0;                         // result byte count, valid after WaitForRead
  std::shared_ptr<READREQUEST_IMPL> impl;  // completion state owned by the stream layer
};

// One piece of a gathered write.
struct WRITEPIECE {
  const void* lpData = nullptr;
  size_t dwLength = 0;
};

enum : int {
  STREAM_READ = 1,
  STREAM_WRITE = 2,
};

class BYTESTREAM {
public:
  BYTESTREAM() = default;
  BYTESTREAM(const BYTESTREAM&) = delete;
  BYTESTREAM& operator=(const BYTESTREAM&) = delete;
  virtual ~BYTESTREAM() = default;

  // Slots 0..8
  virtual int Read(void* lpBuffer, int dwLength) { return -1; }
  // A read of a few bytes that need not stay at hand (a header checked in passing): a cache
  // in front of a file takes them from the file unless it holds them already.
  virtual int ReadAside(void* lpBuffer, int dwLength) { return Read(lpBuffer, dwLength); }
  virtual int ReadAsync(READREQUEST* lpRequest, int dwLength);
  virtual int WaitForRead(READREQUEST* lpRequest);
  virtual int Write(const void* lpBuffer, int dwLength) { return -1; }
  virtual int64_t GetPos() { return -1; }
  virtual int64_t GetSize() { return -1; }
  virtual int Close() { return -1; }
  virtual int Seek(int64_t qwPos) { return -1; }
  virtual bool IsEndOfStream() { return true; }
  // Slots 9..15 carry no meaning for byte streams; the name query is the one that is used.
  virtual std::string GetName() { return std::string(); }
  // Slots 16..19
  int GetMode() const { return iMode; }
  int GetOffset() const { return iOffset; }
  virtual int SetOffset(int offset) {
    iOffset = offset;
    return 1;
  }
  virtual int Truncate(int64_t qwSize) { return 1; }

  // Write of the first dwLength bytes of a block the caller is done with: a stream that can
  // take the block itself (and hand back another, of at least the same size, in its place)
  // saves a copy. The contents of the block are undefined afterwards.
  virtual int WriteBlock(AlignedBuffer& block, int dwLength) {
    return Write(block.data(), dwLength);
  }
  // Writes the pieces in order, as one Write of their bytes back to back would: a stream
  // that can gather them saves copying them together first. The bytes written, or -1.
  virtual int64_t WriteGather(const WRITEPIECE* pieces, int count);
  // Read of up to dwLength bytes into a block (of at least that size): a stream that holds
  // the bytes in a block of its own may hand that one over and keep the caller's instead.
  virtual int ReadBlock(AlignedBuffer& block, int dwLength) { return Read(block.data(), dwLength); }

  // A write that the medium refused (disk full, I/O error) is sticky: the stream keeps
  // reporting it so that a job can stop instead of calling a damaged file finished.
  bool HasWriteError() const { return bWriteError; }
  const std::string& GetWriteErrorText() const { return sWriteError; }
  // So is a read the medium refused, or one that ended before the size the file had when it
  // was opened (it was cut while being read): what came before it is no whole copy. The
  // position of the first such read, -1 for none.
  bool HasReadError() const { return qwReadErrorAt.load() >= 0; }
  int64_t GetReadErrorPos() const { return qwReadErrorAt.load(); }

protected:
  // Safe from the I/O threads; the first position stays.
  void SetReadError(int64_t pos) {
    int64_t none = -1;
    qwReadErrorAt.compare_exchange_strong(none, pos < 0 ? 0 : pos);
  }
  void ClearReadError() { qwReadErrorAt = -1; }
  void SetWriteError(const std::string& text) {
    if (!bWriteError) {
      bWriteError = true;
      sWriteError = text;
    }
  }
  int iMode = 0;
  int iOffset = 0;

private:
  std::atomic<int64_t> qwReadErrorAt{-1};
  bool bWriteError = false;
  std::string sWriteError;
};
