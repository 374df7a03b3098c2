// MPEG audio source: header arithmetic, real files against ffprobe, junk, CBR handling,
// truncation and byte-by-byte delivery.
#include <gtest/gtest.h>

#include <cmath>

#include "core/diskfilestream.h"
#include "sources/mpegaudiosource.h"
#include "testutil.h"

using namespace srctest;

namespace {

// Builds a frame: the header, then zero bytes up to the frame size.
std::vector<uint8_t> MakeFrame(uint32_t h) {
  MPAHEADER m;
  EXPECT_TRUE(DecodeMPAHeader(h, &m));
  std::vector<uint8_t> f(static_cast<size_t>(m.iFrameSize), 0);
  f[0] = h >> 24;
  f[1] = (h >> 16) & 0xFF;
  f[2] = (h >> 8) & 0xFF;
  f[3] = h & 0xFF;
  return f;
}

void ExpectMatchesPeer(const std::vector<Frame>& frames, const std::vector<PeerPacket>& peer,
                       size_t skipOurs = 0) {
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(frames.size(), peer.size() + skipOurs);
  const double base = frames[skipOurs].qwTimecodeBefore - peer[0].dPtsUs;
  for (size_t i = 0; i < peer.size(); i++) {
    const Frame& f = frames[i + skipOurs];
    ASSERT_EQ(static_cast<int>(f.data.size()), peer[i].iSize) << "frame " << i;
    ASSERT_EQ(Crc(f.data.data(), f.data.size()), peer[i].dwCrc) << "frame " << i;
    ASSERT_NEAR(f.qwTimecodeBefore - base, peer[i].dPtsUs, 2.0) << "frame " << i;
    ASSERT_NEAR(static_cast<double>(f.qwNs) / 1000.0, peer[i].dDurationUs, 1.0) << "frame " << i;
  }
}

std::vector<Frame> ReadFile(const std::string& name, MPEGAUDIOSOURCE& src, DISKFILESTREAM& f) {
  EXPECT_EQ(f.Open(DataPath(name), DFS_READ), 1);
  EXPECT_EQ(src.Open(&f), 1);
  return ReadAll(src);
}

}  // namespace

TEST(MpaHeader, SizesAndDurations) {
  struct Case {
    uint32_t h;
    int version, layer, kbps, rate, size, samples;
  } cases[] = {
      {0xFFFB9264, 1, 3, 128, 44100, 418, 1152},  // MPEG-1 L3, padded
      {0xFFFB9064, 1, 3, 128, 44100, 417, 1152},
      {0xFFF38464, 2, 3, 64, 24000, 192, 576},    // MPEG-2 L3
      {0xFFFDA404, 1, 2, 192, 48000, 576, 1152},  // Layer II
      {0xFFFF1000, 1, 1, 32, 44100, 32, 384},     // Layer I counts 4-byte slots
      {0xFFFF1200, 1, 1, 32, 44100, 36, 384},
  };
  for (const Case& c : cases) {
    MPAHEADER m;
    ASSERT_TRUE(DecodeMPAHeader(c.h, &m)) << std::hex << c.h;
    EXPECT_EQ(m.iVersion, c.version);
    EXPECT_EQ(m.iLayer, c.layer);
    EXPECT_EQ(m.iBitRate, c.kbps);
    EXPECT_EQ(m.iSampleRate, c.rate);
    EXPECT_EQ(m.iFrameSize, c.size) << std::hex << c.h;
    EXPECT_EQ(m.iSamples, c.samples);
  }
  MPAHEADER m;
  EXPECT_FALSE(DecodeMPAHeader(0xFFFB0064, &m));  // free format
  EXPECT_FALSE(DecodeMPAHeader(0xFFFBF064, &m));  // bit-rate index 15
  EXPECT_FALSE(DecodeMPAHeader(0xFFFB9C64, &m));  // reserved sample rate
  EXPECT_FALSE(DecodeMPAHeader(0xFFE39064, &m));  // MPEG-2.5 has no usable rate here
  EXPECT_FALSE(DecodeMPAHeader(0xFFF99064, &m));  // reserved layer
  EXPECT_FALSE(DecodeMPAHeader(0xFFCB9064, &m));  // no sync
}

