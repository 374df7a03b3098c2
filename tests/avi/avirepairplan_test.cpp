// Frame durations of the repair planner from what a user types.
#include <gtest/gtest.h>

#include "avi/avirepairplan.h"

namespace {

TEST(AviRepairTexts, FrameDurations) {
  struct Case {
    const char* text;
    int unit;
    int64_t ns;
  } cases[] = {
      {"25", FRAMERATE_FPS, 40000000},        {"23.976", FRAMERATE_FPS, 41708400},
      {"30000/1001", FRAMERATE_FPS, 33366700}, {"29,97", FRAMERATE_FPS, 33366700},
      {"40000", FRAMERATE_USPF, 40000000},    {"41708.375", FRAMERATE_USPF, 41708400},
      {"41708375", FRAMERATE_NSPF, 41708400}, {"100", FRAMERATE_NSPF, 100},
      {"49", FRAMERATE_NSPF, -1},             {"0", FRAMERATE_FPS, -1},
      {"-25", FRAMERATE_FPS, -1},             {"25fps", FRAMERATE_FPS, -1},
      {"", FRAMERATE_FPS, -1},                {"1/0", FRAMERATE_FPS, -1},
      {"1/1", FRAMERATE_NSPF, -1},            {"1e3", FRAMERATE_FPS, -1},
      {"0.001", FRAMERATE_FPS, -1},           {"430000000", FRAMERATE_USPF, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFrameDurationText(c.text, c.unit), c.ns) << c.text;
}

}  // namespace
