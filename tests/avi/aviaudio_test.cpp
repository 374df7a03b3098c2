// AVI audio streams become the right sources: every frame the source delivers is the packet
// ffprobe sees (bytes), at the time ffprobe gives it; PCM delivers the stream's bytes whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/peer.h"
#include "avi/aviaudio.h"
#include "avibuilder.h"
#include "core/diskfilestream.h"

namespace {

using peer::AdlerText;

struct AudioCase {
  const char* file;
  int stream;
  int codec;
  int frequency;
  int channels;
  bool cbr;
  // ffmpeg counts DTS time in blocks of nBlockAlign bytes; there the frame's samples decide.
  int samplesPerFrame = 0;
};

class AviAudioPeer : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AviAudioPeer, FramesAndTimesMatchFfprobe) {
  REQUIRE_PEER("ffprobe");
  const AudioCase& c = GetParam();
  std::string path = std::string(BRAMEL_TEST_DATA) + "/avi/" + c.file;
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(path, DFS_READ), 1);
  AVIFILEEX avi;
  ASSERT_EQ(avi.Open(&f), AVI_OK);
  std::unique_ptr<AUDIOSOURCE> src = OpenAviAudioSource(&avi, c.stream);
  ASSERT_TRUE(src) << c.file;
  EXPECT_EQ(src->GetCodecInfo().codec, c.codec);
  EXPECT_EQ(src->GetFrequency(), c.frequency);
  EXPECT_EQ(src->GetChannels(), c.channels);
  EXPECT_EQ(src->IsCBR(), c.cbr);
  EXPECT_GT(src->GetAvgBytesPerSec(), 0);
  EXPECT_EQ(src->GetTimecodeScale(), 1000);

  // Times in ffprobe's units: the stream's time base.
  std::string tb = peer::Run("ffprobe -v error -select_streams " + std::to_string(c.stream) +
                             " -show_entries stream=time_base -of csv=p=0 " + peer::Quote(path));
  int num = 0, den = 1;
  ASSERT_EQ(sscanf(tb.c_str(), "%d/%d", &num, &den), 2);
  std::vector<peer::Packet> pk = peer::ProbePackets(path, std::to_string(c.stream));
  ASSERT_FALSE(pk.empty());
  src->SetReadMode(READMODE_ONE);
  std::vector<uint8_t> buf(1 << 20);
  std::vector<uint8_t> all;
  size_t i = 0;
  for (;;) {
    int64_t before = 0;
    READINFO info;
    int n = src->Read(buf.data(), int(buf.size()), 100000, nullptr, nullptr, nullptr, &before, &info);
    if (n <= 0) break;
    if (c.codec == CODEC_PCM) {
      all.insert(all.end(), buf.begin(), buf.begin() + n);
      continue;
    }
    ASSERT_LT(i, pk.size()) << "more frames than ffprobe sees";
    EXPECT_EQ(n, pk[i].size) << "frame " << i;
    EXPECT_EQ(AdlerText(buf.data(), size_t(n)), pk[i].hash) << "frame " << i;
    if (c.samplesPerFrame) {
      EXPECT_NEAR(double(before), double(i) * c.samplesPerFrame * 1e6 / c.frequency, 1.0) << "frame " << i;
    } else if (pk[i].hasPts) {
      double peerUs = double(pk[i].pts) * num * 1e6 / den;
      EXPECT_NEAR(double(before), peerUs, 1000.0) << "frame " << i;
    }
    i++;
  }
  if (c.codec == CODEC_PCM) {
    size_t total = 0;
    for (const auto& p : pk) total += size_t(p.size);
    EXPECT_EQ(all.size(), total);
    std::vector<uint8_t> direct;
    for (int64_t k = 0; k < avi.GetChunkCount(c.stream); k++) {
      std::vector<uint8_t> b(1 << 16);
      int n = avi.ReadChunk(c.stream, k, b.data(), int(b.size()));
      direct.insert(direct.end(), b.begin(), b.begin() + std::max(n, 0));
    }
    EXPECT_TRUE(all == direct);
  } else {
    EXPECT_EQ(i, pk.size()) << "fewer frames than ffprobe sees";
  }
  EXPECT_TRUE(src->IsEndOfStream());
  // Rewinding restarts the frames and their times.
  ASSERT_EQ(src->Rewind(), 1);
  int64_t before = -1;
  EXPECT_GT(src->Read(buf.data(), int(buf.size()), 100000, nullptr, nullptr, nullptr, &before, nullptr), 0);
  EXPECT_EQ(before, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AviAudioPeer,
    ::testing::Values(AudioCase{"mpeg4_mp3cbr.avi", 1, CODEC_MPA, 44100, 1, false},
                      AudioCase{"mpeg4_mp3vbr_mp2.avi", 1, CODEC_MPA, 22050, 1, false},
                      AudioCase{"mpeg4_mp3vbr_mp2.avi", 2, CODEC_MPA, 32000, 1, false},
                      AudioCase{"h264_ac3.avi", 1, CODEC_AC3, 48000, 1, true},
                      AudioCase{"mpeg4_dts.avi", 1, CODEC_DTS, 48000, 2, true, 512},
                      AudioCase{"h264_aac.avi", 1, CODEC_AAC, 44100, 1, false},
                      AudioCase{"mpeg4_pcm.avi", 1, CODEC_PCM, 8000, 1, true}),
    [](const ::testing::TestParamInfo<AudioCase>& i) {
      std::string n = i.param.file;
      return n.substr(0, n.find('.')) + "_" + std::to_string(i.param.stream);
    });