TEST(MpaSource, FramesMatchPeer) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* file;
    int rate, channels, layer, version;
    size_t skip;  // frames the peer does not report as packets (the Xing frame)
  } cases[] = {
      {"cbr128-44k.mp3", 44100, 2, 3, 1, 0}, {"vbr-44k.mp3", 44100, 2, 3, 1, 0},
      {"vbr-xing-44k.mp3", 44100, 2, 3, 1, 1}, {"mpeg2-24k.mp3", 24000, 1, 3, 2, 0},
      {"layer2-48k.mp2", 48000, 2, 2, 1, 0},  {"id3-junk.mp3", 44100, 2, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DISKFILESTREAM f;
    MPEGAUDIOSOURCE src;
    auto frames = ReadFile(c.file, src, f);
    EXPECT_EQ(src.GetFrequency(), c.rate);
    EXPECT_EQ(src.GetChannels(), c.channels);
    EXPECT_EQ(src.GetFormatInfo(FORMATINFO_MPA_LAYER), c.layer);
    EXPECT_EQ(src.GetFormatInfo(FORMATINFO_MPA_VERSION), c.version);
    EXPECT_EQ(src.GetFormatTag(), 0x55);
    EXPECT_EQ(src.GetCodecID(), std::string("A_MPEG/L") + char('0' + c.layer));
    ExpectMatchesPeer(frames, ProbePackets(DataPath(c.file)), c.skip);
    EXPECT_TRUE(src.IsEndOfStream());
    // Once read to the end, the duration is what was delivered.
    EXPECT_EQ(src.GetDuration(), frames.back().qwTimecodeAfter);
    auto peer = ProbePackets(DataPath(c.file));
    ASSERT_FALSE(peer.empty());
    const double peerEnd = peer.back().dPtsUs + peer.back().dDurationUs;
    EXPECT_NEAR(static_cast<double>(frames.back().qwTimecodeAfter - frames[c.skip].qwTimecodeBefore),
                peerEnd - peer.front().dPtsUs, 2.0);
  }
}

TEST(MpaSource, Id3TagAndJunkAreHidden) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("id3-junk.mp3"), DFS_READ), 1);
  MPEGAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  const int64_t lead = 10010 + 8 * 28 + 4 + 300 + 2 + 77;
  EXPECT_EQ(f.GetOffset(), lead);
  EXPECT_EQ(src.GetSize(), 48483);
  uint8_t b[4];
  ASSERT_EQ(f.Seek(0), 1);
  ASSERT_EQ(f.Read(b, 4), 4);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xFB);

  // The same from memory, where the stream does not take base offsets itself.
  auto bytes = files::ReadBytes(DataPath("id3-junk.mp3"));
  auto mem = MemStream(bytes);
  MPEGAUDIOSOURCE msrc;
  ASSERT_EQ(msrc.Open(mem.get()), 1);
  EXPECT_EQ(msrc.GetSize(), 48483);
  auto frames = ReadAll(msrc);
  ASSERT_EQ(frames.size(), 116u);
  EXPECT_EQ(frames[0].data[1], 0xFB);
}

TEST(MpaSource, SyncTooFarOrMissingDoesNotOpen) {
  auto frames = MakeFrame(0xFFFB9064);
  std::vector<uint8_t> far(200000, 0);
  for (int i = 0; i < 5; i++) far.insert(far.end(), frames.begin(), frames.end());
  auto s1 = MemStream(far);
  MPEGAUDIOSOURCE a;
  EXPECT_EQ(a.Open(s1.get()), 0);

  std::vector<uint8_t> noise(5000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 7);
  auto s2 = MemStream(noise);
  MPEGAUDIOSOURCE b;
  EXPECT_EQ(b.Open(s2.get()), 0);

  MPEGAUDIOSOURCE c;
  EXPECT_EQ(c.Open(nullptr), -1);
  auto s3 = MemStream({});
  MPEGAUDIOSOURCE d;
  EXPECT_EQ(d.Open(s3.get()), 0);
}

