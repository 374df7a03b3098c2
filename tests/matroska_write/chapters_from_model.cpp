// The chapter set of the application, converted for the writer and written to a file.
#include <gtest/gtest.h>

#include "subtitles/mkvwritechapters.h"
#include "core/diskfilestream.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

TEST(ChaptersFromModel, TreeBiasAndDisplaysCarryOver) {
  CHAPTERS set;
  set.AddChapter(10000000000LL, CHAP_OPEN_END, true, false, "Opening", "eng");
  set.SetDisplayString(0, 1, "Anfang");
  set.SetDisplayLanguage(0, 1, "ger");
  CHAPTERS* kids = set.GetChildren(0);
  ASSERT_NE(kids, nullptr);
  kids->AddChapter(11000000000LL, 12000000000LL, true, true, "inner", "");
  set.AddChapter(13000000000LL, CHAP_OPEN_END, false, false, "Later", "eng");
  set.SetBias(-10000000000LL);  // the file starts 10 s into the job (offset L = -10 s)

  std::vector<MatroskaChapter> c = MatroskaChaptersFrom(set);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].begin, 0);
  EXPECT_EQ(c[0].end, -1);
  EXPECT_NE(c[0].uid, 0u);
  EXPECT_EQ(c[0].uid, set.GetUID(0));
  ASSERT_EQ(c[0].displays.size(), 2u);
  EXPECT_EQ(c[0].displays[1].text, "Anfang");
  EXPECT_EQ(c[0].displays[1].language, "ger");
  ASSERT_EQ(c[0].children.size(), 1u);
  EXPECT_EQ(c[0].children[0].begin, 1000000000);
  EXPECT_EQ(c[0].children[0].end, 2000000000);
  EXPECT_TRUE(c[0].children[0].hidden);
  EXPECT_EQ(c[1].begin, 3000000000);
  EXPECT_FALSE(c[1].enabled);

  REQUIRE_PEER("mkvmerge");
  std::vector<TrackSpec> tracks = {Ac3Track()};
  std::string path = TempPath("modelchapters.mkv");
  DISKFILESTREAM file;
  ASSERT_EQ(file.Open(path, DFS_WRITE), 1);
  ASSERT_EQ(WriteJob(&file, tracks, [](MatroskaWriter&) {}, c), MKVW_OK);
  ASSERT_EQ(file.Close(), 1);
  std::string out;
  mkvw::Run("mkvmerge -J '" + path + "'", &out);
  EXPECT_NE(out.find("\"num_entries\": 3"), std::string::npos) << out;
  std::remove(path.c_str());
}
