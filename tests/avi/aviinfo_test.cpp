// The AVI report and the RIFF tree: long lists under "REST" items, OpenDML super indices
// checked against their standard indices, and damaged files that end with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "avibuilder.h"
#include "avi/aviinfo.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/texts.h"
#include "tests/common/files.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class AviInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    language = LoadLanguageFile(std::string(BRAMEL_SOURCE_DIR) + "/data/lang/English.lng");
    ASSERT_TRUE(language);
    SetCurrentLanguage(language.get());
  }
  void TearDown() override { SetCurrentLanguage(nullptr); }
  std::unique_ptr<LanguageTable> language;
};

size_t Indent(const std::string& l) { return l.find_first_not_of(' '); }

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST_F(AviInfoTest, LongListsGoUnderNestedRestItems) {
  struct Case {
    int chunks;
    std::vector<int> perLevel;  // chunk lines at each level below the list, "REST" items between
  };
  std::vector<int> deep = {1999};  // more REST levels than lists may nest
  deep.insert(deep.end(), 16, 2000);
  deep.push_back(1);
  const Case cases[] = {{10, {10}},   {1999, {1999}},           {2000, {1999, 1}},
                        {2500, {1999, 501}}, {4500, {1999, 2000, 501}}, {1999 + 16 * 2000 + 1, deep}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks);
    avitest::Builder b;
    size_t riff = b.BeginList(fcc::RIFF, fcc::AVI_);
    size_t movi = b.BeginList(fcc::LIST, fcc::movi);
    for (int i = 0; i < c.chunks; ++i) {
      if (i == 5 || i == c.chunks - 1) {  // a list inside is not counted
        size_t rec = b.BeginList(fcc::LIST, fcc::rec_);
        b.Chunk(MakeFourCC("01wb"), {1, 2, 3});
        b.End(rec);
      }
      b.Chunk(MakeFourCC("00dc"), std::vector<uint8_t>(size_t(i % 3), 7));
    }
    b.End(movi);
    b.End(riff);
    avitest::MemoryFile f(b.out);
    std::vector<std::string> tree = BuildRIFFTree(&f);
    std::vector<int> chunks(24, 0), rests(24, 0);
    for (const std::string& l : tree) {
      const size_t level = Indent(l) / 2;
      ASSERT_LT(level, chunks.size()) << l;
      if (l.find("00dc") != std::string::npos) chunks[level]++;
      if (l.find("REST <  >") != std::string::npos) rests[level]++;
    }
    for (size_t i = 0; i < c.perLevel.size(); ++i) {
      EXPECT_EQ(chunks[2 + i], c.perLevel[i]) << "level " << i;
      EXPECT_EQ(rests[2 + i], i + 1 < c.perLevel.size() ? 1 : 0) << "level " << i;
    }
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const std::string& l) { return l.find("01wb") != std::string::npos; }), 2);
    EXPECT_FALSE(Has(tree, "too deep"));
    EXPECT_EQ(tree[0].rfind("RIFF AVI ", 0), 0u) << tree[0];
    // Odd sizes are shown rounded up to even.
    EXPECT_TRUE(Has(tree, "00dc                     2 ")) << tree[3];
  }
}

TEST_F(AviInfoTest, OpenDmlReportChecksTheSuperIndex) {
  avitest::Map map;
  std::vector<uint8_t> bytes = avitest::ThreePartOpenDml(&map);
  // The test writer records chunks as the audio's duration; in stream ticks (samples of 4
  // bytes) each part of 10 chunks of 400 bytes lasts 1000.
  for (int e = 0; e < 3; ++e) PutLE32(bytes.data() + map.indxPos[1] + 24 + 16 * e + 12, 1000);
  {
    avitest::MemoryFile f(bytes);
    std::vector<std::string> r = AviReportLines(&f);
    for (const char* want : {"AVI kind: Open-DML", "Number of frames              :        30 (0:00:01.200)",
                             "Key frames                    :         3", "Number of audio streams: 1",
                             "Total chunks: 60", "   up to        250 bytes:         30",
                             "   up to        500 bytes:         30"})
      EXPECT_TRUE(Has(r, want)) << want;
    // Every entry of both super indices agrees with its standard index; 3 per stream.
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& l) { return l.find(" OK") != std::string::npos; }), 6);
    EXPECT_FALSE(Has(r, "       wrong"));
    std::vector<std::string> t = BuildRIFFTree(&f);
    for (const char* want : {"RIFF AVIX", "LIST odml", "nEntriesInUse", "dwDuration 10", "dwTotalFrames"})
      EXPECT_TRUE(Has(t, want)) << want;
  }
  // A recorded duration that disagrees: the audio stream's second entry says 7.
  PutLE32(bytes.data() + map.indxPos[1] + 24 + 16 + 12, 7);
  avitest::MemoryFile f(bytes);
  std::vector<std::string> r = AviReportLines(&f);
  auto bad = std::find_if(r.begin(), r.end(), [](const std::string& l) { return l.find("       wrong") != std::string::npos; });
  ASSERT_NE(bad, r.end());
  EXPECT_NE(bad->find("Entry   1:"), std::string::npos) << *bad;
  EXPECT_NE(bad->find("               1,000                   7"), std::string::npos) << *bad;
}

