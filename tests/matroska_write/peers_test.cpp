// Files from real codec frames, checked by the peer tools across a table of settings.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <map>

#include "core/diskfilestream.h"
#include "matroska/mkvoutput.h"
#include "matroska/elements.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

namespace {
struct Settings {
  const char* name;
  int lacingStyle = 1;
  int framesPerLace = 1;
  int64_t clusterKB = 512;
  int64_t clusterTime = 30000;
  bool limitFirst = false;
  int cues = MKVCUE_VIDEO;
  bool prevSize = false, position = false, index = true, secondTracks = false, randomize = false;
  int floatWidth = 32;
  int64_t timecodeScale = 1000000;
  bool chapters = false;
  bool unbuffered = false;  // through the line cache
};

std::vector<TrackSpec> AllTracks(int framesPerLace) {
  std::vector<TrackSpec> t = {VideoTrack(), Ac3Track(), Mp3Track(), AacTrack(LoadFrames("noise.aac")), TextTrack()};
  for (TrackSpec& s : t)
    if (s.type == MKVW_AUDIO) s.framesPerBlock = framesPerLace;
  t[1].name = "AC3 sine";
  t[1].language = "eng";
  t[4].language = "ger";
  return t;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Per stream index, the adler32 and the time (ns) of every packet ffprobe reads.
struct Packets {
  std::vector<uint32_t> hashes;
  std::vector<int64_t> times;
};
std::map<int, Packets> ProbePackets(const std::string& file, std::string* err) {
  std::string errFile = file + ".err";
  std::string out;
  Run("ffprobe -v error -show_entries packet=stream_index,pts_time,data_hash -show_data_hash adler32 -of csv=p=0 " +
          Quote(file) + " 2>" + Quote(errFile),
      &out);
  std::vector<uint8_t> e = files::ReadBytes(errFile);
  err->assign(e.begin(), e.end());
  std::remove(errFile.c_str());
  std::map<int, Packets> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int idx = 0;
    double t = 0;
    unsigned h = 0;
    if (std::sscanf(line.c_str(), "%d,%lf,adler32:%x", &idx, &t, &h) == 3) {
      m[idx].hashes.push_back(h);
      m[idx].times.push_back(std::llround(t * 1e9));
    }
  }
  return m;
}

// Every element of the Segment (and every Cluster) that starts with a CRC-32 holds the
// CRC of the rest of its payload.
void CheckCrcs(const std::string& path) {
  std::vector<uint8_t> buf = files::ReadBytes(path);
  auto root = Children(buf, 0, buf.size());
  const Elem* seg = Find(root, MKVID_SEGMENT);
  ASSERT_NE(seg, nullptr);
  int checked = 0;
  for (const Elem& e : Children(buf, seg->dataStart, seg->dataStart + seg->size)) {
    if (e.size < 6 || buf[e.dataStart] != 0xBF || buf[e.dataStart + 1] != 0x84) continue;
    const uint8_t* c = buf.data() + e.dataStart + 2;
    uint32_t stored = c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t(c[3]) << 24);
    uint32_t actual = uint32_t(crc32(0, buf.data() + e.dataStart + 6, uInt(e.size - 6)));
    EXPECT_EQ(stored, actual) << "element " << std::hex << e.id << " at " << std::dec << e.start;
    checked++;
  }
  EXPECT_GE(checked, 4);
}

