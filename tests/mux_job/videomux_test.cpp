// The video side of the Matroska mux loop, on AVI video sources over frame tables: frame
// times from frame numbers, drop frames keeping their place, key flags, laced video units,
// and splitting that starts every file with a key frame at time 0.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "mux/mkvmux.h"
#include "mux/splitpoints.h"
#include "sources/aacsource.h"
#include "sources/avivideosource.h"
#include "subtitles/chapters.h"
#include "tests/common/peer.h"
#include "tests/video/fake_frames.h"

namespace {

const std::string kAac = std::string(BRAMEL_TEST_DATA) + "/audio2/sine44k-stereo.aac";

struct OutFrame {
  int64_t ptsMs;
  bool key;
  int size;
  std::string hash;
};

std::vector<OutFrame> VideoFrames(const std::string& file) {
  std::string out = peer::Run(
      "ffprobe -v error -select_streams v:0 -show_data_hash adler32 -show_entries "
      "packet=pts_time,flags,size,data_hash -of csv=p=0 " +
      peer::Quote(file));
  std::vector<OutFrame> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    double pts = 0;
    char flags[16] = {0}, hash[64] = {0};
    OutFrame f{};
    if (std::sscanf(line.c_str(), "%lf,%d,%15[^,],%63s", &pts, &f.size, flags, hash) != 4) continue;
    f.ptsMs = int64_t(pts * 1000 + 0.5);
    f.key = flags[0] == 'K';
    f.hash = hash;
    list.push_back(f);
  }
  return list;
}

// The hash of frame n of a FakeFrames stream.
std::string FakeHash(FakeFrames& f, int64_t n) {
  std::vector<uint8_t> buf(size_t(f.GetFrameSize(n)) + 1);
  int s = f.ReadFrame(n, buf.data(), int(buf.size()));
  return peer::AdlerText(buf.data(), size_t(s));
}

struct VideoJob {
  FakeFrames frames;
  AVIVIDEOSOURCE video;
  DISKFILESTREAM aacFile;
  AACSOURCE aac;
  AudioStreamEntry audioEntry;
  CHAPTERS chapters;
  CAttribs settings;
  explicit VideoJob(int count, int keyEvery = 10) : frames(count, 40000000, keyEvery) {
    // A compression no peer decodes: the frames are patterns, not pictures.
    std::memcpy(frames.format.data() + 16, "ZLKV", 4);
  }

  bool Open(bool withAudio) {
    if (video.Open(&frames) != 1) return false;
    SetDefaultAttribs(settings);
    if (!withAudio) return true;
    if (aacFile.Open(kAac, DFS_READ) < 0 || aac.Open(&aacFile) != 1) return false;
    audioEntry.format = aac.GetTrackFormat();
    audioEntry.source = &aac;
    return true;
  }
  std::unique_ptr<DAI> MakeJob(const std::string& out) {
    auto job = std::make_unique<DAI>();
    job->videosource = &video;
    job->dwUseVideo = 1;
    if (audioEntry.source) {
      job->audiostreams.push_back(&audioEntry);
      job->dwNbrOfAudioStreams = 1;
    }
    job->dwNbrOfFrames = uint32_t(video.GetNbrOfFrames());
    job->dwFrameMode = 1;
    job->lpFileName = out;
    job->lpFormat = "%s-%d.mkv";
    job->dwOutputFormat = OUTPUT_MATROSKA;
    job->splitpoints = std::make_unique<SPLITPOINTLIST>();
    job->settings = settings.Duplicate();
    job->chapters = &chapters;
    return job;
  }
};

std::string Stem(const std::string& base) { return base.substr(0, base.size() - 4); }


