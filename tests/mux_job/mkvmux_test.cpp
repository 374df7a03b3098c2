#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "matroska/ebml.h"
#include "matroska/mkvreader.h"
#include "mux/mkvmux.h"
#include "mux/muxloop.h"
#include "mux/splitpoints.h"
#include "sources/aacsource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/peer.h"

namespace {

const std::string kAac = std::string(BRAMEL_TEST_DATA) + "/audio2/sine44k-stereo.aac";

// One AAC stream, one SRT stream and two chapters, muxed with the default settings.
struct AudioJob {
  DISKFILESTREAM aacFile, srtFile;
  AACSOURCE aac;
  SUBTITLES srt;
  AudioStreamEntry audioEntry;
  SubtitleStreamEntry subEntry;
  CHAPTERS chapters;
  CAttribs settings;
  std::string srtPath = peer::TempPath("in.srt");

  bool Open() {
    std::ofstream(srtPath) << "1\n00:00:00,500 --> 00:00:01,200\nHello\n\n"
                              "2\n00:00:02,000 --> 00:00:02,750\nWorld \xC3\xA9t\xC3\xA9\n\n";
    if (aacFile.Open(kAac, DFS_READ) < 0 || aac.Open(&aacFile) != 1) return false;
    if (srtFile.Open(srtPath, DFS_READ) < 0 || srt.Open(&srtFile) != 1) return false;
    audioEntry.format = aac.GetTrackFormat();
    audioEntry.source = &aac;
    subEntry.source = &srt;
    subEntry.format = srt.GetTrackFormat();
    chapters.AddChapter(0, 1500000000, true, false, "Intro", "eng");
    chapters.AddChapter(1500000000, -1, true, false, "Rest", "eng");
    SetDefaultAttribs(settings);
    return true;
  }
  std::unique_ptr<DAI> MakeJob(const std::string& out) {
    auto job = std::make_unique<DAI>();
    job->audiostreams.push_back(&audioEntry);
    job->subtitles.push_back(&subEntry);
    job->dwNbrOfAudioStreams = 1;
    job->dwNbrOfSubtitles = 1;
    job->lpFileName = out;
    job->lpFormat = "%s-%d.mkv";
    job->dwOutputFormat = OUTPUT_MATROSKA;
    job->splitpoints = std::make_unique<SPLITPOINTLIST>();
    job->settings = settings.Duplicate();
    job->chapters = &chapters;
    return job;
  }
  ~AudioJob() { std::remove(srtPath.c_str()); }
};

std::string DecodedMd5(const std::string& file, const std::string& map) {
  return peer::Run("ffmpeg -v error -i " + peer::Quote(file) + " -map " + map + " -f md5 - 2>&1");
}

}  // namespace

TEST(MatroskaMux, IdentificationTextIsExact) {
  const std::string& t = GetIdentificationText();
  EXPECT_EQ(t.size(), 477u);
  EXPECT_EQ(t.rfind("Zelk, Inc.\n\n\n\nZelk Video File\n\n\n  \n", 0), 0u);
}

TEST(MatroskaMux, AudioAndSubtitlesReachPeersIntact) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  AudioJob j;
  ASSERT_TRUE(j.Open());
  std::string base = peer::TempPath("out.mka");
  ASSERT_EQ(MatroskaMuxThread(j.MakeJob(base), nullptr), MUX_DONE);
  std::string out = base.substr(0, base.size() - 4) + "-1.mka";

  int status = 0;
  std::string errors = peer::Run("ffprobe -v error " + peer::Quote(out) + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(out), &status);
  EXPECT_EQ(status, 0) << json;
  EXPECT_NE(json.find("\"codec_id\": \"A_AAC/MPEG4/LC\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"codec_id\": \"S_TEXT/UTF8\""), std::string::npos);
  EXPECT_NE(json.find("\"num_entries\": 2"), std::string::npos) << "two chapters expected";

  // Same frames: same packet count, sizes without the ADTS header, same decoded samples.
  auto src = peer::ProbePackets(kAac, "a:0");
  auto dst = peer::ProbePackets(out, "a:0");
  ASSERT_EQ(src.size(), dst.size());
  for (size_t i = 0; i < src.size(); i++) EXPECT_EQ(src[i].size - 7, dst[i].size) << i;
  EXPECT_EQ(DecodedMd5(kAac, "0:a"), DecodedMd5(out, "0:a"));

  // Our own reader opens the file without a single remark.
  {
    MKVResetParserMessageCounts();
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(out, DFS_READ), 1);
    MatroskaReader r;
    ASSERT_EQ(r.Open(&f), 1);
    for (int level = 0; level < 5; level++) EXPECT_EQ(MKVParserMessageCount(level), 0) << level;
  }

  std::string srt = peer::Run("ffmpeg -v error -i " + peer::Quote(out) + " -map 0:s -f srt -");
  EXPECT_NE(srt.find("00:00:00,500 --> 00:00:01,200\nHello"), std::string::npos) << srt;
  EXPECT_NE(srt.find("00:00:02,000 --> 00:00:02,750\nWorld \xC3\xA9t\xC3\xA9"), std::string::npos) << srt;
  std::remove(out.c_str());
}