void CheckWithPeers(const std::string& path, const std::vector<TrackSpec>& tracks, bool chapters, int64_t scale) {
  std::string out;
  int rc = Run("mkvinfo -v " + Quote(path) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  for (const char* bad : {"rror", "arning", "CRC-32 mismatch"}) EXPECT_EQ(out.find(bad), std::string::npos) << out;

  rc = Run("mkvmerge -J " + Quote(path) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("\"errors\": []"), std::string::npos) << out;
  EXPECT_NE(out.find("\"warnings\": []"), std::string::npos) << out;
  size_t from = 0;
  for (const TrackSpec& t : tracks) {
    size_t at = out.find("\"codec_id\": \"" + t.codecID + "\"", from);
    EXPECT_NE(at, std::string::npos) << t.codecID << " missing or out of order\n" << out;
    if (at != std::string::npos) from = at;
  }
  if (chapters) {
    EXPECT_NE(out.find("\"num_entries\": 3"), std::string::npos) << out;
  }

  std::string err;
  auto packets = ProbePackets(path, &err);
  EXPECT_EQ(err, "");
  for (size_t i = 0; i < tracks.size(); i++) {
    const TrackSpec& t = tracks[i];
    std::vector<uint32_t> want;
    for (const Frame& f : t.frames) want.push_back(Adler(f.bytes));
    EXPECT_EQ(packets[int(i)].hashes, want) << "track " << i << " (" << t.codecID << ")";
    const std::vector<int64_t>& times = packets[int(i)].times;
    for (size_t f = 0; f < times.size() && f < t.frames.size(); f++) {
      int64_t expect = t.startsNs.empty() ? int64_t(f) * t.frameNs : t.startsNs[f];
      // Frames inside a lace get times computed from the block's, rounded once more.
      double ticks = f % size_t(std::max(1, t.framesPerBlock)) == 0 ? 1.5 : 2.5;
      EXPECT_NEAR(double(times[f]), double(expect), ticks * double(scale)) << t.codecID << " frame " << f;
    }
  }
  CheckCrcs(path);
  if (chapters) {
    Run("ffprobe -v error -show_chapters -of csv=p=0 " + Quote(path), &out);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // top level only
  }
}

std::vector<MatroskaChapter> SomeChapters() {
  std::vector<MatroskaChapter> c(2);
  c[0].uid = 11;
  c[0].begin = 0;
  c[0].displays = {{"Intro", "eng"}, {"Anfang", "ger"}};
  MatroskaChapter sub;
  sub.uid = 12;
  sub.begin = 500000000;
  sub.displays = {{"inner", ""}};
  c[0].children.push_back(sub);
  c[1].uid = 13;
  c[1].begin = 1500000000;
  c[1].displays = {{"Rest", "eng"}};
  return c;
}
}  // namespace

class PeerSettings : public ::testing::TestWithParam<Settings> {};

TEST_P(PeerSettings, PeersReadEveryFrame) {
  REQUIRE_PEER("mkvinfo");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  const Settings& s = GetParam();
  std::vector<TrackSpec> tracks = AllTracks(s.framesPerLace);
  std::string path = TempPath(std::string(s.name) + ".mkv");
  MatroskaOutputFile file;
  ASSERT_EQ(file.Open(path, s.unbuffered), 1);
  int r = WriteJob(file.Stream(), tracks, [&](MatroskaWriter& w) {
    MatroskaWriterSettings& ws = w.Settings();
    ws.lacingStyle = s.lacingStyle;
    ws.maxClusterSize = s.clusterKB * 1024;
    ws.maxClusterTime = s.clusterTime;
    ws.limitFirstCluster = s.limitFirst;
    ws.cueTargets = s.cues;
    ws.writePrevSize = s.prevSize;
    ws.writePosition = s.position;
    ws.indexClusters = s.index;
    ws.secondTracks = s.secondTracks;
    ws.randomize = s.randomize;
    ws.floatWidth = s.floatWidth;
    ws.timecodeScale = s.timecodeScale;
    ws.title = "Bramel test";
  }, s.chapters ? SomeChapters() : std::vector<MatroskaChapter>{});
  ASSERT_EQ(r, MKVW_OK);
  ASSERT_EQ(file.Close(), 1);
  CheckWithPeers(path, tracks, s.chapters, s.timecodeScale);
  if (!HasFailure() && !std::getenv("MKVW_KEEP")) std::remove(path.c_str());
}

