// Where the elements written at Close go, how chapters are cut to the file, and how the
// settings tree reaches the writer.
#include <gtest/gtest.h>

#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "matroska/mkvoutput.h"
#include "matroska/elements.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

namespace {
std::vector<Elem> SegmentKids(const std::vector<uint8_t>& buf, Elem* segOut = nullptr) {
  auto root = Children(buf, 0, buf.size());
  const Elem* seg = Find(root, MKVID_SEGMENT);
  EXPECT_NE(seg, nullptr);
  if (!seg) return {};
  if (segOut) *segOut = *seg;
  return Children(buf, seg->dataStart, seg->dataStart + seg->size);
}
size_t IndexOf(const std::vector<Elem>& list, uint32_t id) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].id == id) return i;
  return size_t(-1);
}
size_t FirstCluster(const std::vector<Elem>& list) { return IndexOf(list, MKVID_CLUSTER); }

// Seek entries of the primary SeekHead as (ID, position).
std::vector<std::pair<uint32_t, uint64_t>> Seeks(const std::vector<uint8_t>& buf, const Elem& head) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  for (const Elem& s : Children(buf, head.dataStart, head.dataStart + head.size)) {
    if (s.id != MKVID_SEEK) continue;
    auto k = Children(buf, s.dataStart, s.dataStart + s.size);
    const Elem* id = Find(k, MKVID_SEEKID);
    const Elem* pos = Find(k, MKVID_SEEKPOSITION);
    if (id && pos) out.push_back({uint32_t(UIntAt(buf, *id)), UIntAt(buf, *pos)});
  }
  return out;
}

std::vector<uint8_t> Write(std::vector<TrackSpec>& tracks, const std::function<void(MatroskaWriter&)>& f,
                           std::vector<MatroskaChapter> chapters = {}) {
  VectorStream s;
  EXPECT_EQ(WriteJob(&s, tracks, [&](MatroskaWriter& w) {
    w.Settings().writeQueueDepth = 0;
    f(w);
  }, std::move(chapters)), MKVW_OK);
  return s.data;
}

MatroskaChapter Chap(int64_t beginMs, int64_t endMs, const char* title) {
  MatroskaChapter c;
  c.uid = uint32_t(beginMs + 1);
  c.begin = beginMs * 1000000;
  c.end = endMs < 0 ? -1 : endMs * 1000000;
  c.displays = {{title, ""}};
  return c;
}
}  // namespace

TEST(Placement, ChaptersAndTagsFillTheReservedArea) {
  std::vector<TrackSpec> tracks = {Ac3Track()};
  std::vector<uint8_t> buf = Write(tracks, [](MatroskaWriter&) {}, {Chap(0, -1, "a"), Chap(1000, -1, "b")});
  auto top = SegmentKids(buf);
  size_t c = FirstCluster(top);
  ASSERT_NE(c, size_t(-1));
  EXPECT_LT(IndexOf(top, MKVID_CHAPTERS), c);
  EXPECT_LT(IndexOf(top, MKVID_TAGS), c);
  EXPECT_EQ(top[c - 1].id, MKVID_VOID);
}