TEST(MatroskaVideoMux, FramesKeepTheirNumberTimesAndKeyFlags) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvinfo");
  struct Case {
    bool laced;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.laced ? "laced" : "unlaced");
    VideoJob j(103);
    // Drop frames, one of them right before a key frame.
    for (int n : {5, 6, 19, 57}) j.frames.sizes[size_t(n)] = 0;
    ASSERT_TRUE(j.Open(true));
    if (c.laced) {
      j.settings.Set("output/mkv/force v1.0", 0);
      j.settings.Set("output/mkv/lacing/style", 3);
      j.settings.Set("output/mkv/lacing/video/on", 1);
      j.settings.Set("output/mkv/lacing/video/frames", 4);
    }
    std::string base = peer::TempPath(c.laced ? "vl.mkv" : "vu.mkv");
    ASSERT_EQ(MatroskaMuxThread(j.MakeJob(base), nullptr), MUX_DONE);
    std::string out = Stem(base) + "-1.mkv";
    peer::ExpectMatroskaAccepted(out);
    std::vector<OutFrame> got = VideoFrames(out);
    std::vector<OutFrame> want;
    for (int n = 0; n < 103; n++)
      if (j.frames.sizes[size_t(n)]) want.push_back({n * 40, n % 10 == 0, j.frames.sizes[size_t(n)], FakeHash(j.frames, n)});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].ptsMs, want[i].ptsMs) << i;
      EXPECT_EQ(got[i].size, want[i].size) << i;
      EXPECT_EQ(got[i].hash, want[i].hash) << i;
      if (!c.laced) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
      }
    }
    std::string info = peer::Run("mkvinfo -v -v " + peer::Quote(out) + " 2>&1");
    EXPECT_NE(info.find("Default duration: 00:00:00.040000000"), std::string::npos);
    EXPECT_NE(info.find("Codec ID: V_MS/VFW/FOURCC"), std::string::npos);
    if (c.laced) {
      // Laces of up to 4 frames; the last (frames 100-102) lasts as long as its 3 frames.
      EXPECT_NE(info.find("track number 1, 4 frame(s)"), std::string::npos);
      EXPECT_EQ(info.find("track number 1, 5 frame(s)"), std::string::npos);
      size_t last = info.rfind("track number 1, 3 frame(s), timestamp 00:00:04.000000000");
      ASSERT_NE(last, std::string::npos) << info;
      size_t dur = info.find("Block duration: ", last > 200 ? last - 200 : 0);
      ASSERT_NE(dur, std::string::npos);
      EXPECT_EQ(info.substr(dur, 30), "Block duration: 00:00:00.12000") << info.substr(last > 300 ? last - 300 : 0, 600);
    } else {
      EXPECT_EQ(info.find("track number 1, 2 frame(s)"), std::string::npos);
    }
    if (!HasFailure()) std::remove(out.c_str());
  }
}

TEST(MatroskaVideoMux, SplitFilesBeginWithAKeyFrameAtZero) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* name;
    std::string point;   // split point text, empty = by size
    std::vector<int> firstFrames;  // first frame of each file
  };
  // 300 frames of 40 ms (12 s), key frames every 25 (1 s), about 20 KB a frame.
  const std::vector<Case> cases = {
      {"time", "0:00:04.500", {0, 125}},
      {"frame", "frame 150", {0, 150}},
      {"chapter", "chapter 2", {0, 200}},
      // 1 MiB is reached after 52 frames; each file goes on to the next key frame.
      {"size", "", {0, 75, 150, 225}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoJob j(300, 25);
    for (int& s : j.frames.sizes) s = 20000 + (&s - j.frames.sizes.data()) % 50;
    ASSERT_TRUE(j.Open(false));
    j.chapters.AddChapter(0, -1, true, false, "One", "eng");
    j.chapters.AddChapter(7800000000, -1, true, false, "Two", "eng");
    std::string base = peer::TempPath(std::string("split-") + c.name + ".mkv");
    auto job = j.MakeJob(base);
    if (c.point.empty())
      job->qwMaxSize = 1;  // MiB
    else
      ASSERT_EQ(job->splitpoints->Add(c.point), 1);
    ASSERT_EQ(MatroskaMuxThread(std::move(job), nullptr), MUX_DONE);
    std::vector<std::string> names;
    for (size_t k = 0; k < c.firstFrames.size() + 1; k++) names.push_back(Stem(base) + "-" + std::to_string(k + 1) + ".mkv");
    EXPECT_FALSE(std::ifstream(names.back()).good()) << "one file too many";
    names.pop_back();
    int next = 0;
    for (size_t k = 0; k < names.size(); k++) {
      SCOPED_TRACE(names[k]);
      std::vector<OutFrame> got = VideoFrames(names[k]);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(next, c.firstFrames[k]);
      EXPECT_TRUE(got[0].key);
      EXPECT_EQ(got[0].ptsMs, 0);
      for (size_t i = 0; i < got.size(); i++, next++) {
        ASSERT_EQ(got[i].hash, FakeHash(j.frames, next)) << i;
        ASSERT_EQ(got[i].ptsMs, (next - c.firstFrames[k]) * 40) << i;
      }
      if (c.point.empty()) {
        // A file goes past the limit up to the next key frame (a group of 25 frames).
        EXPECT_LE(std::stoll(peer::Run("stat -c %s " + peer::Quote(names[k]))), 1048576 + 25 * 20050 + 65536);
      }
    }
    EXPECT_EQ(next, 300);
    if (std::string(c.name) == "chapter") {
      std::string c1 = peer::Run("ffprobe -v error -show_chapters -of csv=p=0 " + peer::Quote(names[0]));
      std::string c2 = peer::Run("ffprobe -v error -show_chapters -of csv=p=0 " + peer::Quote(names[1]));
      // The first file runs to the key frame at 8 s: "Two" (7.8 s) begins in it and goes on
      // at the start of the second.
      EXPECT_NE(c1.find("One"), std::string::npos) << c1;
      EXPECT_NE(c1.find("7800000000,7.800000,8000000000,8.000000,Two"), std::string::npos) << c1;
      EXPECT_NE(c2.find("0.000000,"), std::string::npos) << c2;
      EXPECT_NE(c2.find("Two"), std::string::npos) << c2;
      EXPECT_EQ(c2.find("One"), std::string::npos) << c2;
    }
    if (!HasFailure())
      for (const auto& n : names) std::remove(n.c_str());
  }
}

}  // namespace
