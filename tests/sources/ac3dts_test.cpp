// AC3 and DTS sources: header arithmetic, real files against ffprobe, junk in front,
// resynchronisation with replacement frames, truncation.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/diskfilestream.h"
#include "sources/ac3source.h"
#include "sources/dtssource.h"
#include "testutil.h"

using namespace srctest;

namespace {

// Sizes and bytes must equal the peer's. Timecodes are checked against the sample clock
// (usPerFrame > 0) where the peer rounds its own to 1/90000 s, else against the peer.
void ExpectFramesEqualPeer(const std::vector<Frame>& frames, const std::vector<PeerPacket>& peer,
                           double tolUs, double usPerFrame = 0) {
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(frames.size(), peer.size());
  for (size_t i = 0; i < peer.size(); i++) {
    ASSERT_EQ(static_cast<int>(frames[i].data.size()), peer[i].iSize) << i;
    ASSERT_EQ(Crc(frames[i].data.data(), frames[i].data.size()), peer[i].dwCrc) << i;
    double expect = usPerFrame > 0 ? usPerFrame * static_cast<double>(i) : peer[i].dPtsUs;
    ASSERT_NEAR(static_cast<double>(frames[i].qwTimecodeBefore), expect, tolUs) << i;
  }
}

class FAKESILENCE : public SILENCEPROVIDER {
public:
  int Load() override { return 1; }
  int Select(int kind, int channels, int rate, double kbps) override {
    selected = kind == CODEC_AC3 && channels == 2 && rate == 48000 && int(kbps) == 192;
    return selected ? 1 : 0;
  }
  int GetFrame(void* dest, int cap) override {
    if (!selected || cap < 768) return 0;
    std::memset(dest, 0x5A, 768);
    return 768;
  }
  bool selected = false;
};

std::vector<uint8_t> Ac3Header(int fscod, int frmsizecod, int acmod) {
  return {0x0B, 0x77, 0, 0, static_cast<uint8_t>(fscod << 6 | frmsizecod), 0x40,
          static_cast<uint8_t>(acmod << 5)};
}

}  // namespace

TEST(Ac3Header, SizesRatesChannels) {
  AC3HEADER h;
  ASSERT_TRUE(DecodeAC3Header(Ac3Header(0, 30, 7).data(), &h));  // 448 kbit/s 48 kHz 5.x
  EXPECT_EQ(h.iBitRate, 448);
  EXPECT_EQ(h.iFrameSize, 1792);
  EXPECT_EQ(h.iChannels, 5);
  ASSERT_TRUE(DecodeAC3Header(Ac3Header(1, 21, 2).data(), &h));  // 192 kbit/s 44.1 kHz, odd
  EXPECT_EQ(h.iSampleRate, 44100);
  EXPECT_EQ(h.iFrameSize, 836);
  ASSERT_TRUE(DecodeAC3Header(Ac3Header(1, 20, 1).data(), &h));
  EXPECT_EQ(h.iFrameSize, 834);
  EXPECT_EQ(h.iChannels, 1);
  ASSERT_TRUE(DecodeAC3Header(Ac3Header(2, 0, 0).data(), &h));  // 32 kHz, 32 kbit/s
  EXPECT_EQ(h.iFrameSize, 192);
  EXPECT_FALSE(DecodeAC3Header(Ac3Header(3, 0, 0).data(), &h));
  EXPECT_FALSE(DecodeAC3Header(Ac3Header(0, 38, 0).data(), &h));
}

TEST(Ac3Source, FramesMatchPeer) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* file;
    int rate, channels, kbps;
    double tolUs;  // durations follow the byte count: at 44.1 kHz they wobble, never drift
  } cases[] = {{"ac3-48k.ac3", 48000, 2, 192, 0.5},
               {"ac3-44k.ac3", 44100, 2, 192, 100.0},
               {"ac3-51.ac3", 48000, 5, 448, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(DataPath(c.file), DFS_READ), 1);
    AC3SOURCE src;
    ASSERT_EQ(src.Open(&f), 1);
    EXPECT_EQ(src.GetFrequency(), c.rate);
    EXPECT_EQ(src.GetChannels(), c.channels);
    EXPECT_EQ(src.GetBitRate(), c.kbps);
    EXPECT_EQ(src.GetAvgBytesPerSec(), c.kbps * 125);
    EXPECT_EQ(src.GetFormatTag(), 0x2000);
    EXPECT_EQ(src.GetFormatInfo(FORMATINFO_IS_AC3), 1);
    src.SetReadMode(READMODE_ONE);
    auto frames = ReadAll(src);
    const double usPerFrame = 1536e6 / c.rate;
    ExpectFramesEqualPeer(frames, ProbePackets(DataPath(c.file)), c.tolUs, usPerFrame);
    EXPECT_NEAR(static_cast<double>(frames.back().qwTimecodeAfter),
                usPerFrame * static_cast<double>(frames.size()), c.tolUs);
  }
}

