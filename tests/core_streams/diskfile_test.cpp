#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstring>

#include "core/diskfilestream.h"
#include "core/streamswitches.h"
#include "tests/core_streams/stream_test_util.h"

namespace {

// Restores the process-wide switch whatever a test did.
struct SwitchGuard {
  explicit SwitchGuard(bool on) { SetMaySwitchToUnbuffered(on); }
  ~SwitchGuard() { SetMaySwitchToUnbuffered(false); }
};

TEST(DiskFileStream, ReadAtEndAndBaseOffset) {
  TempPath tmp;
  auto data = RandomBytes(5000, 1);
  files::WriteBytes(tmp.path, data);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_READ), 1);
  uint8_t buf[100];
  ASSERT_EQ(f.Seek(4950), 1);
  EXPECT_EQ(f.Read(buf, 100), 50);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 4950, 50));
  EXPECT_EQ(f.Read(buf, 100), 0);
  EXPECT_TRUE(f.IsEndOfStream());

  f.SetOffset(1000);
  EXPECT_EQ(f.GetSize(), 4000);
  ASSERT_EQ(f.Seek(0), 1);
  EXPECT_EQ(f.GetPos(), 0);
  ASSERT_EQ(f.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], data[1000]);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(f.Open(tmp.path + ".missing", DFS_READ), -1);
}

TEST(DiskFileStream, NegativeSeekIsShown) {
  TempPath tmp;
  files::WriteBytes(tmp.path, RandomBytes(10, 2));
  CaptureSink sink;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_READ), 1);
  ASSERT_EQ(f.Seek(5), 1);
  EXPECT_EQ(f.Seek(-1), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "Error|Fatal seek error: qwPos < 0 !");
  EXPECT_EQ(f.GetPos(), 5);
}

// Twelve aligned reads switch to unbuffered reading; a read of another length switches back,
// and every read returns the file's bytes.
TEST(DiskFileStream, AlignedReadsSwitchModes) {
  TempPath tmp;
  auto data = RandomBytes(20 * 32768 + 123, 3);
  files::WriteBytes(tmp.path, data);
  for (int flags : {int(DFS_READ), DFS_READ | DFS_OVERLAPPED}) {
    SCOPED_TRACE(flags);
    SwitchGuard on(true);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(tmp.path, flags), 1);
    std::vector<uint8_t> buf(32768);
    for (int i = 0; i < 12; ++i) {
      EXPECT_TRUE(f.IsBuffered()) << i;
      ASSERT_EQ(f.Read(buf.data(), 32768), 32768);
      ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + i * 32768, 32768)) << i;
    }
    EXPECT_FALSE(f.IsBuffered());
    EXPECT_TRUE(f.IsDirect());  // the build tree is on a real disk
    ASSERT_EQ(f.Read(buf.data(), 32768), 32768);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 12 * 32768, 32768));
    ASSERT_EQ(f.Read(buf.data(), 1000), 1000);
    EXPECT_TRUE(f.IsBuffered());
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 13 * 32768, 1000));
    EXPECT_EQ(f.GetPos(), 13 * 32768 + 1000);
  }
  // Without the switch nothing changes.
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_READ), 1);
  std::vector<uint8_t> buf(32768);
  for (int i = 0; i < 14; ++i) ASSERT_EQ(f.Read(buf.data(), 32768), 32768);
  EXPECT_TRUE(f.IsBuffered());
}

// Large unbuffered reads are read ahead in blocks that are themselves split over the I/O
// threads; the whole file still arrives in order.
TEST(DiskFileStream, LargeUnbufferedReadsInOrder) {
  TempPath tmp;
  auto data = RandomBytes(96 << 20, 11);
  files::WriteBytes(tmp.path, data);
  SwitchGuard on(true);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_READ), 1);
  std::vector<uint8_t> buf(2 << 20);
  for (size_t at = 0; at < data.size(); at += buf.size()) {
    ASSERT_EQ(f.Read(buf.data(), static_cast<int>(buf.size())), static_cast<int>(buf.size()));
    ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + at, buf.size())) << at;
  }
  EXPECT_FALSE(f.IsBuffered());
  EXPECT_EQ(f.Read(buf.data(), 4096), 0);
}