TEST(Placement, OversizedElementsMoveToTheEnd) {
  std::vector<TrackSpec> tracks = {Ac3Track()};
  std::vector<MatroskaChapter> many;
  for (int i = 0; i < 600; i++) many.push_back(Chap(i * 5, -1, "a chapter with a longer title"));
  Elem seg;
  std::vector<uint8_t> buf = Write(tracks, [](MatroskaWriter& w) { w.Settings().title = std::string(3000, 'T'); },
                                   many);
  auto top = SegmentKids(buf, &seg);
  size_t c = FirstCluster(top);
  ASSERT_NE(c, size_t(-1));
  // Chapters did not fit the 16 KiB area, SegmentInfo not its 2 KiB: both follow the
  // Clusters, and the places kept for them hold Voids.
  EXPECT_GT(IndexOf(top, MKVID_CHAPTERS), c);
  EXPECT_GT(IndexOf(top, MKVID_SEGMENTINFO), c);
  EXPECT_EQ(top[2].id, MKVID_VOID);
  EXPECT_EQ(top[2].dataStart + top[2].size - top[2].start, 2048u);
  auto seeks = Seeks(buf, top[0]);
  for (uint32_t id : {MKVID_CHAPTERS, MKVID_SEGMENTINFO, MKVID_TAGS, MKVID_TRACKS}) {
    bool found = false;
    for (auto& [sid, pos] : seeks) {
      if (sid != id) continue;
      found = true;
      bool points = false;
      for (const Elem& e : top) points |= e.id == id && e.start == seg.dataStart + pos;
      EXPECT_TRUE(points) << std::hex << id;
    }
    EXPECT_TRUE(found) << std::hex << id;
  }
  if (peer::HaveTool("mkvinfo") || peer::InCI()) {
    std::string path = TempPath("oversized.mkv");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(buf.data()), long(buf.size()));
    std::string out;
    EXPECT_EQ(mkvw::Run("mkvinfo -v '" + path + "' 2>&1", &out), 0);
    EXPECT_EQ(out.find("rror"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("TTTTTTTTTT"), std::string::npos);
    std::remove(path.c_str());
  }
}

TEST(Placement, ChaptersAreCutToTheFile) {
  std::vector<TrackSpec> tracks = {Ac3Track()};  // 3.008 s of audio
  MatroskaChapter parent = Chap(-500, -1, "starts before the file");
  parent.children = {Chap(100, -1, "child 1"), Chap(400, -1, "child 2")};
  std::vector<MatroskaChapter> list = {parent, Chap(1000, 9000, "ends after the file"), Chap(2500, -1, "after")};
  VectorStream s;
  ASSERT_EQ(WriteJob(&s, tracks, [](MatroskaWriter& w) { w.Settings().writeQueueDepth = 0; }), MKVW_OK);
  // Again with a file end of 2.0 s given: the third chapter is not written, the second
  // ends at 2.0 s.
  MatroskaWriter w;
  VectorStream s2;
  ASSERT_EQ(w.Open(&s2), MKVW_OK);
  w.SetTrackCount(1);
  w.Track(0)->SetType(MKVW_AUDIO);
  w.Track(0)->trackNumber = 1;
  w.Track(0)->codecID = "A_AC3";
  ASSERT_EQ(w.BeginWrite(), MKVW_OK);
  for (int i = 0; i < 60; i++) {
    MatroskaBlockInfo b;
    b.data = std::make_shared<ByteBuffer>(tracks[0].frames[size_t(i)].bytes.data(), tracks[0].frames[size_t(i)].bytes.size());
    b.timecode = i * 32;
    b.duration = 32;
    ASSERT_EQ(w.AddBlock(std::move(b)), MKVW_OK);
  }
  w.SetChapters(list, 2000000000);
  ASSERT_EQ(w.Close(), MKVW_OK);

  auto top = SegmentKids(s2.data);
  size_t ci = IndexOf(top, MKVID_CHAPTERS);
  ASSERT_NE(ci, size_t(-1));
  const auto& buf = s2.data;
  auto editions = Children(buf, top[ci].dataStart, top[ci].dataStart + top[ci].size);
  ASSERT_EQ(editions.size(), 1u);
  struct Seen {
    uint64_t start, end;
    int depth;
  };
  std::vector<Seen> seen;
  std::function<void(const Elem&, int)> walk = [&](const Elem& parentEl, int depth) {
    for (const Elem& a : Children(buf, parentEl.dataStart, parentEl.dataStart + parentEl.size)) {
      if (a.id != MKVID_CHAPTERATOM) continue;
      auto k = Children(buf, a.dataStart, a.dataStart + a.size);
      const Elem* st = Find(k, MKVID_CHAPTERTIMESTART);
      const Elem* en = Find(k, MKVID_CHAPTERTIMEEND);
      seen.push_back({st ? UIntAt(buf, *st) : 999, en ? UIntAt(buf, *en) : 0, depth});
      const Elem* disp = Find(k, MKVID_CHAPTERDISPLAY);
      ASSERT_NE(disp, nullptr);
      auto dk = Children(buf, disp->dataStart, disp->dataStart + disp->size);
      const Elem* lang = Find(dk, MKVID_CHAPLANGUAGE);
      ASSERT_NE(lang, nullptr);
      EXPECT_EQ(std::string(buf.begin() + long(lang->dataStart), buf.begin() + long(lang->dataStart + lang->size)), "und");
      walk(a, depth + 1);
    }
  };
  walk(editions[0], 0);
  const uint64_t ms = 1000000;
  std::vector<std::tuple<uint64_t, uint64_t, int>> got, want = {
      {0, 1000 * ms, 0},        // begin below 0 becomes 0; open end = the next begin
      {100 * ms, 400 * ms, 1},  // children: open end = the next child's begin
      {400 * ms, 1000 * ms, 1}, // the last child's open end = the parent's end
      {1000 * ms, 2000 * ms, 0} // cut to the file's end; the chapter at 2.5 s is absent
  };
  for (const Seen& x : seen) got.push_back({x.start, x.end, x.depth});
  EXPECT_EQ(got, want);
}

