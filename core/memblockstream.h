// A block of memory seen as a stream. The block is aligned to 65536 so that it can take
// unbuffered transfers directly.
#pragma once
#include <cstdint>

#include "core/bytestream.h"
#include "platform/alignedbuffer.h"

class MEMBLOCKSTREAM : public BYTESTREAM {
public:
  MEMBLOCKSTREAM() = default;
  MEMBLOCKSTREAM(int n, bool allocate) { Open(n, allocate); }
  // With allocate the block is zero-filled now, else on the first write. -1 when the size
  // is negative or the memory cannot be had.
  int Open(int size, bool allocate);
  // Copies the bytes in; the stream's size becomes n.
  int Fill(const void* p, int n);
  uint8_t* GetData() { return block.data(); }
  void Free();

  int Read(void* lpBuffer, int dwLength) override;
  int Write(const void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return size; }
  int Close() override {
    Free();
    return 1;
  }
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return pos >= size; }

private:
  bool EnsureBlock();

  AlignedBuffer block;
  int size = 0;
  int pos = 0;
};
