// Finished Clusters go to the stream on a worker thread, so that serialising and
// checksumming the next Cluster overlaps the write of the last one. Only the worker
// touches the stream while anything is queued; Drain hands the stream back.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytebuffer.h"

class BYTESTREAM;

// A byte vector whose growth leaves the new bytes uninitialised: Clusters are serialised
// into room that every byte of them overwrites.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using WriteBytes = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// A stretch of a batch, in output order: bytes of the batch's own buffer (data null), or a
// frame buffer written where it lies, so that large frames are never copied together.
struct BatchPiece {
  size_t at = 0;  // offset in the batch's own bytes, or in data
  size_t length = 0;
  std::shared_ptr<const ByteBuffer> data;
};

// A CRC-32 element left open in a batch: 6 bytes at crcAt (in the own bytes of piece
// first), over the bytes after it up to the end of piece end - 1. The queue fills it in
// before the bytes are written, off the caller's thread.
struct PendingCrc {
  size_t crcAt;
  size_t first;
  size_t end;
};

class MatroskaWriteQueue {
public:
  MatroskaWriteQueue() = default;
  MatroskaWriteQueue(const MatroskaWriteQueue&) = delete;
  MatroskaWriteQueue& operator=(const MatroskaWriteQueue&) = delete;
  ~MatroskaWriteQueue();

  // depth: how many buffers may wait; 0 writes synchronously on the caller's thread.
  void Start(BYTESTREAM* stream, int depth);
  // An empty buffer to fill, recycled from written ones when there is one.
  WriteBytes TakeBuffer();
  // Queues a batch for writing (waits while the queue is full), with the CRC-32 elements
  // to fill in first; no pieces stands for all the bytes. false once a write failed.
  [[nodiscard]] bool Push(WriteBytes bytes, std::vector<BatchPiece> pieces = {}, std::vector<PendingCrc> crcs = {});
  // Waits until everything queued is written; false when any write failed.
  [[nodiscard]] bool Drain();
  void Stop();
  bool Failed();

private:
  struct Batch {
    WriteBytes bytes;
    std::vector<BatchPiece> pieces;
    std::vector<PendingCrc> crcs;
  };
  void Run();
  bool WriteAll(Batch& b);
  static void FillCrcs(Batch& b);
  void Recycle(Batch& b);

  BYTESTREAM* stream = nullptr;
  int maxDepth = 0;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable cvWork, cvDone;
  std::deque<Batch> pending;
  std::vector<WriteBytes> spare;
  bool busy = false;
  bool stopping = false;
  bool failed = false;
};
