// Conversion in both directions, read back by a model of the dialect reader and by ffmpeg.
#include <gtest/gtest.h>

#include "converter/core/subconvert.h"
#include "dialect_model.h"
#include "test_util.h"

using namespace bramelconv;
using convtest::Fixture;
using files::ReadText;
using convtest::TempDir;

namespace {

std::string Convert(const std::string& text, SubtitleForm target) {
  std::string out, error;
  EXPECT_EQ(ConvertMemory(text, target, out, &error), kConvOk) << error;
  return out;
}

struct Cue {
  int64_t begin_ms, end_ms;
  const char* style;
  const char* layer;
  const char* text;
};

void ExpectEvents(const ModelFile& file, const std::vector<Cue>& want) {
  ASSERT_EQ(file.events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.events[i].begin_ms, want[i].begin_ms);
    EXPECT_EQ(file.events[i].end_ms, want[i].end_ms);
    EXPECT_EQ(file.events[i].style, want[i].style);
    EXPECT_TRUE(file.events[i].style_found);
    EXPECT_EQ(file.events[i].layer, want[i].layer);
    EXPECT_EQ(file.events[i].text, want[i].text);
  }
}

// ffprobe accepts the file silently, and ffmpeg's SRT rendering of it.
std::vector<PeerCue> PeerCues(const std::string& ass_path) {
  std::string out, err;
  EXPECT_EQ(convtest::Run("ffprobe -v error '" + ass_path + "'", &out, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(convtest::Run("ffmpeg -nostdin -v error -i '" + ass_path + "' -f srt -", &out, &err), 0)
      << err;
  EXPECT_EQ(err, "");
  return ParseSrt(out);
}

}  // namespace

TEST(ConverterForms, ExtensionsAndNames) {
  EXPECT_EQ(TargetFormForExtension("ass"), SubtitleForm::kDialect);
  EXPECT_EQ(TargetFormForExtension("SSA"), SubtitleForm::kDialect);
  EXPECT_EQ(TargetFormForExtension("Xsu"), SubtitleForm::kAss);
  EXPECT_EQ(TargetFormForExtension("srt"), SubtitleForm::kNone);
  EXPECT_EQ(TargetFormForExtension(""), SubtitleForm::kNone);
  EXPECT_STREQ(FormExtension(SubtitleForm::kDialect), "xsu");
  EXPECT_STREQ(FormExtension(SubtitleForm::kAss), "ass");
}

TEST(ConverterToDialect, AssOpensInTheDialectReader) {
  ModelFile file;
  ASSERT_TRUE(ReadDialectModel(Convert(ReadText(Fixture("sample.ass")), SubtitleForm::kDialect), file))
      << file.error;
  // The comment line is no event; texts keep their commas; layers stay.
  ExpectEvents(file, {{1000, 2500, "Default", "0", "First line"},
                      {3200, 5750, "Sign", "1", "Hello, world, with commas"},
                      {62030, 3723040, "Default", "0", "Late line"}});
  EXPECT_EQ(file.events[1].name, "Anna");
  ASSERT_EQ(file.styles.size(), 2u);
  EXPECT_EQ(file.StyleField("Default", "TertiaryColour"), "&H00202020");  // the outline colour
  EXPECT_EQ(file.StyleField("Default", "Outline"), "2");
  EXPECT_EQ(file.StyleField("Default", "BackColour"), "&H80000000");
  EXPECT_EQ(file.StyleField("Sign", "Fontname"), "DejaVu Sans");
  EXPECT_EQ(file.StyleField("Sign", "ScaleY"), "110");
  EXPECT_EQ(file.StyleField("Sign", "Alignment"), "8");
  EXPECT_EQ(file.StyleField("Sign", "Encoding"), "1");
}

TEST(ConverterToDialect, SsaGetsV4PlusStyles) {
  const std::string out = Convert(ReadText(Fixture("sample.ssa")), SubtitleForm::kDialect);
  ModelFile file;
  ASSERT_TRUE(ReadDialectModel(out, file)) << file.error;
  ExpectEvents(file, {{500, 1500, "Default", "", "One"}, {2000, 4100, "Top", "", "Two, three"}});
  EXPECT_EQ(file.events[1].name, "Bob");
  // Fields SSA lacks get their defaults; the SSA alignment 6 (top centre) becomes 8.
  EXPECT_EQ(file.StyleField("Top", "Alignment"), "8");
  EXPECT_EQ(file.StyleField("Default", "Alignment"), "2");
  EXPECT_EQ(file.StyleField("Top", "ScaleX"), "100");
  EXPECT_EQ(file.StyleField("Top", "Italic"), "-1");
  EXPECT_EQ(file.StyleField("Top", "TertiaryColour"), "65535");
  EXPECT_NE(out.find("ScriptType: v4.00+\r\n"), std::string::npos);
  EXPECT_EQ(out.find("AlphaLevel"), std::string::npos);
  EXPECT_EQ(out.find("Marked"), std::string::npos);
}

TEST(ConverterToDialect, LeadingCommentsAndBlankLinesDoNotHideTheSections) {
  // BOM, a comment before "[Script Info]" and blank lines under the section lines.
  ModelFile file;
  ASSERT_TRUE(ReadDialectModel(Convert(ReadText(Fixture("bom.ass")), SubtitleForm::kDialect), file))
      << file.error;
  ExpectEvents(file, {{1000, 2000, "Default", "0", "Only"}});
  EXPECT_EQ(Convert(ReadText(Fixture("bom.ass")), SubtitleForm::kDialect).rfind("\xEF\xBB\xBF[Script Info]\r\n", 0), 0u);
}

TEST(ConverterToDialect, LfAndCrLfInputGiveTheSameOutput) {
  const std::string crlf = ReadText(Fixture("sample.ssa"));
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf += c;
  EXPECT_EQ(Convert(lf, SubtitleForm::kDialect), Convert(crlf, SubtitleForm::kDialect));
}

TEST(ConverterToAss, DialectFileBecomesStandardAss) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const std::string src = dir.Copy("sample.xsu");
  ModelFile model;
  ASSERT_TRUE(ReadDialectModel(ReadText(src), model)) << model.error;
  const std::string dst = dir / "sample.ass";
  std::string error;
  ASSERT_EQ(ConvertFile(src, dst, SubtitleForm::kAss, &error), kConvOk) << error;
  const std::vector<PeerCue> cues = PeerCues(dst);
  // ffmpeg sees exactly the events the program sees (the plain "Dialogue:" line is not one).
  ASSERT_EQ(cues.size(), model.events.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].begin_ms, model.events[i].begin_ms);
    EXPECT_EQ(cues[i].end_ms, model.events[i].end_ms);
    EXPECT_EQ(cues[i].text, model.events[i].text);
  }
  const std::string ass = ReadText(dst);
  EXPECT_NE(ass.find("OutlineColour"), std::string::npos);
  EXPECT_EQ(ass.find("XSU"), std::string::npos);
  EXPECT_NE(ass.find("\r\nDialogue: 2,0:00:02.00,"), std::string::npos);
}