TEST(Ac3Source, ReadModesDeliverWholeFrames) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("ac3-48k.ac3"), DFS_READ), 1);
  AC3SOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  std::vector<uint8_t> buf(65536);
  int64_t us, ns;
  READINFO info;
  // Default mode: 2 or 3 frames by the requested duration.
  EXPECT_EQ(src.Read(buf.data(), 65536, 0, &us, &ns, nullptr, nullptr, &info), 2 * 768);
  EXPECT_EQ(src.Read(buf.data(), 65536, 64000, &us, &ns, nullptr, nullptr, &info), 2 * 768);
  EXPECT_EQ(src.Read(buf.data(), 65536, 40000, &us, &ns, nullptr, nullptr, &info), 3 * 768);
  EXPECT_EQ(info.frameSizes.size(), 3u);
  EXPECT_EQ(us, 96000);
  src.SetReadMode(4);
  EXPECT_EQ(src.Read(buf.data(), 65536, 0, &us, &ns, nullptr, nullptr, nullptr), 4 * 768);
  // A buffer that holds fewer frames than asked gets what fits.
  EXPECT_EQ(src.Read(buf.data(), 2000, 0, &us, &ns, nullptr, nullptr, nullptr), 2 * 768);
}

TEST(Ac3Source, ResyncInsertsReplacementFrames) {
  const auto clean = files::ReadBytes(DataPath("ac3-48k.ac3"));
  std::vector<Frame> ref;
  {
    auto s = MemStream(clean);
    AC3SOURCE src;
    ASSERT_EQ(src.Open(s.get()), 1);
    src.SetReadMode(READMODE_ONE);
    ref = ReadAll(src);
    ASSERT_EQ(ref.size(), 94u);
  }
  for (bool withSilence : {false, true}) {
    SCOPED_TRACE(withSilence);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(DataPath("ac3-garbage.ac3"), DFS_READ), 1);
    AC3SOURCE src;
    ASSERT_EQ(src.Open(&f), 1);
    EXPECT_EQ(f.GetOffset(), 100);  // the junk in front is hidden
    if (withSilence) src.SetSilenceProvider(std::make_unique<FAKESILENCE>());
    EXPECT_EQ(src.HasSilence(), withSilence);
    std::vector<std::string> log;
    AC3RESYNCCONTEXT ctx;
    ctx.iStream = 0;
    ctx.lpSource = &src;
    ctx.lpLog = &log;
    src.SetResyncCallback(AC3ResyncCB, &ctx);
    src.SetReadMode(READMODE_ONE);
    auto frames = ReadAll(src);
    // 5000 bytes of 768-byte frames: 6 replacements, 392 bytes stay in the accumulator.
    ASSERT_EQ(frames.size(), 94u + 6);
    EXPECT_EQ(ctx.qwAccumulated, 392);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "  Stream 1, Pos. 0:00:00.320: 5000 bytes  ");
    for (size_t i = 0; i <= 10; i++) ASSERT_EQ(frames[i].data, ref[i].data) << i;
    for (size_t i = 11; i < 17; i++) {
      if (withSilence)
        ASSERT_EQ(frames[i].data, std::vector<uint8_t>(768, 0x5A));
      else
        ASSERT_EQ(frames[i].data, ref[0].data);  // the repeat frame
    }
    for (size_t i = 17; i < frames.size(); i++) ASSERT_EQ(frames[i].data, ref[i - 6].data) << i;
    // The stream keeps its length: every frame, replacement or not, lasts 32 ms.
    EXPECT_EQ(frames.back().qwTimecodeAfter, 100 * 32000);
  }
}

TEST(Ac3Source, CallbackCountsWholeFrames) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("ac3-51.ac3"), DFS_READ), 1);
  AC3SOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  ASSERT_EQ(src.GetFrameSize(), 1792);
  std::vector<std::string> log;
  AC3RESYNCCONTEXT ctx{1, 0, &src, &log};
  int code = AC3ResyncCB(56000, 5000, &ctx);
  EXPECT_EQ(code & 0xFFFF, 2);
  EXPECT_EQ(code >> 16, 2);
  EXPECT_EQ(ctx.qwAccumulated, 1416);
  EXPECT_EQ(AC3ResyncCB(0, 100, &ctx), 1);
  EXPECT_EQ(ctx.qwAccumulated, 1516);
  EXPECT_EQ(log[0], "  Stream 2, Pos. 0:00:01.000: 5000 bytes  ");
}

TEST(Ac3Source, NotAc3AndTruncated) {
  std::vector<uint8_t> noise(150000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>((i * 31) % 11);
  auto s = MemStream(noise);
  AC3SOURCE a;
  EXPECT_EQ(a.Open(s.get()), 0);
  auto bad = MemStream(Ac3Header(3, 0, 0));
  AC3SOURCE b;
  EXPECT_EQ(b.Open(bad.get()), 0);
  AC3SOURCE c;
  EXPECT_EQ(c.Open(nullptr), -1);

  const auto bytes = files::ReadBytes(DataPath("ac3-44k.ac3"));
  std::vector<int> sizes;
  {
    auto w = MemStream(bytes);
    AC3SOURCE src;
    ASSERT_EQ(src.Open(w.get()), 1);
    src.SetReadMode(READMODE_ONE);
    for (auto& fr : ReadAll(src)) sizes.push_back(static_cast<int>(fr.data.size()));
  }
  for (size_t n = 0; n < bytes.size(); n += (n < 3000 ? 7 : 811)) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    auto m = MemStream(cut);
    AC3SOURCE src;
    int r = src.Open(m.get());
    size_t expect = 0;
    for (size_t pos = 0; expect < sizes.size() && pos + sizes[expect] <= n; expect++)
      pos += sizes[expect];
    if (r != 1) {
      EXPECT_EQ(expect, 0u) << n;
      continue;
    }
    src.SetReadMode(READMODE_ONE);
    EXPECT_EQ(ReadAll(src).size(), expect) << "cut at " << n;
  }
}

