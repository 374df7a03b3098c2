// WAV reader and PCM reading through CBRAUDIOSOURCE.
#include <gtest/gtest.h>

#include "core/diskfilestream.h"
#include "sources/cbraudiosource.h"
#include "sources/wavfile.h"
#include "testutil.h"

using namespace srctest;

namespace {

void Put16(std::vector<uint8_t>& v, int x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((x >> (8 * i)) & 0xFF);
}
void Tag(std::vector<uint8_t>& v, const char* t) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(t[i]));
}

// RIFF/WAVE with a 16-byte fmt chunk and dataBytes of PCM, claiming declaredData.
std::vector<uint8_t> MakeWav(int rate, int channels, int bits, uint32_t dataBytes,
                             uint32_t declaredData) {
  std::vector<uint8_t> v;
  Tag(v, "RIFF");
  Put32(v, 36 + declaredData);
  Tag(v, "WAVE");
  Tag(v, "fmt ");
  Put32(v, 16);
  int align = channels * bits / 8;
  Put16(v, 1);
  Put16(v, channels);
  Put32(v, rate);
  Put32(v, rate * align);
  Put16(v, align);
  Put16(v, bits);
  Tag(v, "data");
  Put32(v, declaredData);
  for (uint32_t i = 0; i < dataBytes; i++) v.push_back(static_cast<uint8_t>(i));
  return v;
}

}  // namespace

TEST(WavFile, ChunksBeforeDataAndFormat) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("chunks.wav"), DFS_READ), 1);
  WAVFILE wav;
  ASSERT_EQ(wav.Open(&f, STREAM_READ), 1);
  EXPECT_EQ(wav.GetFormatChunk().size(), 18u);  // 16 bytes kept as 18, cbSize 0
  EXPECT_EQ(wav.GetFormat().cbSize, 0);
  EXPECT_EQ(wav.GetFormatTag(), 1);
  EXPECT_EQ(wav.GetChannels(), 2);
  EXPECT_EQ(wav.GetFrequency(), 8000);
  EXPECT_EQ(wav.GetAvgBytesPerSec(), 32000);
  EXPECT_EQ(wav.GetBlockAlign(), 4);
  EXPECT_EQ(wav.GetSize(), 32000);
  // fmt (24) + LIST (30) + odd chunk with its pad byte (12) + data header (8) after the 12.
  EXPECT_EQ(wav.GetDataStart(), 12 + 24 + 30 + 12 + 8);

  CBRAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&wav), 1);
  EXPECT_EQ(src.GetFrequency(), 8000);
  EXPECT_EQ(src.GetBlockSize(), 4);
  EXPECT_EQ(src.GetDuration(), 1000000);
  EXPECT_EQ(src.GetCodecID(), "A_PCM/INT/LIT");
  auto frames = ReadAll(src, 10000);
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames[0].data.size(), 320u);
  EXPECT_EQ(frames[0].qwUs, 10000);
  EXPECT_EQ(frames.back().qwTimecodeAfter, 1000000);

  // The samples are exactly what ffmpeg decodes from the file.
  REQUIRE_PEER("ffprobe");
  auto peer = ProbePackets(DataPath("chunks.wav"));
  uLong crcPeer = crc32(0L, Z_NULL, 0), crcOurs = crc32(0L, Z_NULL, 0);
  size_t peerBytes = 0, ourBytes = 0;
  for (auto& p : peer) {
    crcPeer = crc32_combine(crcPeer, p.dwCrc, p.iSize);
    peerBytes += static_cast<size_t>(p.iSize);
  }
  for (auto& fr : frames) {
    crcOurs = crc32(crcOurs, fr.data.data(), static_cast<uInt>(fr.data.size()));
    ourBytes += fr.data.size();
  }
  EXPECT_EQ(ourBytes, peerBytes);
  EXPECT_EQ(crcOurs, crcPeer);
}

