// Files written by the program, checked by independent tools: mkvmerge takes the chapter
// XML, mkvextract and ffprobe report the chapters back; ffmpeg reads the SRT rendering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/diskfilestream.h"
#include "subtitles/chapterfiles.h"
#include "subtitles/subtitlesource.h"
#include "test_util.h"
#include "tests/common/peer.h"

namespace {

constexpr int64_t kMs = 1000000;

TEST(ChapterPeers, MkvmergeTakesTheXmlAndToolsReportTheSameChapters) {
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  REQUIRE_PEER("ffprobe");
  files::TempDir dir("bramel-subtitles");
  CHAPTERS c;
  c.AddChapter(0, 1500 * kMs, true, false, "Intro & <Titles>", "eng");
  c.SetDisplayString(0, 1, "Vorspann \xC3\xA4");
  c.SetDisplayLanguage(0, 1, "ger");
  const int k = c.AddChapter(1500 * kMs, 4000 * kMs, true, false, "Main", "eng");
  c.GetChildren(k)->AddChapter(2250 * kMs, 3000 * kMs, true, false, "Inner", "eng");
  const std::string xmlName = dir / "chapters.xml";
  {
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(xmlName, DFS_WRITE), 1);
    ASSERT_EQ(SaveChapters(c, xmlName, &out), 1);
    out.Close();
  }
  const std::string mkv = dir / "out.mka";
  int rc = 0;
  const std::string log = peer::Run("mkvmerge -q -o '" + mkv + "' --chapters '" + xmlName + "' '" +
                                  std::string(BRAMEL_TEST_DATA) + "/subtitles/tone.mp3' 2>&1",
                              &rc);
  ASSERT_EQ(rc, 0) << log;

  const std::string json = peer::Run("mkvmerge -J '" + mkv + "'");
  EXPECT_NE(json.find("\"num_entries\": 2"), std::string::npos) << json;

  // mkvextract's XML is another layout of the same tree: read it with the importer.
  const std::string extracted = peer::Run("mkvextract '" + mkv + "' chapters - 2>/dev/null");
  CHAPTERS back;
  ASSERT_EQ(ImportChapterXML(back, extracted.data(), extracted.size()), 1) << extracted;
  ASSERT_EQ(back.GetChapterCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.GetChapterBegin(i), c.GetChapterBegin(i));
    EXPECT_EQ(back.GetChapterEnd(i), c.GetChapterEnd(i));
    EXPECT_EQ(back.GetDisplayString(i, 0), c.GetDisplayString(i, 0));
  }
  EXPECT_EQ(back.GetDisplayString(0, 1), "Vorspann \xC3\xA4");
  ASSERT_TRUE(back.HasChildren(1));
  EXPECT_EQ(back.GetChildren(1)->GetChapterBegin(0), 2250 * kMs);
  EXPECT_EQ(back.GetChildren(1)->GetDisplayString(0, 0), "Inner");

  const std::string probe = peer::Run("ffprobe -v error -show_chapters -of compact '" + mkv + "'");
  EXPECT_NE(probe.find("start_time=0.000000|end=1500000000|end_time=1.500000|"),
            std::string::npos) << probe;
  EXPECT_NE(probe.find("start_time=1.500000|end=4000000000|end_time=4.000000|tag:title=Main"),
            std::string::npos) << probe;
}

TEST(SubtitlePeers, FfmpegReadsTheSrtRenderingAndWeReadItsOwn) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  files::TempDir dir("bramel-subtitles");
  MEMBLOCKSTREAM m;
  FillStream(m, ReadFixture("basic.srt"));
  SUBTITLES s;
  ASSERT_EQ(s.Open(&m), 1);
  std::string file;
  s.RenderRange(file, false);
  const std::string ours = dir / "ours.srt";
  files::WriteText(ours, file);

  // Packet times and durations as ffprobe sees them equal the entries.
  const std::string packets =
      peer::Run("ffprobe -v error -show_entries packet=pts,duration -of csv=p=0 '" + ours + "'");
  EXPECT_EQ(packets, "1000,1500\n3000,1000\n3723456,1544\n");

  // ffmpeg's own SRT of the same file reads back to the same entries.
  const std::string theirs = dir / "theirs.srt";
  int rc = 0;
  peer::Run("ffmpeg -v error -i '" + ours + "' -f srt -y '" + theirs + "'", &rc);
  ASSERT_EQ(rc, 0);
  DISKFILESTREAM in;
  ASSERT_EQ(in.Open(theirs, DFS_READ), 1);
  SUBTITLES t;
  ASSERT_EQ(t.Open(&in), 1);
  ASSERT_EQ(t.GetEntryCount(), s.GetEntryCount());
  for (int i = 0; i < s.GetEntryCount(); ++i) {
    EXPECT_EQ(t.GetEntry(i).begin, s.GetEntry(i).begin);
    EXPECT_EQ(t.GetEntry(i).end, s.GetEntry(i).end);
    EXPECT_EQ(t.GetEntry(i).text, s.GetEntry(i).text);
  }
}

}  // namespace