TEST_F(AviInfoTest, DamagedFilesEndWithAMessage) {
  avitest::Map map;
  const std::vector<uint8_t> odml = avitest::ThreePartOpenDml(&map);
  struct Source {
    std::vector<uint8_t> bytes;
    int64_t firstChunk;
  };
  std::vector<Source> sources = {{odml, map.chunkPos[0][0]}};
  for (const char* name : {"mpeg4_mp3cbr.avi", "h264_aac.avi"}) {
    std::vector<uint8_t> b = files::ReadBytes(kData + "/avi/" + name);
    ASSERT_GT(b.size(), 4096u) << name;
    avitest::MemoryFile f(b);
    std::vector<std::string> t = BuildRIFFTree(&f);
    auto c = std::find_if(t.begin(), t.end(), [](const std::string& l) { return l.find("00dc") != std::string::npos; });
    ASSERT_NE(c, t.end());
    int64_t pos = 0;
    for (char ch : c->substr(c->find_last_of(' ') + 1))
      if (ch != ',') pos = pos * 10 + (ch - '0');
    sources.push_back({b, pos});
  }
  for (const Source& s : sources) {
    struct Damage {
      const char* what;
      size_t cut;        // bytes kept (0: all)
      int64_t sizeAt;    // absurd chunk size written here (-1: none)
      const char* message;
    } damage[] = {
        {"cut in the headers", 200, -1, "past the end of the file"},
        {"cut in the data", size_t(s.firstChunk) + 50, -1, "(runs past the end of the file)"},
        {"cut before the end", s.bytes.size() - 5, -1, "past the end of the file"},
        {"absurd chunk size", 0, s.firstChunk + 4, "(runs past the end of its list)"},
        {"absurd RIFF size", 0, 4, "(runs past the end of the file)"},
    };
    for (const Damage& d : damage) {
      SCOPED_TRACE(d.what);
      std::vector<uint8_t> b = s.bytes;
      if (d.cut) b.resize(d.cut);
      if (d.sizeAt >= 0) PutLE32(b.data() + d.sizeAt, 0xFFFFFFF0u);
      avitest::MemoryFile f(b);
      std::vector<std::string> t = BuildRIFFTree(&f, 100000);
      EXPECT_TRUE(Has(t, d.message)) << t.back();
      std::vector<std::string> r = AviReportLines(&f);
      ASSERT_FALSE(r.empty());
      EXPECT_TRUE(Has(r, GetText(TXT_INFO_DAMAGED)) || d.sizeAt == 4) << r.back();
    }
  }
  // The line cap ends the tree with a line that says so.
  avitest::MemoryFile f(odml);
  std::vector<std::string> t = BuildRIFFTree(&f, 50);
  EXPECT_EQ(t.size(), 51u);
  EXPECT_EQ(t.back(), "(tree cut after 50 lines)");
}

// The walk reports each MiB it reaches once, in order, also across one chunk of several MiB;
// zeros after the last list (the fill of a CD image's last sector) are one line.
TEST_F(AviInfoTest, TreeReportsEveryMiBReachedAndOneLineOfTrailingZeros) {
  const size_t kMiB = 1 << 20;
  struct Case {
    std::vector<size_t> chunks;  // sizes in the movi list
    size_t zeros;                // after the RIFF
    std::vector<int> reported;
  } cases[] = {
      {{100}, 0, {}},
      {std::vector<size_t>(36, 100000), 0, {1, 2, 3}},
      {{100, 3 * kMiB + 5, 100}, 0, {1, 2, 3}},
      {{kMiB - 200, kMiB, 10}, 2300, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks.size());
    avitest::Builder b;
    size_t riff = b.BeginList(fcc::RIFF, fcc::AVI_);
    size_t movi = b.BeginList(fcc::LIST, fcc::movi);
    for (size_t n : c.chunks) b.Chunk(MakeFourCC("00dc"), std::vector<uint8_t>(n, 1));
    b.End(movi);
    b.End(riff);
    b.out.resize(b.out.size() + c.zeros, 0);
    avitest::MemoryFile f(b.out);
    std::vector<int> got;
    std::vector<std::string> tree = BuildRIFFTree(&f, 200000, [&](int mib) {
      got.push_back(mib);
      return true;
    });
    EXPECT_EQ(got, c.reported);
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const std::string& l) { return l.find("00dc") != std::string::npos; }),
              int(c.chunks.size()));
    EXPECT_EQ(Has(tree, "bytes of zeros at"), c.zeros > 0) << tree.back();
    if (c.zeros) {
      std::string last = FormatGrouped(int64_t(c.zeros));
      last += " bytes of zeros at " + FormatGrouped(int64_t(b.out.size() - c.zeros)) + ", to the end)";
      EXPECT_EQ(tree.back(), "(" + last);
    }
  }
}

}  // namespace
