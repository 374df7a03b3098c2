#include "avi/aviformat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> le32) {
  std::vector<uint8_t> v;
  for (uint32_t x : le32) AppendLE32(v, x);
  return v;
}

TEST(AviFormat, ChunkIdsNameTheirStream) {
  struct Case {
    const char* id;
    int stream;
  } cases[] = {
      {"00dc", 0}, {"01wb", 1}, {"12tx", 12}, {"99db", 99}, {"ix01", 1}, {"wb01", 1},
      {"JUNK", -1}, {"rec ", -1}, {"LIST", -1}, {"idx1", -1}, {"0Xwb", -1},
  };
  for (const Case& c : cases) {
    uint32_t id = MakeFourCC(c.id[0], c.id[1], c.id[2], c.id[3]);
    EXPECT_EQ(StreamOfChunkId(id), c.stream) << c.id;
  }
  // The (byte & 0xCF) < 10 rule: 0x30..0x39 are digits and so are their variants 0x10.., 0x00...
  EXPECT_EQ(StreamOfChunkId(MakeFourCC('\x02', '\x03', 'w', 'b')), 23);
  EXPECT_EQ(StreamChunkId(1, "wb"), MakeFourCC("01wb"));
  EXPECT_EQ(StreamChunkId(42, "dc"), MakeFourCC("42dc"));
  EXPECT_EQ(IndexChunkId(3), MakeFourCC("ix03"));
  EXPECT_EQ(FourCCText(MakeFourCC("ab\x01 ")), "ab\\x01 ");
  EXPECT_TRUE(FourCCEqualNoCase(MakeFourCC("xvid"), MakeFourCC("XVID")));
  EXPECT_FALSE(FourCCEqualNoCase(MakeFourCC("xvid"), MakeFourCC("XVIC")));
}

TEST(AviFormat, StreamHeaderFieldsSitWhereFilesHaveThem) {
  std::vector<uint8_t> b = Bytes({MakeFourCC("vids"), MakeFourCC("FMP4"), 0x10001, 0x00020001, 7, 1, 25, 3, 250,
                                  65536, 0xFFFFFFFF, 0});
  // rcFrame: left -1, top 2, right 160, bottom 120
  for (uint16_t v : {uint16_t(0xFFFF), uint16_t(2), uint16_t(160), uint16_t(120)}) AppendLE16(b, v);
  ASSERT_EQ(b.size(), 56u);
  AVIStreamHeader h;
  ASSERT_EQ(h.Parse(b.data(), b.size()), 1);
  EXPECT_EQ(h.fccType, fcc::vids);
  EXPECT_EQ(h.fccHandler, MakeFourCC("FMP4"));
  EXPECT_EQ(h.dwFlags, 0x10001u);
  EXPECT_EQ(h.wPriority, 1);
  EXPECT_EQ(h.wLanguage, 2);
  EXPECT_EQ(h.dwInitialFrames, 7u);
  EXPECT_EQ(h.dwScale, 1u);
  EXPECT_EQ(h.dwRate, 25u);
  EXPECT_EQ(h.dwStart, 3u);
  EXPECT_EQ(h.dwLength, 250u);
  EXPECT_EQ(h.dwSuggestedBufferSize, 65536u);
  EXPECT_EQ(h.dwQuality, -1);
  EXPECT_EQ(h.rcFrameLeft, -1);
  EXPECT_EQ(h.rcFrameBottom, 120);
  std::vector<uint8_t> back;
  h.AppendTo(back);
  EXPECT_EQ(back, b);

  // Old writers leave out rcFrame: 48 bytes are enough, the rectangle reads as zero.
  AVIStreamHeader s;
  ASSERT_EQ(s.Parse(b.data(), 48), 1);
  EXPECT_EQ(s.dwLength, 250u);
  EXPECT_EQ(s.rcFrameBottom, 0);
  EXPECT_EQ(s.Parse(b.data(), 47), 0);
  EXPECT_EQ(s.Parse(nullptr, 56), 0);
}

