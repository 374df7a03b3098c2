// Subtitle codec ids: every spelling a track may carry names its codec, the writer uses one
// id per codec and styles version, and the track's codec follows from the table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "matroska/mkvcodecs.h"
#include "matroska/mkvreader.h"
#include "sources/mediasource.h"

namespace {

TEST(SubtitleIds, EverySpellingNamesItsCodec) {
  struct Case {
    const char* id;
    int codec;  // CODEC_UNKNOWN: no subtitle codec of this table
    int styles;
    const char* written;  // the id a track of it is written with
  };
  const Case cases[] = {
      {"S_TEXT/UTF8", CODEC_SUB_SRT, MKVSTYLES_NONE, "S_TEXT/UTF8"},
      {"S_TEXT/ASCII", CODEC_SUB_SRT, MKVSTYLES_NONE, "S_TEXT/UTF8"},
      {"S_TEXT/SSA", CODEC_SUB_SSA, MKVSTYLES_V4, "S_TEXT/SSA"},
      {"S_TEXT/ASS", CODEC_SUB_SSA, MKVSTYLES_V4PLUS, "S_TEXT/ASS"},
      {"S_SSA", CODEC_SUB_SSA, MKVSTYLES_V4, "S_TEXT/SSA"},
      {"S_ASS", CODEC_SUB_SSA, MKVSTYLES_V4PLUS, "S_TEXT/ASS"},
      {"S_VOBSUB", CODEC_SUB_VOBSUB, MKVSTYLES_NONE, "S_VOBSUB"},
      // Whole ids only: other text formats and near spellings are not these codecs.
      {"S_TEXT/USF", CODEC_UNKNOWN, 0, nullptr},
      {"S_TEXT/UTF8X", CODEC_UNKNOWN, 0, nullptr},
      {"S_TEXT", CODEC_UNKNOWN, 0, nullptr},
      {"s_text/utf8", CODEC_UNKNOWN, 0, nullptr},
      {"S_HDMV/PGS", CODEC_UNKNOWN, 0, nullptr},
      {"", CODEC_UNKNOWN, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const MKVSUBTITLEROW* row = MatroskaSubtitleRowOfID(c.id);
    MKVTrack track;
    track.trackType = MKVTRACK_SUBTITLE;
    track.codecID = c.id;
    const CODECINFO info = CodecInfoOfMatroskaTrack(track);
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.type, MEDIATYPE_SUBTITLE);
    if (c.codec == CODEC_UNKNOWN) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->codec, c.codec);
    EXPECT_EQ(row->styles, c.styles);
    EXPECT_EQ(MatroskaSubtitleCodecID(row->codec, row->styles), c.written);
  }
}

TEST(SubtitleIds, OneWrittenIdPerCodecAndStyles) {
  std::set<std::pair<int, int>> written;
  for (const MKVSUBTITLEROW& r : MatroskaSubtitleRows()) {
    SCOPED_TRACE(r.codecID);
    if (!r.write) continue;
    EXPECT_TRUE(written.insert({r.codec, r.styles}).second);
    // What is written reads back as the same codec.
    EXPECT_EQ(MatroskaSubtitleRowOfID(r.codecID), &r);
    // The codec table labels the codec and logs it.
    const MKVCODECROW* general = MatroskaCodecRow(r.codec);
    ASSERT_NE(general, nullptr);
    EXPECT_NE(general->logName, nullptr);
    CODECINFO info;
    info.codec = r.codec;
    if (r.styles != MKVSTYLES_V4) {
      EXPECT_EQ(MatroskaCodecID(info), r.codecID);
    }
  }
  // No other row of the codec table answers for a subtitle id.
  for (const MKVSUBTITLEROW& r : MatroskaSubtitleRows()) EXPECT_EQ(MatroskaCodecRowOfID(r.codecID), nullptr) << r.codecID;
  // Styled text without a known version is written as ASS; no other codec has an id here.
  EXPECT_EQ(MatroskaSubtitleCodecID(CODEC_SUB_SSA), "S_TEXT/ASS");
  EXPECT_EQ(MatroskaSubtitleCodecID(CODEC_AAC), "");
  EXPECT_EQ(MatroskaSubtitleCodecID(CODEC_UNKNOWN), "");
}

}  // namespace
