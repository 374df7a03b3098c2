// Writing a 1 GiB Matroska file from blocks held in memory, side by side with plain
// sequential write(2) of the same amount in this binary. Both end with fsync, so both
// pay for the disk. The output goes to BRAMEL_BENCH_DIR (default: the working folder)
// and is deleted afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "matroska/mkvoutput.h"
#include "matroska/mkvwriter.h"

namespace {
constexpr int64_t kTotal = int64_t(1) << 30;

std::string OutPath(const char* name) {
  const char* dir = std::getenv("BRAMEL_BENCH_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

int64_t PeakRssKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}
int64_t RssKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

double PlainWrite(const std::string& path) {
  std::vector<char> buf(524288);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = char(i * 31);
  auto t0 = std::chrono::steady_clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  for (int64_t done = 0; done < kTotal;) {
    ssize_t n = ::write(fd, buf.data(), buf.size());
    if (n <= 0) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::remove(path.c_str());
  return s;
}

// A video-like track of 25 frames per second (a key frame every 25, P frames refer back)
// and an audio-like track; frame payloads come from a small pool held in memory and
// shared by reference, so the data in memory stays constant however long the file.
double MatroskaWrite(const std::string& path, bool unbuffered, int64_t* rssGrowthKB) {
  std::vector<std::shared_ptr<ByteBuffer>> video, audio;
  for (int i = 0; i < 25; i++) {
    auto b = std::make_shared<ByteBuffer>(size_t(i == 0 ? 120000 : 30000 + 997 * i));
    for (size_t k = 0; k < b->Length(); k++) b->Data()[k] = uint8_t(k * 7 + i);
    video.push_back(b);
  }
  for (int i = 0; i < 4; i++) {
    auto b = std::make_shared<ByteBuffer>(size_t(1536));
    std::memset(b->Data(), 0x55 + i, b->Length());
    audio.push_back(b);
  }
  int64_t rssBefore = RssKB();
  auto t0 = std::chrono::steady_clock::now();
  MatroskaOutputFile file;
  if (file.Open(path, unbuffered) != 1) return -1;
  MatroskaWriter w;
  if (w.Open(file.Stream()) != MKVW_OK) return -1;
  w.SetTrackCount(2);
  MatroskaTrackInfo* v = w.Track(0);
  v->SetType(MKVW_VIDEO);
  v->trackNumber = 1;
  v->codecID = "V_MS/VFW/FOURCC";
  v->pixelWidth = 640;
  v->pixelHeight = 480;
  v->defaultDuration = 40000000;
  MatroskaTrackInfo* a = w.Track(1);
  a->SetType(MKVW_AUDIO);
  a->trackNumber = 2;
  a->codecID = "A_AC3";
  a->samplingFrequency = 48000;
  a->defaultDuration = 32000000;
  w.Settings().cueTargets = MKVCUE_VIDEO;
  if (w.BeginWrite() != MKVW_OK) return -1;
  int64_t written = 0, frame = 0, audioTime = 0;
  while (written < kTotal) {
    int64_t t = frame * 40000000;
    MatroskaBlockInfo b;
    b.data = video[size_t(frame % 25)];
    b.track = 0;
    b.flags = MBI_NANOSECONDS;
    b.timecode = t;
    b.duration = 40000000;
    if (frame % 25) {
      b.referenceCount = 1;
      b.references[0] = -40;
    }
    written += int64_t(b.data->Length());
    if (w.AddBlock(std::move(b)) != MKVW_OK) return -1;
    while (audioTime <= t) {
      MatroskaBlockInfo c;
      c.data = audio[size_t((audioTime / 32000000) % 4)];
      c.track = 1;
      c.flags = MBI_NANOSECONDS;
      c.timecode = audioTime;
      c.duration = 32000000;
      written += int64_t(c.data->Length());
      if (w.AddBlock(std::move(c)) != MKVW_OK) return -1;
      audioTime += 32000000;
    }
    frame++;
  }
  if (w.Close() != MKVW_OK) return -1;
  *rssGrowthKB = RssKB() - rssBefore;
  if (file.Close() != 1) return -1;
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::remove(path.c_str());
  return s;
}

void SideBySide(benchmark::State& state) {
  const bool unbuffered = state.range(0) != 0;
  double plainBest = 1e9, mkvBest = 1e9;
  int64_t rssGrowth = 0;
  for (auto _ : state) {
    double p = PlainWrite(OutPath("bench_plain.tmp"));
    int64_t g = 0;
    double m = MatroskaWrite(OutPath("bench_mkv.tmp"), unbuffered, &g);
    if (p <= 0 || m <= 0) {
      state.SkipWithError("write failed");
      return;
    }
    plainBest = std::min(plainBest, p);
    mkvBest = std::min(mkvBest, m);
    rssGrowth = std::max(rssGrowth, g);
    state.SetIterationTime(m);
  }
  state.counters["plain_MiBps"] = 1024.0 / plainBest;
  state.counters["mkv_MiBps"] = 1024.0 / mkvBest;
  state.counters["ratio_pct"] = 100.0 * plainBest / mkvBest;
  state.counters["rss_growth_MiB"] = double(rssGrowth) / 1024.0;
  state.counters["peak_rss_MiB"] = double(PeakRssKB()) / 1024.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(SideBySide)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
