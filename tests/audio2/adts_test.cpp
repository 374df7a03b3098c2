#include <gtest/gtest.h>

#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "sources/aacsource.h"
#include "sources/adtsheader.h"
#include "tests/audio2/peer.h"

using namespace audio2;

namespace {

std::vector<uint8_t> Frame(int raw, int sfi = 4, int channels = 2, int blocks = 1) {
  std::vector<uint8_t> f(size_t(raw) + kADTSHeaderSize, 0x5A);
  EXPECT_EQ(BuildADTSHeader(f.data(), raw, 1, sfi, channels, 4), kADTSHeaderSize);
  f[6] = uint8_t((f[6] & ~3) | (blocks - 1));
  for (int i = 0; i < raw; i++) f[size_t(kADTSHeaderSize + i)] = uint8_t(i * 7 + raw);
  return f;
}

struct READALL {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int64_t> before, micros;
  int last = 0;
};

READALL ReadAll(AACSOURCE& src) {
  READALL r;
  std::vector<uint8_t> buf(16384);
  for (;;) {
    int64_t us = 0, ns = 0, before = 0;
    READINFO info;
    int n = src.Read(buf.data(), int(buf.size()), 0, &us, &ns, nullptr, &before, &info);
    r.last = n;
    if (n <= 0) break;
    EXPECT_EQ(info.frameSizes, std::vector<int>{n});
    r.frames.emplace_back(buf.begin(), buf.begin() + n);
    r.before.push_back(before);
    r.micros.push_back(us);
  }
  return r;
}

}  // namespace

TEST(ADTSHeader, BuildsAndParsesFields) {
  // A 300-byte raw frame becomes 307 bytes with the frame length in the header.
  uint8_t h[kADTSHeaderSize];
  ASSERT_EQ(BuildADTSHeader(h, 300, 1, 4, 2, 4), 7);
  const uint8_t expect[7] = {0xFF, 0xF1, 0x50, 0x80, 0x26, 0x7F, 0xFC};
  EXPECT_EQ(0, std::memcmp(h, expect, 7));
  ADTSHEADER a;
  ASSERT_EQ(ParseADTSHeader(h, 7, &a), 1);
  EXPECT_EQ(a.iFrameLength, 307);
  EXPECT_EQ(a.iProfile, 1);
  EXPECT_EQ(a.iSampleRate, 44100);
  EXPECT_EQ(a.iChannelConfig, 2);
  EXPECT_EQ(a.GetMpegVersion(), 4);
  EXPECT_EQ(a.iRawBlocks, 1);
  EXPECT_EQ(a.iBufferFullness, 0x7FF);

  ASSERT_EQ(BuildADTSHeader(h, 100, 2, 3, 6, 2), 7);
  ASSERT_EQ(ParseADTSHeader(h, 7, &a), 1);
  EXPECT_EQ(h[1], 0xF9);
  EXPECT_EQ(a.GetMpegVersion(), 2);
  EXPECT_EQ(a.iChannelConfig, 6);
  EXPECT_EQ(a.iSampleRate, 48000);
  // The 13-bit length field bounds the raw frame.
  EXPECT_EQ(BuildADTSHeader(h, kADTSMaxFrameLength - 7, 1, 4, 2, 4), 7);
  EXPECT_EQ(BuildADTSHeader(h, kADTSMaxFrameLength - 6, 1, 4, 2, 4), 0);
}

TEST(ADTSHeader, RejectsWhatIsNoHeader) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{0xFF, 0xF1, 0x50, 0x80, 0x26, 0x7F}, "six bytes"},
      {{0xFF, 0xE1, 0x50, 0x80, 0x26, 0x7F, 0xFC}, "no sync"},
      {{0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00, 0x00}, "MPEG audio layer III"},
      {{0xFF, 0xF1, 0x70, 0x80, 0x26, 0x7F, 0xFC}, "sampling index 12"},
      {{0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC}, "length 6 below the header"},
      {{0xFF, 0xF0, 0x50, 0x80, 0x01, 0x1F, 0xFC}, "CRC header needs 9 bytes"},
  };
  for (const auto& c : cases) {
    ADTSHEADER h;
    EXPECT_EQ(ParseADTSHeader(c.bytes.data(), int(c.bytes.size()), &h), 0) << c.why;
  }
  EXPECT_EQ(AACSampleRateOfIndex(11), 8000);
  EXPECT_EQ(AACSampleRateOfIndex(12), 0);
  EXPECT_EQ(AACIndexOfSampleRate(88200), 1);
  EXPECT_EQ(AACIndexOfSampleRate(44000), 15);
}