TEST(Placement, SettingsTreeReachesTheWriter) {
  CAttribs a;
  SetDefaultAttribs(a);
  a.Set("output/mkv/clusters/size", 1024);
  a.Set("output/mkv/clusters/time", 45000);
  a.Set("output/mkv/floats/width", 64);
  a.Set("output/mkv/cues/audio/only audio-only/on", 1);
  MatroskaWriter w;
  VectorStream s;
  ASSERT_EQ(w.Open(&s), MKVW_OK);
  w.ApplySettings(a, true);
  const MatroskaWriterSettings& ws = w.Settings();
  EXPECT_EQ(ws.timecodeScale, a.GetInt("output/mkv/TimecodeScale/mkv"));
  EXPECT_EQ(ws.maxClusterSize, 1024 * 1024);
  EXPECT_EQ(ws.maxClusterTime, 45000);
  EXPECT_EQ(ws.limitFirstCluster, a.GetInt("output/mkv/clusters/limit first") != 0);
  EXPECT_EQ(ws.writePrevSize, a.GetInt("output/mkv/clusters/prevclustersize") != 0);
  EXPECT_EQ(ws.writePosition, a.GetInt("output/mkv/clusters/position") != 0);
  EXPECT_EQ(ws.secondTracks, a.GetInt("output/mkv/2nd Tracks") != 0);
  EXPECT_EQ(ws.randomize, a.GetInt("output/mkv/randomize element order") != 0);
  EXPECT_EQ(ws.lacingStyle, a.GetInt("output/mkv/lacing/style"));
  EXPECT_EQ(ws.floatWidth, 64);
  EXPECT_EQ(ws.cueTargets, MKVCUE_VIDEO);  // audio cues only in audio-only files
  w.ApplySettings(a, false);
  EXPECT_EQ(w.Settings().timecodeScale, a.GetInt("output/mkv/TimecodeScale/mka"));
  EXPECT_EQ(w.Settings().cueTargets, MKVCUE_VIDEO | MKVCUE_AUDIO);
  a.Set("output/mkv/cues/on", 0);
  w.ApplySettings(a, false);
  EXPECT_EQ(w.Settings().cueTargets, 0);
}

// A full disk, for real: every write to /dev/full fails with ENOSPC.
TEST(Placement, FullDiskIsNeverAFinishedFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable";
  for (bool unbuffered : {false, true}) {
    MatroskaOutputFile file;
    ASSERT_EQ(file.Open("/dev/full", unbuffered), 1);
    std::vector<TrackSpec> tracks = {Ac3Track()};
    int r = WriteJob(file.Stream(), tracks, [](MatroskaWriter&) {});
    int c = file.Close();
    // Small writes may sit in buffers until the end; then the close reports them.
    EXPECT_TRUE(r == MKVW_ERR_WRITE || c == -1) << unbuffered << " " << r << " " << c;
    EXPECT_EQ(c, -1) << unbuffered;
  }
}
