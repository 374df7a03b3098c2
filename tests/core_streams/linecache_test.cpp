#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/diskfilestream.h"
#include "core/linecachestream.h"
#include "core/memblockstream.h"
#include "core/streamswitches.h"
#include "tests/core_streams/stream_test_util.h"

namespace {

struct Switches {
  Switches(bool maySwitch, bool readAhead) {
    SetMaySwitchToUnbuffered(maySwitch);
    SetReadAheadRunning(readAhead);
  }
  ~Switches() {
    SetMaySwitchToUnbuffered(false);
    SetReadAheadRunning(false);
  }
};

TEST(LineCacheStream, WriteGapReadsAsZerosAndEndsAtHighWater) {
  TempPath tmp;
  const int64_t far = 10 * 1024 * 1024;
  auto head = RandomBytes(100, 20);
  {
    auto file = std::make_unique<DISKFILESTREAM>();
    ASSERT_EQ(file->Open(tmp.path, DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED), 1);
    LINECACHESTREAM cache(4, 0x200000);
    ASSERT_EQ(cache.Open(std::move(file), LCS_WRITE), 1);
    ASSERT_EQ(cache.Write(head.data(), 100), 100);
    ASSERT_EQ(cache.Seek(200), 1);  // a gap inside the line as well
    ASSERT_EQ(cache.Write("q", 1), 1);
    ASSERT_EQ(cache.Seek(far), 1);
    ASSERT_EQ(cache.Write("z", 1), 1);
    EXPECT_EQ(cache.GetSize(), far + 1);
    // The gap reads as zeros through the cache as well.
    uint8_t buf[64];
    ASSERT_EQ(cache.Seek(far - 32), 1);
    ASSERT_EQ(cache.Read(buf, 64), 33);
    EXPECT_EQ(buf[32], 'z');
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(cache.Close(), 1);
    EXPECT_FALSE(cache.HasWriteError());
  }
  auto onDisk = files::ReadBytes(tmp.path);
  ASSERT_EQ(onDisk.size(), static_cast<size_t>(far + 1));
  EXPECT_EQ(0, std::memcmp(onDisk.data(), head.data(), 100));
  EXPECT_EQ(onDisk.back(), 'z');
  EXPECT_EQ(onDisk[200], 'q');
  onDisk[200] = 0;
  EXPECT_TRUE(
      std::all_of(onDisk.begin() + 100, onDisk.end() - 1, [](uint8_t b) { return b == 0; }));
}

// Scattered writes, overwrites behind the current line and reads in write mode, in every
// output mode of the file below.
TEST(LineCacheStream, WriteModeMatchesReference) {
  const int modes[] = {DFS_WRITE, DFS_WRITE | DFS_UNBUFFERED, DFS_WRITE | DFS_OVERLAPPED,
                       DFS_WRITE | DFS_UNBUFFERED | DFS_OVERLAPPED};
  for (int wf : modes) {
    SCOPED_TRACE(wf);
    TempPath tmp;
    std::vector<uint8_t> ref;
    std::mt19937 rng(wf);
    {
      auto file = std::make_unique<DISKFILESTREAM>();
      ASSERT_EQ(file->Open(tmp.path, wf), 1);
      LINECACHESTREAM cache(4, 65536);
      ASSERT_EQ(cache.Open(std::move(file), LCS_WRITE), 1);
      for (int i = 0; i < 300; ++i) {
        int64_t pos = static_cast<int64_t>(ref.size());
        if (i % 7 == 3 && !ref.empty()) pos = rng() % ref.size();  // patch an earlier field
        int n = 1 + static_cast<int>(rng() % (i % 5 == 0 ? 200000 : 3000));
        auto chunk = RandomBytes(static_cast<size_t>(n), static_cast<uint32_t>(i));
        ASSERT_EQ(cache.Seek(pos), 1);
        ASSERT_EQ(cache.Write(chunk.data(), n), n);
        if (ref.size() < static_cast<size_t>(pos + n)) ref.resize(static_cast<size_t>(pos + n));
        std::memcpy(ref.data() + pos, chunk.data(), static_cast<size_t>(n));
        if (i % 50 == 49) {
          int64_t at = rng() % ref.size();
          std::vector<uint8_t> back(5000);
          ASSERT_EQ(cache.Seek(at), 1);
          int got = cache.Read(back.data(), 5000);
          ASSERT_EQ(got, static_cast<int>(std::min<int64_t>(5000, ref.size() - at)));
          ASSERT_EQ(0, std::memcmp(back.data(), ref.data() + at, static_cast<size_t>(got)));
        }
      }
      EXPECT_EQ(cache.GetHighWaterMark(), static_cast<int64_t>(ref.size()));
      EXPECT_EQ(cache.Close(), 1);
      EXPECT_FALSE(cache.HasWriteError());
    }
    EXPECT_TRUE(files::ReadBytes(tmp.path) == ref);
  }
}

// Sequential and scattered reads, with and without read-ahead, over files read buffered,
// overlapped and switched to unbuffered, and over a block of memory.
TEST(LineCacheStream, ReadModeMatchesFile) {
  TempPath tmp;
  auto data = RandomBytes(5 * 0x80000 + 777, 30);
  files::WriteBytes(tmp.path, data);
  struct Case {
    int flags;
    bool maySwitch;
    bool readAhead;
    bool memory;
  };
  const Case cases[] = {{DFS_READ, false, false, false},
                        {DFS_READ, false, true, false},
                        {DFS_READ | DFS_OVERLAPPED, true, true, false},
                        {DFS_READ, true, true, false},
                        {0, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags * 10 + c.maySwitch * 4 + c.readAhead * 2 + c.memory);
    Switches sw(c.maySwitch, c.readAhead);
    DISKFILESTREAM file;
    MEMBLOCKSTREAM mem;
    BYTESTREAM* below = &file;
    if (c.memory) {
      ASSERT_EQ(mem.Fill(data.data(), static_cast<int>(data.size())), 1);
      below = &mem;
    } else {
      ASSERT_EQ(file.Open(tmp.path, c.flags), 1);
    }
    LINECACHESTREAM cache(8, 0x80000);
    ASSERT_EQ(cache.Open(below, LCS_READ), 1);
    cache.SetReadAhead(true);
    EXPECT_EQ(cache.GetSize(), static_cast<int64_t>(data.size()));
    std::vector<uint8_t> got, buf(300000);
    std::mt19937 rng(7);
    for (;;) {
      int n = cache.Read(buf.data(), 1 + static_cast<int>(rng() % buf.size()));
      ASSERT_GE(n, 0);
      if (n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_TRUE(got == data);
    EXPECT_TRUE(cache.IsEndOfStream());
    for (int i = 0; i < 200; ++i) {
      int64_t at = rng() % data.size();
      int n = 1 + static_cast<int>(rng() % 70000);
      ASSERT_EQ(cache.Seek(at), 1);
      int r = cache.Read(buf.data(), n);
      ASSERT_EQ(r, static_cast<int>(std::min<int64_t>(n, data.size() - at)));
      ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + at, static_cast<size_t>(r))) << i;
    }
    // Reads aside, in lines held and not, across a line's end and at the file's end, load
    // no line.
    const int64_t misses = cache.GetMisses();
    for (int i = 0; i < 100; ++i) {
      int64_t at = i == 0 ? 0x80000 - 3 : i == 1 ? int64_t(data.size()) - 5 : int64_t(rng() % data.size());
      ASSERT_EQ(cache.Seek(at), 1);
      int r = cache.ReadAside(buf.data(), 12);
      ASSERT_EQ(r, static_cast<int>(std::min<int64_t>(12, data.size() - at)));
      ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + at, static_cast<size_t>(r))) << i;
      EXPECT_EQ(cache.GetPos(), at + r);
    }
    EXPECT_EQ(cache.GetMisses(), misses);
    // A seek past the end stays at the end; a null buffer only moves the position.
    ASSERT_EQ(cache.Seek(static_cast<int64_t>(data.size()) + 5), 1);
    EXPECT_EQ(cache.GetPos(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(cache.Seek(10), 1);
    EXPECT_EQ(cache.Read(nullptr, 90), 90);
    ASSERT_EQ(cache.Read(buf.data(), 1), 1);
    EXPECT_EQ(buf[0], data[100]);
    EXPECT_GT(cache.GetHits(), 0);
    EXPECT_EQ(cache.GetReadAheadsTaken() > 0, c.readAhead);
    EXPECT_EQ(cache.Close(), 1);
    EXPECT_TRUE(c.memory || file.IsOpen());  // the source's file is not the cache's
  }
}

// Long sequential reads switch the file to unbuffered reading with blocks read ahead, which
// the cache takes over instead of copying; then reads back and forth. The file is read once
// just written unbuffered (not in the system cache) and once after a buffered read of it.
TEST(LineCacheStream, UnbufferedReadAheadBlocksMatchFile) {
  TempPath tmp;
  auto data = RandomBytes(24 * 0x80000 + 4321, 31);
  {
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(tmp.path, DFS_WRITE | DFS_UNBUFFERED), 1);
    ASSERT_EQ(out.Write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(out.Close(), 1);
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 1) {
      ASSERT_TRUE(files::ReadBytes(tmp.path) == data);
    }
    Switches sw(true, false);
    DISKFILESTREAM file;
    ASSERT_EQ(file.Open(tmp.path, DFS_READ), 1);
    LINECACHESTREAM cache(4, 0x80000);
    ASSERT_EQ(cache.Open(&file, LCS_READ), 1);
    std::vector<uint8_t> got, buf(70000);
    std::mt19937 rng(pass + 3);
    for (;;) {
      int n = cache.Read(buf.data(), 1 + static_cast<int>(rng() % buf.size()));
      ASSERT_GE(n, 0);
      if (n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_TRUE(got == data);
    for (int i = 0; i < 100; ++i) {
      int64_t at = rng() % data.size();
      ASSERT_EQ(cache.Seek(at), 1);
      int r = cache.Read(buf.data(), 1 + static_cast<int>(rng() % buf.size()));
      ASSERT_GT(r, 0);
      ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + at, static_cast<size_t>(r))) << i;
    }
    EXPECT_EQ(cache.Close(), 1);
  }
}

