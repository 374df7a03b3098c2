// Finished Clusters go to the stream on a worker thread, so that serialising and
// checksumming the next Cluster overlaps the write of the last one. Only the worker
// touches the stream while anything is queued; Drain hands the stream back.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class BYTESTREAM;

class MatroskaWriteQueue {
public:
  MatroskaWriteQueue() = default;
  MatroskaWriteQueue(const MatroskaWriteQueue&) = delete;
  MatroskaWriteQueue& operator=(const MatroskaWriteQueue&) = delete;
  ~MatroskaWriteQueue();

  // depth: how many buffers may wait; 0 writes synchronously on the caller's thread.
  void Start(BYTESTREAM* stream, int depth);
  // An empty buffer to fill, recycled from written ones when there is one.
  std::vector<uint8_t> TakeBuffer();
  // Queues bytes for writing (waits while the queue is full). false once a write failed.
  [[nodiscard]] bool Push(std::vector<uint8_t> bytes);
  // Waits until everything queued is written; false when any write failed.
  [[nodiscard]] bool Drain();
  void Stop();
  bool Failed();

private:
  void Run();
  bool WriteAll(const std::vector<uint8_t>& b);

  BYTESTREAM* stream = nullptr;
  int maxDepth = 0;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable cvWork, cvDone;
  std::deque<std::vector<uint8_t>> pending;
  std::vector<std::vector<uint8_t>> spare;
  bool busy = false;
  bool stopping = false;
  bool failed = false;
};
