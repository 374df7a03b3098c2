// Shared helpers of the source tests: files, memory streams, frame collection and the
// ffprobe peer.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestream.h"
#include "core/memblockstream.h"
#include "sources/audiosource.h"
#include "tests/common/peer.h"
#include "tests/common/files.h"

namespace srctest {

inline std::string DataPath(const std::string& name) {
  return std::string(BRAMEL_TEST_DATA) + "/sources/" + name;
}

inline uint32_t Crc(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// A memory stream that hands out at most iChunk bytes per Read, to show that parsers do
// not depend on how the stream cuts its data. Honours base offsets like a file does.
class CHUNKSTREAM : public BYTESTREAM {
public:
  CHUNKSTREAM(std::vector<uint8_t> bytes, int chunk) : data(std::move(bytes)), iChunk(chunk) {
    iMode = STREAM_READ;
  }
  int Read(void* lpBuffer, int dwLength) override {
    int64_t left = static_cast<int64_t>(data.size()) - (pos + iOffset);
    int n = static_cast<int>(std::min<int64_t>({dwLength, left, iChunk}));
    if (n <= 0) return 0;
    if (lpBuffer) std::memcpy(lpBuffer, data.data() + pos + iOffset, static_cast<size_t>(n));
    pos += n;
    reads++;
    return n;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return static_cast<int64_t>(data.size()) - iOffset; }
  int Seek(int64_t p) override {
    if (p < 0) return 0;
    pos = p;
    return 1;
  }
  bool IsEndOfStream() override { return pos >= GetSize(); }
  int SetOffset(int offset) override {
    pos += iOffset - offset;
    iOffset = offset;
    return 1;
  }
  std::string GetName() override { return "chunks"; }
  int64_t reads = 0;

private:
  std::vector<uint8_t> data;
  int iChunk;
  int64_t pos = 0;
};

inline std::unique_ptr<MEMBLOCKSTREAM> MemStream(const std::vector<uint8_t>& bytes) {
  auto s = std::make_unique<MEMBLOCKSTREAM>();
  s->Fill(bytes.data(), static_cast<int>(bytes.size()));
  return s;
}

struct Frame {
  std::vector<uint8_t> data;
  int64_t qwTimecodeBefore = 0;  // units
  int64_t qwTimecodeAfter = 0;
  int64_t qwNs = 0;
  int64_t qwUs = 0;
};

// Reads until the source reports no more data (bounded, so that a parser that stops
// making progress fails the test instead of hanging it).
inline std::vector<Frame> ReadAll(AUDIOSOURCE& src, int64_t usPerRead = 100000,
                                  size_t maxReads = 200000) {
  std::vector<Frame> frames;
  std::vector<uint8_t> buf(1 << 20);
  READINFO info;
  for (size_t i = 0; i < maxReads; i++) {
    Frame f;
    int n = src.Read(buf.data(), static_cast<int>(buf.size()), usPerRead, &f.qwUs, &f.qwNs,
                     &f.qwTimecodeAfter, &f.qwTimecodeBefore, &info);
    if (n <= 0) break;
    f.data.assign(buf.begin(), buf.begin() + n);
    frames.push_back(std::move(f));
  }
  return frames;
}

struct PeerPacket {
  double dPtsUs = 0;
  double dDurationUs = 0;
  int iSize = 0;
  uint32_t dwCrc = 0;
};

// Every packet ffprobe sees in the file's first audio stream, in microseconds.
inline std::vector<PeerPacket> ProbePackets(const std::string& path) {
  std::string tb = peer::Run("ffprobe -v error -select_streams a:0 -show_entries stream=time_base "
                              "-of csv=p=0 '" + path + "'");
  int num = 1, den = 1;
  if (std::sscanf(tb.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return {};
  // key=value output: side data of a packet cannot split its fields as in csv.
  std::string out = peer::Run(
      "ffprobe -v error -select_streams a:0 -show_packets -show_entries "
      "packet=pts,duration,size,data_hash -show_data_hash CRC32 -of default '" + path + "'");
  std::vector<PeerPacket> packets;
  PeerPacket pk;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    long long v = 0;
    unsigned crc = 0;
    if (line == "[PACKET]") {
      pk = PeerPacket();
    } else if (line == "[/PACKET]") {
      packets.push_back(pk);
    } else if (std::sscanf(line.c_str(), "pts=%lld", &v) == 1) {
      pk.dPtsUs = static_cast<double>(v) * num * 1e6 / den;
    } else if (std::sscanf(line.c_str(), "duration=%lld", &v) == 1) {
      pk.dDurationUs = static_cast<double>(v) * num * 1e6 / den;
    } else if (std::sscanf(line.c_str(), "size=%lld", &v) == 1) {
      pk.iSize = static_cast<int>(v);
    } else if (std::sscanf(line.c_str(), "data_hash=CRC32:%x", &crc) == 1) {
      pk.dwCrc = crc;
    }
  }
  return packets;
}

// ffprobe's total duration of the file in microseconds.
inline double ProbeDurationUs(const std::string& path) {
  std::string out = peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                               path + "'");
  return std::atof(out.c_str()) * 1e6;
}

}  // namespace srctest
