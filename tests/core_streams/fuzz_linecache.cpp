// The line cache against a plain model: any geometry, any mix of seeks, reads (some of them
// aside) and writes (read mode over filled memory, write mode over memory that starts empty
// and grows), with read-ahead on or off. Every read must return the model's bytes, and a
// closed write cache must leave exactly the model's bytes below it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytestream.h"
#include "core/linecachestream.h"
#include "core/streamswitches.h"

namespace {

// Memory that grows when written past its end, like a file.
class GrowingStream : public BYTESTREAM {
public:
  std::vector<uint8_t> bytes;
  int Read(void* p, int n) override {
    int64_t k = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - pos, 0, n);
    if (p && k) std::memcpy(p, bytes.data() + pos, static_cast<size_t>(k));
    pos += k;
    return static_cast<int>(k);
  }
  int Write(const void* p, int n) override {
    if (bytes.size() < static_cast<size_t>(pos + n)) bytes.resize(static_cast<size_t>(pos + n));
    if (n) std::memcpy(bytes.data() + pos, p, static_cast<size_t>(n));
    pos += n;
    return n;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return static_cast<int64_t>(bytes.size()); }
  int Seek(int64_t to) override {
    pos = to;
    return 1;
  }
  int Truncate(int64_t size) override {
    bytes.resize(static_cast<size_t>(size));
    pos = size;
    return 1;
  }
  int Close() override { return 1; }
  bool IsEndOfStream() override { return pos >= GetSize(); }

private:
  int64_t pos = 0;
};

struct Input {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  int Byte() { return at < n ? p[at++] : 0; }
  int Word() { return Byte() | (Byte() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  int lines = 1 + in.Byte() % 8;
  int lineSize = 16 << (in.Byte() % 9);  // 16 .. 4096
  int flags = in.Byte();
  bool write = flags & 1;
  SetReadAheadRunning(flags & 2);

  std::vector<uint8_t> model;
  GrowingStream below;
  if (!write) {
    int n = in.Word();
    for (int i = 0; i < n; ++i) model.push_back(static_cast<uint8_t>(i * 7 + 3));
    below.bytes = model;
  }
  LINECACHESTREAM cache(lines, lineSize);
  if (cache.Open(&below, write ? LCS_WRITE : LCS_READ) != 1) std::abort();
  cache.SetReadAhead(flags & 4);

  std::vector<uint8_t> buf(8192);
  int64_t pos = 0;
  for (int op = 0; op < 64 && in.at < in.n; ++op) {
    const int64_t total = static_cast<int64_t>(model.size());
    if (cache.GetSize() != total) std::abort();
    int kind = in.Byte() % 3;
    if (kind == 0) {
      int64_t to = in.Word();
      if (cache.Seek(to) != 1) std::abort();
      pos = write ? to : std::min(to, total);
    } else if (kind == 1) {
      const int word = in.Word();
      const int len = word % 8192;
      // The top bit reads aside: the same bytes, whether a line holds them or not.
      int got = (word & 0x8000) ? cache.ReadAside(buf.data(), len) : cache.Read(buf.data(), len);
      int64_t expect = std::clamp<int64_t>(total - pos, 0, len);
      if (got != expect) std::abort();
      if (got && std::memcmp(buf.data(), model.data() + pos, static_cast<size_t>(got)) != 0)
        std::abort();
      pos += got;
    } else if (write) {
      int len = in.Word() % 4096;
      for (int i = 0; i < len; ++i) buf[static_cast<size_t>(i)] = static_cast<uint8_t>(in.Byte());
      if (cache.Write(buf.data(), len) != len) std::abort();
      if (len && model.size() < static_cast<size_t>(pos + len))
        model.resize(static_cast<size_t>(pos + len));
      if (len) std::memcpy(model.data() + pos, buf.data(), static_cast<size_t>(len));
      pos += len;
    }
    if (cache.GetPos() != pos) std::abort();
  }
  if (cache.Close() != 1 || cache.HasWriteError()) std::abort();
  if (write && below.bytes != model) std::abort();
  SetReadAheadRunning(false);
  return 0;
}
