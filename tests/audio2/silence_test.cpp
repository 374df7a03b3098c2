#include <gtest/gtest.h>

#include <filesystem>

#include "mux/silencesource.h"
#include "tests/audio2/peer.h"

using namespace audio2;

namespace {
const std::string kData = std::string(BRAMEL_SOURCE_DIR) + "/data";
}

TEST(SilenceSource, ShipsOneFrameOfEachKind) {
  SILENCESOURCE s;
  ASSERT_EQ(s.Load(kData), 5);
  const auto& table = SILENCESOURCE::GetTable();
  for (size_t i = 0; i < table.size(); i++) {
    auto file = files::ReadBytes(kData + "/silence files/" + table[i].lpName);
    EXPECT_EQ(int(file.size()), table[i].iFrameBytes) << table[i].lpName;
    EXPECT_EQ(s.GetFrame(int(i)), file) << table[i].lpName;
    // AC3 frames start with 0B 77, DTS core frames with 7F FE 80 01.
    if (table[i].iCodec == CODEC_AC3) {
      EXPECT_EQ(file[0], 0x0B);
      EXPECT_EQ(file[1], 0x77);
    } else {
      EXPECT_EQ(file[0], 0x7F);
      EXPECT_EQ(file[3], 0x01);
    }
  }
}

TEST(SilenceSource, SelectsByKindChannelsRateAndIntegerBitRate) {
  SILENCESOURCE s;
  ASSERT_EQ(s.Load(kData), 5);
  struct Case {
    int kind, channels, rate;
    double kbps;
    int expect;
    int frameBytes;
  } cases[] = {
      {CODEC_AC3, 5, 48000, 384.0, 1, 1536},
      {CODEC_AC3, 5, 48000, 384.9, 1, 1536},
      {CODEC_AC3, 5, 48000, 448.0, 1, 1792},
      {CODEC_AC3, 2, 48000, 192.0, 1, 768},
      {CODEC_DTS, 5, 48000, 94312.0 / 125, 1, 1006},
      {CODEC_DTS, 5, 48000, 1509.75, 1, 2013},
      {CODEC_AC3, 5, 48000, 385.0, 0, 0},
      {CODEC_AC3, 2, 44100, 192.0, 0, 0},
      {CODEC_AC3, 6, 48000, 384.0, 0, 0},
      {CODEC_DTS, 5, 48000, 384.0, 0, 0},
      {3, 2, 48000, 192.0, 0, 0},
  };
  std::vector<uint8_t> buf(4096);
  for (const auto& c : cases) {
    EXPECT_EQ(s.Select(c.kind, c.channels, c.rate, c.kbps), c.expect) << c.kind << " " << c.kbps;
    EXPECT_EQ(s.GetFrame(buf.data(), int(buf.size())), c.frameBytes) << c.kind << " " << c.kbps;
  }
}

TEST(SilenceSource, FrameCountForARequestedDuration) {
  SILENCESOURCE s;
  ASSERT_EQ(s.Load(kData), 5);
  ASSERT_EQ(s.Select(CODEC_AC3, 5, 48000, 384.0), 1);
  struct Case {
    int64_t us;
    int frames;
  } cases[] = {{0, 1}, {40, 1}, {20000, 3}, {16000, 2}, {64, 2}, {96, 3}};
  std::vector<uint8_t> buf(16384);
  const auto frame = s.GetFrame(0);
  for (const auto& c : cases) {
    int64_t us = -1, ns = -1;
    int n = s.Read(buf.data(), int(buf.size()), c.us, &us, &ns);
    EXPECT_EQ(n, c.frames * 1536) << c.us;
    EXPECT_EQ(us, c.frames * 32000) << c.us;
    EXPECT_EQ(ns, us * 1000) << c.us;
    for (int i = 0; i < c.frames; i++)
      EXPECT_EQ(0, std::memcmp(buf.data() + i * 1536, frame.data(), 1536));
  }
  // Only whole frames that fit are delivered.
  int64_t us = 0;
  EXPECT_EQ(s.Read(buf.data(), 2000, 20000, &us, nullptr), 1536);
  EXPECT_EQ(us, 32000);
  EXPECT_EQ(s.Read(buf.data(), 1000, 20000, &us, nullptr), 0);
  // DTS: 1006 bytes at 754.5 kbit/s last 10666 µs; 20000 µs is an odd 1875 of them.
  ASSERT_EQ(s.Select(CODEC_DTS, 5, 48000, 754.5), 1);
  EXPECT_EQ(s.Read(buf.data(), int(buf.size()), 20000, &us, nullptr), 3 * 1006);
  EXPECT_EQ(us, 32000);
}

TEST(SilenceSource, MissingAndShortFilesAreSkipped) {
  namespace fs = std::filesystem;
  fs::path dir = peer::TempPath("silence");
  fs::create_directories(dir / "silence files");
  auto full = files::ReadBytes(kData + "/silence files/FILL-2ch-192kbps.ac3");
  auto shortFile = files::ReadBytes(kData + "/silence files/FILL-6ch-384kbps.ac3");
  shortFile.resize(1000);
  auto put = [&](const char* name, const std::vector<uint8_t>& v) {
    FILE* f = std::fopen((dir / "silence files" / name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
  };
  put("FILL-2ch-192kbps.ac3", full);
  put("FILL-6ch-384kbps.ac3", shortFile);
  SILENCESOURCE s;
  EXPECT_EQ(s.Load(dir.string()), 1);
  EXPECT_EQ(s.Select(CODEC_AC3, 5, 48000, 384.0), 0);
  EXPECT_EQ(s.Select(CODEC_AC3, 2, 48000, 192.0), 1);
  fs::remove_all(dir);

  SILENCESOURCE none;
  EXPECT_EQ(none.Load("/nonexistent-folder"), 0);
  EXPECT_EQ(none.Select(CODEC_AC3, 2, 48000, 192.0), 0);
  uint8_t buf[4096];
  int64_t us = -1;
  EXPECT_EQ(none.Read(buf, sizeof buf, 20000, &us, nullptr), 0);
  EXPECT_EQ(us, 0);

  // The provider hook of the sources, through the default folder.
  SILENCESOURCE::SetDefaultFolder(kData);
  auto provider = SILENCESOURCE::Create();
  EXPECT_EQ(provider->Load(), 5);
  SILENCESOURCE::SetDefaultFolder("");
}
