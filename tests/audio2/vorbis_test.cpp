#include <gtest/gtest.h>

#include "core/diskfilestream.h"
#include "sources/oggpage.h"
#include "sources/vorbisheaders.h"
#include "sources/vorbissource.h"
#include "tests/audio2/peer.h"

using namespace audio2;

namespace {

// The packets of an Ogg file through our page reader.
std::vector<std::vector<uint8_t>> OggPackets(const std::string& path) {
  std::vector<std::vector<uint8_t>> list;
  DISKFILESTREAM f;
  if (f.Open(path, DFS_READ) != 1) return list;
  OGGREADER ogg;
  if (ogg.Open(&f) != 1) return list;
  std::vector<uint8_t> p;
  while (ogg.ReadPacket(p) >= 0) list.push_back(p);
  return list;
}

// A stream whose reads return one packet each, as a container's packet stream does.
class PACKETLIST : public BYTESTREAM {
public:
  explicit PACKETLIST(std::vector<std::vector<uint8_t>> p) : packets(std::move(p)) {}
  int Read(void* dst, int n) override {
    if (next >= packets.size()) return -1;
    const auto& p = packets[next];
    if (int(p.size()) > n) return -1;
    next++;
    if (!p.empty()) std::memcpy(dst, p.data(), p.size());
    return int(p.size());
  }
  int Seek(int64_t pos) override {
    if (pos != 0) return 0;
    next = 0;
    return 1;
  }
  bool IsEndOfStream() override { return next >= packets.size(); }
  int64_t GetSize() override { return 0; }

private:
  std::vector<std::vector<uint8_t>> packets;
  size_t next = 0;
};

struct PACKETREAD {
  std::vector<uint8_t> data;
  int64_t beforeNs, durNs, endUnits;
};

std::vector<PACKETREAD> ReadAll(VORBISSOURCE& src) {
  std::vector<PACKETREAD> list;
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    int64_t ns = 0, us = 0;
    int64_t before = src.GetCurrentTimecodeNs();
    READINFO info;
    int n = src.Read(buf.data(), int(buf.size()), 0, &us, &ns, nullptr, nullptr, &info);
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      break;
    }
    EXPECT_EQ(info.frameSizes, std::vector<int>{n});
    list.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + n), before, ns, info.qwEndTimecode});
  }
  return list;
}

VORBISINFO TwoModes() {
  VORBISINFO v;
  v.iChannels = 2;
  v.iSampleRate = 44100;
  v.iBlockSize[0] = 256;
  v.iBlockSize[1] = 2048;
  v.modeBlockFlag = {0, 1};
  v.iModeBits = 1;
  return v;
}

const char* const kFiles[] = {"sine44k-stereo.ogg", "clicks22k-mono.ogg"};

}  // namespace

TEST(VorbisHeaders, CodecPrivateLacing) {
  std::vector<uint8_t> a(30, 1), b(200, 2), c(3000, 3);
  const uint8_t* d[3] = {a.data(), b.data(), c.data()};
  const int s[3] = {30, 200, 3000};
  auto cp = BuildVorbisCodecPrivate(d, s);
  ASSERT_EQ(cp.size(), 3u + 3230u);
  EXPECT_EQ(cp[0], 0x02);
  EXPECT_EQ(cp[1], 0x1E);
  EXPECT_EQ(cp[2], 0xC8);
  EXPECT_EQ(cp[3], 1);
  EXPECT_EQ(cp.back(), 3);
  std::vector<uint8_t> out[3];
  ASSERT_EQ(SplitVorbisCodecPrivate(cp.data(), int(cp.size()), out), 1);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  EXPECT_EQ(out[2], c);

  // Sizes of 255 and more take runs of 255.
  std::vector<uint8_t> e(255, 4), f(600, 5);
  const uint8_t* d2[3] = {e.data(), f.data(), a.data()};
  const int s2[3] = {255, 600, 30};
  cp = BuildVorbisCodecPrivate(d2, s2);
  const uint8_t head[] = {2, 255, 0, 255, 255, 90};
  ASSERT_GE(cp.size(), sizeof head);
  EXPECT_EQ(0, std::memcmp(cp.data(), head, sizeof head));
  ASSERT_EQ(SplitVorbisCodecPrivate(cp.data(), int(cp.size()), out), 1);
  EXPECT_EQ(out[1], f);

  const std::vector<uint8_t> bad[] = {
      {}, {3, 1, 1, 0, 0, 0}, {2, 255}, {2, 10, 10, 1, 2, 3}, {2, 255, 255, 255}};
  for (const auto& v : bad) EXPECT_EQ(SplitVorbisCodecPrivate(v.data(), int(v.size()), out), 0);
}

