#include "matroska/mkvwritequeue.h"

#include "core/bytestream.h"
#include "core/crc32.h"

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

void MatroskaWriteQueue::FillCrcs(WriteBytes& b, const std::vector<PendingCrc>& crcs) {
  for (const PendingCrc& c : crcs) {
    if (c.crcAt + 6 > c.end || c.end > b.size()) continue;
    uint32_t v = Crc32(b.data() + c.crcAt + 6, c.end - c.crcAt - 6);
    uint8_t* p = b.data() + c.crcAt;
    p[0] = 0xBF;
    p[1] = 0x84;
    for (int i = 0; i < 4; i++) p[2 + i] = uint8_t(v >> (8 * i));
  }
}

bool MatroskaWriteQueue::Push(WriteBytes bytes, std::vector<PendingCrc> crcs) {
  if (!worker.joinable()) {
    if (failed) return false;
    FillCrcs(bytes, crcs);
    if (!WriteAll(bytes)) failed = true;
    bytes.clear();
    if (spare.empty()) spare.push_back(std::move(bytes));
    return !failed;
  }
  std::unique_lock<std::mutex> lock(mutex);
  cvDone.wait(lock, [&] { return failed || int(pending.size()) < maxDepth; });
  if (failed) return false;
  pending.push_back(Batch{std::move(bytes), std::move(crcs)});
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
    Batch batch = std::move(pending.front());
    pending.pop_front();
    busy = true;
    bool skip = failed;
    lock.unlock();
    WriteBytes& b = batch.bytes;
    if (!skip) FillCrcs(b, batch.crcs);
    bool ok = skip || WriteAll(b);
    lock.lock();
    if (!ok) failed = true;
    busy = false;
    if (spare.size() < size_t(maxDepth)) spare.push_back(std::move(b));
    cvDone.notify_all();
  }
}