TEST(LineCacheStream, WriteErrorReachesCache) {
  auto file = std::make_unique<DISKFILESTREAM>();
  ASSERT_EQ(file->Open("/dev/full", DFS_WRITE | DFS_OVERLAPPED), 1);
  LINECACHESTREAM cache(4, 0x200000);
  ASSERT_EQ(cache.Open(std::move(file), LCS_WRITE), 1);
  auto data = RandomBytes(0x100000, 40);
  for (int i = 0; i < 20; ++i) cache.Write(data.data(), 0x100000);
  cache.Close();
  EXPECT_TRUE(cache.HasWriteError());
}

TEST(LineCacheStream, RejectsBadGeometry) {
  MEMBLOCKSTREAM mem(100, true);
  EXPECT_EQ(LINECACHESTREAM(8, 1000).Open(&mem, LCS_READ), -1);
  EXPECT_EQ(LINECACHESTREAM(0, 4096).Open(&mem, LCS_READ), -1);
  EXPECT_EQ(LINECACHESTREAM(6, 4096).Open(&mem, 3), -1);
  LINECACHESTREAM ok(6, 4096);  // 2 slots
  EXPECT_EQ(ok.Open(&mem, LCS_READ), 1);
  uint8_t b[200];
  EXPECT_EQ(ok.Read(b, 200), 100);
}

}  // namespace