TEST(VorbisHeaders, SamplesFromBlockSizes) {
  VORBISINFO v = TwoModes();
  const uint8_t longPacket[] = {0x02, 0x00};  // audio bit 0, mode 1
  const uint8_t shortPacket[] = {0x00, 0x00};
  VORBISSAMPLECOUNTER c;
  EXPECT_EQ(c.Count(v, longPacket, 2), 512);
  EXPECT_EQ(c.Count(v, shortPacket, 2), 512 + 64);
  EXPECT_EQ(c.Count(v, shortPacket, 2), 128);
  EXPECT_EQ(c.Count(v, longPacket, 2), 64 + 512);
  const uint8_t header[] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
  EXPECT_EQ(c.Count(v, header, 7), 0);
  v.modeBlockFlag = {1};  // one mode: no mode bits at all
  v.iModeBits = 0;
  c.Reset();
  EXPECT_EQ(c.Count(v, shortPacket, 1), 512);
  EXPECT_EQ(VorbisPacketType(header, 7), VORBIS_PACKET_IDENT);
  EXPECT_EQ(VorbisPacketType(shortPacket, 2), VORBIS_PACKET_AUDIO);
  const uint8_t seven[] = {0x07, 'v', 'o', 'r', 'b', 'i', 's'};
  EXPECT_EQ(VorbisPacketType(seven, 7), VORBIS_PACKET_INVALID);
  EXPECT_EQ(VorbisPacketType(header, 0), VORBIS_PACKET_INVALID);
}

TEST(VorbisHeaders, ParsesRealHeadersAndRejectsEveryTruncation) {
  struct Expect {
    int channels, rate;
  } expect[] = {{2, 44100}, {1, 22050}};
  for (int k = 0; k < 2; k++) {
    auto packets = OggPackets(DataFile(kFiles[k]));
    ASSERT_GT(packets.size(), 10u);
    const uint8_t* d[3] = {packets[0].data(), packets[1].data(), packets[2].data()};
    int s[3] = {int(packets[0].size()), int(packets[1].size()), int(packets[2].size())};
    VORBISINFO info;
    ASSERT_EQ(ParseVorbisHeaders(d, s, &info), 1) << kFiles[k];
    EXPECT_EQ(info.iChannels, expect[k].channels);
    EXPECT_EQ(info.iSampleRate, expect[k].rate);
    EXPECT_LT(info.iBlockSize[0], info.iBlockSize[1]);
    EXPECT_GE(info.modeBlockFlag.size(), 2u);
    for (int n = 0; n < s[2]; n += (n < 64 ? 1 : 97)) {
      VORBISINFO t = info;
      EXPECT_EQ(ParseVorbisSetup(d[2], n, &t), 0) << "setup cut to " << n;
    }
    for (int n = 0; n < s[0]; n++) {
      VORBISINFO t;
      EXPECT_EQ(ParseVorbisIdentification(d[0], n, &t), 0) << "identification cut to " << n;
    }
    // Headers out of order are refused.
    const uint8_t* swapped[3] = {d[1], d[0], d[2]};
    int ss[3] = {s[1], s[0], s[2]};
    EXPECT_EQ(ParseVorbisHeaders(swapped, ss, &info), 0);
  }
}

// Every audio packet against ffprobe: bytes, sizes, durations and timecodes. The first
// packet counts a quarter of its own block; from the second on the durations agree, and
// the timecodes are the peer's shifted by that first duration. The peer anchors its
// timestamps to page granules and, where its own per-packet durations disagree with them,
// shifts packets of that page: there it is compared with the granules instead. The last
// packet's duration is cut by the peer to the end of the stream.
TEST(VorbisSource, MatchesPeerPacketForPacket) {
  REQUIRE_PEER("ffprobe");
  for (const char* name : kFiles) {
    std::string path = DataFile(name);
    auto peer = ProbePackets(path);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(path, DFS_READ), 1);
    OGGREADER ogg;
    ASSERT_EQ(ogg.Open(&f), 1);
    VORBISSOURCE src;
    ASSERT_EQ(src.Open(&ogg), 1);
    EXPECT_EQ(src.GetCodecID(), "A_VORBIS");
    EXPECT_EQ(src.GetFormatInfo(FORMATINFO_IS_VORBIS), 1);
    EXPECT_EQ(src.QueryAudioFeature(1), 1);
    const int64_t openDuration = src.GetDuration();
    auto got = ReadAll(src);
    ASSERT_EQ(got.size(), peer.size()) << name;
    const int rate = src.GetFrequency();
    const auto& info = src.GetInfo();
    const int64_t first = VorbisPacketBlockSize(info, got[0].data.data(), int(got[0].data.size())) / 4;
    EXPECT_EQ(got[0].durNs, first * 1000000000 / rate);
    size_t n = got.size(), irregular = 0;
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(int(got[i].data.size()), peer[i].size) << name << " packet " << i;
      EXPECT_EQ(Adler(got[i].data.data(), got[i].data.size()), peer[i].adler) << name << " packet " << i;
      EXPECT_EQ(got[i].endUnits, (got[i].beforeNs + got[i].durNs) / 1000);
      if (i == 0) continue;
      bool regular = peer[i - 1].pts + peer[i - 1].duration == peer[i].pts &&
                     (i + 1 == n || peer[i].pts + peer[i].duration == peer[i + 1].pts);
      if (!regular) {
        irregular++;
        continue;
      }
      if (i + 1 < n) {
        EXPECT_EQ(got[i].durNs, peer[i].duration * 1000000000 / rate) << name << " packet " << i;
      }
      double expectNs = double(peer[i].pts + first) * 1e9 / rate;
      EXPECT_NEAR(double(got[i].beforeNs), expectNs, 1000.0) << name << " packet " << i;
    }
    EXPECT_LT(irregular * 20, n) << name;
    // Before reading, the duration is the last page's granule.
    EXPECT_NEAR(double(openDuration), double(peer.back().pts + peer.back().duration) * 1e6 / rate, 1.0);
  }
}