TEST(ConverterRoundTrip, CanonicalAssComesBackByteForByte) {
  const std::string ass = ReadText(Fixture("canonical.ass"));
  const std::string dialect = Convert(ass, SubtitleForm::kDialect);
  EXPECT_NE(dialect.find("Dialogue: XSU=03,"), std::string::npos);
  EXPECT_EQ(Convert(dialect, SubtitleForm::kAss), ass);
}

TEST(ConverterRoundTrip, PeerSeesTheSameSubtitlesBeforeAndAfter) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  TempDir dir;
  for (const char* name : {"sample.ass", "sample.ssa"}) {
    SCOPED_TRACE(name);
    const std::string src = dir.Copy(name);
    const std::string mid = dir / "mid.xsu", back = dir / "back.ass";
    std::string error;
    ASSERT_EQ(ConvertFile(src, mid, SubtitleForm::kDialect, &error), kConvOk) << error;
    ASSERT_EQ(ConvertFile(mid, back, SubtitleForm::kAss, &error), kConvOk) << error;
    const std::vector<PeerCue> before = PeerCues(src), after = PeerCues(back);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, after);
  }
}

TEST(ConverterBadInput, RefusedWithAReason) {
  struct Case {
    const char* fixture;
    const char* reason;
  } cases[] = {
      {"notsub.ass", "does not begin with \"[Script Info]\""},
      {"binary.ass", "binary data"},
      {"empty.ass", "empty"},
      {"noevents.ass", "no \"[Events]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    const std::string src = dir.Copy(c.fixture, "in.ass");
    const std::string dst = dir / "in.xsu";
    files::WriteText(dst, "keep me");
    std::string error;
    EXPECT_EQ(ConvertFile(src, dst, SubtitleForm::kDialect, &error), kConvNotSubtitle);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The existing output is untouched and no temporary file is left behind.
    EXPECT_EQ(ReadText(dst), "keep me");
    EXPECT_EQ(dir.Entries(), 2u);
  }
}

TEST(ConverterBadInput, StructuralFaults) {
  const char* bad[] = {
      "[Script Info]\n[Events]\nFormat: Text\n",                                    // no styles
      "[Script Info]\n[V4+ Styles]\n[Events]\n[V4+ Styles]\n",                      // styles after events
      "Title: x\n[Script Info]\n[V4+ Styles]\n[Events]\n",                         // text before the info
      "[Script Info]\n[V4+ Styles]\n[Script Info]\n[Events]\n",                     // second info
  };
  for (const char* text : bad) {
    std::string out = "x", error;
    EXPECT_EQ(ConvertMemory(text, SubtitleForm::kDialect, out, &error), kConvNotSubtitle) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
  // A line of more than 1 MiB (a binary file without line ends) is refused.
  std::string huge = "[Script Info]\n" + std::string((1 << 20) + 10, 'a');
  std::string out, error;
  EXPECT_EQ(ConvertMemory(huge, SubtitleForm::kDialect, out, &error), kConvNotSubtitle);
  EXPECT_NE(error.find("longer"), std::string::npos);
}

TEST(ConverterFiles, UnwritableTargetLeavesEverythingAsItWas) {
  // Tests run as root, which ignores permission bits: an unwritable folder is simulated by
  // a target whose folder is a regular file, and by a target name taken by a folder.
  TempDir dir;
  const std::string src = dir.Copy("sample.ass");
  const std::string before = ReadText(src);
  std::string error;
  EXPECT_EQ(ConvertFile(src, src + "/sample.xsu", SubtitleForm::kDialect, &error), kConvWriteError);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  std::filesystem::create_directory(dir / "taken.xsu");
  files::WriteText(dir / "taken.xsu/inside", "x");
  EXPECT_EQ(ConvertFile(src, dir / "taken.xsu", SubtitleForm::kDialect, &error), kConvWriteError);
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_EQ(ReadText(dir / "taken.xsu/inside"), "x");
  EXPECT_EQ(ReadText(src), before);
  EXPECT_EQ(dir.Entries(), 2u);  // the source and the folder: no temporary file left
  if (::geteuid() != 0) {
    TempDir ro;
    const std::string s = ro.Copy("sample.ass");
    std::filesystem::permissions(ro.path(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_exec);
    EXPECT_EQ(ConvertFile(s, ro / "sample.xsu", SubtitleForm::kDialect, &error), kConvWriteError);
  }
  EXPECT_EQ(ConvertFile(dir / "missing.ass", dir / "missing.xsu", SubtitleForm::kDialect, &error),
            kConvReadError);
  EXPECT_EQ(ConvertFile(dir.path(), dir / "x.xsu", SubtitleForm::kDialect, &error), kConvReadError);
}

TEST(ConverterFiles, StreamedFileEqualsTheInMemoryConversion) {
  // Several read chunks, with lines cut at chunk borders.
  std::string text = ReadText(Fixture("sample.ass"));
  for (int i = 0; i < 20000; ++i)
    text += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,line " + std::to_string(i) + "\n";
  TempDir dir;
  files::WriteText(dir / "big.ass", text);
  std::string error;
  ASSERT_EQ(ConvertFile(dir / "big.ass", dir / "big.xsu", SubtitleForm::kDialect, &error), kConvOk)
      << error;
  std::string mem;
  ASSERT_EQ(ConvertMemory(text, SubtitleForm::kDialect, mem, &error), kConvOk);
  EXPECT_EQ(ReadText(dir / "big.xsu"), mem);
  ModelFile file;
  ASSERT_TRUE(ReadDialectModel(mem, file));
  EXPECT_EQ(file.events.size(), 20003u);
}

TEST(ConverterToDialect, LinesTheDialectReaderTakesWhateverTheirSection) {
  // The dialect reader takes "Style:" lines up to "[Events]" and dialect events up to the
  // end, whatever section they stand in; a bare "Style:" line once crashed a reader.
  const std::string ass =
      "[Script Info]\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: A,Arial\n"
      "[Extra Styles]\nStyle:\nStyle: B,Tahoma\n[V4+ Styles] again\n"
      "[Events]\nFormat: Layer, Start, End, Style, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,B,hi\n[Fonts]\nDialogue: XSU=0,0:00:03.00,0:00:04.00,A,late\n";
  const std::string dialect = Convert(ass, SubtitleForm::kDialect);
  ModelFile file;
  ASSERT_TRUE(ReadDialectModel(dialect, file)) << file.error;
  ASSERT_EQ(file.styles.size(), 3u);
  EXPECT_EQ(file.StyleField("B", "Fontname"), "Tahoma");
  EXPECT_EQ(file.StyleField("B", "ScaleX"), "100");
  ExpectEvents(file, {{1000, 2000, "B", "0", "hi"}, {3000, 4000, "A", "", "late"}});
  const std::string back = Convert(dialect, SubtitleForm::kAss);
  EXPECT_EQ(back.find("XSU"), std::string::npos) << back;
}
