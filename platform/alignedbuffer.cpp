#include "platform/alignedbuffer.h"

bool AlignedBuffer::Allocate(size_t size, size_t alignment) {
  Free();
  if (size == 0) return true;
  // aligned_alloc wants a size that is a multiple of the alignment.
  size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded < size) return false;
  void* p = std::aligned_alloc(alignment, rounded);
  if (!p) return false;
  block.reset(static_cast<uint8_t*>(p));
  capacity = rounded;
  return true;
}