// Where a packet ends a page, its end is the page's granule (plus the first quarter block).
TEST(VorbisSource, PacketEndsMeetPageGranules) {
  for (const char* name : kFiles) {
    DISKFILESTREAM f, g;
    ASSERT_EQ(f.Open(DataFile(name), DFS_READ), 1);
    ASSERT_EQ(g.Open(DataFile(name), DFS_READ), 1);
    OGGREADER ogg, granules;
    ASSERT_EQ(ogg.Open(&f), 1);
    ASSERT_EQ(granules.Open(&g), 1);
    VORBISSOURCE src;
    ASSERT_EQ(src.Open(&ogg), 1);
    std::vector<uint8_t> p;
    for (int i = 0; i < 3; i++) ASSERT_GT(granules.ReadPacket(p), 0);
    auto got = ReadAll(src);
    const int rate = src.GetFrequency();
    const int64_t first = got[0].durNs * rate / 1000000000 + 1;
    int checked = 0;
    for (size_t i = 0; i + 1 < got.size(); i++) {
      ASSERT_GE(granules.ReadPacket(p), 0);
      int64_t gp = granules.GetLastGranule();
      if (gp < 0) continue;
      double endSamples = double(got[i].beforeNs + got[i].durNs) * rate / 1e9;
      EXPECT_NEAR(endSamples, double(gp + first), 0.01) << name << " packet " << i;
      checked++;
    }
    EXPECT_GE(checked, 1) << name;
  }
}

TEST(VorbisSource, SamePacketsFromAPlainPacketStream) {
  auto packets = OggPackets(DataFile(kFiles[1]));
  ASSERT_GT(packets.size(), 3u);
  PACKETLIST list(packets);
  VORBISSOURCE src;
  ASSERT_EQ(src.Open(&list), 1);
  EXPECT_EQ(src.QueryAudioFeature(1), 0);
  auto got = ReadAll(src);
  ASSERT_EQ(got.size(), packets.size() - 3);
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].data, packets[i + 3]);

  // Header queries and codec private data.
  int sizes[3] = {0, 0, 0};
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_VORBIS_HEADERS, 0, sizes, data), 1);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(sizes[i], int(packets[size_t(i)].size()));
    EXPECT_EQ(0, std::memcmp(data[i], packets[size_t(i)].data(), size_t(sizes[i])));
  }
  std::vector<uint8_t> cp;
  int cpSize = src.GetCodecPrivate(cp);
  EXPECT_EQ(cpSize, int(cp.size()));
  std::vector<uint8_t> split[3];
  ASSERT_EQ(SplitVorbisCodecPrivate(cp.data(), int(cp.size()), split), 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(split[i], packets[size_t(i)]);
  EXPECT_EQ(src.GetFormatInfo(FORMATINFO_FORMATID), 22050 + (int64_t(1) << 24));

  // Only position 0 can be sought; it restarts packets and timecodes.
  EXPECT_EQ(src.Seek(1000), 0);
  EXPECT_EQ(src.Seek(0), 1);
  EXPECT_EQ(src.GetCurrentTimecode(), 0);
  auto again = ReadAll(src);
  ASSERT_EQ(again.size(), got.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(again[i].data, got[i].data);
    EXPECT_EQ(again[i].beforeNs, got[i].beforeNs);
  }
}

TEST(VorbisSource, OpenRefusesWhatIsNotVorbis) {
  auto packets = OggPackets(DataFile(kFiles[0]));
  ASSERT_GT(packets.size(), 3u);
  std::vector<std::vector<std::vector<uint8_t>>> cases = {
      {},
      {packets[0], packets[1]},                        // setup missing
      {packets[0], packets[2], packets[1]},            // out of order
      {packets[1], packets[0], packets[2]},
      {packets[0], packets[1], packets[3]},            // audio instead of setup
  };
  auto cut = packets[2];
  cut.resize(cut.size() / 2);
  cases.push_back({packets[0], packets[1], cut});
  for (auto& c : cases) {
    PACKETLIST list(c);
    VORBISSOURCE src;
    EXPECT_EQ(src.Open(&list), 0);
  }
  VORBISSOURCE src;
  EXPECT_EQ(src.Open(nullptr), -1);
}
