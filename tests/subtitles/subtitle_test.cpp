#include <gtest/gtest.h>

#include "subtitles/subtitlepacket.h"
#include "subtitles/subtitlesource.h"
#include "test_util.h"

namespace {

std::unique_ptr<SUBTITLES> OpenText(const std::string& bytes, MEMBLOCKSTREAM& stream) {
  FillStream(stream, bytes);
  auto s = std::make_unique<SUBTITLES>();
  if (s->Open(&stream) != 1) return nullptr;
  return s;
}

std::string Render(SUBTITLES& s, int64_t begin = 0, int64_t end = INT64_MAX) {
  s.SetRange(begin, end);
  std::string out;
  const int n = s.RenderRange(out, false);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

struct Block {
  std::string data;
  int64_t timecode, duration;
};

std::vector<Block> ReadAll(SUBTITLESOURCE& s) {
  std::vector<Block> blocks;
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  while (s.ReadSubtitle(data, tc, dur) == 1) blocks.push_back({std::string(data.begin(), data.end()), tc, dur});
  return blocks;
}

TEST(SubtitleOpen, RecognisesFormatsAndEncodings) {
  struct Case {
    const char* file;
    int result;
    int format;
    int encoding;
    int entries;
  };
  // clang-format off
  const Case cases[] = {
      {"basic.srt", 1, CODEC_SUB_SRT, SUBENC_UTF8, 3},
      {"bom.srt", 1, CODEC_SUB_SRT, SUBENC_UTF8, 3},
      {"ansi.srt", 1, CODEC_SUB_SRT, SUBENC_ANSI, 1},
      {"positioned.srt", 1, CODEC_SUB_SRT, SUBENC_UTF8, 3},
      {"badcounter.srt", 0, CODEC_UNKNOWN, 0, 0},
      {"twoblank.srt", 1, CODEC_SUB_SRT, SUBENC_UTF8, 1},
      {"basic.xsu", 1, CODEC_SUB_SSA, SUBENC_UTF8, 2},
      {"chapters.xml", 0, CODEC_UNKNOWN, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MEMBLOCKSTREAM stream;
    FillStream(stream, ReadFixture(c.file));
    SUBTITLES s;
    ASSERT_EQ(s.Open(&stream), c.result);
    EXPECT_EQ(s.GetFormat(), c.format);
    EXPECT_EQ(s.GetEntryCount(), c.entries);
    if (c.result == 1) {
      EXPECT_EQ(s.GetEncoding(), c.encoding);
      EXPECT_EQ(s.QueryFeature(SUBFEATURE_FROM_FILE, 0), 1);
    }
  }
}

TEST(SubtitleOpen, SrtTimesTextAndUtf8FromEveryEncoding) {
  MEMBLOCKSTREAM a, b, c;
  auto plain = OpenText(ReadFixture("basic.srt"), a);
  auto marked = OpenText(ReadFixture("bom.srt"), b);
  auto ansi = OpenText(ReadFixture("ansi.srt"), c);
  ASSERT_TRUE(plain && marked && ansi);
  for (SUBTITLES* s : {plain.get(), marked.get()}) {
    EXPECT_EQ(s->GetEntry(0).begin, 1000000000);
    EXPECT_EQ(s->GetEntry(0).end, 2500000000);
    EXPECT_EQ(s->GetEntry(1).text, "Two\r\nlines \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s->GetEntry(2).begin, (3723456) * int64_t(1000000));
    EXPECT_TRUE(s->GetEntry(0).noPosition);
    EXPECT_EQ(s->GetEntry(0).x2, 1);
  }
  // ANSI text reaches Matroska blocks as UTF-8.
  EXPECT_EQ(ansi->GetEntry(0).text, "t\xC3\xA9l\xC3\xA9");
  auto blocks = ReadAll(*ansi);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].data, "t\xC3\xA9l\xC3\xA9");
  EXPECT_EQ(ansi->GetCodecID(), "S_TEXT/UTF8");
}

TEST(SubtitleOpen, PositionColumnsRoundTrip) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("positioned.srt"), m);
  ASSERT_TRUE(s);
  const SUBTITLEENTRY& e = s->GetEntry(0);
  EXPECT_FALSE(e.noPosition);
  EXPECT_EQ(e.x1, 10);
  EXPECT_EQ(e.x2, 100);
  EXPECT_EQ(e.y1, 20);
  EXPECT_EQ(e.y2, 200);
  EXPECT_EQ(s->GetEntry(1).x2, 0);
  // The X2 000 entry is left out and the numbering closes up.
  EXPECT_EQ(Render(*s),
            "1\r\n00:00:01,000 --> 00:00:02,000  X1:010 X2:100 Y1:020 Y2:200\r\nplaced\r\n\r\n"
            "2\r\n00:00:05,000 --> 00:00:06,000\r\nafter\r\n\r\n");
}