static Settings Make(const char* name, const std::function<void(Settings&)>& f) {
  Settings s;
  s.name = name;
  f(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerSettings,
    ::testing::Values(
        Make("defaults", [](Settings&) {}),
        Make("nolacing", [](Settings& s) { s.lacingStyle = 0; }),
        Make("xiph", [](Settings& s) { s.framesPerLace = 6; }),
        Make("ebml", [](Settings& s) { s.lacingStyle = 2; s.framesPerLace = 5; }),
        Make("auto", [](Settings& s) { s.lacingStyle = 3; s.framesPerLace = 4; }),
        Make("smallclusters", [](Settings& s) { s.clusterKB = 2; s.prevSize = true; s.position = true; }),
        Make("shortclusters", [](Settings& s) { s.clusterTime = 300; s.cues = MKVCUE_VIDEO | MKVCUE_AUDIO; }),
        Make("longclusters", [](Settings& s) { s.clusterTime = 60000; s.timecodeScale = 100000; }),
        Make("longclusters_limitfirst", [](Settings& s) { s.clusterTime = 60000; s.limitFirst = true; s.timecodeScale = 100000; }),
        Make("nocues_noindex", [](Settings& s) { s.cues = 0; s.index = false; }),
        Make("second_tracks", [](Settings& s) { s.secondTracks = true; s.chapters = true; }),
        Make("random_float64", [](Settings& s) { s.randomize = true; s.floatWidth = 64; s.framesPerLace = 3; s.lacingStyle = 3; s.chapters = true; }),
        Make("random_small", [](Settings& s) { s.randomize = true; s.clusterKB = 1; s.prevSize = true; s.position = true; s.secondTracks = true; }),
        Make("unbuffered_cache", [](Settings& s) { s.unbuffered = true; s.chapters = true; s.framesPerLace = 4; })),
    [](const ::testing::TestParamInfo<Settings>& i) { return std::string(i.param.name); });

// A file several times the line cache, so the rewrites at Close meet evicted lines.
TEST(PeerOutput, LineCacheLargerThanItsLines) {
  REQUIRE_PEER("mkvinfo");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  TrackSpec base = Ac3Track();
  std::vector<TrackSpec> tracks = {base};
  tracks[0].frames.clear();
  for (int r = 0; r < 300; r++) tracks[0].frames.insert(tracks[0].frames.end(), base.frames.begin(), base.frames.end());
  std::string path = TempPath("bigcache.mkv");
  MatroskaOutputFile file;
  ASSERT_EQ(file.Open(path, true), 1);
  ASSERT_EQ(WriteJob(file.Stream(), tracks, [](MatroskaWriter& w) { w.Settings().cueTargets = MKVCUE_AUDIO; }), MKVW_OK);
  ASSERT_EQ(file.Close(), 1);
  EXPECT_GT(files::ReadBytes(path).size(), size_t(10) << 20);
  CheckWithPeers(path, tracks, false, 1000000);
  if (!HasFailure()) std::remove(path.c_str());
}

// Laces of several frames are written from their own buffers by gathered writes into the
// system cache; the Cluster CRCs cover them as if they had been copied together.
TEST(PeerOutput, GatheredBlocksInBufferedFile) {
  REQUIRE_PEER("mkvinfo");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  TrackSpec base = Ac3Track();
  std::vector<TrackSpec> tracks = {base, Mp3Track()};
  tracks[0].frames.clear();
  for (int r = 0; r < 200; r++) tracks[0].frames.insert(tracks[0].frames.end(), base.frames.begin(), base.frames.end());
  tracks[0].framesPerBlock = 16;  // 6 KiB blocks
  std::string path = TempPath("gathered.mkv");
  MatroskaOutputFile file;
  ASSERT_EQ(file.Open(path, false), 1);
  ASSERT_EQ(WriteJob(file.Stream(), tracks, [](MatroskaWriter& w) { w.Settings().cueTargets = MKVCUE_AUDIO; }), MKVW_OK);
  ASSERT_EQ(file.Close(), 1);
  EXPECT_GT(files::ReadBytes(path).size(), size_t(4) << 20);
  CheckWithPeers(path, tracks, false, 1000000);
  if (!HasFailure() && !std::getenv("MKVW_KEEP")) std::remove(path.c_str());
}
