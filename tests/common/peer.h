// Running the peer tools (ffprobe, ffmpeg, mkvmerge, mkvinfo) from tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <sstream>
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

// The hash of a buffer as ffprobe prints it ("adler32:" and eight hex digits).
inline std::string AdlerText(const void* p, size_t n) {
  uLong a = adler32(adler32(0L, Z_NULL, 0), static_cast<const Bytef*>(p), uInt(n));
  char b[32];
  std::snprintf(b, sizeof b, "adler32:%08lx", static_cast<unsigned long>(a));
  return b;
}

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

// A packet of one stream with its time in microseconds.
struct Frame {
  int64_t ptsUs = 0;
  bool key = false;
  int size = 0;
  std::string hash;
  bool operator==(const Frame& o) const {
    return ptsUs == o.ptsUs && key == o.key && size == o.size && hash == o.hash;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << f.ptsUs << (f.key ? " K " : " _ ") << f.size << " " << f.hash;
}

// Packets of one stream in storage order as ffprobe sees them; the time is the
// presentation time, or the decoding time where a file gives none (AVI, and Matroska's
// V_MS/VFW/FOURCC with B-frames: frame number x frame duration).
inline std::vector<Frame> Frames(const std::string& file, const std::string& select) {
  std::string out = Run("ffprobe -v error -select_streams " + select +
                        " -show_data_hash adler32 -show_entries packet=pts_time,dts_time,flags,size,data_hash"
                        " -of csv=p=0 " + Quote(file));
  std::vector<Frame> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // pts_time, dts_time, size, flags, data_hash
    std::vector<std::string> v;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) v.push_back(x);
    if (v.size() != 5) continue;
    const std::string& t = v[0] != "N/A" ? v[0] : v[1];
    if (t == "N/A") continue;
    double seconds = std::atof(t.c_str());
    Frame f;
    f.ptsUs = int64_t(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5));
    f.size = std::atoi(v[2].c_str());
    f.key = !v[3].empty() && v[3][0] == 'K';
    f.hash = v[4];
    list.push_back(f);
  }
  return list;
}

// The non-empty lines of a tool's output.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) list.push_back(line);
  return list;
}

// "size, md5" of every packet of one stream as ffmpeg copies it; side data is dropped
// unless asked for (it differs between containers that carry the same frames).
inline std::vector<std::string> FrameHashes(const std::string& file, const std::string& map,
                                            const std::string& bsf = std::string(),
                                            bool keepSideData = false) {
  std::string cmd = "ffmpeg -v error -i " + Quote(file) + " -map 0:" + map + " -c copy ";
  if (!bsf.empty()) cmd += "-bsf:a " + bsf + " ";
  std::vector<std::string> list;
  for (const std::string& line : Lines(Run(cmd + "-f framemd5 - 2>/dev/null"))) {
    if (line[0] == '#') continue;
    size_t p = 0;  // stream, dts, pts, duration | size, md5
    for (int i = 0; i < 4 && p != std::string::npos; i++) p = line.find(',', p + 1);
    if (p == std::string::npos) continue;
    std::string rest = line.substr(p + 1);
    if (size_t side = rest.find(", S="); side != std::string::npos && !keepSideData) rest.resize(side);
    list.push_back(rest);
  }
  return list;
}

// MD5 of the whole stream's data as ffmpeg copies it (PCM, whose packets are cut anywhere).
inline std::string StreamMd5(const std::string& file, const std::string& map) {
  return Run("ffmpeg -v error -i " + Quote(file) + " -map 0:" + map + " -c copy -f md5 - 2>/dev/null");
}

// Subtitles of one stream as SRT text.
inline std::string SrtOf(const std::string& file, const std::string& map) {
  return Run("ffmpeg -v error -i " + Quote(file) + " -map 0:" + map + " -f srt - 2>/dev/null");
}

inline std::string TempPath(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/bramel-test-" + std::to_string(getpid()) + "-" + name;
}

// ffprobe reads the file (the sections asked for) without a word, and mkvmerge recognises
// it with neither errors nor warnings.
inline void ExpectProbeAndMergeSilent(const std::string& file, const std::string& sections = "-show_packets") {
  int st = -1;
  std::string err = Run("ffprobe -v error " + sections + " " + Quote(file) + " 2>&1 >/dev/null", &st);
  EXPECT_EQ(st, 0) << file;
  EXPECT_EQ(err, "") << file;
  std::string json = Run("mkvmerge -J " + Quote(file), &st);
  EXPECT_EQ(st, 0) << json;
  EXPECT_NE(json.find("\"recognized\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("\"warnings\": []"), std::string::npos) << json;
}

// A Matroska file that ffprobe, mkvmerge and mkvinfo all take without a word.
inline void ExpectMatroskaAccepted(const std::string& file) {
  ExpectProbeAndMergeSilent(file);
  int st = -1;
  std::string info = Run("mkvinfo -v " + Quote(file) + " 2>&1", &st);
  EXPECT_EQ(st, 0) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
}

// mkvextract takes tracks 0 to tracks-1 out (each to prefix + its number) with status 0,
// no warning and no error.
inline void ExpectTracksExtract(const std::string& file, size_t tracks, const std::string& prefix) {
  std::string args;
  for (size_t i = 0; i < tracks; i++) {
    const std::string n = std::to_string(i);
    args.append(" ").append(n).append(":").append(Quote(prefix + n));
  }
  int st = -1;
  std::string out = Run("mkvextract " + Quote(file) + " tracks" + args + " 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

}  // namespace peer

// A missing peer (of those named) fails the test under CI and skips it elsewhere.
#define REQUIRE_PEER(...)                                                    \
  do {                                                                       \
    for (const char* peerName : {__VA_ARGS__}) {                             \
      if (!peer::HaveTool(peerName)) {                                       \
        if (peer::InCI()) FAIL() << peerName << " is missing";               \
        GTEST_SKIP() << peerName << " is missing";                           \
      }                                                                      \
    }                                                                        \
  } while (0)
