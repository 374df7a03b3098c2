// Asynchronous writes to one file: a worker thread carries them out in the order they were
// submitted. Their completions are collected here and taken by the issuing thread when it
// next waits, which is where a failed write becomes that stream's error.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/alignedbuffer.h"
#include "platform/filehandle.h"
#include "platform/semaphore.h"

class AsyncFileQueue {
public:
  explicit AsyncFileQueue(FileHandle& file);  // the file must outlive the queue
  AsyncFileQueue(const AsyncFileQueue&) = delete;
  AsyncFileQueue& operator=(const AsyncFileQueue&) = delete;
  ~AsyncFileQueue();  // completes everything submitted, then stops the worker

  // Writes the first length bytes of the block at offset. One count of release (if any)
  // is given back when the write has completed, failed or not.
  void SubmitWrite(AlignedBuffer block, size_t length, int64_t offset, bool direct,
                   std::shared_ptr<CountingSemaphore> release);
  // Waits until every submitted transfer has completed.
  void Drain();
  // errno of the first failed write not yet taken, 0 when none.
  int TakeWriteError();
  // A block of at least size bytes, recycled from completed writes when one fits. While
  // several writes are outstanding, waits for one of them rather than allocating.
  AlignedBuffer TakeBuffer(size_t size);

private:
  struct Job {
    AlignedBuffer block;
    size_t length = 0;
    int64_t offset = 0;
    bool bDirect = false;
    std::shared_ptr<CountingSemaphore> release;
  };
  void Submit(Job job);
  void Run();

  FileHandle& file;
  std::mutex mutex;
  std::condition_variable cvWork;
  std::condition_variable cvIdle;
  std::condition_variable cvSpare;  // a write completed
  std::deque<Job> jobs;
  std::vector<AlignedBuffer> spare;
  int iBusy = 0;  // jobs queued or running
  int iWriteError = 0;
  bool bStop = false;
  std::thread worker;
};
