#include <gtest/gtest.h>

#include "mux/naming.h"
#include "mux/splitpoints.h"
#include "subtitles/chapters.h"

namespace {

constexpr int64_t kMs = 1000000;

TEST(SplitPoints, ParseAndRender) {
  struct Case {
    const char* text;
    int result;
    int flags;
    int64_t begin;
    std::vector<int> path;
    const char* rendered;
  } cases[] = {
      {"1:17:25.500", 1, SPF_BEGIN, 4645500 * kMs, {}, "01:17:25.500"},
      {"1h17m25s500", 1, SPF_BEGIN, 4645500 * kMs, {}, "01:17:25.500"},
      {"77m25", 1, SPF_BEGIN, 4645000 * kMs, {}, "01:17:25.000"},
      {"1:17:25.500 - 1:20", 1, SPF_BEGIN | SPF_END, 4645500 * kMs, {}, "01:17:25.500"},
      {"chapter 3", 1, SPF_BEGIN | SPF_BEGIN_CHAPTER, 0, {2}, "chapter 3"},
      {"chapter 2.*", 1, SPF_BEGIN | SPF_BEGIN_CHAPTER, 0, {1, SP_EVERY_CHAPTER}, "chapter 2.*"},
      {"chapter *.1", 1, SPF_BEGIN | SPF_BEGIN_CHAPTER, 0, {SP_EVERY_CHAPTER, 0}, "chapter *.1"},
      {"frame 1200", 1, SPF_BEGIN | SPF_BEGIN_FRAME, 1200, {}, "frame 1200"},
      {"chapter 1 - chapter 2", 1, SPF_BEGIN | SPF_END | SPF_BEGIN_CHAPTER | SPF_END_CHAPTER, 0, {0},
       "chapter 1"},
      {"10 - frame 5", 1, SPF_BEGIN | SPF_END | SPF_END_FRAME, 600000 * kMs, {}, "00:10:00.000"},
      {"soon", -1, 0, 0, {}, ""},
      {"1:00 - later", -1, 0, 0, {}, ""},
      {"chapter", -1, 0, 0, {}, ""},
      {"chapter 0", -1, 0, 0, {}, ""},
      {"chapter 2.x", -1, 0, 0, {}, ""},
      {"frame many", -1, 0, 0, {}, ""},
      {"", -1, 0, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SPLITPOINT p;
    ASSERT_EQ(ParseSplitPoint(c.text, p), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(p.iFlags, c.flags);
    EXPECT_EQ(p.qwBegin, c.begin);
    EXPECT_EQ(p.beginChapter, c.path);
    EXPECT_EQ(p.sText, c.text);
    EXPECT_EQ(RenderSplitPoint(p), c.rendered);
  }
  SPLITPOINTLIST list;
  EXPECT_EQ(list.Add("nonsense"), -1);
  EXPECT_EQ(list.GetCount(), 0);
}

// Chapter 1 at 0, chapter 2 at 10 s with three children at 10, 20 and 30 s, chapter 3 at 60 s.
void MakeChapters(CHAPTERS& c, bool children = true) {
  c.AddChapter(0, CHAP_OPEN_END, true, false, "1", "eng");
  c.AddChapter(10000 * kMs, CHAP_OPEN_END, true, false, "2", "eng");
  if (children) {
    for (int k = 0; k < 3; ++k)
      c.GetChildren(1)->AddChapter((10000 + 10000 * k) * kMs, CHAP_OPEN_END, true, false, "x", "eng");
  }
  c.AddChapter(60000 * kMs, CHAP_OPEN_END, true, false, "3", "eng");
}

std::vector<int64_t> Resolved(CHAPTERS* c, std::vector<const char*> texts, int expect = 0) {
  SPLITPOINTLIST list;
  for (const char* t : texts) EXPECT_EQ(list.Add(t), 1) << t;
  int failed = -1;
  EXPECT_EQ(list.Resolve(c, failed, 40 * kMs), expect);
  std::vector<int64_t> begins;
  if (expect == 0) {
    for (const SPLITPOINT& p : list.Points()) begins.push_back(p.qwBegin / kMs);
  } else {
    begins.push_back(failed);
  }
  return begins;
}

TEST(SplitPoints, ResolveAgainstChapters) {
  CHAPTERS c;
  MakeChapters(c);
  EXPECT_EQ(Resolved(&c, {"chapter 2.*"}), (std::vector<int64_t>{10000, 20000, 30000}));
  EXPECT_EQ(Resolved(&c, {"chapter 1"}), (std::vector<int64_t>{}));
  EXPECT_EQ(Resolved(&c, {"chapter *"}), (std::vector<int64_t>{10000, 60000}));
  EXPECT_EQ(Resolved(&c, {"chapter *.*"}), (std::vector<int64_t>{10000, 20000, 30000, 60000}));
  // Sorted, and of two neighbours at most 1 ns apart only the second stays.
  EXPECT_EQ(Resolved(&c, {"0:01:30", "chapter 3", "0:0:20", "00:00:20.000"}),
            (std::vector<int64_t>{20000, 60000, 90000}));
  // Frames become times with the frame duration (40 ms here).
  EXPECT_EQ(Resolved(&c, {"frame 250"}), (std::vector<int64_t>{10000}));
  // Paths that leave the tree fail with the number of the point.
  EXPECT_EQ(Resolved(&c, {"0:10", "chapter 1.1"}, -1), (std::vector<int64_t>{1}));
  EXPECT_EQ(Resolved(&c, {"chapter 9"}, -1), (std::vector<int64_t>{0}));
  EXPECT_EQ(Resolved(nullptr, {"chapter 1"}, -1), (std::vector<int64_t>{0}));
  EXPECT_EQ(Resolved(nullptr, {"0:10"}), (std::vector<int64_t>{600000}));

  CHAPTERS flat;
  MakeChapters(flat, false);
  EXPECT_EQ(Resolved(&flat, {"chapter 2.*"}), (std::vector<int64_t>{10000}));
}

TEST(SplitPoints, DistanceToNextAndRemoveFirst) {
  SPLITPOINTLIST list;
  EXPECT_EQ(list.DistanceToNext(0), SP_NO_NEXT);
  list.Add("0:10");
  list.Add("0:20");
  EXPECT_EQ(list.DistanceToNext(0), 600000 * kMs);
  EXPECT_EQ(list.DistanceToNext(600000 * kMs), 600000 * kMs);
  EXPECT_EQ(list.DistanceToNext(1200000 * kMs), SP_NO_NEXT);
  EXPECT_EQ(list.RemoveFirst(), 1);
  EXPECT_EQ(list.DistanceToNext(0), 1200000 * kMs);
  SPLITPOINTLIST copy;
  copy.CopyFrom(list);
  EXPECT_EQ(copy.GetCount(), 1);
}

TEST(OutputNames, PatternNumbersFiles) {
  struct Case {
    const char* format;
    const char* file;
    int n;
    const char* name;
  } cases[] = {
      {"%s.part%d.avi", "/films/movie.avi", 1, "/films/movie.part1.avi"},
      {"%s.part%d.avi", "/films/movie.avi", 2, "/films/movie.part2.avi"},
      // Without a number the files after the first still get names of their own.
      {"%s.avi", "/films/movie.avi", 1, "/films/movie.avi"},
      {"%s.avi", "/films/movie.avi", 2, "/films/movie-2.avi"},
      {"%s", "/films.old/movie.avi", 3, "/films.old/movie-3"},
      {"%s-%03d.mkv", "a.mkv", 7, "a-007.mkv"},
      {"%s 100%% %d.mkv", "a.mkv", 7, "a 100% 7.mkv"},
      // Conversions beyond one string and one number are text, never arguments.
      {"%s%s%n%d%x%d.mkv", "a.mkv", 3, "a%s%n3%x%d.mkv"},
      {"%999999999d", "a.mkv", 3, "%999999999d-3"},
      {"%", "a.mkv", 1, "%"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetOutputFileName(c.format, c.file, c.n), c.name) << c.format;
  EXPECT_EQ(SetFormatExtension("%s.part%d.avi", "mkv"), "%s.part%d.mkv");
  EXPECT_EQ(SetFormatExtension("%s", "mkv"), "%s.mkv");
  EXPECT_EQ(MakeAudioOnlyFormat("%s.%d.mkv"), "%s.%d.mka");
  EXPECT_TRUE(FormatHasNoNumber("%s.mkv"));
  EXPECT_FALSE(FormatHasNoNumber("%s.%d.mkv"));
}

}  // namespace

namespace {

TEST(SplitPoints, FailureNamesThePointAsEntered) {
  CHAPTERS c;
  MakeChapters(c);
  // "chapter *.1" expands to 1.1, 2.1, 3.1 and 1.1: chapter 1 has no children.
  EXPECT_EQ(Resolved(&c, {"0:10", "chapter 2.1", "chapter *.1"}, -1), (std::vector<int64_t>{2}));
}

TEST(SplitPoints, LargeExpansionStaysFast) {
  CHAPTERS c;
  for (int i = 0; i < 300; ++i) {
    c.AddChapter((i + 1) * 1000 * kMs, CHAP_OPEN_END, true, false, "c", "eng");
    for (int k = 0; k < 300; ++k)
      c.GetChildren(i)->AddChapter(((i + 1) * 1000 + k + 1) * kMs, CHAP_OPEN_END, true, false, "s", "eng");
  }
  SPLITPOINTLIST list;
  ASSERT_EQ(list.Add("chapter *.*"), 1);
  int failed = -1;
  ASSERT_EQ(list.Resolve(&c, failed), 0);
  EXPECT_EQ(list.GetCount(), 300 * 300 + 1);  // every sub-chapter, and chapter 1 itself
}

}  // namespace
