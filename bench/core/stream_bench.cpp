// Sequential transfer of a large file through every file-stream mode and the line caches,
// next to plain read(2)/write(2) of the same chunk size. Reads start cold (the file's pages
// are dropped first); writes include the final sync, as DISKFILESTREAM::Close syncs.
//
// BRAMEL_BENCH_DIR: folder on a real disk (default /tmp); BRAMEL_BENCH_MB: file size (1024).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "core/linecachestream.h"
#include "core/streamswitches.h"

namespace {

constexpr int kChunk = 1 << 20;

std::string Dir() {
  const char* d = std::getenv("BRAMEL_BENCH_DIR");
  return d && *d ? d : "/tmp";
}
int64_t FileBytes() {
  const char* m = std::getenv("BRAMEL_BENCH_MB");
  int64_t mb = m && *m ? std::atoll(m) : 1024;
  return (mb > 0 ? mb : 1024) << 20;
}
std::string ReadPath() { return Dir() + "/bramel_bench_read_" + std::to_string(getpid()); }
std::string WritePath() { return Dir() + "/bramel_bench_write_" + std::to_string(getpid()); }

const std::vector<uint8_t>& Chunk() {
  static std::vector<uint8_t> c = [] {
    std::vector<uint8_t> v(kChunk);
    std::mt19937 rng(1);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return c;
}

void EnsureReadFile() {
  static bool done = false;
  if (done) return;
  int fd = ::open(ReadPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int64_t left = FileBytes(); fd >= 0 && left > 0; left -= kChunk)
    if (::write(fd, Chunk().data(), kChunk) != kChunk) break;
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  done = true;
}

void DropCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The target starts empty, its old blocks released and committed outside the timing: the
// disk is mounted with discard, and pending discards would slow whichever run came next.
void PrepareWriteTarget(benchmark::State& state) {
  state.PauseTiming();
  int fd = ::open(WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ::fsync(fd);
    ::syncfs(fd);
    ::close(fd);
  }
  state.ResumeTiming();
}

void Finish(benchmark::State& state, int64_t bytes, int64_t expect) {
  if (bytes != expect) state.SkipWithError("short transfer");
  state.SetBytesProcessed(state.iterations() * expect);
}

// ---- reads ----

void BM_Read_Plain(benchmark::State& state) {
  EnsureReadFile();
  std::vector<uint8_t> buf(kChunk);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DropCache(ReadPath());
    state.ResumeTiming();
    int fd = ::open(ReadPath().c_str(), O_RDONLY);
    total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), kChunk)) > 0) total += n;
    ::close(fd);
  }
  Finish(state, total, FileBytes());
}

// Arg: open flags; second arg: "input/unbuffered" (may switch to unbuffered).
void BM_Read_Stream(benchmark::State& state) {
  EnsureReadFile();
  std::vector<uint8_t> buf(kChunk);
  SetMaySwitchToUnbuffered(state.range(1) != 0);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DropCache(ReadPath());
    state.ResumeTiming();
    DISKFILESTREAM f;
    if (f.Open(ReadPath(), static_cast<int>(state.range(0))) != 1) state.SkipWithError("open");
    total = 0;
    int n;
    while ((n = f.Read(buf.data(), kChunk)) > 0) total += n;
    f.Close();
  }
  SetMaySwitchToUnbuffered(false);
  Finish(state, total, FileBytes());
}

// 8 lines of 512 KiB with read-ahead, as sources read; the caller takes 1 MiB at a time.
void BM_Read_LineCache(benchmark::State& state) {
  EnsureReadFile();
  std::vector<uint8_t> buf(kChunk);
  SetMaySwitchToUnbuffered(state.range(1) != 0);
  SetReadAheadRunning(true);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DropCache(ReadPath());
    state.ResumeTiming();
    DISKFILESTREAM f;
    if (f.Open(ReadPath(), static_cast<int>(state.range(0))) != 1) state.SkipWithError("open");
    LINECACHESTREAM cache(8, 0x80000);
    if (cache.Open(&f, LCS_READ) != 1) state.SkipWithError("cache");
    cache.SetReadAhead(true);
    total = 0;
    int n;
    while ((n = cache.Read(buf.data(), kChunk)) > 0) total += n;
    cache.Close();
    f.Close();
  }
  SetReadAheadRunning(false);
  SetMaySwitchToUnbuffered(false);
  Finish(state, total, FileBytes());
}

// ---- writes ----

void BM_Write_Plain(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    PrepareWriteTarget(state);
    int fd = ::open(WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    total = 0;
    for (int64_t left = FileBytes(); left > 0; left -= kChunk)
      total += ::write(fd, Chunk().data(), kChunk);
    ::fsync(fd);
    ::close(fd);
  }
  Finish(state, total, FileBytes());
}