TEST(DiskFileStream, TwoMegabyteWriteBypassesBuffer) {
  TempPath tmp;
  auto big = RandomBytes(0x200000, 4);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_WRITE), 1);
  ASSERT_EQ(f.Write("0123456789", 10), 10);
  EXPECT_EQ(f.GetPos(), 10);  // pending bytes count
  EXPECT_EQ(files::ReadBytes(tmp.path).size(), 0u);
  ASSERT_EQ(f.Write(big.data(), 0x200000), 0x200000);
  EXPECT_EQ(f.GetPos(), 10 + 0x200000);
  auto onDisk = files::ReadBytes(tmp.path);  // nothing left pending
  ASSERT_EQ(onDisk.size(), 10u + 0x200000);
  EXPECT_EQ(0, std::memcmp(onDisk.data() + 10, big.data(), big.size()));
  EXPECT_EQ(f.GetWrittenTotal(), 10 + 0x200000);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_FALSE(f.HasWriteError());
}

// Every write mode, read back in every read mode, with odd sizes and a seek back.
TEST(DiskFileStream, RoundTripAllModes) {
  const int sizes[] = {1, 7, 4093, 65537, 0x200000 + 3, 2048, 131072, 0x200000, 999};
  const int writeFlags[] = {DFS_WRITE, DFS_WRITE | DFS_UNBUFFERED, DFS_WRITE | DFS_OVERLAPPED,
                            DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED};
  for (int wf : writeFlags) {
    SCOPED_TRACE(wf);
    TempPath tmp;
    std::vector<uint8_t> expect;
    {
      DISKFILESTREAM f;
      ASSERT_EQ(f.Open(tmp.path, wf), 1);
      uint32_t seed = 10;
      for (int n : sizes) {
        auto chunk = RandomBytes(static_cast<size_t>(n), seed++);
        ASSERT_EQ(f.Write(chunk.data(), n), n);
        expect.insert(expect.end(), chunk.begin(), chunk.end());
      }
      // Overwrite inside what was written; the size does not change.
      ASSERT_EQ(f.Seek(5), 1);
      ASSERT_EQ(f.Write("patch", 5), 5);
      std::memcpy(expect.data() + 5, "patch", 5);
      EXPECT_EQ(f.GetSize(), static_cast<int64_t>(expect.size()));
      EXPECT_EQ(f.Close(), 1);
      EXPECT_FALSE(f.HasWriteError());
    }
    ASSERT_EQ(files::ReadBytes(tmp.path), expect);
    for (bool maySwitch : {false, true}) {
      for (int rf : {int(DFS_READ), DFS_READ | DFS_OVERLAPPED}) {
        SCOPED_TRACE(rf + (maySwitch ? 100 : 0));
        SwitchGuard sw(maySwitch);
        DISKFILESTREAM f;
        ASSERT_EQ(f.Open(tmp.path, rf), 1);
        std::vector<uint8_t> got;
        std::vector<uint8_t> buf(0x100000);
        // Aligned runs (which switch modes) broken by odd reads (which switch back).
        const int pattern[] = {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768,
                               32768, 32768, 32768, 32768, 65536, 4096,  333,   0x100000};
        for (size_t i = 0;; ++i) {
          int n = f.Read(buf.data(), pattern[i % std::size(pattern)]);
          ASSERT_GE(n, 0);
          if (n == 0) break;
          got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_TRUE(got == expect);
      }
    }
  }
}

// Gathered writes land as one Write of the same bytes would, in every mode: more pieces
// than one system call takes, empty pieces, and a small gather that goes through the
// write buffer, between ordinary writes and a patch.
TEST(DiskFileStream, GatheredWritesAllModes) {
  const int writeFlags[] = {DFS_WRITE, DFS_WRITE | DFS_UNBUFFERED, DFS_WRITE | DFS_OVERLAPPED,
                            DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED};
  for (int wf : writeFlags) {
    SCOPED_TRACE(wf);
    TempPath tmp;
    std::vector<uint8_t> expect;
    std::vector<std::vector<uint8_t>> parts;
    uint32_t seed = 40;
    for (int i = 0; i < 2500; i++) parts.push_back(RandomBytes(size_t(i % 7 == 0 ? 0 : (i * 37) % 1500 + 1), seed++));
    std::vector<WRITEPIECE> pieces;
    for (auto& p : parts) pieces.push_back(WRITEPIECE{p.data(), p.size()});
    {
      DISKFILESTREAM f;
      ASSERT_EQ(f.Open(tmp.path, wf), 1);
      ASSERT_EQ(f.Write("head", 4), 4);
      expect.insert(expect.end(), {'h', 'e', 'a', 'd'});
      int64_t total = 0;
      for (auto& p : parts) {
        expect.insert(expect.end(), p.begin(), p.end());
        total += int64_t(p.size());
      }
      ASSERT_GT(total, 1 << 20);
      ASSERT_EQ(f.WriteGather(pieces.data(), int(pieces.size())), total);
      EXPECT_EQ(f.GetPos(), int64_t(expect.size()));
      ASSERT_EQ(f.WriteGather(pieces.data() + 1, 3), int64_t(parts[1].size() + parts[2].size() + parts[3].size()));
      for (int i = 1; i < 4; i++) expect.insert(expect.end(), parts[size_t(i)].begin(), parts[size_t(i)].end());
      ASSERT_EQ(f.Write("tail", 4), 4);
      expect.insert(expect.end(), {'t', 'a', 'i', 'l'});
      ASSERT_EQ(f.Seek(2), 1);
      ASSERT_EQ(f.Write("PATCH", 5), 5);
      std::memcpy(expect.data() + 2, "PATCH", 5);
      EXPECT_EQ(f.GetWrittenTotal(), int64_t(expect.size()) + 5);
      EXPECT_EQ(f.Close(), 1);
      EXPECT_FALSE(f.HasWriteError());
    }
    EXPECT_TRUE(files::ReadBytes(tmp.path) == expect);
  }
  // A medium that takes nothing: the gather fails and the stream keeps the error.
  auto big = RandomBytes(0x180000, 41);
  WRITEPIECE two[] = {{big.data(), 0x100000}, {big.data() + 0x100000, 0x80000}};
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open("/dev/full", DFS_WRITE), 1);
  EXPECT_EQ(f.WriteGather(two, 2), -1);
  EXPECT_TRUE(f.HasWriteError());
  f.Close();
}

