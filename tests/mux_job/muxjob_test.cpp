#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "mux/muxjob.h"

namespace {
class RecordingView : public IProgressView {
public:
  int mode = 1;
  std::string time;
  std::map<std::pair<int, int>, std::string> cells;
  int bar = -1;
  int GetProgressDisplayMode() override { return mode; }
  void SetProgressTime(const std::string& t) override { time = t; }
  void SetProgressCell(int r, int c, const std::string& t) override { cells[{r, c}] = t; }
  void SetProgressBar(int v) override { bar = v; }
};
}  // namespace

TEST(MuxJob, TrackIndicesAudioOnlyAndWithVideo) {
  DAI job;
  job.dwNbrOfAudioStreams = 2;
  EXPECT_EQ(GetTrackIndex(job, TRACK_AUDIO, 0), 0);
  EXPECT_EQ(GetTrackIndex(job, TRACK_SUBTITLE, 0), 2);
  job.dwUseVideo = 1;
  EXPECT_EQ(GetTrackIndex(job, TRACK_VIDEO, 0), 0);
  EXPECT_EQ(GetTrackIndex(job, TRACK_AUDIO, 1), 2);
  EXPECT_EQ(GetTrackIndex(job, TRACK_SUBTITLE, 0), 3);
  EXPECT_EQ(GetTrackIndex(job, 7, 0), -1);
  EXPECT_TRUE(AllSourcesEnded({}));
}

TEST(MuxJob, CountersPadOddChunksOnlyForAvi) {
  SizeCounters c;
  c.AddAudio(101);
  EXPECT_EQ(c.c[CNT_AUDIO_FILE], 101u);
  EXPECT_EQ(c.c[CNT_OVERHEAD_FILE], 1u);
  EXPECT_EQ(c.c[CNT_ALL_JOB], 102u);
  c.AddVideo(11, true);
  EXPECT_EQ(c.c[CNT_OVERHEAD_JOB], 1u);
  EXPECT_EQ(c.c[CNT_ALL_FILE], 113u);
  c.AddSubtitle(4);
  c.NextFile();
  EXPECT_EQ(c.c[CNT_ALL_FILE], 0u);
  EXPECT_EQ(c.c[CNT_SUBTITLE_JOB], 4u);
  EXPECT_EQ(c.c[CNT_SUBTITLE_FILE], 0u);
}

TEST(MuxJob, ProgressPassUnknownLengthAndFirstSecond) {
  DAI job;
  RecordingView view;
  job.counters.AddAudio(2048, true);
  job.position = 61000000000LL;
  ProgressThread q(job, &view, 0);  // Stop still runs the final pass
  q.Stop();
  EXPECT_EQ(view.time, "00:01:01.000 / unknown");
  EXPECT_EQ(view.bar, -1);
  EXPECT_EQ(view.cells[std::make_pair(0, 2)], "          2,048");
  EXPECT_EQ(view.cells[std::make_pair(2, 3)].rfind("> 0 ", 0), 0u) << view.cells[std::make_pair(2, 3)];
}

TEST(MuxJob, ProgressBarWithKnownLength) {
  DAI job;
  RecordingView view;
  job.position = 30000000000LL;  // 30 s of 60 s
  ProgressThread q(job, &view, 60000);
  q.Stop();
  EXPECT_EQ(view.time, "00:00:30.000 / 00:01:00.000");
  EXPECT_EQ(view.bar, 5000);
}

TEST(MuxJob, JobLockSerialises) {
  JobLock& lock = JobLock::Instance();
  lock.Acquire();
  std::atomic<int> stage{0};
  std::thread t([&] {
    lock.Acquire();
    stage = 2;
    lock.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stage.load(), 0);
  lock.Release();
  t.join();
  EXPECT_EQ(stage.load(), 2);
}