TEST(SubtitleOpen, NegativeDurationBecomesZeroAndIsLogged) {
  LogCapture log;
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("negative.srt"), m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetEntry(1).begin, 5000000000);
  EXPECT_EQ(s->GetEntry(1).end, 5000000000);
  ASSERT_EQ(log.log.size(), 1u);
  EXPECT_NE(log.log[0].find("subtitle 2"), std::string::npos);
  auto blocks = ReadAll(*s);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].timecode, 5000);
  EXPECT_EQ(blocks[1].duration, 0);
}

TEST(SubtitleSSA, ReadsInfoStylesAndOwnDialogueOnly) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.xsu"), m);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->GetInfo().present[0]);
  EXPECT_EQ(s->GetInfo().value[0], " Sample");
  EXPECT_EQ(s->GetInfo().value[19], ": 100.0000");  // "Timer" has no colon of its own
  ASSERT_EQ(s->GetStyleCount(), 2);
  EXPECT_EQ(s->GetStyle(1).field[0], "Top");
  EXPECT_EQ(s->GetStyle(1).field[7], "-1");
  // The TertiaryColour column is mapped by its name; Outline gets the outline width.
  EXPECT_EQ(s->GetStyle(0).field[5], "&H00000000");
  EXPECT_EQ(s->GetStyle(0).field[16], "2");
  const SUBTITLEENTRY& e = s->GetEntry(0);
  EXPECT_EQ(e.begin, 1000000000);
  EXPECT_EQ(e.end, 2500000000);
  EXPECT_EQ(e.ssa[SSAEV_TEXT], "Hello, world");
  EXPECT_EQ(e.style, 0);
  EXPECT_EQ(s->GetEntry(1).style, 1);  // "*Top"
  EXPECT_EQ(s->GetEntry(1).end, 4200000000);
}

// Standard files in the layouts editors write: columns by their whole names (also the
// older spellings), a comment or blank line before a Format line, no blank after "Style:".
TEST(SubtitleSSA, StandardLayoutsMapTheirColumns) {
  const std::string styles = "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n";
  struct Case {
    std::string text, style5, name, marginV;
  } cases[] = {
      {styles + "Format: Name, OutlineColour, Outline\r\nStyle: A,&H00112233,3\r\n\r\n[Events]\r\n"
                "Format: Layer, Start, End, Style, Actor, MarginT, Text\r\n"
                "Dialogue: 2,0:00:01.00,0:00:02.00,A,Ann,0007,Hi, there\r\n",
       "&H00112233", "Ann", "0007"},
      {styles + "; made by hand\r\nFormat: Name, TertiaryColor\r\nStyle:A,&H00445566\r\n[events] \r\n\r\n"
                "Format: Layer, Start, End, Style, Name, MarginV, Text\r\n"
                "Dialogue: 2,0:00:01.00,0:00:02.00,A,Bo,0009,Hi, there\r\n",
       "&H00445566", "Bo", "0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MEMBLOCKSTREAM m;
    auto s = OpenText(c.text, m);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetSSAForm(), SSAFORM_ASS);
    ASSERT_EQ(s->GetStyleCount(), 1);
    EXPECT_EQ(s->GetStyle(0).field[0], "A");
    EXPECT_EQ(s->GetStyle(0).field[5], c.style5);
    ASSERT_EQ(s->GetEntryCount(), 1);
    EXPECT_EQ(s->GetEntry(0).style, 0);
    EXPECT_EQ(s->GetEntry(0).ssa[SSAEV_NAME], c.name);
    EXPECT_EQ(s->GetEntry(0).ssa[SSAEV_MARGINV], c.marginV);
    EXPECT_EQ(s->GetEntry(0).ssa[SSAEV_TEXT], "Hi, there");
    EXPECT_EQ(s->GetFileEntryCount(), 1);
    auto blocks = ReadAll(*s);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].data, "1,2,A," + c.name + ",,," + c.marginV + ",,Hi, there");
  }
}