// A file system that refuses direct transfers gets ordinary ones.
TEST(DiskFileStream, DirectFallback) {
  TempPath shm("/dev/shm");
  auto data = RandomBytes(3 * 65536 + 17, 5);
  {
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(shm.path, DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED), 1);
    ASSERT_EQ(f.Write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    EXPECT_EQ(f.Close(), 1);
    EXPECT_FALSE(f.HasWriteError());
  }
  EXPECT_EQ(files::ReadBytes(shm.path), data);

  // Proc files refuse O_DIRECT at open: unbuffered reads still return the bytes.
  SwitchGuard on(true);
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open("/proc/self/cmdline", DFS_READ), 1);
  std::vector<uint8_t> buf(32768), first(32768);
  int n0 = f.Read(first.data(), 32768);
  ASSERT_GT(n0, 0);
  for (int i = 0; i < 11; ++i) {
    ASSERT_EQ(f.Seek(0), 1);
    ASSERT_EQ(f.Read(buf.data(), 32768), n0);
  }
  EXPECT_FALSE(f.IsBuffered());
  EXPECT_FALSE(f.IsDirect());
  ASSERT_EQ(f.Seek(0), 1);
  ASSERT_EQ(f.Read(buf.data(), 2048), std::min(n0, 2048));
  EXPECT_EQ(0, std::memcmp(buf.data(), first.data(), static_cast<size_t>(std::min(n0, 2048))));
}

// A medium that takes nothing more: every write mode reports it through the stream.
TEST(DiskFileStream, WriteErrorIsSticky) {
  auto data = RandomBytes(0x300000, 6);
  const int modes[] = {DFS_WRITE, DFS_WRITE | DFS_UNBUFFERED, DFS_WRITE | DFS_OVERLAPPED,
                       DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED};
  for (int wf : modes) {
    SCOPED_TRACE(wf);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open("/dev/full", wf), 1);
    int last = 0;
    for (int i = 0; i < 12 && last >= 0; ++i) last = f.Write(data.data(), 0x100000 + i);
    f.Close();
    EXPECT_TRUE(f.HasWriteError());
    EXPECT_NE(f.GetWriteErrorText().find("/dev/full"), std::string::npos);
    if (!(wf & DFS_OVERLAPPED)) {
      EXPECT_EQ(last, -1);
    }
  }
  // An error found only at the end still reaches the stream.
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open("/dev/full", DFS_WRITE), 1);
  EXPECT_EQ(f.Write("x", 1), 1);
  EXPECT_FALSE(f.HasWriteError());
  f.Close();
  EXPECT_TRUE(f.HasWriteError());
}

