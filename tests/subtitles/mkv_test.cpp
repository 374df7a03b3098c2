// Subtitle tracks and chapters of a Matroska file made by mkvmerge from the fixtures.
#include <gtest/gtest.h>

#include "core/diskfilestream.h"
#include "matroska/mkvreader.h"
#include "subtitles/chapterfiles.h"
#include "subtitles/mkvsubtitles.h"
#include "test_util.h"

namespace {

constexpr int64_t kMs = 1000000;

struct MkvFixture {
  DISKFILESTREAM file;
  MatroskaReader reader;
  bool ok = false;
  MkvFixture() {
    ok = file.Open(std::string(BRAMEL_TEST_DATA) + "/subtitles/subs.mkv", DFS_READ) == 1 &&
         reader.Open(&file) == 1;
  }
};

struct Block {
  std::string data;
  int64_t timecode, duration;
};

std::vector<Block> ReadAll(SUBTITLESOURCE& s) {
  std::vector<Block> blocks;
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  while (!s.IsEndOfStream() && s.ReadSubtitle(data, tc, dur) == 1)
    blocks.push_back({std::string(data.begin(), data.end()), tc, dur});
  return blocks;
}

TEST(MatroskaSubtitles, SrtTrackDeliversItsBlocks) {
  MkvFixture f;
  ASSERT_TRUE(f.ok);
  const int index = f.reader.GetTrackIndex(MKVTRACK_SUBTITLE, 0);
  ASSERT_GE(index, 0);
  MKVSUBTITLESOURCE s;
  ASSERT_EQ(s.Open(&f.reader, index), 1);
  EXPECT_EQ(s.GetFormat(), CODEC_SUB_SRT);
  EXPECT_EQ(s.GetCodecID(), "S_TEXT/UTF8");
  EXPECT_EQ(s.GetName(), "Text");
  EXPECT_EQ(s.GetLanguageCode(), "ger");
  // mkvmerge chose a TimecodeScale of 124999 ns for the 8 kHz tone: 1 s is 8000 ticks.
  EXPECT_EQ(f.reader.GetTimecodeScale(), 124999u);
  EXPECT_EQ(s.GetNextTimecode(), 8000 * 124999 / kMs);
  auto blocks = ReadAll(s);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].data, "Hello");
  EXPECT_EQ(blocks[1].data, "Two\r\nlines \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(blocks[2].timecode, 29787886 * int64_t(124999) / kMs);
  EXPECT_EQ(blocks[2].duration, 12352 * int64_t(124999) / kMs);
  EXPECT_EQ(s.GetNextTimecode(), 0);
  EXPECT_EQ(MKVSUBTITLESOURCE().Open(&f.reader, f.reader.GetTrackIndex(MKVTRACK_AUDIO, 0)), -1);
}

TEST(MatroskaSubtitles, SsaTrackUsesItsStylesAndOwnReadOrder) {
  MkvFixture f;
  ASSERT_TRUE(f.ok);
  MKVSUBTITLESOURCE s;
  ASSERT_EQ(s.Open(&f.reader, f.reader.GetTrackIndex(MKVTRACK_SUBTITLE, 1)), 1);
  EXPECT_EQ(s.GetFormat(), CODEC_SUB_SSA);
  EXPECT_EQ(s.GetTrackCompression(), 1);
  EXPECT_EQ(s.GetCompression(), 0);  // the reader hands the blocks over inflated
  std::vector<uint8_t> cp;
  s.GetCodecPrivate(cp);
  const std::string header(cp.begin(), cp.end());
  EXPECT_EQ(header.rfind("[Script Info]\r\n", 0), 0u);
  EXPECT_NE(header.find("Style: Default,Arial,16,"), std::string::npos);
  auto blocks = ReadAll(s);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].data, "1,0,Default,,0,0,0,,Hello");
  EXPECT_EQ(blocks[2].data.substr(0, 2), "3,");

  // Joined with itself one minute later: one ReadOrder for the whole list.
  MkvFixture g;
  ASSERT_TRUE(g.ok);
  auto second = std::make_unique<MKVSUBTITLESOURCE>();
  ASSERT_EQ(second->Open(&g.reader, g.reader.GetTrackIndex(MKVTRACK_SUBTITLE, 1)), 1);
  s.Rewind();
  SUBTITLESOURCELIST list;
  std::unique_ptr<SUBTITLESOURCE> first(new MKVSUBTITLESOURCE);
  ASSERT_EQ(static_cast<MKVSUBTITLESOURCE*>(first.get())->Open(&f.reader, f.reader.GetTrackIndex(MKVTRACK_SUBTITLE, 1)), 1);
  std::unique_ptr<SUBTITLESOURCE> two(second.release());
  ASSERT_EQ(list.Append(first, 0), 1);
  ASSERT_EQ(list.Append(two, 60000 * kMs), 1);
  auto joined = ReadAll(list);
  ASSERT_EQ(joined.size(), 6u);
  EXPECT_EQ(joined[3].data, "4,0,Default,,0,0,0,,Hello");
  EXPECT_EQ(joined[3].timecode, joined[0].timecode + 60000);
}

TEST(MatroskaSubtitles, ChaptersOfTheFile) {
  MkvFixture f;
  ASSERT_TRUE(f.ok);
  CHAPTERS c;
  ASSERT_EQ(ImportMatroskaChapters(c, f.reader.Segment().editions), 2);
  const std::string xml = ReadFixture("chapters.xml");
  CHAPTERS expected;
  ASSERT_EQ(ImportChapterXML(expected, xml.data(), xml.size()), 1);
  expected.SetDisplayLanguage(0, 1, "eng");  // mkvmerge's language for a display without one
  EXPECT_EQ(BuildChapterXML(c), BuildChapterXML(expected));
}

}  // namespace
