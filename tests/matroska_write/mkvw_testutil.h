// Helpers of the Matroska writer tests: an in-memory stream, fixture frames, a small
// EBML walker for checking our own layout, and running the peer tools.
#pragma once
#include "tests/common/peer.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytestream.h"
#include "matroska/ebmlcoding.h"
#include "mkvw_vectorstream.h"
#include "tests/common/files.h"

namespace mkvw {

struct Frame {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// Frames of a fixture through its index (size,pos,flags per line).
inline std::vector<Frame> LoadFrames(const std::string& name) {
  std::string base = std::string(BRAMEL_TEST_DATA) + "/matroska_write/" + name;
  std::vector<uint8_t> all = files::ReadBytes(base);
  std::ifstream idx(base + ".idx");
  std::vector<Frame> frames;
  std::string line;
  while (std::getline(idx, line)) {
    long long size = 0, pos = 0;
    char flags[8] = {0};
    if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &size, &pos, flags) < 2) continue;
    if (pos < 0 || size <= 0 || size_t(pos + size) > all.size()) continue;
    Frame f;
    f.bytes.assign(all.begin() + pos, all.begin() + pos + size);
    f.key = flags[0] == 'K';
    frames.push_back(std::move(f));
  }
  return frames;
}

// One element of a file as the walker sees it.
struct Elem {
  uint32_t id = 0;
  uint64_t start = 0;      // first ID byte
  uint64_t dataStart = 0;  // first payload byte
  uint64_t size = 0;
  bool unknownSize = false;
};

// Children of the range [begin, end) of buf.
inline std::vector<Elem> Children(const std::vector<uint8_t>& buf, uint64_t begin, uint64_t end) {
  std::vector<Elem> out;
  uint64_t p = begin;
  while (p < end && p < buf.size()) {
    Elem e;
    e.start = p;
    int idLen = DecodeIDLength(buf.data() + p, buf.size() - p);
    if (idLen == 0) break;
    for (int i = 0; i < idLen; i++) e.id = (e.id << 8) | buf[p + i];
    p += idLen;
    uint64_t v = 0;
    int n = DecodeVIntBounded(buf.data() + p, buf.size() - p, &v);
    if (n == 0) break;
    e.unknownSize = IsUnknownSize(v, n);
    p += n;
    e.dataStart = p;
    e.size = e.unknownSize ? end - p : v;
    out.push_back(e);
    p += e.size;
  }
  return out;
}

inline const Elem* Find(const std::vector<Elem>& list, uint32_t id, int nth = 0) {
  for (const Elem& e : list)
    if (e.id == id && nth-- == 0) return &e;
  return nullptr;
}

inline uint64_t UIntAt(const std::vector<uint8_t>& buf, const Elem& e) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < e.size; i++) v = (v << 8) | buf[e.dataStart + i];
  return v;
}

// Runs a shell command; returns its exit status and fills out with its stdout.
inline int Run(const std::string& cmd, std::string* out) {
  int status = 0;
  std::string s = peer::Run(cmd, &status);
  if (out) *out = s;
  return status;
}

using peer::TempPath;

}  // namespace mkvw