TEST(MpaSource, CbrCheckAndBlockReads) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("cbr128-44k.mp3"), DFS_READ), 1);
  MPEGAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  EXPECT_EQ(src.GetAvgBytesPerSec(), 16000);
  EXPECT_EQ(src.GetFrameDuration(), 26122449);
  EXPECT_FALSE(src.IsCBR());
  EXPECT_TRUE(src.CheckCBR(1000));
  EXPECT_FALSE(src.IsCBR());
  EXPECT_TRUE(src.CheckCBR(-1));
  EXPECT_TRUE(src.IsCBR());
  EXPECT_EQ(src.GetCBRFrameSize(), 417);

  std::vector<uint8_t> buf(65536);
  int64_t us, ns;
  src.SetReadMode(READMODE_BYTES);
  EXPECT_EQ(src.Read(buf.data(), 65536, 100000, &us, &ns, nullptr, nullptr, nullptr), 1600);
  EXPECT_EQ(us, 100000);
  src.Rewind();
  EXPECT_EQ(src.GetCurrentTimecode(), 0);
  src.SetReadMode(READMODE_FRAMES);
  READINFO info;
  int n = src.Read(buf.data(), 65536, 100000, &us, &ns, nullptr, nullptr, &info);
  EXPECT_GE(n, 1600);
  EXPECT_EQ(info.frameSizes.size(), 4u);  // 417 + 3 × 418 reach 1600 bytes
  src.SetReadMode(7);
  EXPECT_EQ(src.Read(buf.data(), 65536, 100000, &us, &ns, nullptr, nullptr, nullptr), 0);

  DISKFILESTREAM v;
  ASSERT_EQ(v.Open(DataPath("vbr-44k.mp3"), DFS_READ), 1);
  MPEGAUDIOSOURCE vbr;
  ASSERT_EQ(vbr.Open(&v), 1);
  EXPECT_FALSE(vbr.CheckCBR(1000));
  EXPECT_FALSE(vbr.IsCBR());
  // The average byte rate follows the frames as they are read.
  int64_t before = vbr.GetAvgBytesPerSec();
  ReadAll(vbr);
  EXPECT_NE(vbr.GetAvgBytesPerSec(), before);
}

TEST(MpaSource, ReadModeFramesPerRead) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("mpeg2-24k.mp3"), DFS_READ), 1);
  MPEGAUDIOSOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  src.SetReadMode(5);
  auto frames = ReadAll(src);
  ASSERT_EQ(frames.size(), 26u);  // 127 frames in reads of 5
  EXPECT_EQ(frames[0].data.size(), 5u * 192);
  EXPECT_EQ(frames[0].qwUs, 5 * 24000);
  EXPECT_EQ(frames.back().data.size(), 2u * 192);
}

TEST(MpaSource, ByteByByteAndTruncated) {
  const auto bytes = files::ReadBytes(DataPath("id3-junk.mp3"));
  auto whole = MemStream(bytes);
  MPEGAUDIOSOURCE ref;
  ASSERT_EQ(ref.Open(whole.get()), 1);
  const auto full = ReadAll(ref);
  ASSERT_EQ(full.size(), 116u);

  for (int chunk : {1, 3, 4097}) {
    CHUNKSTREAM cs(bytes, chunk);
    MPEGAUDIOSOURCE src;
    ASSERT_EQ(src.Open(&cs), 1);
    auto frames = ReadAll(src);
    ASSERT_EQ(frames.size(), full.size()) << chunk;
    for (size_t i = 0; i < full.size(); i++) ASSERT_EQ(frames[i].data, full[i].data);
  }

  const size_t lead = bytes.size() - 48483;
  std::vector<size_t> cuts;
  for (size_t n = 0; n < lead + 2000; n += 37) cuts.push_back(n);
  for (size_t n = lead + 2000; n < bytes.size(); n += 1999) cuts.push_back(n);
  for (size_t n = bytes.size() - 420; n < bytes.size(); n++) cuts.push_back(n);
  for (size_t n : cuts) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    auto s = MemStream(cut);
    MPEGAUDIOSOURCE src;
    if (src.Open(s.get()) != 1) {
      EXPECT_LT(n, lead + 418 * 3) << "a cut at " << n << " should still open";
      continue;
    }
    auto frames = ReadAll(src);
    size_t whole_frames = 0, pos = lead;
    while (whole_frames < full.size() && pos + full[whole_frames].data.size() <= n)
      pos += full[whole_frames++].data.size();
    ASSERT_EQ(frames.size(), whole_frames) << "cut at " << n;
    for (size_t i = 0; i < frames.size(); i++) ASSERT_EQ(frames[i].data, full[i].data);
    EXPECT_TRUE(src.IsEndOfStream());
  }
}