TEST(SubtitleSSA, BlocksCodecPrivateAndFileRendering) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.xsu"), m);
  ASSERT_TRUE(s);
  // A V4+ styles block: ASS, whose blocks carry a layer.
  EXPECT_EQ(s->GetCodecID(), "S_TEXT/ASS");
  auto blocks = ReadAll(*s);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].data, "1,0,Default,,0000,0000,0000,,Hello, world");
  EXPECT_EQ(blocks[1].data, "2,0,Top,Bob,0010,0020,0030,,Up {\\b1}here");
  EXPECT_EQ(blocks[1].timecode, 3000);
  EXPECT_EQ(blocks[1].duration, 1200);

  const std::string header =
      "[Script Info]\r\nTitle: Sample\r\nScriptType: v4.00+\r\nPlayResX: 640\r\nTimer: 100.0000\r\n\r\n"
      "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
      "TertiaryColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
      "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
      "Style: Default,Arial,20,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,0\r\n"
      "Style: Top,Arial,18,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,2,1,8,10,10,10,0\r\n"
      "\r\n";
  const std::string events =
      "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  std::vector<uint8_t> cp;
  s->GetCodecPrivate(cp);
  // The track's header names the third colour as ASS does; the dialect's file keeps its name.
  std::string trackHeader = header;
  trackHeader.replace(trackHeader.find("TertiaryColour"), 14, "OutlineColour");
  EXPECT_EQ(std::string(cp.begin(), cp.end()), trackHeader + events);
  const std::string file = Render(*s);
  EXPECT_EQ(file, header + events +
                      "Dialogue: XSU=0,0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,Hello, world\r\n"
                      "Dialogue: XSU=0,0:00:03.00,0:00:04.20,Top,Bob,0010,0020,0030,,Up {\\b1}here\r\n");
  // What the program writes it reads back the same.
  MEMBLOCKSTREAM m2;
  auto again = OpenText(file, m2);
  ASSERT_TRUE(again);
  EXPECT_EQ(Render(*again), file);
}

TEST(SubtitleRender, RangesClipAndShift) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.srt"), m);
  ASSERT_TRUE(s);
  // A file starting at 1.5 s, 2 s long: the first entry overlaps its start, the second
  // lies inside, the third lies after it.
  s->SetBias(1500000000, BIAS_NS | BIAS_ABSOLUTE);
  EXPECT_EQ(Render(*s, 0, 2000000000),
            "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello\r\n\r\n"
            "2\r\n00:00:01,500 --> 00:00:02,000\r\nTwo\r\nlines \xC3\xA9t\xC3\xA9\r\n\r\n");
  // Overlapping the end: cut at the range end.
  s->SetBias(0, BIAS_NS | BIAS_ABSOLUTE);
  EXPECT_EQ(Render(*s, 0, 3500000000),
            "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n"
            "2\r\n00:00:03,000 --> 00:00:03,500\r\nTwo\r\nlines \xC3\xA9t\xC3\xA9\r\n\r\n");
  // An entry covering the whole range is not written.
  EXPECT_EQ(Render(*s, 1200000000, 1300000000), "");
}

