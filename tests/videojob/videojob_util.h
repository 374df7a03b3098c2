// Helpers of the video job tests: frames as ffprobe sees them, tracks as mkvmerge lists
// them, chapters as mkvextract writes them, the peers' acceptance, and a test fixture that
// runs the bramel program on a script in a temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/common/peer.h"

namespace videojob {

inline const std::string kVideo = std::string(BRAMEL_TEST_DATA) + "/video/";

using peer::Frame;
using peer::Frames;

// Sizes and hashes only (audio: laced frames are timed by the reader).
inline std::vector<std::string> Payloads(const std::string& file, const std::string& select) {
  std::vector<std::string> list;
  for (const Frame& f : Frames(file, select)) list.push_back(std::to_string(f.size) + " " + f.hash);
  return list;
}

inline std::string Srt(const std::string& file) {
  return peer::SrtOf(file, "s:0");
}

// "type codec_id" of every track, in order, and the codec private data of the video track.
inline std::vector<std::string> Tracks(const std::string& file, std::string* videoPrivate = nullptr) {
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(file));
  std::vector<std::string> list;
  size_t p = 0;
  while ((p = json.find("\"codec_id\": \"", p)) != std::string::npos) {
    size_t e = json.find('"', p + 13);
    std::string id = json.substr(p + 13, e - p - 13);
    list.push_back(id);
    if (videoPrivate && id.rfind("V_", 0) == 0) {
      size_t q = json.find("\"codec_private_data\": \"", p);
      if (q != std::string::npos) *videoPrivate = json.substr(q + 23, json.find('"', q + 23) - q - 23);
    }
    p = e;
  }
  return list;
}

using Chapter = std::pair<int64_t, std::string>;  // start in ms, title

inline void AddAtoms(const pugi::xml_node& parent, std::vector<Chapter>& list) {
  for (pugi::xml_node atom : parent.children("ChapterAtom")) {
    int h = 0, m = 0;
    double sec = 0;
    std::sscanf(atom.child_value("ChapterTimeStart"), "%d:%d:%lf", &h, &m, &sec);
    list.emplace_back(int64_t(((h * 60 + m) * 60 + sec) * 1000 + 0.5),
                      atom.child("ChapterDisplay").child_value("ChapterString"));
    AddAtoms(atom, list);
  }
}

// Chapters of the file as mkvextract writes them, nested ones after their parent.
inline std::vector<Chapter> Chapters(const std::string& file) {
  std::string xml = peer::Run("mkvextract " + peer::Quote(file) + " chapters - 2>/dev/null");
  pugi::xml_document doc;
  std::vector<Chapter> list;
  if (!doc.load_string(xml.c_str())) return list;
  for (pugi::xml_node edition : doc.child("Chapters").children("EditionEntry")) AddAtoms(edition, list);
  return list;
}

#define REQUIRE_PEERS() REQUIRE_PEER("ffmpeg", "ffprobe", "mkvmerge", "mkvinfo", "mkvextract")

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::vector<Frame> Shifted(std::vector<Frame> list, int64_t us) {
  for (Frame& f : list) f.ptsUs += us;
  return list;
}

class VideoJobTest : public ProgramDirTest {
protected:
  // A script that opens the files and builds one video source of them.
  static std::string Open(const std::vector<std::string>& files, const std::string& options = std::string()) {
    std::string s = options;
    for (const std::string& f : files) s += "Files " + f + "\n";
    for (size_t i = 0; i < files.size(); i++) s += "SELECT FILE " + std::to_string(i + 1) + "\n";
    return s + "ADD VIDEOSOURCE\n";
  }
};

}  // namespace videojob
