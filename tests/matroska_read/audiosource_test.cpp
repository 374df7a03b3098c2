// Matroska audio tracks as audio sources, and Vorbis tracks through the packet stream.
#include <gtest/gtest.h>

#include <map>

#include "ebmlbuilder.h"
#include "matroska/mkvaudiosource.h"
#include "peer.h"
#include "readerutil.h"
#include "sources/ac3source.h"
#include "sources/mpegaudiosource.h"
#include "sources/vorbissource.h"

namespace {
struct Opened {
  DISKFILESTREAM file;
  MatroskaReader reader;
  explicit Opened(const char* name) {
    EXPECT_EQ(file.Open(Fixture(name), DFS_READ | DFS_EXISTING), 1);
    EXPECT_EQ(reader.Open(&file), 1);
  }
};

TEST(MkvAudioSource, CodecIdsAreInterpreted) {
  MessageCapture msgs;
  Opened o("mkvmerge_laced.mkv");
  MKVAUDIOSOURCE mp3, ac3, aac, vorbis, sub;
  ASSERT_EQ(mp3.Open(&o.reader, 0), 1);
  ASSERT_EQ(ac3.Open(&o.reader, 1), 1);
  ASSERT_EQ(aac.Open(&o.reader, 2), 1);
  ASSERT_EQ(vorbis.Open(&o.reader, 3), 1);
  EXPECT_EQ(sub.Open(&o.reader, 4), -1);  // subtitles are no audio

  EXPECT_EQ(mp3.GetFormatInfo(FORMATINFO_MPA_LAYER), 3);
  EXPECT_EQ(mp3.GetFormatInfo(FORMATINFO_MPA_VERSION), 1);
  EXPECT_EQ(mp3.GetFormatTag(), WAVE_FORMAT_MPEGLAYER3_TAG);
  EXPECT_EQ(mp3.GetFrequency(), 44100);
  EXPECT_EQ(ac3.GetFormatTag(), WAVE_FORMAT_AC3_TAG);
  EXPECT_EQ(ac3.GetFrameDuration(), 32000000);
  EXPECT_EQ(ac3.GetAvgBytesPerSec(), 64000 / 8);  // from the first frame's header
  EXPECT_NEAR(double(mp3.GetAvgBytesPerSec()), 48000 / 8, 600);  // estimated: the first frame is an info frame
  EXPECT_EQ(aac.GetFormatInfo(FORMATINFO_IS_AAC), 1);
  EXPECT_EQ(aac.GetFormatInfo(FORMATINFO_AAC_PROFILE), 1);  // LC
  EXPECT_EQ(aac.GetFormatInfo(FORMATINFO_AAC_SBR), 0);
  EXPECT_EQ(aac.GetFormatInfo(FORMATINFO_AAC_SFI), 4);   // 44100
  EXPECT_EQ(aac.GetFormatInfo(FORMATINFO_AAC_SFI2), 1);  // 88200
  EXPECT_EQ(vorbis.GetFormatInfo(FORMATINFO_IS_VORBIS), 1);
  EXPECT_EQ(vorbis.GetChannels(), 2);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(vorbis.GetVorbisHeader(i).empty());
  EXPECT_EQ(vorbis.GetVorbisHeader(0)[0], 1);  // identification header
  EXPECT_EQ(vorbis.GetVorbisHeader(2)[0], 5);  // setup header
  EXPECT_EQ(mp3.GetTimecodeScale(), int64_t(o.reader.GetTimecodeScale()));
  EXPECT_FALSE(mp3.IsAVICompatible());
}

TEST(MkvAudioSource, CodecIdsWithProfiles) {
  MessageCapture msgs;
  MemReader m;
  Bytes file = File(Cat({Info(), Tracks(Cat({AudioTrack(1, "A_AAC/MPEG2/LC/SBR"), AudioTrack(2, "A_AAC/MPEG4/MAIN"),
                                               AudioTrack(3, "A_MPEG/L2"), AudioTrack(4, "A_DTS")})),
                         Cluster(0, Simple(3, 0, Bytes{0xFF, 0xFD, 0x90, 0x04, 0, 0, 0, 0}))}));
  ASSERT_EQ(m.Open(file), 1);
  MKVAUDIOSOURCE a, b, c, d;
  ASSERT_EQ(a.Open(&m.reader, 0), 1);
  ASSERT_EQ(b.Open(&m.reader, 1), 1);
  ASSERT_EQ(c.Open(&m.reader, 2), 1);
  ASSERT_EQ(d.Open(&m.reader, 3), 1);
  EXPECT_EQ(a.GetFormatInfo(FORMATINFO_AAC_MPEGVERSION), 2);
  EXPECT_EQ(a.GetFormatInfo(FORMATINFO_AAC_PROFILE), 1);
  EXPECT_EQ(a.GetFormatInfo(FORMATINFO_AAC_SBR), 1);
  EXPECT_EQ(a.GetOutputFrequency(), 96000);
  EXPECT_EQ(b.GetFormatInfo(FORMATINFO_AAC_MPEGVERSION), 4);
  EXPECT_EQ(b.GetFormatInfo(FORMATINFO_AAC_PROFILE), 0);
  EXPECT_EQ(c.GetFormatInfo(FORMATINFO_MPA_LAYER), 2);
  EXPECT_EQ(d.GetFormatTag(), WAVE_FORMAT_DTS_TAG);
  EXPECT_EQ(d.GetFrameDuration(), 10666667);
}

// Read modes: whole blocks, n frames, frames covering a duration.
TEST(MkvAudioSource, ReadModes) {
  MessageCapture msgs;
  Opened o("mkvmerge_laced.mkv");  // AC3 blocks of 8 frames of 32 ms
  MKVAUDIOSOURCE ac3;
  ASSERT_EQ(ac3.Open(&o.reader, 1), 1);
  std::vector<uint8_t> buf(1 << 20);
  READINFO info;
  int64_t ns = 0;
  ASSERT_GT(ac3.Read(buf.data(), int(buf.size()), 0, nullptr, &ns, nullptr, nullptr, &info), 0);
  EXPECT_EQ(info.frameSizes.size(), 8u);
  EXPECT_EQ(ns, 8 * 32000000);
  ac3.SetReadMode(3);
  ASSERT_GT(ac3.Read(buf.data(), int(buf.size()), 0, nullptr, &ns, nullptr, nullptr, &info), 0);
  EXPECT_EQ(info.frameSizes.size(), 3u);
  ac3.SetReadMode(READMODE_FRAMES);
  int64_t before = 0;
  ASSERT_GT(ac3.Read(buf.data(), int(buf.size()), 70000, nullptr, &ns, nullptr, &before, &info), 0);
  EXPECT_EQ(info.frameSizes.size(), 3u);  // 96 ms cover 70 ms
  EXPECT_EQ(before, (8 + 3) * 32000000 / ac3.GetTimecodeScale());
  // A buffer too small for one frame.
  EXPECT_EQ(ac3.Read(buf.data(), 10, 0, nullptr, nullptr, nullptr, nullptr, &info), -1);
}

// A Matroska track and an elementary file of the same codec and rate can be joined.
TEST(MkvAudioSource, CompatibleWithElementarySources) {
  MessageCapture msgs;
  Opened o("mkvmerge_laced.mkv");
  MKVAUDIOSOURCE mp3, ac3;
  ASSERT_EQ(mp3.Open(&o.reader, 0), 1);
  ASSERT_EQ(ac3.Open(&o.reader, 1), 1);
  DISKFILESTREAM f1, f2;
  ASSERT_EQ(f1.Open(std::string(BRAMEL_TEST_DATA) + "/sources/cbr128-44k.mp3", DFS_READ | DFS_EXISTING), 1);
  ASSERT_EQ(f2.Open(std::string(BRAMEL_TEST_DATA) + "/sources/ac3-48k.ac3", DFS_READ | DFS_EXISTING), 1);
  MPEGAUDIOSOURCE emp3;
  AC3SOURCE eac3;
  ASSERT_EQ(emp3.Open(&f1), 1);
  ASSERT_EQ(eac3.Open(&f2), 1);
  EXPECT_EQ(mp3.IsCompatible(&emp3), COMPATIBLE);
  EXPECT_EQ(emp3.IsCompatible(&mp3), COMPATIBLE);
  EXPECT_EQ(ac3.IsCompatible(&eac3), COMPATIBLE);
  EXPECT_EQ(ac3.IsCompatible(&emp3), INCOMPATIBLE_FORMAT);
}

// Frame by frame, every track delivers what ffprobe sees, with the block timecodes.
TEST(MkvAudioSource, FramesAndTimecodesMatchFfprobe) {
  REQUIRE_PEER("ffprobe");
  MessageCapture msgs;
  std::string path = Fixture("mkvmerge_laced.mkv");
  std::vector<PeerPacket> peer = FfprobePackets(path);
  std::map<int, std::vector<const PeerPacket*>> byStream;
  for (auto& p : peer) byStream[p.stream].push_back(&p);
  for (int t = 0; t < 4; t++) {
    Opened o("mkvmerge_laced.mkv");
    MKVAUDIOSOURCE src;
    ASSERT_EQ(src.Open(&o.reader, t), 1);
    for (int i = 0; i < o.reader.GetTrackCount(); i++) src.GetReader()->SetTrackActive(i, i == t);
    src.SetReadMode(READMODE_ONE);
    std::vector<uint8_t> buf(1 << 20);
    size_t k = 0;
    int64_t last = INT64_MIN;
    for (;;) {
      int64_t before = 0, after = 0, ns = 0;
      READINFO info;
      int n = src.Read(buf.data(), int(buf.size()), 0, nullptr, &ns, &after, &before, &info);
      if (n <= 0) break;
      ASSERT_LT(k, byStream[t].size());
      EXPECT_EQ(Adler(buf.data(), size_t(n)), byStream[t][k]->hash) << "track " << t << " frame " << k;
      EXPECT_EQ(info.frameSizes.size(), 1u);
      EXPECT_GE(before, last);
      if (byStream[t][k]->hasPts && t != 3) {  // Vorbis durations come from the Vorbis source
        // Frames after the first of a lace: ffmpeg spreads them by the same duration.
        EXPECT_NEAR(double(before), double(byStream[t][k]->pts), 1.0) << "track " << t << " frame " << k;
      }
      last = before;
      k++;
    }
    EXPECT_EQ(k, byStream[t].size()) << "track " << t;
    EXPECT_TRUE(src.IsEndOfStream());
    // Rewinding starts over at 0.
    EXPECT_EQ(src.Seek(0), 1);
    int64_t before = -1;
    EXPECT_GT(src.Read(buf.data(), int(buf.size()), 0, nullptr, nullptr, nullptr, &before, nullptr), 0);
    EXPECT_EQ(before, 0);
  }
}

// A Vorbis track through the packet stream into the Vorbis source.
TEST(MkvAudioSource, VorbisThroughPacketStream) {
  REQUIRE_PEER("ffprobe");
  MessageCapture msgs;
  for (const char* name : {"mkvmerge_laced.mkv", "ffmpeg_aac_vorbis.mkv"}) {
    SCOPED_TRACE(name);
    Opened o(name);
    int t = o.reader.GetTrackCount() == 2 ? 1 : 3;
    MKVAUDIOSOURCE src;
    ASSERT_EQ(src.Open(&o.reader, t), 1);
    MKVPACKETSTREAM packets;
    ASSERT_EQ(packets.Open(&src), 1);
    VORBISSOURCE vorbis;
    ASSERT_EQ(vorbis.Open(&packets), 1);
    EXPECT_EQ(vorbis.GetFrequency(), 44100);
    EXPECT_EQ(vorbis.GetChannels(), 2);
    std::vector<uint8_t> buf(1 << 20);
    int64_t totalNs = 0;
    int count = 0;
    for (;;) {
      int64_t ns = 0;
      int n = vorbis.Read(buf.data(), int(buf.size()), 0, nullptr, &ns, nullptr, nullptr, nullptr);
      if (n <= 0) break;
      totalNs += ns;
      count++;
    }
    std::vector<PeerPacket> peer = FfprobePackets(Fixture(name));
    int expected = 0;
    for (auto& p : peer) expected += p.stream == t;
    EXPECT_EQ(count, expected);
    // 3 s of audio (the last packet may end a little later).
    EXPECT_NEAR(double(totalNs) / 1e9, 3.0, 0.1);
    std::vector<uint8_t> priv;
    EXPECT_GT(vorbis.GetCodecPrivate(priv), 0);
    EXPECT_EQ(priv, o.reader.Track(t).codecPrivate);  // the headers survive the round trip
  }
}
}  // namespace
