// Whole jobs with video: the bramel program muxes Matroska files with video (mkvmerge's
// V_MS/VFW/FOURCC, ffmpeg's H.264 with B-frames), joins them, splits them and copes with
// cut files; every output is checked with ffprobe, mkvmerge and mkvinfo, frame by frame
// (bytes, key flag, presentation time) against what ffprobe sees in the sources.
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

namespace {

const std::string kVideo = std::string(BRAMEL_TEST_DATA) + "/video/";

struct Frame {
  int64_t ptsUs = 0;
  bool key = false;
  int size = 0;
  std::string hash;
  bool operator==(const Frame& o) const {
    return ptsUs == o.ptsUs && key == o.key && size == o.size && hash == o.hash;
  }
};
std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << f.ptsUs << (f.key ? " K " : " _ ") << f.size << " " << f.hash;
}

// Packets of one stream in storage order as ffprobe sees them.
std::vector<Frame> Frames(const std::string& file, const std::string& select) {
  std::string out = peer::Run("ffprobe -v error -select_streams " + select +
                              " -show_data_hash adler32 -show_entries packet=pts_time,flags,size,data_hash"
                              " -of csv=p=0 " + peer::Quote(file));
  std::vector<Frame> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    double pts = 0;
    char flags[16] = {0}, hash[64] = {0};
    Frame f;
    if (std::sscanf(line.c_str(), "%lf,%d,%15[^,],%63s", &pts, &f.size, flags, hash) != 4) continue;
    f.ptsUs = int64_t(pts * 1e6 + (pts < 0 ? -0.5 : 0.5));
    f.key = flags[0] == 'K';
    f.hash = hash;
    list.push_back(f);
  }
  return list;
}

// Sizes and hashes only (audio: laced frames are timed by the reader).
std::vector<std::string> Payloads(const std::string& file, const std::string& select) {
  std::vector<std::string> list;
  for (const Frame& f : Frames(file, select)) list.push_back(std::to_string(f.size) + " " + f.hash);
  return list;
}

std::string Srt(const std::string& file) {
  return peer::Run("ffmpeg -v error -i " + peer::Quote(file) + " -map 0:s:0 -f srt - 2>/dev/null");
}