// An asynchronous write that fails (here: past the process's file size limit) becomes the
// stream's error by the time it is closed.
TEST(DiskFileStream, FailedOverlappedWriteIsStreamError) {
  TempPath tmp;
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 3 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto d = RandomBytes(1 << 20, 9);
  for (int wf : {DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED, DFS_WRITE | DFS_OVERLAPPED}) {
    SCOPED_TRACE(wf);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(tmp.path, wf), 1);
    EXPECT_EQ(f.IsDirect(), (wf & DFS_UNBUFFERED) != 0);
    for (int i = 0; i < 8; ++i) f.Write(d.data(), 1 << 20);
    // Small writes gathered in the write buffer go to the worker too.
    for (int i = 0; i < 2000; ++i) f.Write(d.data(), 1000);
    f.Close();
    EXPECT_TRUE(f.HasWriteError());
    EXPECT_NE(f.GetWriteErrorText().find(tmp.path), std::string::npos);
    EXPECT_EQ(files::ReadBytes(tmp.path).size(), 3u << 20);
  }
  setrlimit(RLIMIT_FSIZE, &old);
}

// Blocks handed over whole (large ones) or copied (small ones) in every write mode, between
// ordinary writes, a patch behind them and a read while writing: the file holds the bytes in
// order, and the caller always gets a block of at least the size it gave back.
TEST(DiskFileStream, HandedOverBlocksAllModes) {
  const int writeFlags[] = {DFS_WRITE, DFS_WRITE | DFS_UNBUFFERED, DFS_WRITE | DFS_OVERLAPPED,
                            DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED};
  for (int wf : writeFlags) {
    SCOPED_TRACE(wf);
    TempPath tmp;
    std::vector<uint8_t> expect;
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(tmp.path, wf), 1);
    AlignedBuffer block;
    ASSERT_TRUE(block.Allocate(0x200000, 4096));
    uint32_t seed = 70;
    for (int n : {0x200000, 333, 0x100000 + 4096, 4096, 0x200000, 0x1FF000}) {
      auto bytes = RandomBytes(size_t(n), seed++);
      std::memcpy(block.data(), bytes.data(), bytes.size());
      ASSERT_EQ(f.WriteBlock(block, n), n);
      ASSERT_GE(block.size(), size_t(0x200000));
      expect.insert(expect.end(), bytes.begin(), bytes.end());
      auto more = RandomBytes(77, seed++);
      ASSERT_EQ(f.Write(more.data(), 77), 77);
      expect.insert(expect.end(), more.begin(), more.end());
    }
    ASSERT_EQ(f.Seek(3), 1);
    ASSERT_EQ(f.Write("patch", 5), 5);
    std::memcpy(expect.data() + 3, "patch", 5);
    uint8_t back[8];
    ASSERT_EQ(f.Read(back, 8), 8);
    EXPECT_EQ(0, std::memcmp(back, expect.data() + 8, 8));
    EXPECT_EQ(f.GetSize(), int64_t(expect.size()));
    EXPECT_EQ(f.Close(), 1);
    EXPECT_FALSE(f.HasWriteError());
    EXPECT_TRUE(files::ReadBytes(tmp.path) == expect);
  }
}

TEST(DiskFileStream, TruncateReaderAndWriter) {
  TempPath tmp;
  files::WriteBytes(tmp.path, RandomBytes(10000, 7));
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(tmp.path, DFS_READ), 1);
  EXPECT_EQ(f.Truncate(4000), 1);
  EXPECT_EQ(f.GetSize(), 4000);
  f.Close();
  EXPECT_EQ(files::ReadBytes(tmp.path).size(), 4000u);

  ASSERT_EQ(f.Open(tmp.path, DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED), 1);
  auto d = RandomBytes(0x200000, 8);
  ASSERT_EQ(f.Write(d.data(), 0x200000), 0x200000);
  EXPECT_EQ(f.Truncate(100), 1);
  EXPECT_EQ(f.GetPos(), 100);
  f.Close();
  auto onDisk = files::ReadBytes(tmp.path);
  ASSERT_EQ(onDisk.size(), 100u);
  EXPECT_EQ(0, std::memcmp(onDisk.data(), d.data(), 100));
}

// A staged file starts empty whatever an earlier writer left under NAME.incomplete.
TEST(DiskFileStream, StagedFileStartsEmpty) {
  for (size_t left : {size_t(0), size_t(10000)}) {
    SCOPED_TRACE(left);
    TempPath tmp;
    const std::string staged = tmp.path + ".incomplete";
    files::WriteBytes(staged, RandomBytes(left, 12));
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(tmp.path, DFS_WRITE | DFS_STAGED | DFS_OVERLAPPED), 1);
    EXPECT_EQ(f.GetSize(), 0);
    ASSERT_EQ(f.Write("fresh", 5), 5);
    f.MarkComplete();
    EXPECT_EQ(f.Close(), 1);
    EXPECT_EQ(files::ReadBytes(tmp.path), std::vector<uint8_t>({'f', 'r', 'e', 's', 'h'}));
    EXPECT_FALSE(std::filesystem::exists(staged));
  }
}

}  // namespace