TEST(AACSource, SyntheticStreamTimingAndValues) {
  MEMBLOCKSTREAM mem;
  std::vector<uint8_t> file;
  for (int raw : {300, 10, 0, 1200}) {
    auto f = Frame(raw);
    file.insert(file.end(), f.begin(), f.end());
  }
  auto two = Frame(50, 4, 2, 2);  // two raw data blocks
  file.insert(file.end(), two.begin(), two.end());
  ASSERT_EQ(mem.Fill(file.data(), int(file.size())), 1);
  AACSOURCE src;
  ASSERT_EQ(src.Open(&mem), 1);
  EXPECT_EQ(src.GetFrequency(), 44100);
  EXPECT_EQ(src.GetChannels(), 2);
  EXPECT_EQ(src.GetFormatTag(), 255);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_PROFILE), 1);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_MPEGVERSION), 4);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_IS_AAC), 1);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_SFI), 4);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_SFI2), 1);
  EXPECT_EQ(src.GetFrameDuration(), 23219954);
  EXPECT_EQ(src.GetCodecID(), "A_AAC/MPEG4/LC");
  // SBR doubles the output rate of a 44.1 kHz core.
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_SETSBR, 1), 1);
  EXPECT_EQ(src.GetOutputFrequency(), 88200);
  EXPECT_EQ(src.GetCodecID(), "A_AAC/MPEG4/LC/SBR");
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_AAC_SBR), 1);
  src.GetFormatInfo(FORMATINFO_AAC_SETSBR, 0);
  EXPECT_EQ(src.GetOutputFrequency(), 44100);

  READALL r = ReadAll(src);
  EXPECT_EQ(r.last, 0);
  ASSERT_EQ(r.frames.size(), 4u);
  EXPECT_EQ(r.frames[0].size(), 300u);
  EXPECT_EQ(r.frames[2].size(), 1200u);
  EXPECT_EQ(r.micros[0], 23219);          // 1024 samples at 44.1 kHz
  EXPECT_EQ(r.micros[2], 2 * 23219);      // the empty frame's time goes with the next
  EXPECT_EQ(r.micros[3], 46439);          // two raw data blocks
  EXPECT_EQ(r.before[1], 23219);
  EXPECT_EQ(src.GetCurrentTimecodeNs(), 4 * int64_t(23219954) + 2048 * int64_t(1000000000) / 44100);
  EXPECT_TRUE(src.IsEndOfStream());
}

TEST(AACSource, CrcHeadersAndShortReads) {
  // A protected frame carries 2 CRC bytes after the 7-byte header; they are not audio.
  std::vector<uint8_t> crc = Frame(102);
  crc[1] &= 0xFE;  // protection absent = 0: the same length now holds 100 payload bytes
  std::vector<uint8_t> file = crc;
  auto plain = Frame(50);
  file.insert(file.end(), plain.begin(), plain.end());
  for (int k : {0, 1, 5}) {
    VECTORSTREAM s;
    s.bytes = file;
    s.trickle = k;
    AACSOURCE src;
    ASSERT_EQ(src.Open(&s), 1);
    READALL r = ReadAll(src);
    ASSERT_EQ(r.frames.size(), 2u) << k;
    EXPECT_EQ(r.frames[0], std::vector<uint8_t>(crc.begin() + 9, crc.end()));
    EXPECT_EQ(r.frames[1], std::vector<uint8_t>(plain.begin() + 7, plain.end()));
  }
  // The real fixture through reads of 3 bytes gives the same frames.
  VECTORSTREAM whole, slow;
  whole.bytes = slow.bytes = files::ReadBytes(DataFile("noise48k-mono.aac"));
  slow.trickle = 3;
  AACSOURCE a, b;
  ASSERT_EQ(a.Open(&whole), 1);
  ASSERT_EQ(b.Open(&slow), 1);
  READALL ra = ReadAll(a), rb = ReadAll(b);
  EXPECT_GT(ra.frames.size(), 50u);
  EXPECT_EQ(ra.frames, rb.frames);
}

