#include "platform/asyncfilequeue.h"

#include <cerrno>

namespace {
constexpr size_t kMaxSpareBlocks = 10;
constexpr size_t kMaxSpareSize = 4 << 20;  // larger blocks are one-offs
// Writes carried out one after the other gain nothing from a long queue of blocks, only
// memory: with this many queued or running, a new block waits for one to come back.
constexpr int kMaxBlocksInFlight = 2;
}  // namespace

AsyncFileQueue::AsyncFileQueue(FileHandle& f) : file(f) {
  worker = std::thread([this] { Run(); });
}

AsyncFileQueue::~AsyncFileQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    bStop = true;
  }
  cvWork.notify_one();
  if (worker.joinable()) worker.join();
}

void AsyncFileQueue::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    ++iBusy;
  }
  cvWork.notify_one();
}

void AsyncFileQueue::SubmitWrite(AlignedBuffer block, size_t length, int64_t offset, bool direct,
                                 std::shared_ptr<CountingSemaphore> release) {
  Job job;
  job.block = std::move(block);
  job.length = length;
  job.offset = offset;
  job.bDirect = direct;
  job.release = std::move(release);
  Submit(std::move(job));
}

void AsyncFileQueue::Drain() {
  std::unique_lock<std::mutex> lock(mutex);
  cvIdle.wait(lock, [this] { return iBusy == 0; });
}

int AsyncFileQueue::TakeWriteError() {
  std::lock_guard<std::mutex> lock(mutex);
  int e = iWriteError;
  iWriteError = 0;
  return e;
}

AlignedBuffer AsyncFileQueue::TakeBuffer(size_t size) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    auto fits = [&] {
      for (const AlignedBuffer& b : spare)
        if (b.size() >= size) return true;
      return false;
    };
    cvSpare.wait(lock, [&] { return iBusy < kMaxBlocksInFlight || fits(); });
    for (size_t i = 0; i < spare.size(); ++i) {
      if (spare[i].size() >= size) {
        AlignedBuffer b = std::move(spare[i]);
        spare.erase(spare.begin() + static_cast<ptrdiff_t>(i));
        return b;
      }
    }
  }
  AlignedBuffer b;
  if (!b.Allocate(size)) b.Free();
  return b;
}

void AsyncFileQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    cvWork.wait(lock, [this] { return bStop || !jobs.empty(); });
    if (jobs.empty()) {
      if (bStop) return;
      continue;
    }
    Job job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();

    ssize_t n = file.PWrite(job.block.data(), job.length, job.offset, job.bDirect);

    lock.lock();
    if (n < 0 && iWriteError == 0) iWriteError = static_cast<int>(-n);
    if (spare.size() < kMaxSpareBlocks && !job.block.empty() && job.block.size() <= kMaxSpareSize)
      spare.push_back(std::move(job.block));
    --iBusy;
    if (iBusy == 0) cvIdle.notify_all();
    cvSpare.notify_all();
    // Give the count back last: whoever waits on it may next wait for the queue to be idle.
    if (job.release) {
      lock.unlock();
      job.release->Release();
      job.release.reset();
      lock.lock();
    }
  }
}
