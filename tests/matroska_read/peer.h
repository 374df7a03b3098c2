// ffprobe's packet list in the form the reader tests compare against.
#pragma once
#include <string>
#include <vector>

#include "tests/common/peer.h"

struct PeerPacket {
  int stream = -1;
  long long pts = 0;
  bool hasPts = false;
  long long size = 0;
  std::string hash;  // adler32 as 8 hex digits
};

// Every packet ffprobe sees in the file, in file order.
inline std::vector<PeerPacket> FfprobePackets(const std::string& file) {
  std::vector<PeerPacket> v;
  for (const peer::Packet& p : peer::ProbePackets(file)) {
    PeerPacket c;
    c.stream = p.stream;
    c.pts = p.pts;
    c.hasPts = p.hasPts;
    c.size = p.size;
    c.hash = p.hash.rfind("adler32:", 0) == 0 ? p.hash.substr(8) : p.hash;
    v.push_back(c);
  }
  return v;
}