TEST(MatroskaMux, SplitPointMakesTwoFilesStartingAtZero) {
  REQUIRE_PEER("ffprobe");
  AudioJob j;
  ASSERT_TRUE(j.Open());
  std::string base = peer::TempPath("split.mka");
  auto job = j.MakeJob(base);
  ASSERT_EQ(job->splitpoints->Add("0:00:01.500"), 1);
  ASSERT_EQ(MatroskaMuxThread(std::move(job), nullptr), MUX_DONE);
  std::string stem = base.substr(0, base.size() - 4);
  std::string f1 = stem + "-1.mka", f2 = stem + "-2.mka", f3 = stem + "-3.mka";
  auto p1 = peer::ProbePackets(f1, "a:0");
  auto p2 = peer::ProbePackets(f2, "a:0");
  auto src = peer::ProbePackets(kAac, "a:0");
  EXPECT_FALSE(std::ifstream(f3).good());
  ASSERT_FALSE(p1.empty());
  ASSERT_FALSE(p2.empty());
  EXPECT_EQ(p1.size() + p2.size(), src.size());
  EXPECT_EQ(p1[0].pts, 0);
  EXPECT_LT(p2[0].pts, 5000) << "second file starts at 0 (ticks of 10 us)";
  // Each file gets its share of the chapters.
  std::string c2 = peer::Run("ffprobe -v error -show_chapters -of csv=p=0 " + peer::Quote(f2));
  EXPECT_NE(c2.find("Rest"), std::string::npos) << c2;
  EXPECT_EQ(c2.find("Intro"), std::string::npos) << c2;
  if (!HasFailure()) for (const auto& f : {f1, f2}) std::remove(f.c_str());
}

// A later file of a job that turns out to be one of its inputs (here by a hard link) is
// refused when it would be opened, whatever was checked before the job: the job fails and
// the input stays as it was.
TEST(MatroskaMux, ALaterFileThatIsAnInputIsRefused) {
  AudioJob j;
  ASSERT_TRUE(j.Open());
  std::string base = peer::TempPath("input.mka");
  const std::string stem = base.substr(0, base.size() - 4), f1 = stem + "-1.mka", f2 = stem + "-2.mka";
  ASSERT_EQ(link(j.srtPath.c_str(), f2.c_str()), 0);
  const std::string before = peer::Run("cat " + peer::Quote(j.srtPath));
  auto job = j.MakeJob(base);
  job->readFiles.push_back(j.srtPath);
  ASSERT_EQ(job->splitpoints->Add("0:00:01.500"), 1);
  EXPECT_EQ(MatroskaMuxThread(std::move(job), nullptr), MUX_FAILED);
  EXPECT_EQ(peer::Run("cat " + peer::Quote(j.srtPath)), before);
  EXPECT_FALSE(std::ifstream(f2 + ".incomplete").good());
  for (const auto& f : {f1, f2}) std::remove(f.c_str());
}

TEST(MatroskaMux, UnwritableOutputStopsEarly) {
  AudioJob j;
  ASSERT_TRUE(j.Open());
  EXPECT_EQ(MatroskaMuxThread(j.MakeJob("/nonexistent-dir/out.mka"), nullptr), MUX_STOPPED_EARLY);
}

TEST(MatroskaMux, FullDiskFailsTheJob) {
  AudioJob j;
  ASSERT_TRUE(j.Open());
  // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {20000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::string base = peer::TempPath("full.mka");
  int rc = MatroskaMuxThread(j.MakeJob(base), nullptr);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(rc, MUX_FAILED);
  const std::string first = base.substr(0, base.size() - 4) + "-1.mka";
  std::remove(first.c_str());
  std::remove((first + ".incomplete").c_str());  // what a failed job keeps of its file
}
