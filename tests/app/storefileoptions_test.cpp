// The output options dialog's rules without its window: steps, stored values, OK and cancel.
#include "app/storefileoptions.h"

#include "app/options.h"
#include "core/numtext.h"
#include "app_fixture.h"

namespace {

TEST(StoreFileOptionsRules, StoredValues) {
  RecordingFrontEnd fe;
  TessalyDlg dlg(fe);
  dlg.InitBare(AppPaths{});
  StoreFileOptions o(dlg);
  struct Case {
    void (StoreFileOptions::*set)(int64_t);
    const char* key;
    int64_t given, stored;
  } cases[] = {
      {&StoreFileOptions::SetRiffAviSize, "output/avi/opendml/riff avi size", 4022, 4022},
      {&StoreFileOptions::SetRiffAviSize, "output/avi/opendml/riff avi size", 4023, 4022},
      {&StoreFileOptions::SetRiffAviSize, "output/avi/opendml/riff avi size", 9000, 4022},
      {&StoreFileOptions::SetRiffAviSize, "output/avi/opendml/riff avi size", 100, 100},
      {&StoreFileOptions::SetDtsFramesPerChunk, "output/avi/dts/frames per chunk", 0, 2},
      {&StoreFileOptions::SetDtsFramesPerChunk, "output/avi/dts/frames per chunk", 7, 7},
      {&StoreFileOptions::SetDtsFramesPerChunk, "output/avi/dts/frames per chunk", 51, 50},
      {&StoreFileOptions::SetMp3FramesPerChunk, "output/avi/mp3/frames per chunk", 0, 1},
      {&StoreFileOptions::SetMp3FramesPerChunk, "output/avi/mp3/frames per chunk", 3, 3},
  };
  for (const Case& c : cases) {
    (o.*c.set)(c.given);
    EXPECT_EQ(o.Settings().GetInt(c.key), c.stored) << c.key << " " << c.given;
  }
  EXPECT_TRUE(fe.messages.empty());
}

// Steps from a start value, in one direction, until the value stops moving.
std::vector<int64_t> Walk(StoreFileOptions& o, const char* key, int64_t start,
                          int64_t (StoreFileOptions::*step)(bool), bool up) {
  o.Settings().Set(key, start);
  std::vector<int64_t> seen{start};
  for (int i = 0; i < 40; ++i) {
    int64_t v = (o.*step)(up);
    if (v == seen.back()) break;
    seen.push_back(v);
  }
  return seen;
}

TEST(StoreFileOptionsRules, SpinSteps) {
  RecordingFrontEnd fe;
  TessalyDlg dlg(fe);
  dlg.InitBare(AppPaths{});
  StoreFileOptions o(dlg);
  using V = std::vector<int64_t>;
  const char* size = "output/mkv/clusters/size";
  EXPECT_EQ(Walk(o, size, 4096, &StoreFileOptions::ClusterSizeStep, true), (V{4096, 8192, 16384, 32768}));
  EXPECT_EQ(Walk(o, size, 16, &StoreFileOptions::ClusterSizeStep, false), (V{16, 8, 4}));

  const char* time = "output/mkv/clusters/time";
  o.SetForceV1(false);
  EXPECT_EQ(Walk(o, time, 3000, &StoreFileOptions::ClusterTimeStep, true),
            (V{3000, 4000, 5000, 10000, 15000, 20000, 25000, 30000, 45000, 60000}));
  EXPECT_EQ(Walk(o, time, 60000, &StoreFileOptions::ClusterTimeStep, false),
            (V{60000, 45000, 30000, 25000, 20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000}));
  o.SetForceV1(true);
  EXPECT_EQ(Walk(o, time, 25000, &StoreFileOptions::ClusterTimeStep, true), (V{25000, 30000}));

  o.SetForceV1(false);
  const char* width = "output/mkv/floats/width";
  EXPECT_EQ(Walk(o, width, 32, &StoreFileOptions::FloatWidthStep, true), (V{32, 64, 80}));
  EXPECT_EQ(Walk(o, width, 80, &StoreFileOptions::FloatWidthStep, false), (V{80, 64, 32}));
  o.SetForceV1(true);
  EXPECT_EQ(Walk(o, width, 32, &StoreFileOptions::FloatWidthStep, true), (V{32, 64}));

  // Lace lengths of the "mp3" kind (1).
  V up{0};
  o.SetLace(1, true, 0);
  for (int i = 0; i < 12; ++i) up.push_back(o.LaceLengthStep(1, true));
  EXPECT_EQ(up, (V{0, 50, 100, 200, 300, 400, 500, 750, 1000, 1000, 1000, 1000, 1000}));
  V down{1000};
  for (int i = 0; i < 10; ++i) down.push_back(o.LaceLengthStep(1, false));
  EXPECT_EQ(down, (V{1000, 750, 500, 400, 300, 200, 100, 50, 0, 0, 0}));
  EXPECT_EQ(StoreFileOptions::BoundedStep(15, true, 1, 15), 15);
  EXPECT_EQ(StoreFileOptions::BoundedStep(1, false, 1, 15), 1);
  EXPECT_EQ(StoreFileOptions::BoundedStep(3, true, 2, 5), 4);
}

TEST(StoreFileOptionsRules, ForceV1CutsAndTexts) {
  RecordingFrontEnd fe;
  TessalyDlg dlg(fe);
  dlg.InitBare(AppPaths{});
  StoreFileOptions o(dlg);
  o.SetForceV1(false);
  o.Settings().Set("output/mkv/clusters/time", 60000);
  o.Settings().Set("output/mkv/floats/width", 80);
  EXPECT_TRUE(o.LimitFirstUsable());
  o.SetForceV1(true);
  EXPECT_EQ(o.Settings().GetInt("output/mkv/clusters/time"), 30000);
  EXPECT_EQ(o.Settings().GetInt("output/mkv/floats/width"), 64);
  EXPECT_FALSE(o.LimitFirstUsable());
  EXPECT_FALSE(o.VideoLaceFramesUsable());
  EXPECT_EQ(o.ClusterTimeText(), "30 ku");
  o.Settings().Set("output/mkv/clusters/size", 512);
  EXPECT_EQ(o.ClusterSizeText(), FormatSize(512 * 1024));

  o.SetLace(2, false, 0);
  EXPECT_EQ(o.LaceLengthText(2), "off");
  EXPECT_FALSE(o.LaceUse(2));
  o.SetLace(2, true, 250);
  EXPECT_EQ(o.LaceLengthText(2), "250 ms");
  EXPECT_TRUE(o.LaceUse(2));
  o.Settings().Set("output/mkv/lacing/style", 0);
  EXPECT_EQ(o.LaceLengthText(2), "");
  // "general" keeps its use flag: the others fall back to it.
  o.SetLace(0, false, 400);
  EXPECT_TRUE(o.LaceUse(0));
  EXPECT_EQ(o.LaceLength(0), 400);

  o.SetCbrCheckMode(3);
  EXPECT_EQ(o.options.openOptions & OO_MP3_CBR_MASK, 0x300u);
  EXPECT_EQ(o.CbrCheckMode(), 3);
  o.SetCbrCheckMode(1);
  EXPECT_EQ(o.CbrCheckMode(), 1);
  o.SetOpenBit(OO_FIX_DX50, true);
  EXPECT_TRUE(o.OpenBit(OO_FIX_DX50));
  o.SetOpenBit(OO_FIX_DX50, false);
  EXPECT_FALSE(o.OpenBit(OO_FIX_DX50));
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(AppTest, OptionsDialogOkReplacesTheTreeAndCancelKeepsIt) {
  // A script's value is what the dialog shows.
  ASSERT_EQ(ParseOutputOption(dlg->session, "MKV CLUSTERSIZE 1024"), 1);
  ASSERT_EQ(ParseOutputOption(dlg->session, "DONEDLG 0"), 1);
  {
    StoreFileOptions o(*dlg);
    EXPECT_EQ(o.Settings().GetInt("output/mkv/clusters/size"), 1024);
    o.ClusterSizeStep(true);
    o.options.preload = 321;
    // Cancel: the copy is dropped.
  }
  EXPECT_EQ(dlg->session.settings->GetInt("output/mkv/clusters/size"), 1024);
  EXPECT_EQ(dlg->session.options.preload, 200);

  StoreFileOptions o(*dlg);
  o.ClusterSizeStep(true);
  o.SetBool(SETTING_LOGFILE, true);
  o.options.preload = 321;
  o.options.numberingFormat = "%s.part%d.mkv";
  o.splitPoints.Add("0:10");
  o.options.useSplitPoints = 1;
  o.Apply(*dlg, true);
  EXPECT_EQ(dlg->session.settings->GetInt("output/mkv/clusters/size"), 2048);
  EXPECT_EQ(dlg->session.options.preload, 321);
  EXPECT_EQ(dlg->session.options.numberingFormat, "%s.part%d.mkv");
  EXPECT_EQ(dlg->session.options.useSplitPoints, 1);
  ASSERT_EQ(dlg->session.splitPoints.GetCount(), 1);
  EXPECT_EQ(dlg->session.splitPoints.Get(0).qwBegin, 600000000000LL);
  // What a script left for the next job stays.
  EXPECT_EQ(dlg->session.options.showDoneDialog, 0);
  // The log follows the new tree: the switch just set opens a log file.
  dlg->Log("after the options dialog", 4);
  EXPECT_TRUE(dlg->log.HasFile());
  // A script changes the same tree the dialog wrote.
  ASSERT_EQ(ParseOutputOption(dlg->session, "MKV CLUSTERSIZE 64"), 1);
  EXPECT_EQ(StoreFileOptions(*dlg).Settings().GetInt("output/mkv/clusters/size"), 64);
  EXPECT_TRUE(fe.messages.empty());
}

}  // namespace