TEST(SubtitleRender, Gab2ChunkRoundTrip) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.srt"), m);
  ASSERT_TRUE(s);
  s->SetName("Deutsch \xC3\xA4");
  std::string chunk;
  s->SetRange(0, INT64_MAX);
  ASSERT_GT(s->RenderRange(chunk, true), 0);
  const std::string file = Render(*s);
  // "GAB2", 0, type 2, name length, name in UTF-16 with terminator, type 4, length, mark, file.
  const std::string name("D\0e\0u\0t\0s\0c\0h\0 \0\xE4\0\0\0", 20);
  std::string expected("GAB2\0\x02\0", 7);
  expected += std::string("\x14\0\0\0", 4) + name + std::string("\x04\0", 2);
  const uint32_t l = static_cast<uint32_t>(file.size() + 3);
  expected += std::string(reinterpret_cast<const char*>(&l), 4) + "\xEF\xBB\xBF" + file;
  EXPECT_EQ(chunk, expected);

  MEMBLOCKSTREAM c;
  auto back = OpenText(chunk, c);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetName(), "Deutsch \xC3\xA4");
  EXPECT_EQ(back->GetFormat(), CODEC_SUB_SRT);
  EXPECT_EQ(Render(*back), file);
}

TEST(SubtitleRead, SeekAndNextTimecode) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.srt"), m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetNextTimecode(), 1000);
  s->Seek(2600000000);  // first entry ends before: the second becomes current
  EXPECT_EQ(s->GetNextTimecode(), 3000);
  ReadAll(*s);
  EXPECT_TRUE(s->IsEndOfStream());
  EXPECT_EQ(s->GetNextTimecode(), 0);
  std::vector<uint8_t> d;
  int64_t tc, dur;
  EXPECT_EQ(s->ReadSubtitle(d, tc, dur), -1);
  s->Rewind();
  EXPECT_EQ(ReadAll(*s).size(), 3u);
}

// Entries as packets: the same blocks as ReadSubtitle gives, their times in ns.
TEST(SubtitleRead, EntriesAsPackets) {
  MEMBLOCKSTREAM m, again;
  auto s = OpenText(ReadFixture("basic.srt"), m);
  auto blocks = OpenText(ReadFixture("basic.srt"), again);
  ASSERT_TRUE(s && blocks);
  s->SetBias(-250000000, BIAS_ABSOLUTE | BIAS_NS);
  blocks->SetBias(-250000000, BIAS_ABSOLUTE | BIAS_NS);
  const std::vector<Block> want = ReadAll(*blocks);
  ASSERT_EQ(want.size(), 3u);
  MediaPacket p;
  for (const Block& b : want) {
    ASSERT_EQ(ReadSubtitlePacket(*s, p), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Data()), p.Size()), b.data);
    EXPECT_EQ(p.ptsNs, b.timecode * 1000000);
    EXPECT_EQ(p.durationNs, b.duration * 1000000);
    EXPECT_TRUE(p.key);
  }
  EXPECT_EQ(want[0].timecode, 1250);  // the bias is in the times
  EXPECT_EQ(ReadSubtitlePacket(*s, p), 0);
}

TEST(SubtitleJoin, MergesTheSeamAndShifts) {
  MEMBLOCKSTREAM ma, mb;
  auto a = OpenText("1\r\n00:00:01,000 --> 00:00:10,000\r\nsame\r\n\r\n", ma);
  auto b = OpenText("1\r\n00:00:00,000 --> 00:00:02,000\r\nsame\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nnext\r\n\r\n", mb);
  ASSERT_TRUE(a && b);
  std::unique_ptr<SUBTITLESOURCE> bb(b.release());
  ASSERT_EQ(a->Append(bb, 10000000000), 1);
  EXPECT_FALSE(bb);
  ASSERT_EQ(a->GetEntryCount(), 2);
  EXPECT_EQ(a->GetEntry(0).end, 12000000000);
  EXPECT_EQ(a->GetEntry(1).begin, 13000000000);
}