TEST(AviFormat, EveryLayoutRoundTripsAndItsTableCoversItsSize) {
  const AVIFieldTable* tables[] = {
      &MainAVIHeader::Fields(),  &AVIStreamHeader::Fields(),          &BITMAPINFOHEADER::Fields(),
      &WAVEFORMATEX::Fields(),   &WAVEFORMATEXTENSIBLEEXTRA::Fields(), &MPEGLAYER3EXTRA::Fields(),
      &AVISUPERINDEX::Fields(),  &AVISUPERINDEXENTRY::Fields(),       &AVISTDINDEX::Fields(),
      &AVISTDINDEXENTRY::Fields(), &AVIIDX1ENTRY::Fields(),
  };
  for (const AVIFieldTable* t : tables) {
    // Fields are contiguous and fill the layout exactly.
    size_t at = 0;
    for (size_t i = 0; i < t->count; i++) {
      EXPECT_EQ(t->fields[i].offset, at) << t->layout << "." << t->fields[i].name;
      at += t->fields[i].width;
    }
    EXPECT_EQ(at, t->size) << t->layout;
  }
  // Distinct bytes everywhere: a field read from the wrong place or width shows up.
  uint8_t raw[56];
  for (int i = 0; i < 56; i++) raw[i] = uint8_t(0x11 + i * 3);
  auto check = [&](auto layout) {
    ASSERT_EQ(layout.Parse(raw, sizeof raw), 1);
    uint8_t out[256];
    layout.Serialise(out);
    EXPECT_EQ(memcmp(out, raw, decltype(layout)::kSize), 0) << decltype(layout)::Fields().layout;
    const AVIFieldTable& t = decltype(layout)::Fields();
    std::string text = DescribeFields(t, raw, sizeof raw);
    EXPECT_NE(text.find(t.fields[t.count - 1].name), std::string::npos);
  };
  check(MainAVIHeader{});
  check(AVIStreamHeader{});
  check(BITMAPINFOHEADER{});
  check(WAVEFORMATEX{});
  check(WAVEFORMATEXTENSIBLEEXTRA{});
  check(MPEGLAYER3EXTRA{});
  check(AVISUPERINDEX{});
  check(AVISUPERINDEXENTRY{});
  check(AVISTDINDEX{});
  check(AVISTDINDEXENTRY{});
  check(AVIIDX1ENTRY{});
  ODMLExtendedAVIHeader d;
  ASSERT_EQ(d.Parse(raw, 4), 1);
  std::vector<uint8_t> dm;
  d.AppendTo(dm);
  EXPECT_EQ(dm.size(), 248u);
  EXPECT_EQ(GetLE32(dm.data()), GetLE32(raw));
}

TEST(AviFormat, FieldValuesAndDescriptionsShowSignsFlagsAndFourCCs) {
  BITMAPINFOHEADER bih;
  bih.biSize = 40;
  bih.biWidth = 160;
  bih.biHeight = -120;  // top-down
  bih.biCompression = MakeFourCC("H264");
  uint8_t b[40];
  bih.Serialise(b);
  const AVIFieldTable& t = BITMAPINFOHEADER::Fields();
  EXPECT_EQ(GetFieldValue(b, 40, t.fields[2]), -120);
  EXPECT_EQ(GetFieldValue(b, 8, t.fields[2]), 0);  // past the bytes given
  std::string text = DescribeFields(t, b, 40, "  ");
  EXPECT_NE(text.find("  biHeight: -120\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  biCompression: H264\n"), std::string::npos) << text;
  MainAVIHeader m;
  m.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
  uint8_t mb[56];
  m.Serialise(mb);
  EXPECT_NE(DescribeFields(MainAVIHeader::Fields(), mb, 56).find("dwFlags: 0x110\n"), std::string::npos);
}