#include "matroska/mkvwriter.h"

namespace {

// Writes the subtitles of the sources as tracks of a Matroska file the way the mux loop does.
bool WriteMkv(const std::string& name, std::vector<SUBTITLESOURCE*> sources) {
  DISKFILESTREAM out;
  if (out.Open(name, DFS_WRITE) != 1) return false;
  MatroskaWriter w;
  if (w.Open(&out) != MKVW_OK) return false;
  w.SetTrackCount(static_cast<int>(sources.size()));
  for (size_t t = 0; t < sources.size(); ++t) {
    MatroskaTrackInfo* tr = w.Track(static_cast<int>(t));
    tr->SetType(MKVW_SUBTITLES);
    tr->trackNumber = static_cast<int>(t) + 1;
    tr->codecID = sources[t]->GetCodecID();
    std::vector<uint8_t> cp;
    if (sources[t]->GetCodecPrivate(cp) > 0) tr->SetCodecPrivate(cp.data(), cp.size());
    tr->language = "eng";
  }
  if (w.BeginWrite() != MKVW_OK) return false;
  std::vector<uint8_t> data;
  int64_t tc, dur;
  for (size_t t = 0; t < sources.size(); ++t) {
    sources[t]->Rewind();
    while (sources[t]->ReadSubtitle(data, tc, dur) == 1) {
      MatroskaBlockInfo b;
      b.data = std::make_shared<ByteBuffer>(data.data(), data.size());
      b.track = static_cast<int>(t);
      b.timecode = tc;
      b.duration = dur;
      if (w.AddBlock(std::move(b)) != MKVW_OK) return false;
    }
  }
  return w.Close() == MKVW_OK && out.Close() >= 0;
}

TEST(SubtitlePeers, MatroskaBlocksAsMkvextractAndFfprobeSeeThem) {
  REQUIRE_PEER("mkvextract");
  REQUIRE_PEER("ffprobe");
  files::TempDir dir("bramel-subtitles");
  MEMBLOCKSTREAM ms, ma;
  FillStream(ms, ReadFixture("basic.srt"));
  FillStream(ma, ReadFixture("basic.xsu"));
  SUBTITLES srt, ssa;
  ASSERT_EQ(srt.Open(&ms), 1);
  ASSERT_EQ(ssa.Open(&ma), 1);
  const std::string mkv = dir / "subs.mkv";
  ASSERT_TRUE(WriteMkv(mkv, {&srt, &ssa}));

  const std::string packets = peer::Run("ffprobe -v error -show_entries packet=stream_index,pts,duration -of csv=p=0 '" + mkv + "'");
  EXPECT_NE(packets.find("0,1000,1500\n"), std::string::npos) << packets;
  EXPECT_NE(packets.find("0,3723456,1544\n"), std::string::npos) << packets;
  EXPECT_NE(packets.find("1,3000,1200\n"), std::string::npos) << packets;

  int rc = 0;
  peer::Run("mkvextract '" + mkv + "' tracks 0:'" + (dir / "a.srt") + "' 1:'" + (dir / "b.ass") + "' >/dev/null 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  DISKFILESTREAM in;
  ASSERT_EQ(in.Open(dir / "a.srt", DFS_READ), 1);
  SUBTITLES back;
  ASSERT_EQ(back.Open(&in), 1);
  ASSERT_EQ(back.GetEntryCount(), srt.GetEntryCount());
  for (int i = 0; i < srt.GetEntryCount(); ++i) {
    EXPECT_EQ(back.GetEntry(i).begin, srt.GetEntry(i).begin);
    EXPECT_EQ(back.GetEntry(i).end, srt.GetEntry(i).end);
    EXPECT_EQ(back.GetEntry(i).text, srt.GetEntry(i).text);
  }
  std::ifstream f(dir / "b.ass", std::ios::binary);
  const std::string ass((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(ass.find("Style: Top,Arial,18,"), std::string::npos) << ass;
  // The first column is mkvextract's own (Layer or Marked); the rest comes from the blocks.
  EXPECT_NE(ass.find(",0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,Hello, world\n"), std::string::npos) << ass;
  EXPECT_NE(ass.find(",0:00:03.00,0:00:04.20,Top,Bob,0010,0020,0030,,Up {\\b1}here"), std::string::npos) << ass;
}

}  // namespace