TEST(SubtitleJoin, StopsShiftingAtALeftOutEntryAndRefusesOtherFormats) {
  MEMBLOCKSTREAM ma, mb, mc;
  auto a = OpenText(ReadFixture("basic.srt"), ma);
  auto b = OpenText(ReadFixture("positioned.srt"), mb);
  auto c = OpenText(ReadFixture("basic.xsu"), mc);
  ASSERT_TRUE(a && b && c);
  std::unique_ptr<SUBTITLESOURCE> cc(c.release());
  EXPECT_EQ(a->Append(cc, 0), 0);
  EXPECT_TRUE(cc);
  std::unique_ptr<SUBTITLESOURCE> bb(b.release());
  ASSERT_EQ(a->Append(bb, 100000000000), 1);
  ASSERT_EQ(a->GetEntryCount(), 6);
  EXPECT_EQ(a->GetEntry(3).begin, 101000000000);
  EXPECT_EQ(a->GetEntry(4).begin, 3000000000);  // X2 000: unshifted from here on
  EXPECT_EQ(a->GetEntry(5).begin, 5000000000);
}

TEST(SubtitleJoin, SsaStylesAreSharedAndRenamed) {
  MEMBLOCKSTREAM ma, mb;
  auto a = OpenText(ReadFixture("basic.xsu"), ma);
  auto b = OpenText(ReadFixture("basic.xsu"), mb);
  ASSERT_TRUE(a && b);
  std::unique_ptr<SUBTITLESOURCE> bb(b.release());
  ASSERT_EQ(a->Append(bb, 10000000000), 1);
  ASSERT_EQ(a->GetEntryCount(), 4);
  ASSERT_EQ(a->GetStyleCount(), 2);
  EXPECT_EQ(a->GetStyle(0).field[0], "style1");
  EXPECT_EQ(a->GetStyle(1).field[0], "style2");
  EXPECT_EQ(a->GetEntry(2).style, 0);
  EXPECT_EQ(a->GetEntry(3).style, 1);
  auto blocks = ReadAll(*a);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[3].data, "4,0,style2,Bob,0010,0020,0030,,Up {\\b1}here");
  EXPECT_EQ(blocks[3].timecode, 13000);
}

TEST(SubtitleBlocks, MatroskaSsaBlocksAndJoinedList) {
  auto part = [](int64_t base) {
    auto s = std::make_unique<SUBTITLES>();
    s->Create(CODEC_SUB_SSA);
    EXPECT_EQ(s->ParseSSAHeader(
                  "[Script Info]\r\nTitle: x\r\n\r\n[V4+ Styles]\r\nFormat: Name, Fontname\r\n"
                  "Style: Main,Arial\r\n"),
              1);
    const std::string b1 = "7,0,Main,,0,0,0,,first, with comma";
    const std::string b2 = "8,0,*Main,,0,0,0,,second";
    const std::string b3 = "9,0,Nobody,,0,0,0,,third";
    s->AddBlock(reinterpret_cast<const uint8_t*>(b1.data()), b1.size(), base, 1000000000);
    s->AddBlock(reinterpret_cast<const uint8_t*>(b2.data()), b2.size(), base + 2000000000, 500000000);
    s->AddBlock(reinterpret_cast<const uint8_t*>(b3.data()), b3.size(), base + 3000000000, 500000000);
    return s;
  };
  SUBTITLESOURCELIST list;
  std::unique_ptr<SUBTITLESOURCE> p1 = part(0), p2 = part(0);
  ASSERT_EQ(list.Append(p1, 0), 1);
  ASSERT_EQ(list.Append(p2, 60000000000), 1);
  auto blocks = ReadAll(list);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].data, "1,0,Main,,0,0,0,,first, with comma");
  EXPECT_EQ(blocks[1].data, "2,0,Main,,0,0,0,,second");
  EXPECT_EQ(blocks[2].data, "3,0,Default,,0,0,0,,third");
  EXPECT_EQ(blocks[3].data, "4,0,Main,,0,0,0,,first, with comma");
  EXPECT_EQ(blocks[3].timecode, 60000);
  EXPECT_EQ(blocks[3].duration, 1000);
  std::vector<uint8_t> cp;
  list.GetCodecPrivate(cp);
  EXPECT_NE(std::string(cp.begin(), cp.end()).find("Style: Main,Arial\r\n"), std::string::npos);

  std::unique_ptr<SUBTITLESOURCE> srt = std::make_unique<SUBTITLES>();
  static_cast<SUBTITLES*>(srt.get())->Create(CODEC_SUB_SRT);
  EXPECT_EQ(list.Append(srt, 0), 0);
}

}  // namespace

