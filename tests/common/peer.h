// Running the peer tools (ffprobe, ffmpeg, mkvmerge, mkvinfo) from tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace peer {

// stdout of a shell command; status gets the exit status when asked.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int rc = pclose(f);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

struct Packet {
  int stream = 0;
  int64_t pts = 0;
  bool hasPts = false;
  int64_t duration = 0;
  int size = 0;
  int64_t pos = -1;  // -1 = not reported
  std::string hash;  // "adler32:..."
  bool key = false;  // flags contain "K"
  int64_t dts = 0;
  bool hasDts = false;
};

// Every packet ffprobe sees, in file order (optionally of one stream selector such as "a:0").
inline std::vector<Packet> ProbePackets(const std::string& file, const std::string& select = std::string()) {
  std::string cmd = "ffprobe -v error -show_data_hash adler32 "
                    "-show_entries packet=stream_index,pts,dts,duration,size,pos,flags,data_hash ";
  if (!select.empty()) cmd += "-select_streams " + select + " ";
  std::string out = Run(cmd + Quote(file));
  std::vector<Packet> list;
  Packet pk;
  int depth = 0;  // side data comes as sections nested in a packet
  size_t p = 0;
  while (p < out.size()) {
    size_t e = out.find('\n', p);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(p, e - p);
    p = e + 1;
    if (line == "[PACKET]") {
      pk = Packet();
      depth = 1;
    } else if (line == "[/PACKET]") {
      list.push_back(pk);
      depth = 0;
    } else if (!line.empty() && line[0] == '[') {
      depth += line.size() > 1 && line[1] == '/' ? -1 : 1;
    } else if (depth == 1) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq), v = line.substr(eq + 1);
      if (k == "stream_index") pk.stream = std::atoi(v.c_str());
      else if (k == "pts") { pk.hasPts = v != "N/A"; pk.pts = std::atoll(v.c_str()); }
      else if (k == "dts") { pk.hasDts = v != "N/A"; pk.dts = std::atoll(v.c_str()); }
      else if (k == "duration") pk.duration = std::atoll(v.c_str());
      else if (k == "size") pk.size = std::atoi(v.c_str());
      else if (k == "pos") pk.pos = v == "N/A" ? -1 : std::atoll(v.c_str());
      else if (k == "data_hash") pk.hash = v;
      else if (k == "flags") pk.key = v.find('K') != std::string::npos;
    }
  }
  return list;
}

inline std::string TempPath(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/bramel-test-" + std::to_string(getpid()) + "-" + name;
}

// A Matroska file that ffprobe, mkvmerge and mkvinfo all take without a word.
inline void ExpectMatroskaAccepted(const std::string& file) {
  int st = -1;
  std::string err = peer::Run("ffprobe -v error -show_packets " + peer::Quote(file) + " 2>&1 >/dev/null", &st);
  EXPECT_EQ(st, 0) << file;
  EXPECT_EQ(err, "") << file;
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(file), &st);
  EXPECT_EQ(st, 0) << json;
  EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("\"warnings\": []"), std::string::npos) << json;
  std::string info = peer::Run("mkvinfo -v " + peer::Quote(file) + " 2>&1", &st);
  EXPECT_EQ(st, 0) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
}

}  // namespace peer

// A missing peer fails the test under CI and skips it elsewhere.
#define REQUIRE_PEER(name)                                                   \
  do {                                                                       \
    if (!peer::HaveTool(name)) {                                             \
      if (peer::InCI()) FAIL() << name << " is missing";                     \
      GTEST_SKIP() << name << " is missing";                                 \
    }                                                                        \
  } while (0)