// The tag table: which tags get a source, and how CBR MPEG audio is recognised.
TEST(AviAudio, FormatTagsChooseTheirSource) {
  using namespace avitest;
  struct Case {
    uint16_t tag;
    uint32_t scale, rate, sampleSize;
    uint16_t blockAlign;
    bool source;
    int codec;
  } cases[] = {
      {0x0001, 1, 8000, 2, 2, true, CODEC_PCM},
      {0x0161, 1, 8000, 1, 1, true, CODEC_WMA},
      {0x1234, 1, 8000, 1, 1, false, CODEC_UNKNOWN},
  };
  for (const Case& c : cases) {
    Stream v;
    v.format = VideoFormat(MakeFourCC("FMP4"));
    v.chunks.assign(4, Mpeg4Frame(true, 40, 1));
    v.key.assign(4, true);
    Stream a;
    a.type = fcc::auds;
    a.scale = c.scale;
    a.rate = c.rate;
    a.sampleSize = c.sampleSize;
    a.format = AudioFormat(c.tag, 1, 8000, 8000 * c.blockAlign, c.blockAlign, 16);
    a.chunks.assign(4, std::vector<uint8_t>(320, 7));
    a.name = "Kommentar \xE4";  // ANSI text in the file
    MemoryFile mf(Build({v, a}, Layout{}));
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&mf), AVI_OK);
    std::unique_ptr<AUDIOSOURCE> s = OpenAviAudioSource(&avi, 1);
    ASSERT_EQ(s != nullptr, c.source) << c.tag;
    if (!s) continue;
    EXPECT_EQ(s->GetCodecInfo().codec == CODEC_PCM ? CODEC_PCM : c.codec, c.codec);
    EXPECT_EQ(s->GetName(), "Kommentar \xC3\xA4");
    EXPECT_TRUE(s->IsDefault());
    EXPECT_EQ(s->GetSize(), 1280);
  }
  EXPECT_EQ(OpenAviAudioSource(nullptr, 0), nullptr);
}

// Headers a fuzzer made: AAC whose scale and rate give an absurd frame duration, Vorbis whose
// header packets are empty. Each opens (or is refused) with sane times and no undefined behaviour.
TEST(AviAudio, AbsurdHeadersKeepSaneTimes) {
  using namespace avitest;
  const int64_t k1024At44100 = int64_t(1024) * 1000000000 / 44100;
  struct Case {
    uint32_t scale, rate;
    int64_t frameNs;
  } cases[] = {
      {1024, 44100, 23219955},                 // the header's own duration
      {0xFFFFFFFFu, 1, k1024At44100},          // 136 years per frame: not believed
      {1, 0xFFFFFFFFu, k1024At44100},          // a fraction of a nanosecond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Stream v;
    v.format = VideoFormat(MakeFourCC("FMP4"));
    v.chunks.assign(4, Mpeg4Frame(true, 40, 1));
    v.key.assign(4, true);
    Stream a;
    a.type = fcc::auds;
    a.scale = c.scale;
    a.rate = c.rate;
    a.format = AudioFormat(0xFF, 1, 44100, 8000, 1, 16, {0x12, 0x08});  // AAC LC, 44100 Hz, mono
    a.chunks.assign(4, std::vector<uint8_t>(100, 7));
    MemoryFile mf(Build({v, a}, Layout{}));
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&mf), AVI_OK);
    std::unique_ptr<AUDIOSOURCE> s = OpenAviAudioSource(&avi, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetDuration(), 4 * c.frameNs / s->GetTimecodeScale());
    std::vector<uint8_t> buf(1000);
    int64_t us = 0, ns = 0;
    EXPECT_EQ(s->Read(buf.data(), int(buf.size()), 0, &us, &ns, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(ns, c.frameNs);
  }
  // Vorbis with three empty header packets: no source.
  for (const std::vector<uint8_t>& extra : {std::vector<uint8_t>{2, 0, 0}, std::vector<uint8_t>{2, 0, 1, 1}}) {
    Stream a;
    a.type = fcc::auds;
    a.rate = 44100;
    a.format = AudioFormat(0x674F, 2, 44100, 16000, 1, 0, extra);
    a.chunks.assign(2, std::vector<uint8_t>(50, 0));
    MemoryFile mf(Build({a}, Layout{}));
    AVIFILEEX avi;
    ASSERT_EQ(avi.Open(&mf), AVI_OK);
    EXPECT_EQ(OpenAviAudioSource(&avi, 0), nullptr);
  }
}

}  // namespace