TEST(WavFile, BlockRounding) {
  auto bytes = MakeWav(44100, 2, 16, 20000, 20000);
  auto m = MemStream(bytes);
  WAVFILE wav;
  ASSERT_EQ(wav.Open(m.get(), STREAM_READ), 1);
  CBRAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&wav), 1);
  std::vector<uint8_t> buf(65536);
  int64_t us, ns;
  EXPECT_EQ(src.Read(buf.data(), 65536, 10000, &us, &ns, nullptr, nullptr, nullptr), 1764);
  EXPECT_EQ(us, 10000);
  EXPECT_EQ(buf[0], 0);  // position 0 is the first sample
  EXPECT_EQ(src.Read(buf.data(), 65536, 10, &us, &ns, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(ns, 22676);
  EXPECT_EQ(src.Read(buf.data(), 65536, 1, &us, &ns, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(src.Seek(0), 1);
  EXPECT_EQ(src.GetCurrentTimecode(), 0);
  ASSERT_EQ(src.Seek(17640), 1);
  EXPECT_EQ(src.GetCurrentTimecode(), 100000);
}

TEST(WavFile, RejectsAndClamps) {
  WAVFILE w;
  EXPECT_EQ(w.Open(nullptr, STREAM_READ), 0);
  auto good = MakeWav(8000, 1, 8, 100, 100);
  auto gm = MemStream(good);
  EXPECT_EQ(w.Open(gm.get(), 2), 1);  // other modes do nothing
  EXPECT_EQ(w.Read(good.data(), 4), -1);

  auto retag = [&](size_t at, const char* t) {
    auto v = good;
    for (size_t i = 0; i < 4; i++) v[at + i] = static_cast<uint8_t>(t[i]);
    return v;
  };
  auto notWave = retag(8, "AVI ");
  auto noData = retag(36, "dat_");
  auto noFmt = retag(12, "fmx ");
  auto hugeFmt = good;
  hugeFmt[16] = 0xFF;
  hugeFmt[17] = 0xFF;
  hugeFmt[18] = 0xFF;
  for (auto* v : {&notWave, &noData, &noFmt, &hugeFmt}) {
    auto m = MemStream(*v);
    WAVFILE x;
    EXPECT_EQ(x.Open(m.get(), STREAM_READ), 0);
  }
  // A cut file, or a streamed one with an unknown length, holds what is there.
  auto cut = MakeWav(8000, 1, 8, 100, 0xFFFFFFF0u);
  auto cm = MemStream(cut);
  WAVFILE c;
  ASSERT_EQ(c.Open(cm.get(), STREAM_READ), 1);
  EXPECT_EQ(c.GetSize(), 100);
  EXPECT_EQ(c.GetDeclaredDataSize(), 0xFFFFFFF0ll);
  // Every truncation either fails to open or reads no more than is there.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> t(good.begin(), good.begin() + static_cast<long>(n));
    auto tm = MemStream(t);
    WAVFILE x;
    if (x.Open(tm.get(), STREAM_READ) != 1) continue;
    CBRAUDIOSOURCE s;
    ASSERT_EQ(s.Open(&x), 1);
    size_t total = 0;
    for (auto& fr : ReadAll(s, 3000)) total += fr.data.size();
    EXPECT_EQ(total, n - 44) << n;
  }
}

TEST(CbrSource, ZeroRateGivesZeroDurations) {
  auto bytes = MakeWav(8000, 1, 8, 100, 100);
  bytes[28] = bytes[29] = bytes[30] = bytes[31] = 0;  // nAvgBytesPerSec
  auto m = MemStream(bytes);
  WAVFILE wav;
  ASSERT_EQ(wav.Open(m.get(), STREAM_READ), 1);
  CBRAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&wav), 1);
  auto frames = ReadAll(src, 10000);
  ASSERT_EQ(frames.size(), 100u);  // one block per read, nothing lost
  EXPECT_EQ(frames.back().qwTimecodeAfter, 0);
}
