// The Matroska and AVI rows of the output table, through the output interface alone: tracks
// declared from their formats, packets in, what a peer reads back.
#include <gtest/gtest.h>

#include <string>

#include "core/attribs.h"
#include "matroska/mkvoutput.h"
#include "mux/muxjob.h"
#include "mux/muxoutput.h"
#include "tests/common/files.h"
#include "tests/common/peer.h"

namespace {

constexpr int64_t kFrameNs = 40000000;

OutputTrack VfwVideo() {
  OutputTrack t;
  t.kind = TRACK_VIDEO;
  t.format.frameDurationNs = kFrameNs;
  std::vector<uint8_t>& bih = t.format.codecPrivate;
  bih.assign(40, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) bih[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, 64, 4);
  put(8, 48, 4);
  put(12, 1, 2);
  put(14, 24, 2);
  put(16, 0x4C4D5242, 4);  // BRML: no decoder looks into the frames
  return t;
}

OutputTrack Pcm() {
  OutputTrack t;
  t.kind = TRACK_AUDIO;
  t.name = "pcm";
  t.isDefault = true;
  TrackFormat& f = t.format;
  f.codec.codec = CODEC_PCM;
  f.codec.formatTag = 1;
  f.sampleRate = 48000;
  f.channels = 2;
  f.bitsPerSample = 16;
  f.blockAlign = 4;
  f.avgBytesPerSec = 192000;
  return t;
}

MediaPacket Packet(int track, size_t size, uint8_t fill, int64_t ptsNs, bool key) {
  MediaPacket p;
  p.track = track;
  p.data = std::make_shared<ByteBuffer>(size);
  std::memset(p.data->Data(), fill, size);
  p.ptsNs = ptsNs;
  p.durationNs = kFrameNs;
  p.key = key;
  return p;
}

}  // namespace

TEST(ContainerOutputs, TracksFromTheirFormatsCarryEveryPacket) {
  REQUIRE_PEER("ffprobe");
  CAttribs settings;
  SetDefaultAttribs(settings);
  for (const char* row : {"matroska", "avi"}) {
    SCOPED_TRACE(row);
    const OutputKind* kind = FindOutputKind(row);
    ASSERT_NE(kind, nullptr);
    EXPECT_TRUE(kind->multiTrack);
    EXPECT_EQ(OutputKindOfJobFormat(kind->jobFormat), kind);
    std::unique_ptr<MuxOutput> out = kind->create(settings);
    ASSERT_EQ(out->AddTrack(VfwVideo()), 0) << out->LastError();
    ASSERT_EQ(out->AddTrack(Pcm()), 1) << out->LastError();

    files::TempDir dir;
    const std::string path = dir / (std::string("out.") + kind->extension);
    MatroskaOutputFile file;
    ASSERT_EQ(file.Open(path, false), 1);
    ASSERT_EQ(out->BeginFile(file.Stream()), 1) << out->LastError();
    std::vector<std::string> videoHashes;
    for (int i = 0; i < 10; i++) {
      const bool key = i % 5 == 0;
      MediaPacket v = Packet(0, size_t(100 + i), uint8_t(i), i * kFrameNs, key);
      videoHashes.push_back(peer::AdlerText(v.Data(), v.Size()));
      // A file may end only before a key frame; before audio it may always.
      EXPECT_EQ(out->MayEndBefore(v), key) << i;
      ASSERT_EQ(out->WritePacket(v), 1) << i;
      MediaPacket a = Packet(1, 7680, 0x11, i * kFrameNs, true);
      EXPECT_TRUE(out->MayEndBefore(a));
      ASSERT_EQ(out->WritePacket(a), 1) << i;
    }
    EXPECT_GT(out->FileSize(), 10 * 7680);
    ASSERT_EQ(out->EndFile(true), 1) << out->LastError();
    ASSERT_EQ(file.Close(true), 1);

    const std::vector<peer::Packet> video = peer::ProbePackets(path, "v:0");
    ASSERT_EQ(video.size(), 10u);
    for (size_t i = 0; i < video.size(); i++) {
      EXPECT_EQ(video[i].hash, videoHashes[i]) << i;
      EXPECT_EQ(video[i].key, i % 5 == 0) << i;
    }
    int64_t audioBytes = 0;
    for (const peer::Packet& p : peer::ProbePackets(path, "a:0")) audioBytes += p.size;
    EXPECT_EQ(audioBytes, 10 * 7680);
    const std::string streams = peer::Run(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + peer::Quote(path));
    EXPECT_EQ(streams, "unknown\npcm_s16le,48000,2\n");
  }
}

// Audio that AVI has no form for is refused when it is declared, with the reason.
TEST(ContainerOutputs, AviRefusesAudioItHasNoFormFor) {
  CAttribs settings;
  SetDefaultAttribs(settings);
  std::unique_ptr<MuxOutput> out = FindOutputKind("avi")->create(settings);
  OutputTrack vorbis = Pcm();
  vorbis.format.codec.codec = CODEC_VORBIS;
  vorbis.format.codec.formatTag = 0;
  EXPECT_EQ(out->AddTrack(vorbis), -1);
  EXPECT_FALSE(out->LastError().empty());
}

// A track format's codec delay and seek pre-roll (Opus from an MP4 file) reach the Matroska
// track entry.
TEST(ContainerOutputs, MatroskaTrackKeepsCodecDelayAndSeekPreRoll) {
  REQUIRE_PEER("mkvinfo");
  CAttribs settings;
  SetDefaultAttribs(settings);
  std::unique_ptr<MuxOutput> out = FindOutputKind("matroska")->create(settings);
  OutputTrack t;
  t.kind = TRACK_AUDIO;
  t.format.codec.codecID = "A_OPUS";
  t.format.codecPrivate = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
  t.format.sampleRate = 48000;
  t.format.channels = 1;
  t.format.codecDelayNs = 6500000;
  t.format.seekPreRollNs = 80000000;
  ASSERT_EQ(out->AddTrack(t), 0) << out->LastError();
  files::TempDir dir;
  const std::string path = dir / "opus.mka";
  MatroskaOutputFile file;
  ASSERT_EQ(file.Open(path, false), 1);
  ASSERT_EQ(out->BeginFile(file.Stream()), 1) << out->LastError();
  for (int i = 0; i < 3; i++) ASSERT_EQ(out->WritePacket(Packet(0, 40, 0xF8, i * 20000000, true)), 1);
  ASSERT_EQ(out->EndFile(true), 1) << out->LastError();
  ASSERT_EQ(file.Close(true), 1);
  const std::string info = peer::Run("mkvinfo " + peer::Quote(path) + " 2>&1");
  EXPECT_NE(info.find("Codec-inherent delay: 00:00:00.006500000"), std::string::npos) << info;
  EXPECT_NE(info.find("Seek pre-roll: 00:00:00.080000000"), std::string::npos) << info;
}
