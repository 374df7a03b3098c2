#include <gtest/gtest.h>

#include "subtitles/chapterfiles.h"
#include "subtitles/chapters.h"
#include "core/timetext.h"
#include "test_util.h"

namespace {

constexpr int64_t kMs = 1000000;

TEST(ChapterModel, TimesAreStoredAgainstTheBias) {
  CHAPTERS c;
  c.SetBias(5000 * kMs);
  const int i = c.AddChapter(6000 * kMs, 7000 * kMs, true, false, "a", "");
  EXPECT_EQ(c.GetDisplayLanguage(i, 0), "und");
  EXPECT_EQ(c.GetChapterBegin(i), 6000 * kMs);
  c.SetBias(0);
  EXPECT_EQ(c.GetChapterBegin(i), 1000 * kMs);
  EXPECT_EQ(c.GetChapterEnd(i), 2000 * kMs);
  c.SetBias(-1000 * kMs, CHAPBIAS_RELATIVE);
  EXPECT_EQ(c.GetChapterBegin(CHAP_LAST), 0);
  // A real end whose stored form would be -1 is not taken for "open".
  c.SetBias(1);
  c.SetChapterEnd(i, 0);
  c.SetBias(0);
  EXPECT_EQ(c.GetChapterEnd(i), -2);
  // Children read with the parent's bias.
  c.SetBias(0);
  c.GetChildren(i)->AddChapter(1500 * kMs, CHAP_OPEN_END, true, false, "child", "eng");
  c.SetBias(-1000 * kMs);
  EXPECT_EQ(c.GetChildren(i)->GetChapterBegin(0), 500 * kMs);
  EXPECT_EQ(c.GetChildren(i)->GetChapterEnd(0), CHAP_OPEN_END);
}

TEST(ChapterModel, DisplaysIndicesAndPaths) {
  CHAPTERS c;
  c.AddChapter(0, CHAP_OPEN_END, true, false, "one", "eng");
  c.AddChapter(10 * kMs, CHAP_OPEN_END, true, true, "two", "ger");
  EXPECT_EQ(c.GetDisplayString(CHAP_LAST, 0), "two");
  c.SetDisplayString(0, 2, "third");
  EXPECT_EQ(c.GetDisplayCount(0), 3);
  EXPECT_EQ(c.GetDisplayString(0, 1), "");
  c.DeleteDisplay(0, 1);
  EXPECT_EQ(c.GetDisplayString(0, 1), "third");
  EXPECT_EQ(c.GetDisplayString(7, 0), "");
  EXPECT_EQ(c.SetChapterBegin(7, 0), -1);

  CHAPTERS* kids = c.GetChildren(1);
  kids->AddChapter(20 * kMs, 30 * kMs, true, false, "2.1", "ger");
  int64_t b = 0, e = 0;
  std::string t;
  EXPECT_EQ(c.ResolvePath({1, 0}, b, e, t), 1);
  EXPECT_EQ(b, 20 * kMs);
  EXPECT_EQ(t, "2.1");
  EXPECT_EQ(c.ResolvePath({0, 0}, b, e, t), CHAP_NO_PATH);  // chapter 1 has no children
  EXPECT_EQ(c.ResolvePath({1, 1}, b, e, t), CHAP_NO_PATH);
  EXPECT_EQ(c.ResolvePath({2}, b, e, t), CHAP_NO_PATH);
  EXPECT_EQ(c.ResolvePath({}, b, e, t), CHAP_NO_PATH);

  CHAPTERINFO info;
  ASSERT_EQ(c.GetChapterInfo(1, info), 1);
  EXPECT_TRUE(info.bHidden);
  EXPECT_EQ(info.sLanguage, "ger");
  EXPECT_NE(c.GetUID(0), 0u);
  EXPECT_EQ(c.GetUID(0), c.GetUID(0));
  c.DeleteChapter(0);
  EXPECT_EQ(c.GetChapterCount(), 1);
  EXPECT_TRUE(c.HasChildren(0));
}

TEST(ChapterModel, MergeJoinsBoundaryChaptersWithOneUid) {
  CHAPTERS a, b;
  a.AddChapter(0, 10000 * kMs, true, false, "film", "eng");
  a.SetUID(0, 77);
  b.AddChapter(0, 5000 * kMs, true, false, "film", "eng");
  b.SetUID(0, 77);
  b.AddChapter(5000 * kMs, CHAP_OPEN_END, false, true, "credits", "eng");
  b.SetDisplayString(1, 1, "Abspann");
  b.SetDisplayLanguage(1, 1, "ger");
  b.GetChildren(1)->AddChapter(6000 * kMs, CHAP_OPEN_END, true, false, "sub", "eng");
  a.Merge(b, 10000 * kMs);
  ASSERT_EQ(a.GetChapterCount(), 2);
  EXPECT_EQ(a.GetChapterEnd(0), 15000 * kMs);
  EXPECT_EQ(a.GetChapterBegin(1), 15000 * kMs);
  EXPECT_EQ(a.GetChapterEnd(1), CHAP_OPEN_END);
  EXPECT_EQ(a.GetUID(1), b.GetUID(1));
  EXPECT_FALSE(a.IsEnabled(1));
  EXPECT_EQ(a.GetDisplayString(1, 1), "Abspann");
  ASSERT_TRUE(a.HasChildren(1));
  EXPECT_EQ(a.GetChildren(1)->GetChapterBegin(0), 16000 * kMs);
}

CHAPTERS& Sample() {
  static CHAPTERS c;
  c.Clear();
  c.AddChapter(0, 90500 * kMs, true, false, "Intro & <Titles>", "eng");
  c.SetDisplayString(0, 1, "Vorspann");
  c.SetDisplayLanguage(0, 1, "ger");
  const int k = c.AddChapter(90500 * kMs, CHAP_OPEN_END, false, true, "Main", "eng");
  c.GetChildren(k)->AddChapter(3723004 * kMs, CHAP_OPEN_END, true, false, "Part", "eng");
  return c;
}

TEST(ChapterFiles, XmlIsWrittenByteForByte) {
  const std::string expected =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
      "<Chapters>\r\n<EditionEntry>\r\n"
      "<ChapterAtom>\r\n"
      "<ChapterTimeStart>00:00:00.000</ChapterTimeStart>\r\n"
      "<ChapterTimeEnd>00:01:30.500</ChapterTimeEnd>\r\n"
      "<ChapterDisplay>\r\n<ChapterString>Intro &amp; &lt;Titles&gt;</ChapterString>\r\n"
      "<ChapterLanguage>eng</ChapterLanguage>\r\n</ChapterDisplay>\r\n"
      "<ChapterDisplay>\r\n<ChapterString>Vorspann</ChapterString>\r\n"
      "<ChapterLanguage>ger</ChapterLanguage>\r\n</ChapterDisplay>\r\n"
      "</ChapterAtom>\r\n"
      "<ChapterAtom>\r\n"
      "<ChapterTimeStart>00:01:30.500</ChapterTimeStart>\r\n"
      "<ChapterFlagHidden>1</ChapterFlagHidden>\r\n"
      "<ChapterFlagEnabled>0</ChapterFlagEnabled>\r\n"
      "<ChapterDisplay>\r\n<ChapterString>Main</ChapterString>\r\n"
      "<ChapterLanguage>eng</ChapterLanguage>\r\n</ChapterDisplay>\r\n"
      "<ChapterAtom>\r\n"
      "<ChapterTimeStart>01:02:03.004</ChapterTimeStart>\r\n"
      "<ChapterDisplay>\r\n<ChapterString>Part</ChapterString>\r\n"
      "<ChapterLanguage>eng</ChapterLanguage>\r\n</ChapterDisplay>\r\n"
      "</ChapterAtom>\r\n"
      "</ChapterAtom>\r\n"
      "</EditionEntry>\r\n</Chapters>\r\n";
  EXPECT_EQ(BuildChapterXML(Sample()), expected);

  // Reading it back gives the same tree, and writing that gives the same bytes.
  CHAPTERS back;
  ASSERT_EQ(ImportChapterXML(back, expected.data(), expected.size()), 1);
  EXPECT_EQ(BuildChapterXML(back), expected);
}

TEST(ChapterFiles, XmlImportOfAnotherLayout) {
  const std::string xml = ReadFixture("chapters.xml");
  CHAPTERS c;
  ASSERT_EQ(ImportChapterXML(c, xml.data(), xml.size()), 1);
  ASSERT_EQ(c.GetChapterCount(), 2);
  EXPECT_EQ(c.GetDisplayString(0, 0), "Intro & titles");
  EXPECT_EQ(c.GetDisplayLanguage(0, 1), "und");  // no ChapterLanguage
  EXPECT_EQ(c.GetChapterEnd(0), 1500 * kMs);
  EXPECT_EQ(c.GetChapterEnd(1), CHAP_OPEN_END);
  EXPECT_TRUE(c.IsHidden(1));
  ASSERT_TRUE(c.HasChildren(1));
  CHAPTERS& kids = *c.GetChildren(1);
  ASSERT_EQ(kids.GetChapterCount(), 2);
  EXPECT_FALSE(kids.IsEnabled(0));
  EXPECT_EQ(kids.GetChapterBegin(1), 2500 * kMs);
  EXPECT_EQ(kids.GetDisplayString(1, 0), "Part b");

  CHAPTERS none;
  EXPECT_EQ(ImportChapterXML(none, "not xml", 7), 0);
  EXPECT_EQ(ImportChapterXML(none, "<a/>", 4), 0);
}

// A small reader of chapter statements, enough to check that a script says what the set holds.
void RunChapterScript(const std::string& text, CHAPTERS& root) {
  std::vector<CHAPTERS*> stack{&root};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line == "SUB BEGIN") {
      stack.push_back(stack.back()->GetChildren(CHAP_LAST));
    } else if (line == "SUB END") {
      stack.pop_back();
    } else if (line.rfind("ADD ", 0) == 0) {
      std::vector<std::string> w;
      size_t i = 4;
      for (int k = 0; k < 5; ++k) {
        size_t j = line.find(' ', i);
        w.push_back(line.substr(i, j - i));
        i = j + 1;
      }
      const std::string title = line.substr(i);
      const int64_t end = w[1] == "END" ? CHAP_OPEN_END : ParseTime(w[1]) * kMs;
      stack.back()->AddChapter(ParseTime(w[0]) * kMs, end, w[3] != "0", w[4] != "0", title, w[2]);
    }
  }
}

