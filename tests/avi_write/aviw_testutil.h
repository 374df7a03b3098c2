// Synthetic AVI jobs for the writer tests: raw video frames and PCM audio whose bytes any
// reader takes as they are, written through a growable memory stream or a file.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avi/aviwriter.h"
#include "core/bytestream.h"

namespace aviw {

inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A stream over a growing vector.
class VectorStream : public BYTESTREAM {
public:
  std::vector<uint8_t> data;
  int64_t pos = 0;
  bool refuse = false;  // every write fails, as on a full disk
  int Write(const void* p, int n) override {
    if (refuse) {
      SetWriteError("no space left on device");
      return -1;
    }
    if (size_t(pos) + size_t(n) > data.size()) data.resize(size_t(pos) + size_t(n));
    std::memcpy(data.data() + pos, p, size_t(n));
    pos += n;
    return n;
  }
  int Read(void* p, int n) override {
    int64_t k = std::min<int64_t>(n, int64_t(data.size()) - pos);
    if (k <= 0) return 0;
    std::memcpy(p, data.data() + pos, size_t(k));
    pos += k;
    return int(k);
  }
  int Seek(int64_t p) override {
    pos = p;
    return 1;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return int64_t(data.size()); }
  bool IsEndOfStream() override { return pos >= int64_t(data.size()); }
  int Close() override { return 1; }
};

// Keeps only the first bytes and the size: for files of several GiB.
class SinkStream : public BYTESTREAM {
public:
  std::vector<uint8_t> head = std::vector<uint8_t>(65536, 0);
  int64_t pos = 0, size = 0;
  int Write(const void* p, int n) override {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    for (int64_t i = pos; i < pos + n && i < int64_t(head.size()); i++) head[size_t(i)] = q[i - pos];
    pos += n;
    size = std::max(size, pos);
    return n;
  }
  int Seek(int64_t p) override {
    pos = p;
    return 1;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return size; }
  int Close() override { return 1; }
};

class FileStream : public BYTESTREAM {
public:
  FILE* f = nullptr;
  explicit FileStream(const std::string& path) { f = std::fopen(path.c_str(), "wb+"); }
  ~FileStream() override { Close(); }
  int Write(const void* p, int n) override {
    if (!f || std::fwrite(p, 1, size_t(n), f) != size_t(n) || std::fflush(f) != 0) {
      SetWriteError("write failed");
      return -1;
    }
    return n;
  }
  int Seek(int64_t p) override { return f && fseeko(f, p, SEEK_SET) == 0 ? 1 : -1; }
  int64_t GetPos() override { return f ? ftello(f) : -1; }
  int Close() override {
    if (f) std::fclose(f);
    f = nullptr;
    return 1;
  }
};

inline std::string Adler(const std::vector<uint8_t>& d) {
  uLong a = adler32(0L, Z_NULL, 0);
  a = adler32(a, d.data(), uInt(d.size()));
  char buf[32];
  std::snprintf(buf, sizeof buf, "adler32:%08lx", static_cast<unsigned long>(a));
  return buf;
}

// What was written per stream, in order.
struct Written {
  std::vector<std::vector<uint8_t>> frames[8];
  std::vector<bool> keys[8];
};

constexpr int kWidth = 8, kHeight = 8;
constexpr int kFrameBytes = kWidth * kHeight * 3;

inline std::vector<uint8_t> VideoHeader(uint32_t frames) {
  std::vector<uint8_t> h(56, 0);
  std::memcpy(h.data(), "vids", 4);
  std::memcpy(h.data() + 4, "ZZZZ", 4);
  Put32(h, 20, 1);
  Put32(h, 24, 25);
  Put32(h, 32, frames);
  Put16(h, 52, kWidth);
  Put16(h, 54, kHeight);
  return h;
}
inline std::vector<uint8_t> VideoFormat() {
  std::vector<uint8_t> f(40, 0);
  Put32(f, 0, 40);
  Put32(f, 4, kWidth);
  Put32(f, 8, kHeight);
  Put16(f, 12, 1);
  Put16(f, 14, 24);
  Put32(f, 20, kFrameBytes);
  // A compression no reader decodes: the frames are carried as they are, key flags included.
  std::memcpy(f.data() + 16, "ZZZZ", 4);
  return f;
}
// 16-bit stereo PCM at 48 kHz.
inline std::vector<uint8_t> PcmHeader() {
  std::vector<uint8_t> h(56, 0);
  std::memcpy(h.data(), "auds", 4);
  Put32(h, 20, 4);
  Put32(h, 24, 192000);
  Put32(h, 44, 4);
  return h;
}
inline std::vector<uint8_t> PcmFormat() {
  std::vector<uint8_t> f(18, 0);
  Put16(f, 0, 1);
  Put16(f, 2, 2);
  Put32(f, 4, 48000);
  Put32(f, 8, 192000);
  Put16(f, 12, 4);
  Put16(f, 14, 16);
  return f;
}

struct WritePlan {
  int kind = AVIKIND_STANDARD;
  bool legacy = false;
  bool recLists = false;
  bool haali = false;
  int alignment = 2;
  uint64_t riffLimit = 1048576000;
  uint64_t avixLimit = 1048576000;
  uint32_t interval = 1073741824;
  int frames = 60;
  int audioStreams = 1;
  int keyEvery = 5;
  int frameBytes = kFrameBytes;  // 0: random sizes (for the fuzz-like cases)
  std::string title, software;
  std::vector<std::string> names;
  uint32_t seed = 1;
};

// Writes the job: per video frame one chunk, then 40 ms of audio per audio stream in one
// or two chunks (odd splits included), record lists per frame when asked.
inline int WriteJob(BYTESTREAM& out, const WritePlan& plan, Written& w, AVIWRITER* keep = nullptr) {
  AVIWRITER own;
  AVIWRITER& a = keep ? *keep : own;
  std::mt19937 rng(plan.seed);
  if (a.Open(&out, 2, plan.kind) != AVIW_OK) return -100;
  int n = 1 + plan.audioStreams;
  if (a.SetStreamCount(n) != AVIW_OK) return -101;
  auto vh = VideoHeader(uint32_t(plan.frames));
  auto vf = VideoFormat();
  (void)a.SetStreamHeader(0, vh.data(), 56);
  (void)a.SetStreamFormat(0, vf.data(), int(vf.size()));
  for (int s = 1; s < n; s++) {
    auto ah = PcmHeader();
    auto af = PcmFormat();
    (void)a.SetStreamHeader(s, ah.data(), 56);
    (void)a.SetStreamFormat(s, af.data(), int(af.size()));
    (void)a.SetStreamEnabled(s, s == 1);
  }
  for (size_t s = 0; s < plan.names.size() && int(s) < n; s++) (void)a.SetStreamName(int(s), plan.names[s]);
  a.SetNanoSecPerFrame(40000000);
  a.SetLegacyIndex(plan.legacy);
  a.SetHaaliMode(plan.haali);
  a.SetChunkAlignment(plan.alignment);
  a.SetRiffAviSizeLimit(plan.riffLimit);
  a.SetAvixSizeLimit(plan.avixLimit);
  a.SetStdIndexInterval(plan.interval);
  if (!plan.title.empty()) a.SetTitle(plan.title);
  if (!plan.software.empty()) a.SetSoftwareText(plan.software);
  auto chunk = [&](int s, std::vector<uint8_t> d, bool key) {
    w.frames[s].push_back(d);
    w.keys[s].push_back(key);
    return a.WriteChunk(s, d.data(), int(d.size()), key ? AVIW_CHUNK_KEYFRAME : 0);
  };
  for (int f = 0; f < plan.frames; f++) {
    if (plan.recLists && a.BeginRecordList() != AVIW_OK) return -102;
    std::vector<uint8_t> frame(plan.frameBytes ? size_t(plan.frameBytes) : size_t(1 + rng() % 3000));
    for (auto& b : frame) b = uint8_t(rng());
    bool key = plan.keyEvery <= 1 || f % plan.keyEvery == 0;
    int rc = chunk(0, frame, key);
    if (rc != AVIW_OK) return rc;
    for (int s = 1; s < n; s++) {
      // 40 ms = 7680 bytes, cut in two unequal pieces of whole sample blocks.
      int first = 4 * int(1 + rng() % 1919);
      std::vector<uint8_t> d1(static_cast<size_t>(first)), d2(static_cast<size_t>(7680 - first));
      for (auto& b : d1) b = uint8_t(rng());
      for (auto& b : d2) b = uint8_t(rng());
      if ((rc = chunk(s, d1, true)) != AVIW_OK) return rc;
      if ((rc = chunk(s, d2, true)) != AVIW_OK) return rc;
    }
    if (plan.recLists && a.EndRecordList() != AVIW_OK) return -103;
  }
  for (int s = 1; s < n; s++) (void)a.SetStreamDuration(s, int64_t(plan.frames) * 40000);
  if (keep) return AVIW_OK;
  return a.Close();
}

}  // namespace aviw
