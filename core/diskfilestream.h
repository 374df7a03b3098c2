// A file on disk. Buffered, unbuffered (O_DIRECT) and overlapped (asynchronous) modes.
#pragma once
#include <string>
#include <vector>

#include "bytestream.h"

enum : int {
  DFS_READ = 1,
  DFS_WRITE = 2,
  DFS_UNBUFFERED = 4,
  DFS_EXISTING = 8,
  DFS_OVERLAPPED = 16,
};

class DISKFILESTREAM : public BYTESTREAM {
public:
  DISKFILESTREAM();
  ~DISKFILESTREAM() override;

  int Read(void* lpBuffer, int dwLength) override;
  int Write(const void* lpBuffer, int dwLength) override;
  int64_t GetPos() override;
  int64_t GetSize() override;
  int Close() override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override;
  std::string GetName() override { return sName; }
  int Truncate(int64_t qwSize) override;

  virtual int Flush();
  virtual int WriteRaw(const void* lpBuffer, int dwLength);
  // 1 on success, -1 when the file cannot be opened.
  virtual int Open(const std::string& name, int flags);

private:
  int fd = -1;
  std::string sName;
  std::vector<char> writeBuffer;
  int iPending = 0;
  int64_t qwPhysPos = 0;
  int64_t qwWritten = 0;
  int64_t qwSizeCache = 0;
  bool bWriting = false;
};
