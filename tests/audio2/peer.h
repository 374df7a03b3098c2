// Running the peer tools (ffprobe, ffmpeg) from tests and reading their packet lists.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/bytestream.h"
#include "tests/common/peer.h"
#include "tests/common/files.h"
#include <map>
#include <string>
#include <vector>

namespace audio2 {

using peer::Quote;
using peer::Run;

struct PEERPACKET {
  int64_t pts = 0;
  int64_t duration = 0;
  int size = 0;
  int64_t pos = -1;
  uint32_t adler = 0;
};

// Packets of the first audio stream as ffprobe sees them, with adler32 data hashes.
inline std::vector<PEERPACKET> ProbePackets(const std::string& file) {
  std::vector<PEERPACKET> list;
  for (const peer::Packet& p : peer::ProbePackets(file, "a:0")) {
    PEERPACKET c;
    c.pts = p.pts;
    c.duration = p.duration;
    c.size = p.size;
    c.pos = p.pos;
    if (p.hash.rfind("adler32:", 0) == 0) c.adler = uint32_t(std::strtoul(p.hash.c_str() + 8, nullptr, 16));
    list.push_back(c);
  }
  return list;
}

// Time base of the first audio stream as num/den.
inline std::pair<int64_t, int64_t> ProbeTimeBase(const std::string& file) {
  std::string out = Run("ffprobe -v error -select_streams a:0 -show_entries stream=time_base -of "
                        "default=nw=1:nk=1 " + Quote(file));
  int64_t num = 0, den = 0;
  if (std::sscanf(out.c_str(), "%lld/%lld", reinterpret_cast<long long*>(&num),
                  reinterpret_cast<long long*>(&den)) != 2)
    return {0, 0};
  return {num, den};
}

inline uint32_t Adler(const void* p, size_t n) {
  return uint32_t(adler32(adler32(0L, Z_NULL, 0), static_cast<const Bytef*>(p), uInt(n)));
}

inline std::string DataFile(const std::string& name) {
  return std::string(BRAMEL_TEST_DATA) + "/audio2/" + name;
}

}  // namespace audio2

namespace audio2 {

// Growable in-memory stream; a write limit simulates a full disk.
class VECTORSTREAM : public BYTESTREAM {
public:
  std::vector<uint8_t> bytes;
  int64_t limit = -1;

  int Read(void* p, int n) override {
    if (trickle > 0 && n > trickle) n = trickle;
    int64_t left = int64_t(bytes.size()) - pos;
    int k = int(std::min<int64_t>(n, left > 0 ? left : 0));
    if (k) std::memcpy(p, bytes.data() + pos, size_t(k));
    pos += k;
    return k;
  }
  int Write(const void* p, int n) override {
    if (limit >= 0 && int64_t(bytes.size()) + n > limit) {
      SetWriteError("disk full");
      return -1;
    }
    if (size_t(pos) + size_t(n) > bytes.size()) bytes.resize(size_t(pos) + size_t(n));
    std::memcpy(bytes.data() + pos, p, size_t(n));
    pos += n;
    return n;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return int64_t(bytes.size()); }
  // Reads deliver at most this many bytes (short reads before the end); 0 = no limit.
  int trickle = 0;
  int Seek(int64_t p) override {
    if (p < 0 || p > int64_t(bytes.size())) return 0;
    pos = p;
    return 1;
  }
  bool IsEndOfStream() override { return pos >= int64_t(bytes.size()); }
  int Close() override { return 1; }

private:
  int64_t pos = 0;
};

}  // namespace audio2
