// The chunk table: entries come back exactly as added, in any order, with their running byte
// totals; a table of pieces that can be read again stays small at any length.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avi/avichunktable.h"

namespace {

// Entry k of a stream interleaved with others: video-like sizes, a key every 12th, an empty
// chunk now and then; the position moves on by the chunk and what lies between.
AVICHUNKENTRY Synthetic(uint64_t k) {
  uint64_t h = k * 0x9E3779B97F4A7C15ull;
  AVICHUNKENTRY e;
  e.dwSize = k % 97 == 5 ? 0 : uint32_t(2000 + (h >> 40) % 30000);
  e.dwKindField2 = e.dwSize == 0 ? AVICHUNK_EMPTY : k % 12 == 0 ? AVICHUNK_KEY : AVICHUNK_DELTA;
  e.qwPos = int64_t(k * 12000 + (h >> 52));  // ~12 KB per chunk of the stream
  return e;
}

void ExpectSame(const AVICHUNKENTRY& a, const AVICHUNKENTRY& b, uint64_t k) {
  ASSERT_EQ(a.qwPos, b.qwPos) << k;
  ASSERT_EQ(a.dwSize, b.dwSize) << k;
  ASSERT_EQ(a.dwKindField2, b.dwKindField2) << k;
}

}  // namespace

// Kept in memory (a legacy index, a walk): any values, read back in any order, running
// totals and the byte search agree with a plain list, also while it still grows.
TEST(AviChunkTable, ResidentEntriesComeBackExactly) {
  std::mt19937_64 rng(7);
  std::vector<AVICHUNKENTRY> ref;
  AVICHUNKTABLE t;
  for (int i = 0; i < 5000; i++) {
    AVICHUNKENTRY e;
    // Extremes too: positions that go back, the largest sizes and field offsets.
    switch (i % 50) {
      case 0: e.qwPos = INT64_MAX - 100; break;
      case 1: e.qwPos = -8; break;
      default: e.qwPos = int64_t(rng() % (1ull << 40));
    }
    e.dwSize = i % 77 == 0 ? UINT32_MAX : uint32_t(rng() % 100000);
    e.dwKindField2 = i % 31 == 0 ? UINT32_MAX : uint32_t(1 + rng() % 2);
    ref.push_back(e);
    t.push_back(e);
    if (i == 100) ExpectSame(t[100], ref[100], 100);  // from the entries not yet packed
  }
  t.shrink_to_fit();
  ASSERT_EQ(t.size(), ref.size());
  int64_t bytes = 0;
  std::vector<int64_t> before;
  for (size_t i = 0; i < ref.size(); i++) {
    before.push_back(bytes);
    bytes += ref[i].dwSize;
  }
  EXPECT_EQ(t.TotalBytes(), bytes);
  EXPECT_EQ(t.BytesBefore(ref.size()), bytes);
  for (size_t i = ref.size(); i-- > 0;) {
    ExpectSame(t[i], ref[i], i);
    ASSERT_EQ(t.BytesBefore(i), before[i]) << i;
  }
  for (int64_t v : {int64_t(0), before[1], before[1] - 1, before[4000] + 3, bytes - 1, bytes}) {
    size_t want = size_t(std::upper_bound(before.begin(), before.end(), v) - before.begin());
    EXPECT_EQ(t.UpperBoundBytes(v), want) << v;
  }
  size_t i = 0;
  for (const AVICHUNKENTRY& e : t) {
    ExpectSame(e, ref[i], i);
    i++;
  }
  EXPECT_EQ(i, ref.size());
  t.push_back(ref[0]);  // grows after packing
  ExpectSame(t[ref.size()], ref[0], ref.size());
}

// A 50 GiB file's stream (about 4.5 million chunks of 12 KB) indexed in standard index
// chunks of 45,000 entries: the table holds a few pieces, reads the others again when they
// are asked for, and gives every entry and total as a plain list would.
TEST(AviChunkTable, PiecesOfA50GiBIndexStaySmall) {
  constexpr uint64_t kChunks = (50ull << 30) / 12000;
  constexpr uint64_t kPiece = 45000;
  int loads = 0;
  AVICHUNKTABLE t;
  t.SetLoader([&](int64_t source, const AVICHUNKTABLE::Sink& add) {
    loads++;
    for (uint64_t k = uint64_t(source); k < std::min(kChunks, uint64_t(source) + kPiece); k++) add(Synthetic(k));
    return true;
  });
  size_t peak = 0;
  int64_t bytes = 0;
  for (uint64_t k = 0; k < kChunks; k++) {
    if (k % kPiece == 0) {
      t.BeginPiece(int64_t(k));
      peak = std::max(peak, t.MemoryBytes());
    }
    AVICHUNKENTRY e = Synthetic(k);
    bytes += e.dwSize;
    t.push_back(e);
  }
  t.shrink_to_fit();
  peak = std::max(peak, t.MemoryBytes());
  EXPECT_EQ(t.size(), kChunks);
  EXPECT_EQ(t.TotalBytes(), bytes);
  // A plain list would take 24 bytes a chunk (about 100 MiB); this one about a MiB.
  EXPECT_LT(peak, size_t(4) << 20);
  EXPECT_EQ(loads, 0);

  // Sequential reading loads each piece once; seeking anywhere loads only what it lands in.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200; i++) {
    uint64_t k = rng() % kChunks;
    ExpectSame(t[k], Synthetic(k), k);
  }
  int64_t run = 0;
  for (uint64_t k = 0; k < 3 * kPiece; k++) {
    ASSERT_EQ(t.BytesBefore(k), run) << k;
    run += Synthetic(k).dwSize;
  }
  size_t at = t.UpperBoundBytes(run - 1);
  EXPECT_EQ(at, 3 * kPiece);
  EXPECT_LT(t.MemoryBytes(), size_t(4) << 20);

  // A piece that cannot be read again gives an entry that says so, not wrong data.
  AVICHUNKTABLE broken;
  broken.SetLoader([](int64_t, const AVICHUNKTABLE::Sink&) { return false; });
  for (uint64_t k = 0; k < 4 * kPiece; k++) {
    if (k % kPiece == 0) broken.BeginPiece(int64_t(k));
    broken.push_back(Synthetic(k));
  }
  EXPECT_EQ(broken[0].qwPos, -1);
  EXPECT_EQ(broken[0].dwSize, 0u);
  ExpectSame(broken[4 * kPiece - 1], Synthetic(4 * kPiece - 1), 4 * kPiece - 1);
}
