// Heap block whose start is aligned, as direct (unbuffered) transfers require.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class AlignedBuffer {
public:
  AlignedBuffer() = default;
  // false when the memory cannot be had; the old block is gone either way.
  [[nodiscard]] bool Allocate(size_t size, size_t alignment = 65536);
  void Free() {
    block.reset();
    capacity = 0;
  }
  uint8_t* data() const { return block.get(); }
  size_t size() const { return capacity; }
  bool empty() const { return capacity == 0; }

private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> block;
  size_t capacity = 0;
};