// "type codec_id" of every track, in order, and the codec private data of the video track.
std::vector<std::string> Tracks(const std::string& file, std::string* videoPrivate = nullptr) {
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

void AddAtoms(const pugi::xml_node& parent, std::vector<Chapter>& list) {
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
std::vector<Chapter> Chapters(const std::string& file) {
  std::string xml = peer::Run("mkvextract " + peer::Quote(file) + " chapters - 2>/dev/null");
  pugi::xml_document doc;
  std::vector<Chapter> list;
  if (!doc.load_string(xml.c_str())) return list;
  for (pugi::xml_node edition : doc.child("Chapters").children("EditionEntry")) AddAtoms(edition, list);
  return list;
}

void ExpectPeersAccept(const std::string& file) {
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

#define REQUIRE_PEERS()         \
  do {                          \
    REQUIRE_PEER("ffmpeg");     \
    REQUIRE_PEER("ffprobe");    \
    REQUIRE_PEER("mkvmerge");   \
    REQUIRE_PEER("mkvinfo");    \
    REQUIRE_PEER("mkvextract"); \
  } while (0)

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<Frame> Shifted(std::vector<Frame> list, int64_t us) {
  for (Frame& f : list) f.ptsUs += us;
  return list;
}

class VideoJobTest : public ProgramDirTest {
protected:
  int RunScript(const std::string& text) {
    Write("job.x3s", text);
    return RunShell("cd '" + dir + "' && BRAMEL_HOME='" + home + "' exec '" + std::string(BRAMEL_BIN_DIR) +
                        "/bramel' job.x3s </dev/null >'" + dir + "/out' 2>'" + dir + "/err'",
                    "out", "err");
  }
  // A script that opens the files and builds one video source of them.
  static std::string Open(const std::vector<std::string>& files, const std::string& options = std::string()) {
    std::string s = options;
    for (const std::string& f : files) s += "Files " + f + "\n";
    for (size_t i = 0; i < files.size(); i++) s += "SELECT FILE " + std::to_string(i + 1) + "\n";
    return s + "ADD VIDEOSOURCE\n";
  }
};

// Every track arrives: video frames with their bytes, key flags and presentation times (B-
// frames included), the video's codec private data, audio frames and subtitles.
TEST_F(VideoJobTest, MatroskaWithVideoKeepsEveryTrack) {
  REQUIRE_PEERS();
  struct Case {
    const char* file;
    std::vector<std::string> tracks;
    int audio;
  };
  const std::vector<Case> cases = {
      {"mkvmerge_vfw.mkv", {"V_MS/VFW/FOURCC", "A_MPEG/L3", "A_AC3", "S_TEXT/UTF8"}, 2},
      {"ffmpeg_avc_bframes.mkv", {"V_MPEG4/ISO/AVC", "A_AAC", "A_AC3", "S_TEXT/UTF8"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = kVideo + c.file, out = Path("out.mkv");
    std::filesystem::remove(out);
    ASSERT_EQ(RunScript(Open({in}) + "START out.mkv\n"), 0) << err;
    ASSERT_TRUE(Exists(out));
    EXPECT_FALSE(Exists(Path("out.mka")));
    ExpectPeersAccept(out);
    std::string privateIn, privateOut;
    std::vector<std::string> tracks = Tracks(out, &privateOut);
    Tracks(in, &privateIn);
    ASSERT_EQ(tracks.size(), c.tracks.size());
    EXPECT_EQ(tracks[0], c.tracks[0]);
    EXPECT_FALSE(privateIn.empty());
    EXPECT_EQ(privateOut, privateIn);
    std::vector<Frame> want = Frames(in, "v:0");
    ASSERT_GT(want.size(), 50u);
    EXPECT_EQ(Frames(out, "v:0"), want);
    for (int a = 0; a < c.audio; a++)
      EXPECT_EQ(Payloads(out, "a:" + std::to_string(a)), Payloads(in, "a:" + std::to_string(a))) << a;
    EXPECT_EQ(Srt(out), Srt(in));
  }
}

// The streams the script chose, and only those.
TEST_F(VideoJobTest, StreamsAsSelected) {
  REQUIRE_PEERS();
  const std::string in = kVideo + "mkvmerge_vfw.mkv";
  struct Case {
    const char* statements;
    std::vector<std::string> tracks;
  };
  const std::vector<Case> cases = {
      {"SET OPTION ALL AUDIO 0\nDESELECT AUDIO 1\n", {"V_MS/VFW/FOURCC", "A_AC3", "S_TEXT/UTF8"}},
      {"SET OPTION NO AUDIO 1\nSET OPTION NO SUBTITLES 1\n", {"V_MS/VFW/FOURCC"}},
      {"SET OPTION STREAMORDER 2 1 -1\n", {"V_MS/VFW/FOURCC", "A_AC3", "A_MPEG/L3", "S_TEXT/UTF8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    std::filesystem::remove(Path("sel.mkv"));
    ASSERT_EQ(RunScript(Open({in}) + "SET OUTPUT OPTIONS\n" + c.statements + "START sel.mkv\n"), 0) << err;
    EXPECT_EQ(Tracks(Path("sel.mkv")), c.tracks);
    EXPECT_EQ(Frames(Path("sel.mkv"), "v:0"), Frames(in, "v:0"));
  }
  // A video that AVI cannot describe is never left out of an AVI file: no job, nothing written.
  EXPECT_EQ(RunScript(Open({kVideo + "ffmpeg_avc_bframes.mkv"}) + "START out.avi\n"), 2) << err;
  EXPECT_NE(err.find("cannot be written to AVI output"), std::string::npos) << err;
  EXPECT_FALSE(Exists(Path("out.avi")));
}

// Two files joined: frames, times and audio continue; a chapter per file from the file
// names, with each file's own chapters below it at its start.
TEST_F(VideoJobTest, JoinedMatroskaFilesContinue) {
  REQUIRE_PEERS();
  const std::string a = kVideo + "join-1.mkv", b = kVideo + "join-2.mkv";
  ASSERT_EQ(RunScript(Open({a, b}, "SET INPUT OPTIONS\nSET OPTION CHAPTERS FROMFILENAMES 1\n") +
                      "START joined.mkv\n"),
            0)
      << err;
  const std::string out = Path("joined.mkv");
  ExpectPeersAccept(out);
  // The first file lasts 2.040 s (51 frames of 40 ms, the second of them empty).
  std::vector<Frame> want = Frames(a, "v:0");
  std::vector<Frame> second = Shifted(Frames(b, "v:0"), 2040000);
  ASSERT_EQ(want.size(), 50u);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(Frames(out, "v:0"), want);
  std::vector<std::string> audio = Payloads(a, "a:0"), audio2 = Payloads(b, "a:0");
  audio.insert(audio.end(), audio2.begin(), audio2.end());
  EXPECT_EQ(Payloads(out, "a:0"), audio);
  EXPECT_EQ(Chapters(out), (std::vector<Chapter>{{0, "join-1"}, {0, "Start"}, {1600, "Middle"}, {2040, "join-2"}}));
  // 2.040 s and 1.640 s of video; the audio of the second file ends 5.5 ms after its video.
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(out));
  EXPECT_NE(json.find("\"duration\": 3685500000"), std::string::npos) << json;
}

// Split by time, by chapter, by frame: every file begins with a key frame at 0 and has its
// chapters; together the files hold every frame once.
TEST_F(VideoJobTest, SplitFilesBeginWithKeyFrames) {
  REQUIRE_PEERS();
  const std::string in = kVideo + "mkvmerge_vfw.mkv";  // 3 s, chapters at 0 and 1.6 s
  struct Case {
    const char* point;
    int64_t atUs;  // the second file begins at the first key frame at or after it
  };
  const std::vector<Case> cases = {{"0:00:01.100", 1100000}, {"chapter 2", 1600000}, {"frame 30", 1200000}};
  std::vector<Frame> source = Frames(in, "v:0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Case expect = c;
    for (const Frame& f : source)
      if (f.key && f.ptsUs >= c.atUs) {
        expect.atUs = f.ptsUs;
        break;
      }
    ASSERT_GT(expect.atUs, c.atUs);  // not on a key frame: the file goes on to the next
    for (const char* f : {"s-1.mkv", "s-2.mkv", "s-3.mkv"}) std::filesystem::remove(Path(f));
    ASSERT_EQ(RunScript(Open({in}) + "SET OUTPUT OPTIONS\nSET OPTION NUMBERING %s-%d.mkv\n"
                                     "SET OPTION SPLIT POINTS ADD " + c.point +
                        "\nSET OPTION SPLIT POINTS ON\nSTART s.mkv\n"),
              0)
        << err;
    ASSERT_TRUE(Exists(Path("s-2.mkv")));
    EXPECT_FALSE(Exists(Path("s-3.mkv")));
    std::vector<Frame> all;
    for (const char* f : {"s-1.mkv", "s-2.mkv"}) {
      ExpectPeersAccept(Path(f));
      std::vector<Frame> part = Frames(Path(f), "v:0");
      ASSERT_FALSE(part.empty());
      EXPECT_TRUE(part[0].key) << f;
      EXPECT_EQ(part[0].ptsUs, 0) << f;
      std::vector<Frame> back = Shifted(part, all.empty() ? 0 : expect.atUs);
      all.insert(all.end(), back.begin(), back.end());
    }
    EXPECT_EQ(all, source);
    // A chapter reaching into a file starts it; the split file ends the first file's chapters.
    std::vector<Chapter> first = Chapters(Path("s-1.mkv")), second = Chapters(Path("s-2.mkv"));
    const int64_t split = expect.atUs / 1000;
    if (split <= 1600) {
      EXPECT_EQ(first, (std::vector<Chapter>{{0, "Start"}}));
      EXPECT_EQ(second, (std::vector<Chapter>{{0, "Start"}, {1600 - split, "Middle"}}));
    } else {
      EXPECT_EQ(first, (std::vector<Chapter>{{0, "Start"}, {1600, "Middle"}}));
      EXPECT_EQ(second, (std::vector<Chapter>{{0, "Middle"}}));
    }
    std::vector<std::string> audio = Payloads(Path("s-1.mkv"), "a:1"), audio2 = Payloads(Path("s-2.mkv"), "a:1");
    audio.insert(audio.end(), audio2.begin(), audio2.end());
    EXPECT_EQ(audio, Payloads(in, "a:1"));
  }
}

// A cut file is muxed as far as it goes, with a warning that names it and the time reached.
TEST_F(VideoJobTest, CutFileIsMuxedAsFarAsItGoes) {
  REQUIRE_PEERS();
  const std::string whole = Slurp(kVideo + "mkvmerge_vfw.mkv");
  Write("cut.mkv", whole.substr(0, whole.size() * 6 / 10));
  ASSERT_EQ(RunScript(Open({"cut.mkv"}) + "START out.mkv\n"), 1) << err;
  EXPECT_NE(err.find("./cut.mkv ends early: its video was muxed as far as it goes, up to 00:00:0"),
            std::string::npos)
      << err;
  ExpectPeersAccept(Path("out.mkv"));
  std::vector<Frame> got = Frames(Path("out.mkv"), "v:0"), all = Frames(kVideo + "mkvmerge_vfw.mkv", "v:0");
  ASSERT_GT(got.size(), 10u);
  ASSERT_LT(got.size(), all.size());
  EXPECT_EQ(got, std::vector<Frame>(all.begin(), all.begin() + long(got.size())));
}

}  // namespace
