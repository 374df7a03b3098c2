#include <gtest/gtest.h>

#include "capture_sink.h"
#include "core/numtext.h"
#include "core/timetext.h"

TEST(NumText, FormatGrouped) {
  struct { int64_t v; int w; const char* want; } cases[] = {
    {0, 1, "0"}, {999, 0, "999"}, {1000, 0, "1,000"}, {1234567, 12, "   1,234,567"},
    {-5, 3, "-  5"}, {INT64_MIN, 0, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.v, c.w), c.want) << c.v;
}

TEST(NumText, FormatSizeUnitsAndDecimals) {
  // No language loaded: unit words come back as their not-found texts.
  EXPECT_EQ(FormatSize(1048576), "1.00 <207> not found");
  EXPECT_EQ(FormatSize(1021952), "998 <208> not found");
  EXPECT_EQ(FormatSize(20 * 1024), "20.0 <208> not found");
  EXPECT_EQ(FormatSize(3LL << 30), "3.00 <212> not found");
  EXPECT_EQ(FormatSize(0), "0.00 <208> not found");
}

TEST(NumText, FormatClock) {
  EXPECT_EQ(FormatClock(3723004), "01:02:03.004");
  EXPECT_EQ(FormatClock(90000000), "25:00:00.000");
}

TEST(NumText, CheckedDivision) {
  CaptureSink sink;
  EXPECT_EQ(CheckedDivide(10, 3, "p"), 3);
  EXPECT_EQ(CheckedDivide(10, 0, "X::y"), 0);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find("Division by Zero: \r\nX::y"), std::string::npos);
  EXPECT_EQ(CheckedDivide(INT64_MIN, -1, "p"), INT64_MIN);
  EXPECT_DOUBLE_EQ(CheckedDivideFloat(1.0, 0.0005, "f"), 0.0);
  EXPECT_DOUBLE_EQ(CheckedDivideFloat(1.0, 0.5, "f"), 2.0);
  EXPECT_EQ(sink.messages.size(), 2u);
}

TEST(NumText, ParseResolution) {
  struct { const char* text; int w0, h0; int rc, w, h; } cases[] = {
    {"640x352", 0, 0, 1, 640, 352},
    {"720X576", 0, 0, 1, 720, 576},
    {"720*576", 1, 2, -1, 1, 2},
    {"720", 1, 2, -1, 1, 2},
    {"16:9", 0, 576, 1, 1024, 576},
    {"0x576", 3, 4, -1, 3, 4},
    {"123456789012345678901x5", 3, 4, -1, 3, 4},  // over-long field
    {"1e5x4", 3, 4, -1, 3, 4},
  };
  for (const auto& c : cases) {
    int w = c.w0, h = c.h0;
    EXPECT_EQ(ParseResolution(c.text, w, h), c.rc) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
}

TEST(TimeText, ParseTime) {
  struct { const char* text; int64_t ms; } cases[] = {
    {"5", 300000},
    {"1:30", 5400000},
    {"1:17:25", 4645000},
    {"77m25", 4645000},
    {"1h17m25s500", 4645500},
    {"1:17:25.500", 4645500},
    {"1:17:25.5", 4645005},
    {"0:01:00.000", 60000},
    {" 1 : 02 ", 3720000},
    {"12f", 12},
    {"1h30", 5400000},
    {"1:2:3:4", 3723004},
    {"1:2:3:4:5", -1},
    {"", -1},
    {"abc", -1},
    {"99999999999999999999", -1},
    // Sums that do not fit are invalid, not wrapped into a plausible time.
    {"999999999999h999999999999h999999999999h999999999999h999999999999h999999999999h", -1},
    {"2562047788016h", -1},
    {"9223372036854775807f", INT64_MAX},
    {"9223372036854775807s", -1},
    {"153722867280912m55s807", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.ms) << c.text;
}
