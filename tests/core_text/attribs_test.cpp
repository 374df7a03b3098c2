#include <gtest/gtest.h>

#include "capture_sink.h"
#include "core/attribs.h"

TEST(Attribs, DefaultsAndSubtrees) {
  CaptureSink sink;
  CAttribs a;
  SetDefaultAttribs(a);
  EXPECT_EQ(a.GetInt("output/mkv/lacing/mp3/length"), 500);
  CAttribs* il = a.GetSubtree("output/avi/audio interleave");
  ASSERT_NE(il, nullptr);
  EXPECT_EQ(il->GetInt("unit"), 1);
  EXPECT_EQ(il->GetInt("value"), 100);
  EXPECT_EQ(a.GetInt("output/ogg/pagesize"), 65025);
  EXPECT_TRUE(sink.messages.empty());
}

TEST(Attribs, MissingKeyShowsErrorAndCreatesPath) {
  CaptureSink sink;
  CAttribs a;
  EXPECT_EQ(a.GetInt("x/y/z"), 0);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "Error|Requested uninitialized integer:\r\n GetInt for Element x/y/z");
  EXPECT_NE(a.GetSubtree("x/y"), nullptr);
}

TEST(Attribs, SetOnInnerNodeIsRefused) {
  CaptureSink sink;
  CAttribs a;
  SetDefaultAttribs(a);
  a.Set("output/mkv/lacing", 5);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "Error|Wrong type in CAttribs::Set: for Element output/mkv/lacing");
  EXPECT_EQ(a.GetInt("output/mkv/lacing/style"), 3);
  // A path through an integer leaf is refused the same way and changes nothing.
  a.Set("output/mkv/lacing/style/x", 1);
  EXPECT_EQ(a.GetInt("output/mkv/lacing/style"), 3);
}

TEST(Attribs, DuplicateIsDeepBothWays) {
  CAttribs a;
  SetDefaultAttribs(a);
  auto b = a.Duplicate();
  b->Set("output/mkv/clusters/size", 1024);
  a.Set("output/mkv/clusters/time", 1);
  EXPECT_EQ(a.GetInt("output/mkv/clusters/size"), 512);
  EXPECT_EQ(b->GetInt("output/mkv/clusters/time"), 30000);
  EXPECT_EQ(b->GetInt("output/mkv/clusters/size"), 1024);
}

TEST(Attribs, SameByteSumNamesShareBucket) {
  CAttribs a;
  a.Set("ab", 1);
  a.Set("ba", 2);
  a.Set("\xc3\xa9t\xc3\xa9", 3);  // bytes above 127
  EXPECT_EQ(a.GetInt("ab"), 1);
  EXPECT_EQ(a.GetInt("ba"), 2);
  EXPECT_EQ(a.GetInt("\xc3\xa9t\xc3\xa9"), 3);
  EXPECT_TRUE(a.HasInt("ab"));
  EXPECT_FALSE(a.HasInt("abc"));
}

TEST(Attribs, LacingLookup) {
  CAttribs a;
  SetDefaultAttribs(a);
  EXPECT_EQ(GetLaceDurationNs(a, "dts"), 100000000);
  a.Set("output/mkv/lacing/dts/use", 0);
  EXPECT_EQ(GetLaceDurationNs(a, "dts"), 500000000);
  SetLacePair(a, "aac", 1, 40);
  EXPECT_EQ(GetLaceDurationNs(a, "aac"), 40000000);
  EXPECT_EQ(GetLaceUse(a, "aac"), 1);
}
