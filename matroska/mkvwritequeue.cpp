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

bool MatroskaWriteQueue::WriteAll(Batch& b) {
  if (b.pieces.empty()) b.pieces.push_back(BatchPiece{0, b.bytes.size(), nullptr});
  std::vector<WRITEPIECE> v;
  v.reserve(b.pieces.size());
  int64_t total = 0;
  for (const BatchPiece& p : b.pieces) {
    const uint8_t* base = p.data ? p.data->Data() : b.bytes.data();
    size_t limit = p.data ? p.data->Length() : b.bytes.size();
    if (p.at > limit || p.length > limit - p.at) return false;
    if (!p.length) continue;
    v.push_back(WRITEPIECE{base + p.at, p.length});
    total += int64_t(p.length);
  }
  if (v.size() > size_t(INT32_MAX)) return false;
  return stream->WriteGather(v.data(), int(v.size())) == total && !stream->HasWriteError();
}

WriteBytes MatroskaWriteQueue::TakeBuffer() {
  std::lock_guard<std::mutex> lock(mutex);
  if (spare.empty()) return {};
  WriteBytes b = std::move(spare.back());
  spare.pop_back();
  b.clear();
  return b;
}

void MatroskaWriteQueue::FillCrcs(Batch& b) {
  auto own = [&](size_t i) {
    const BatchPiece& p = b.pieces[i];
    return !p.data && p.at <= b.bytes.size() && p.length <= b.bytes.size() - p.at;
  };
  for (const PendingCrc& c : b.crcs) {
    if (c.first >= c.end || c.end > b.pieces.size() || !own(c.first)) continue;
    const BatchPiece& head = b.pieces[c.first];
    if (c.crcAt < head.at || c.crcAt + 6 > head.at + head.length) continue;
    uint32_t v = Crc32(b.bytes.data() + c.crcAt + 6, head.at + head.length - c.crcAt - 6);
    bool ok = true;
    for (size_t i = c.first + 1; i < c.end && ok; i++) {
      const BatchPiece& p = b.pieces[i];
      if (p.data) {
        ok = p.at <= p.data->Length() && p.length <= p.data->Length() - p.at;
        if (ok) v = Crc32Update(v, p.data->Data() + p.at, p.length);
      } else {
        ok = own(i);
        if (ok) v = Crc32Update(v, b.bytes.data() + p.at, p.length);
      }
    }
    if (!ok) continue;
    uint8_t* p = b.bytes.data() + c.crcAt;
    p[0] = 0xBF;
    p[1] = 0x84;
    for (int i = 0; i < 4; i++) p[2 + i] = uint8_t(v >> (8 * i));
  }
}

void MatroskaWriteQueue::Recycle(Batch& b) {
  b.pieces.clear();  // releases the frame buffers
  b.crcs.clear();
  b.bytes.clear();
}

bool MatroskaWriteQueue::Push(WriteBytes bytes, std::vector<BatchPiece> pieces, std::vector<PendingCrc> crcs) {
  Batch batch{std::move(bytes), std::move(pieces), std::move(crcs)};
  if (!worker.joinable()) {
    if (failed) return false;
    FillCrcs(batch);
    if (!WriteAll(batch)) failed = true;
    Recycle(batch);
    if (spare.empty()) spare.push_back(std::move(batch.bytes));
    return !failed;
  }
  std::unique_lock<std::mutex> lock(mutex);
  cvDone.wait(lock, [&] { return failed || int(pending.size()) < maxDepth; });
  if (failed) return false;
  pending.push_back(std::move(batch));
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
    if (!skip) FillCrcs(batch);
    bool ok = skip || WriteAll(batch);
    Recycle(batch);
    lock.lock();
    if (!ok) failed = true;
    busy = false;
    if (spare.size() < size_t(maxDepth)) spare.push_back(std::move(batch.bytes));
    cvDone.notify_all();
  }
}