namespace {

// Delivers at most a few bytes per read, as pipes and network files may.
class TrickleStream : public MEMBLOCKSTREAM {
public:
  explicit TrickleStream(int n) : chunk(n) {}
  int Read(void* p, int n) override { return MEMBLOCKSTREAM::Read(p, n < chunk ? n : chunk); }

private:
  int chunk;
};

TEST(SubtitleOpen, SameResultWhateverTheReadSizes) {
  const char* files[] = {"basic.srt", "bom.srt", "ansi.srt", "positioned.srt", "basic.xsu", "badcounter.srt"};
  for (const char* name : files) {
    const std::string bytes = ReadFixture(name);
    MEMBLOCKSTREAM whole;
    FillStream(whole, bytes);
    SUBTITLES ref;
    const int expected = ref.Open(&whole);
    std::string refText;
    ref.SetRange(0, INT64_MAX);
    ref.RenderRange(refText, true);
    for (int chunk : {1, 3, 7, 64}) {
      SCOPED_TRACE(std::string(name) + " chunk " + std::to_string(chunk));
      TrickleStream t(chunk);
      FillStream(t, bytes);
      SUBTITLES s;
      ASSERT_EQ(s.Open(&t), expected);
      std::string text;
      s.SetRange(0, INT64_MAX);
      s.RenderRange(text, true);
      EXPECT_EQ(text, refText);
    }
    // A GAB2 chunk read a byte at a time.
    if (expected == 1) {
      MEMBLOCKSTREAM w;
      FillStream(w, refText);
      SUBTITLES chunkWhole;
      ASSERT_EQ(chunkWhole.Open(&w), 1);
      TrickleStream t(1);
      FillStream(t, refText);
      SUBTITLES s;
      EXPECT_EQ(s.Open(&t), 1);
      EXPECT_EQ(s.GetEntryCount(), chunkWhole.GetEntryCount());
      EXPECT_EQ(s.GetName(), chunkWhole.GetName());
    }
  }
}

TEST(SubtitleOpen, InvalidFilesDoNotOpen) {
  // Each file in invalid/ and why it must not open.
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"gab2-long-name.bin", "GAB2 name length above 20480 bytes"},
      {"gab2-cut.bin", "GAB2 header ends inside the name"},
      {"ssa-no-styles.xsu", "no [V4+ Styles] section"},
      {"ssa-no-format.xsu", "styles section without a Format line"},
      {"ssa-no-events.xsu", "no [Events] section"},
      {"ssa-late-script-info.xsu", "[Script Info] more than five bytes into the first line"},
      {"srt-counter-zero.srt", "first counter is 0"},
      {"empty.srt", "no bytes"},
  };
  for (const Case& c : cases) {
    MEMBLOCKSTREAM m;
    FillStream(m, ReadFixture(std::string("invalid/") + c.file));
    SUBTITLES s;
    EXPECT_EQ(s.Open(&m), 0) << c.file << ": " << c.reason;
    EXPECT_EQ(s.GetFormat(), CODEC_UNKNOWN) << c.file;
  }
}

}  // namespace

namespace {

TEST(SubtitleRead, SizeIsWhatTheBlocksCarry) {
  MEMBLOCKSTREAM m;
  auto s = OpenText(ReadFixture("basic.srt"), m);
  ASSERT_TRUE(s);
  int64_t total = 0;
  for (const Block& b : ReadAll(*s)) total += static_cast<int64_t>(b.data.size());
  EXPECT_EQ(s->GetSize(), total);
  EXPECT_EQ(s->GetSizeOrEstimate(), total);
}

}  // namespace
