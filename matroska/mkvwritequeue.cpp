#include "matroska/mkvwritequeue.h"

#include "core/bytestream.h"

MatroskaWriteQueue::~MatroskaWriteQueue() { Stop(); }

void MatroskaWriteQueue::Start(BYTESTREAM* s, int depth) {
  Stop();
  stream = s;
  maxDepth = depth;
  failed = false;
  stopping = false;
  if (depth > 0) worker = std::thread(&MatroskaWriteQueue::Run, this);
}

void MatroskaWriteQueue::Stop() {
  if (worker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    cvWork.notify_all();
    worker.join();
  }
  pending.clear();
  spare.clear();
  busy = false;
}

bool MatroskaWriteQueue::WriteAll(const WriteBytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    int k = b.size() - done > size_t(1 << 30) ? (1 << 30) : int(b.size() - done);
    if (stream->Write(b.data() + done, k) != k || stream->HasWriteError()) return false;
    done += size_t(k);
  }
  return true;
}

WriteBytes MatroskaWriteQueue::TakeBuffer() {
  std::lock_guard<std::mutex> lock(mutex);
  if (spare.empty()) return {};
  WriteBytes b = std::move(spare.back());
  spare.pop_back();
  b.clear();
  return b;
}

bool MatroskaWriteQueue::Push(WriteBytes bytes) {
  if (!worker.joinable()) {
    if (failed) return false;
    if (!WriteAll(bytes)) failed = true;
    bytes.clear();
    if (spare.empty()) spare.push_back(std::move(bytes));
    return !failed;
  }
  std::unique_lock<std::mutex> lock(mutex);
  cvDone.wait(lock, [&] { return failed || int(pending.size()) < maxDepth; });
  if (failed) return false;
  pending.push_back(std::move(bytes));
  lock.unlock();
  cvWork.notify_one();
  return true;
}

bool MatroskaWriteQueue::Drain() {
  if (!worker.joinable()) return !failed;
  std::unique_lock<std::mutex> lock(mutex);
  cvDone.wait(lock, [&] { return pending.empty() && !busy; });
  return !failed;
}

bool MatroskaWriteQueue::Failed() {
  std::lock_guard<std::mutex> lock(mutex);
  return failed;
}

void MatroskaWriteQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    cvWork.wait(lock, [&] { return stopping || !pending.empty(); });
    if (pending.empty()) return;  // stopping with nothing left
    WriteBytes b = std::move(pending.front());
    pending.pop_front();
    busy = true;
    bool skip = failed;
    lock.unlock();
    bool ok = skip || WriteAll(b);
    lock.lock();
    if (!ok) failed = true;
    busy = false;
    if (spare.size() < size_t(maxDepth)) spare.push_back(std::move(b));
    cvDone.notify_all();
  }
}