TEST(DtsHeader, RatesAndAverageBytes) {
  // sync, frame type 1, deficit 31, no CRC, 16 blocks, size 2013, arrangement 2 (stereo),
  // 48 kHz, rate code 24 (1509.75 kbit/s)
  uint8_t h[10] = {0x7F, 0xFE, 0x80, 0x01};
  uint64_t bits = 0;
  auto put = [&](uint64_t v, int n) { bits = (bits << n) | v; };
  put(1, 1); put(31, 5); put(0, 1); put(15, 7); put(2012, 14); put(2, 6); put(13, 4); put(24, 5);
  bits <<= 64 - 43;
  for (int i = 0; i < 6; i++) h[4 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  DTSHEADER d;
  ASSERT_TRUE(DecodeDTSHeader(h, &d));
  EXPECT_EQ(d.iFrameSize, 2013);
  EXPECT_EQ(d.iBlocks, 16);
  EXPECT_EQ(d.iChannels, 2);
  EXPECT_EQ(d.iSampleRate, 48000);
  EXPECT_DOUBLE_EQ(d.dBitRate, 1509.75);

  std::vector<uint8_t> file(100, 0x11);  // junk first
  for (int i = 0; i < 3; i++) {
    file.insert(file.end(), h, h + 10);
    file.insert(file.end(), 2003, 0);
  }
  auto s = MemStream(file);
  DTSSOURCE src;
  ASSERT_EQ(src.Open(s.get()), 1);
  EXPECT_EQ(src.GetAvgBytesPerSec(), 188718);
  EXPECT_TRUE(src.IsCBR());
  EXPECT_EQ(src.GetBlockSize(), 2013);
  EXPECT_EQ(src.GetSize(), 3 * 2013);
  auto frames = ReadAll(src);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].qwUs, 10667);  // 512 samples at 48 kHz

  std::vector<uint8_t> far(140000 + file.size() - 100, 0);
  std::copy(file.begin() + 100, file.end(), far.begin() + 140000);
  auto fs = MemStream(far);
  DTSSOURCE none;
  EXPECT_EQ(none.Open(fs.get()), 0);
  DTSSOURCE nul;
  EXPECT_EQ(nul.Open(nullptr), -1);
}

TEST(DtsSource, FramesMatchPeer) {
  REQUIRE_PEER("ffprobe");
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(DataPath("dts-48k.dts"), DFS_READ), 1);
  DTSSOURCE src;
  ASSERT_EQ(src.Open(&f), 1);
  EXPECT_EQ(src.GetFrequency(), 48000);
  EXPECT_EQ(src.GetChannels(), 2);
  EXPECT_EQ(src.GetFormatTag(), 0x2001);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_IS_DTS), 1);
  // The header claims 754.5 kbit/s, but ffmpeg pads the frames to 1024 bytes: the rate
  // and the durations follow the frames, 512 samples each.
  EXPECT_DOUBLE_EQ(src.GetBitRate(), 754.5);
  EXPECT_EQ(src.GetAvgBytesPerSec(), 96000);
  EXPECT_EQ(src.GetFrameDuration(), 10666667);
  src.SetReadMode(READMODE_ONE);
  auto frames = ReadAll(src);
  ExpectFramesEqualPeer(frames, ProbePackets(DataPath("dts-48k.dts")), 1.0);

  // Several frames per read: at least two, stopping once the duration is covered.
  src.Rewind();
  src.SetReadMode(10);
  std::vector<uint8_t> buf(65536);
  int64_t us, ns;
  EXPECT_EQ(src.Read(buf.data(), 65536, 1000, &us, &ns, nullptr, nullptr, nullptr), 2 * 1024);
  EXPECT_EQ(src.Read(buf.data(), 65536, 30000, &us, &ns, nullptr, nullptr, nullptr), 3 * 1024);
  EXPECT_EQ(src.Read(buf.data(), 65536, 1000000, &us, &ns, nullptr, nullptr, nullptr), 10 * 1024);

  // A cut last frame ends the stream.
  auto bytes = files::ReadBytes(DataPath("dts-48k.dts"));
  bytes.resize(bytes.size() - 100);
  auto m = MemStream(bytes);
  DTSSOURCE cut;
  ASSERT_EQ(cut.Open(m.get()), 1);
  cut.SetReadMode(READMODE_ONE);
  EXPECT_EQ(ReadAll(cut).size(), frames.size() - 1);
}
