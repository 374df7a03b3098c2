// A block of memory seen as a stream.
#pragma once
#include <cstdint>
#include <vector>

#include "bytestream.h"

class MEMBLOCKSTREAM : public BYTESTREAM {
public:
  MEMBLOCKSTREAM() = default;
  MEMBLOCKSTREAM(int size, bool allocate) { Open(size, allocate); }
  int Open(int size, bool allocate);
  // Copies the bytes in; the stream's size becomes n.
  int Fill(const void* p, int n);
  uint8_t* GetData() { return block.empty() ? nullptr : block.data(); }
  void Free();

  int Read(void* lpBuffer, int dwLength) override;
  int Write(const void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return size; }
  int Close() override { Free(); return 1; }
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return pos >= size; }

private:
  std::vector<uint8_t> block;
  int size = 0;
  int pos = 0;
};