TEST(AviFormat, AudioFormatsOfEveryLengthParse) {
  // A 16-byte PCMWAVEFORMAT: cbSize reads as 0.
  std::vector<uint8_t> pcm;
  AppendLE16(pcm, 1);
  AppendLE16(pcm, 2);
  AppendLE32(pcm, 44100);
  AppendLE32(pcm, 176400);
  AppendLE16(pcm, 4);
  AppendLE16(pcm, 16);
  AVIAudioFormat a;
  ASSERT_EQ(a.Parse(pcm.data(), pcm.size()), 1);
  EXPECT_EQ(a.wfx.nSamplesPerSec, 44100u);
  EXPECT_EQ(a.wfx.cbSize, 0);
  EXPECT_TRUE(a.extra.empty());
  EXPECT_EQ(a.Serialise().size(), 18u);
  EXPECT_EQ(a.Parse(pcm.data(), 13), 0);

  // cbSize larger than the chunk: cut to what is there.
  std::vector<uint8_t> mp3 = pcm;
  AppendLE16(mp3, 12);
  mp3[0] = 0x55;
  AppendLE16(mp3, 1);  // wID
  AppendLE32(mp3, 2);  // fdwFlags
  ASSERT_EQ(a.Parse(mp3.data(), mp3.size()), 1);
  EXPECT_EQ(a.wfx.cbSize, 6);
  EXPECT_EQ(a.extra.size(), 6u);

  // Extensible: the real tag comes from the sub-format.
  std::vector<uint8_t> ext = pcm;
  ext[0] = 0xFE;
  ext[1] = 0xFF;
  AppendLE16(ext, 22);
  WAVEFORMATEXTENSIBLEEXTRA x;
  x.wValidBitsPerSample = 16;
  x.dwChannelMask = 3;
  x.SubFormatData1 = 1;
  x.AppendTo(ext);
  ASSERT_EQ(a.Parse(ext.data(), ext.size()), 1);
  EXPECT_EQ(a.wfx.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(a.EffectiveFormatTag(), WAVE_FORMAT_PCM);
  EXPECT_EQ(a.Serialise(), ext);
}

TEST(AviFormat, VideoFormatKeepsCodecData) {
  BITMAPINFOHEADER bih;
  bih.biSize = 44;
  bih.biWidth = 16;
  std::vector<uint8_t> b;
  bih.AppendTo(b);
  for (uint8_t c : {1, 2, 3, 4, 5, 6}) b.push_back(c);
  AVIVideoFormat v;
  ASSERT_EQ(v.Parse(b.data(), b.size()), 1);
  EXPECT_EQ(v.extra, (std::vector<uint8_t>{1, 2, 3, 4}));
  // biSize of 40 with data behind it (some writers): the chunk's bytes are kept.
  PutLE32(b.data(), 40);
  ASSERT_EQ(v.Parse(b.data(), b.size()), 1);
  EXPECT_EQ(v.extra.size(), 6u);
  EXPECT_EQ(v.Parse(b.data(), 39), 0);
}

TEST(AviFormat, IndexChunksSerialiseAsReadersExpect) {
  AVISTDINDEX h;
  h.bIndexType = AVI_INDEX_OF_CHUNKS;
  h.dwChunkId = MakeFourCC("00dc");
  h.qwBaseOffset = 0x1'0000'0000ull;
  std::vector<AVISTDINDEXENTRY> e(2);
  e[0].dwOffset = 8;
  e[0].dwSize = 100;
  e[1].dwOffset = 116;
  e[1].dwSize = 50 | AVISTDINDEX_DELTAFRAME;
  std::vector<uint8_t> v = SerialiseStdIndex(h, e);
  ASSERT_EQ(v.size(), 24u + 16u);
  AVISTDINDEX r;
  ASSERT_EQ(r.Parse(v.data(), v.size()), 1);
  EXPECT_EQ(r.wLongsPerEntry, 2);
  EXPECT_EQ(r.nEntriesInUse, 2u);
  EXPECT_EQ(r.qwBaseOffset, 0x1'0000'0000ull);
  AVISTDINDEXENTRY re;
  ASSERT_EQ(re.Parse(v.data() + 32, 8), 1);
  EXPECT_EQ(re.dwSize, 50u | AVISTDINDEX_DELTAFRAME);

  AVISUPERINDEX s;
  s.dwChunkId = MakeFourCC("01wb");
  std::vector<AVISUPERINDEXENTRY> se(1);
  se[0].qwOffset = 12345;
  se[0].dwSize = 40;
  se[0].dwDuration = 2;
  std::vector<uint8_t> sv = SerialiseSuperIndex(s, se, 4);
  ASSERT_EQ(sv.size(), 24u + 4 * 16u);
  EXPECT_EQ(GetLE16(sv.data()), 4);
  EXPECT_EQ(GetLE32(sv.data() + 4), 1u);
  EXPECT_EQ(GetLE64(sv.data() + 24), 12345u);
  EXPECT_EQ(GetLE32(sv.data() + 24 + 16), 0u);
}

}  // namespace
