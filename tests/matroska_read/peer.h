// Running the reference tools for comparisons: ffprobe packet lists and tool presence.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct PeerPacket {
  int stream = -1;
  long long pts = 0;
  bool hasPts = false;
  long long size = 0;
  std::string hash;  // adler32 as 8 hex digits
};

inline bool ToolAvailable(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Skips the test when a peer is missing, except in CI where that is a failure.
#define REQUIRE_TOOL(tool)                                              \
  do {                                                                  \
    if (!ToolAvailable(tool)) {                                         \
      const char* ci = std::getenv("CI");                               \
      if (ci && std::string(ci) == "true") FAIL() << tool " is missing"; \
      GTEST_SKIP() << tool " is missing";                               \
    }                                                                   \
  } while (0)

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Every packet ffprobe sees in the file, in file order.
inline std::vector<PeerPacket> FfprobePackets(const std::string& file) {
  std::string out = RunCommand("ffprobe -v error -show_data_hash adler32 -show_entries packet=stream_index,pts,size,data_hash " +
                               ShellQuote(file));
  std::vector<PeerPacket> v;
  PeerPacket cur;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    if (line == "[PACKET]") cur = PeerPacket();
    else if (line == "[/PACKET]") v.push_back(cur);
    else if (line.rfind("stream_index=", 0) == 0) cur.stream = std::atoi(line.c_str() + 13);
    else if (line.rfind("pts=", 0) == 0) {
      cur.hasPts = line != "pts=N/A";
      cur.pts = std::atoll(line.c_str() + 4);
    } else if (line.rfind("size=", 0) == 0) cur.size = std::atoll(line.c_str() + 5);
    else if (line.rfind("data_hash=adler32:", 0) == 0) cur.hash = line.substr(18);
  }
  return v;
}