TEST(ChapterFiles, ScriptLinesAndTheirRoundTrip) {
  CHAPTERS& c = Sample();
  const std::string script = BuildChapterScript(c);
  EXPECT_EQ(script,
            "SET OUTPUT OPTIONS\nWITH SET OPTION CHAPTERS\n"
            "ADD 00:00:00.000 00:01:30.500 eng 1 0 Intro & <Titles>\n"
            "ADD 00:01:30.500 END eng 0 1 Main\n"
            "SUB BEGIN\nADD 01:02:03.004 END eng 1 0 Part\nSUB END\n"
            "END WITH\n");
  CHAPTERS back;
  RunChapterScript(script, back);
  // Only display 0 travels in a script.
  c.SetDisplayCount(0, 1);
  EXPECT_EQ(BuildChapterXML(back), BuildChapterXML(c));

  MEMBLOCKSTREAM out(4096, true);
  ASSERT_EQ(SaveChapters(c, "movie.CX3", &out), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetData()), out.GetPos()), script);
}

TEST(ChapterFiles, IFrameLists) {
  struct Case {
    const char* line;
    int64_t ms;
  } cases[] = {
      {"00:00:00:00", 0},        {"00:01:02:10", 62400},    {"01:00:00:29", 3600957},
      {"00:00:05", -1},          {"not a time", -1},        {"1:2:3:4:5", -1},
      {"00:00:01:25", 2000},     {"00:00:01:26", 1858},     {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIFrameTimecode(c.line), c.ms) << c.line;

  CHAPTERS c;
  int counter = 0;
  MEMBLOCKSTREAM s1, s2;
  FillStream(s1, ReadFixture("iframes.txt"));
  FillStream(s2, ReadFixture("iframes_nomarker.txt"));
  EXPECT_EQ(ImportIFrameList(c, &s2, counter), 0);
  EXPECT_EQ(ImportIFrameList(c, &s1, counter), 3);
  MEMBLOCKSTREAM s3;
  FillStream(s3, ReadFixture("iframes.txt"));
  EXPECT_EQ(ImportIFrameList(c, &s3, counter), 3);
  ASSERT_EQ(c.GetChapterCount(), 6);
  EXPECT_EQ(c.GetChapterBegin(1), 62400 * kMs);
  EXPECT_EQ(c.GetDisplayString(4, 0), "chapter 05");
  EXPECT_EQ(c.GetDisplayString(4, 1), "Kapitel 05");
  EXPECT_EQ(c.GetDisplayLanguage(4, 2), "fre");
  EXPECT_EQ(c.GetDisplayString(4, 2), "chapitre 05");
  EXPECT_EQ(c.GetChapterEnd(4), CHAP_OPEN_END);
}

TEST(ChapterFiles, EditorLines) {
  struct Case {
    const char* text;
    int result;
    int64_t begin, end;
    const char* title;
  } cases[] = {
      {"0:10 - end> Title", 1, 600000, -1, "Title"},
      {"1:00:00.5 - 1:00:01.000>   spaced title - with dash", 1, 3600005, 3601000,
       "spaced title - with dash"},
      {"00:00:01.000 - 00:00:02.000 - 00:00:03.000> x", 1, 1000, 3000, "x"},
      {"5", 1, 300000, -1, ""},
      {"0:10 - END", 1, 600000, -1, ""},
      {"1h17m25s500 - 77m26>t", 1, 4645500, 4646000, "t"},
      {"- end> no begin", -1, 0, 0, ""},
      {"0:10 - soon> bad end", -1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t b = 0, e = 0;
    std::string t;
    ASSERT_EQ(ParseChapterLine(c.text, b, e, t), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(b, c.begin * kMs);
    EXPECT_EQ(e, c.end < 0 ? CHAP_OPEN_END : c.end * kMs);
    EXPECT_EQ(t, c.title);
  }
  CHAPTERS ch;
  ch.AddChapter(0, CHAP_OPEN_END, true, false, "title", "eng");
  EXPECT_EQ(FormatChapterLine(ch, 0), "00:00:00.000 - end> title");
  ASSERT_EQ(ApplyChapterLine(ch, 0, FormatChapterLine(Sample(), 0)), 1);
  EXPECT_EQ(FormatChapterLine(ch, 0), "00:00:00.000 - 00:01:30.500> Intro & <Titles>");
  EXPECT_EQ(ApplyChapterLine(ch, 3, "0 - end> x"), -1);
}


}  // namespace

namespace {

TEST(ChapterFiles, XmlTimesWithNanosecondFractions) {
  const std::string xml =
      "<Chapters><EditionEntry><ChapterAtom><ChapterTimeStart>00:01:02.500000000</ChapterTimeStart>"
      "<ChapterTimeEnd>00:01:03.123456789</ChapterTimeEnd></ChapterAtom>"
      "<ChapterAtom><ChapterTimeStart>1:00:00.5</ChapterTimeStart></ChapterAtom>"
      "</EditionEntry></Chapters>";
  CHAPTERS c;
  ASSERT_EQ(ImportChapterXML(c, xml.data(), xml.size()), 1);
  EXPECT_EQ(c.GetChapterBegin(0), 62500000000);
  EXPECT_EQ(c.GetChapterEnd(0), 63123456789);
  EXPECT_EQ(c.GetChapterBegin(1), 3600005 * kMs);  // three digits or fewer: milliseconds as written
}

}  // namespace

#include "subtitles/chapteredit.h"

namespace {

TEST(ChapterEditor, InsertSubchapterTogglesAndTexts) {
  CHAPTERS root;
  int idx = -1;
  CHAPTERS* list = AddSubChapter(root, nullptr, -1, idx);  // nothing selected: top level
  EXPECT_EQ(list, &root);
  EXPECT_EQ(FormatChapterLine(root, idx), "00:00:00.000 - end> title");
  EXPECT_EQ(root.GetDisplayLanguage(idx, 0), "und");
  list = AddSubChapter(root, &root, 0, idx);
  EXPECT_EQ(list, root.GetChildren(0));
  EXPECT_TRUE(root.HasChildren(0));
  EXPECT_EQ(InsertChapter(*list), 1);

  EXPECT_EQ(EnableMenuText(root, 0), "Disable chapter");
  EXPECT_EQ(HideMenuText(root, 0), "Hide chapter");
  EXPECT_EQ(ChapterToolTip(root, 0), "enabled, 00:00:00.000 - end> title");
  ToggleEnabled(root, 0);
  ToggleHidden(root, 0);
  EXPECT_EQ(EnableMenuText(root, 0), "Enable chapter");
  EXPECT_EQ(HideMenuText(root, 0), "Show chapter");
  EXPECT_EQ(ChapterToolTip(root, 0), "disabled, hidden, 00:00:00.000 - end> title");

  EXPECT_EQ(ChapterLanguageText(0), " - Not Specified");
  EXPECT_EQ(ChapterLanguageText(4), "DE - German");
  EXPECT_EQ(ChapterLanguageText(11), " - undefined");
}

}  // namespace