TEST(AACSource, DamageEndsReading) {
  auto a = Frame(200), b = Frame(180);
  struct Case {
    std::vector<uint8_t> bytes;
    int frames;
    int last;
    const char* why;
  };
  std::vector<uint8_t> junk = a;
  junk.insert(junk.end(), {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  junk.insert(junk.end(), b.begin(), b.end());
  std::vector<uint8_t> cut = a;
  cut.insert(cut.end(), b.begin(), b.begin() + 100);
  std::vector<uint8_t> tail = a;
  tail.insert(tail.end(), {0xFF, 0xF1, 0x50});
  Case cases[] = {
      {junk, 1, -1, "no sync where the next frame should start"},
      {cut, 1, 0, "last frame cut short"},
      {tail, 1, 0, "a few bytes that cannot hold a header"},
  };
  for (auto& c : cases) {
    MEMBLOCKSTREAM mem;
    ASSERT_EQ(mem.Fill(c.bytes.data(), int(c.bytes.size())), 1);
    AACSOURCE src;
    ASSERT_EQ(src.Open(&mem), 1) << c.why;
    READALL r = ReadAll(src);
    EXPECT_EQ(int(r.frames.size()), c.frames) << c.why;
    EXPECT_EQ(r.last, c.last) << c.why;
    EXPECT_TRUE(src.IsEndOfStream()) << c.why;
  }
  // A frame larger than the caller's buffer is refused, not cut.
  MEMBLOCKSTREAM mem;
  ASSERT_EQ(mem.Fill(a.data(), int(a.size())), 1);
  AACSOURCE src;
  ASSERT_EQ(src.Open(&mem), 1);
  uint8_t small[100];
  EXPECT_EQ(src.Read(small, sizeof small, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(AACSource, OpenRefusesOtherData) {
  const std::vector<uint8_t> inputs[] = {
      {},
      {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0},  // MPEG audio
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
  };
  for (const auto& in : inputs) {
    MEMBLOCKSTREAM mem;
    ASSERT_EQ(mem.Fill(in.data(), int(in.size())), 1);
    AACSOURCE src;
    EXPECT_EQ(src.Open(&mem), 0);
  }
  AACSOURCE src;
  EXPECT_EQ(src.Open(nullptr), -1);
}

TEST(AACSource, ScanFindsChangingStreams) {
  std::vector<uint8_t> same, mixed;
  for (int i = 0; i < 20; i++) {
    auto f = Frame(100 + i);
    same.insert(same.end(), f.begin(), f.end());
    auto g = Frame(100 + i, i == 10 ? 3 : 4);
    mixed.insert(mixed.end(), g.begin(), g.end());
  }
  for (int pass = 0; pass < 2; pass++) {
    const auto& data = pass ? mixed : same;
    MEMBLOCKSTREAM mem;
    ASSERT_EQ(mem.Fill(data.data(), int(data.size())), 1);
    AACSOURCE src;
    ASSERT_EQ(src.Open(&mem), 1);
    std::vector<int> progress;
    ASSERT_EQ(src.StartScan([&](int p) { progress.push_back(p); }), 1);
    EXPECT_EQ(src.WaitScan(), pass ? 0 : 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1000);
    EXPECT_EQ(src.GetDuration(), 20 * 1024 * int64_t(1000000) / 44100);
    // The scan rewinds: reading starts again at the first frame and timecode 0.
    READALL r = ReadAll(src);
    EXPECT_EQ(r.frames.size(), 20u);
    EXPECT_EQ(r.before[0], 0);
  }
}

// Every frame against ffprobe: bytes (rebuilt ADTS frame hashed as ffprobe hashes the
// packet), position, timecodes and durations.
TEST(AACSource, MatchesPeerPacketForPacket) {
  REQUIRE_PEER("ffprobe");
  for (const char* name : {"sine44k-stereo.aac", "noise48k-mono.aac"}) {
    std::string path = DataFile(name);
    auto peer = ProbePackets(path);
    auto tb = ProbeTimeBase(path);
    ASSERT_GT(peer.size(), 50u) << name;
    ASSERT_GT(tb.second, 0);
    DISKFILESTREAM file;
    ASSERT_EQ(file.Open(path, DFS_READ), 1);
    AACSOURCE src;
    ASSERT_EQ(src.Open(&file), 1);
    READALL r = ReadAll(src);
    EXPECT_EQ(r.last, 0);
    ASSERT_EQ(r.frames.size(), peer.size()) << name;
    int64_t pos = 0;
    std::vector<uint8_t> whole;
    for (size_t i = 0; i < peer.size(); i++) {
      std::vector<uint8_t> adts;
      ASSERT_EQ(src.BuildADTSFrames(r.frames[i].data(), int(r.frames[i].size()), {}, adts), 1);
      EXPECT_EQ(int(adts.size()), peer[i].size) << name << " frame " << i;
      EXPECT_EQ(Adler(adts.data(), adts.size()), peer[i].adler) << name << " frame " << i;
      EXPECT_EQ(peer[i].pos, pos);
      pos += int64_t(adts.size());
      whole.insert(whole.end(), adts.begin(), adts.end());
      int64_t peerUs = peer[i].pts * tb.first * 1000000 / tb.second;
      int64_t peerDurUs = peer[i].duration * tb.first * 1000000 / tb.second;
      EXPECT_NEAR(double(r.before[i]), double(peerUs), 2.0) << name << " frame " << i;
      EXPECT_NEAR(double(r.micros[i]), double(peerDurUs), 1.0) << name << " frame " << i;
    }
    // Framed again, the stream is the file byte for byte.
    EXPECT_EQ(whole, files::ReadBytes(path)) << name;
  }
}
