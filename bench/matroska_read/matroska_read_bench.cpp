// Block parsing over a file built in memory: plain SimpleBlocks and Xiph-, EBML- and
// fixed-laced blocks, so that lacing costs show apart from disk reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/memblockstream.h"
#include "matroska/ebmlcoding.h"
#include "matroska/mkvreader.h"

namespace {
using Bytes = std::vector<uint8_t>;
void Put(Bytes& out, uint32_t id, const Bytes& payload) {
  EBMLID e = EBMLID::FromValue(id);
  out.insert(out.end(), e.bytes, e.bytes + e.length);
  uint8_t s[8];
  int n = EncodeVInt(payload.size(), s);
  out.insert(out.end(), s, s + n);
  out.insert(out.end(), payload.begin(), payload.end());
}
Bytes El(uint32_t id, const Bytes& payload) {
  Bytes b;
  Put(b, id, payload);
  return b;
}
Bytes U(uint32_t id, uint64_t v) {
  Bytes p;
  do {
    p.insert(p.begin(), uint8_t(v));
    v >>= 8;
  } while (v);
  return El(id, p);
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes o;
  for (auto& p : parts) o.insert(o.end(), p.begin(), p.end());
  return o;
}

// lacing: 0 none, 1 Xiph, 2 fixed, 3 EBML; 8 frames of 600 bytes per laced block.
Bytes MakeFile(int lacing, int clusters) {
  Bytes header = El(0x1A45DFA3, Join({U(0x4286, 1), El(0x4282, Bytes{'m', 'a', 't', 'r', 'o', 's', 'k', 'a'})}));
  Bytes track = El(0xAE, Join({U(0xD7, 1), U(0x73C5, 1), U(0x83, 2), El(0x86, Bytes{'A', '_', 'A', 'C', '3'})}));
  Bytes body = Join({El(0x1549A966, U(0x2AD7B1, 1000000)), El(0x1654AE6B, track)});
  Bytes frame(600, 0x5A);
  for (int c = 0; c < clusters; c++) {
    Bytes cl = U(0xE7, uint64_t(c) * 1000);
    for (int k = 0; k < 32; k++) {
      Bytes blk = {0x81, 0, uint8_t(k), uint8_t(0x80 | (lacing << 1))};
      int frames = lacing ? 8 : 1;
      if (lacing == 1) {
        blk.push_back(uint8_t(frames - 1));
        for (int f = 0; f < frames - 1; f++) {
          blk.push_back(255);
          blk.push_back(uint8_t(600 - 255));
        }
      } else if (lacing == 2) {
        blk.push_back(uint8_t(frames - 1));
      } else if (lacing == 3) {
        blk.push_back(uint8_t(frames - 1));
        uint8_t s[8];
        int n = EncodeVInt(600, s);
        blk.insert(blk.end(), s, s + n);
        for (int f = 1; f < frames - 1; f++) {
          n = EncodeSVInt(0, s);
          blk.insert(blk.end(), s, s + n);
        }
      }
      for (int f = 0; f < frames; f++) blk.insert(blk.end(), frame.begin(), frame.end());
      Put(cl, 0xA3, blk);
    }
    Put(body, 0x1F43B675, cl);
  }
  return Join({header, El(0x18538067, body)});
}

void BM_ReadBlocks(benchmark::State& state) {
  MKVSetParserMessages(false);
  Bytes file = MakeFile(int(state.range(0)), 200);
  MEMBLOCKSTREAM mem;
  mem.Fill(file.data(), int(file.size()));
  int64_t blocks = 0;
  for (auto _ : state) {
    mem.Seek(0);
    MatroskaReader r;
    if (r.Open(&mem) != 1) {
      state.SkipWithError("open failed");
      break;
    }
    for (;;) {
      MKVBlockPtr b;
      if (r.ReadBlock(&b) == MKVR_END) break;
      benchmark::DoNotOptimize(b.get());
      blocks++;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["blocks/s"] = benchmark::Counter(double(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadBlocks)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DecodeVInt(benchmark::State& state) {
  uint8_t buf[8 * 1024];
  size_t n = 0;
  for (uint64_t v = 0; n + 8 < sizeof(buf); v = v * 3 + 7) n += size_t(EncodeVInt(v % (1ull << 40), buf + n));
  for (auto _ : state) {
    uint64_t sum = 0, v = 0;
    for (size_t i = 0; i < n;) {
      int l = DecodeVIntBounded(buf + i, n - i, &v);
      if (!l) break;
      sum += v;
      i += size_t(l);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DecodeVInt);
}  // namespace

BENCHMARK_MAIN();