void BM_Write_Stream(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    PrepareWriteTarget(state);
    DISKFILESTREAM f;
    if (f.Open(WritePath(), static_cast<int>(state.range(0))) != 1) state.SkipWithError("open");
    total = 0;
    for (int64_t left = FileBytes(); left > 0; left -= kChunk)
      total += f.Write(Chunk().data(), kChunk);
    f.Close();
    if (f.HasWriteError()) state.SkipWithError("write error");
  }
  Finish(state, total, FileBytes());
}

// 4 lines of 2 MiB in write mode, as Matroska output uses with unbuffered or overlapped files.
void BM_Write_LineCache(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    PrepareWriteTarget(state);
    auto f = std::make_unique<DISKFILESTREAM>();
    if (f->Open(WritePath(), static_cast<int>(state.range(0))) != 1) state.SkipWithError("open");
    LINECACHESTREAM cache(4, 0x200000);
    if (cache.Open(std::move(f), LCS_WRITE) != 1) state.SkipWithError("cache");
    total = 0;
    for (int64_t left = FileBytes(); left > 0; left -= kChunk)
      total += cache.Write(Chunk().data(), kChunk);
    cache.Close();
    if (cache.HasWriteError()) state.SkipWithError("write error");
  }
  Finish(state, total, FileBytes());
}

double Fastest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Devices and the page cache are noisy: run with --benchmark_repetitions (and random
// interleaving) and compare the fastest runs ("min"); bench/core.sh does.
#define BRAMEL_IO_BENCH(fn)           \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Iterations(2)                 \
      ->ComputeStatistics("min", Fastest)

BRAMEL_IO_BENCH(BM_Read_Plain)->Name("read/plain");
BRAMEL_IO_BENCH(BM_Read_Stream)->Args({DFS_READ, 0})->Name("read/buffered");
BRAMEL_IO_BENCH(BM_Read_Stream)->Args({DFS_READ, 1})->Name("read/unbuffered");
BRAMEL_IO_BENCH(BM_Read_Stream)->Args({DFS_READ | DFS_OVERLAPPED, 0})->Name("read/overlapped");
BRAMEL_IO_BENCH(BM_Read_Stream)
    ->Args({DFS_READ | DFS_OVERLAPPED, 1})
    ->Name("read/unbuffered+overlapped");
BRAMEL_IO_BENCH(BM_Read_LineCache)->Args({DFS_READ, 0})->Name("read/cache8x512K");
BRAMEL_IO_BENCH(BM_Read_LineCache)
    ->Args({DFS_READ | DFS_OVERLAPPED, 1})
    ->Name("read/cache8x512K+unbuffered+overlapped");
BRAMEL_IO_BENCH(BM_Write_Plain)->Name("write/plain");
BRAMEL_IO_BENCH(BM_Write_Stream)->Arg(DFS_WRITE)->Name("write/buffered");
BRAMEL_IO_BENCH(BM_Write_Stream)->Arg(DFS_WRITE | DFS_UNBUFFERED)->Name("write/unbuffered");
BRAMEL_IO_BENCH(BM_Write_Stream)->Arg(DFS_WRITE | DFS_OVERLAPPED)->Name("write/overlapped");
BRAMEL_IO_BENCH(BM_Write_Stream)
    ->Arg(DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED)
    ->Name("write/unbuffered+overlapped");
BRAMEL_IO_BENCH(BM_Write_LineCache)->Arg(DFS_WRITE)->Name("write/cache4x2M+buffered");
BRAMEL_IO_BENCH(BM_Write_LineCache)
    ->Arg(DFS_WRITE | DFS_UNBUFFERED)
    ->Name("write/cache4x2M+unbuffered");
BRAMEL_IO_BENCH(BM_Write_LineCache)
    ->Arg(DFS_WRITE | DFS_OVERLAPPED)
    ->Name("write/cache4x2M+overlapped");
BRAMEL_IO_BENCH(BM_Write_LineCache)
    ->Arg(DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED)
    ->Name("write/cache4x2M+unbuffered+overlapped");

}  // namespace

int main(int argc, char** argv) {
  struct statfs fs;
  if (::statfs(Dir().c_str(), &fs) == 0 && fs.f_type == 0x01021994)
    std::fprintf(stderr, "note: %s is tmpfs; unbuffered transfers are not direct there\n",
                 Dir().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(ReadPath().c_str());
  std::remove(WritePath().c_str());
  return 0;
}
