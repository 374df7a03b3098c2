// SourceTimingScope: a consumer's timing and switch-on of a source end on every way out.
#include <gtest/gtest.h>

#include "sources/sourcetiming.h"

namespace {

class SWITCHED : public MEDIASOURCE {
public:
  SWITCHED() { qwTimecodeScale = 1000; }
  int SetActive(int iActive) override {
    active = iActive != 0;
    ++switches;
    return 1;
  }
  bool active = false;
  int switches = 0;
};

struct Own {
  int64_t scale, bias;
  double stretch;
};

void ExpectOwn(SWITCHED& s, const Own& own) {
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.GetTimecodeScale(), own.scale);
  EXPECT_EQ(s.GetBias(BIAS_NS), own.bias);
  EXPECT_DOUBLE_EQ(s.GetStretchFactor(), own.stretch);
}

// A reader in the shape of the consumers: it times the source, then leaves early, fails
// half-way or runs to its end.
int Use(SWITCHED& s, int exitAt) {
  SourceTiming t;
  t.scale = 1;
  t.stretch = 25.0 / 24.0;
  SourceTimingScope use(&s, t);
  if (!s.active || s.GetTimecodeScale() != 1 || !s.IsStretching()) return -99;
  if (exitAt == 0) return 0;
  use.SetBiasNs(400000000);
  if (exitAt == 1) return -1;
  use.SetBiasNs(-5);  // a second shift still gives the source's own back
  return s.GetBias(BIAS_NS) == -5 ? 1 : -99;
}

}  // namespace

TEST(SourceTiming, EveryWayOutGivesTheSourceItsOwnBack) {
  for (int exitAt : {0, 1, 2}) {
    SCOPED_TRACE(exitAt);
    SWITCHED s;
    s.SetBias(-120000000, BIAS_ABSOLUTE | BIAS_NS);
    EXPECT_EQ(Use(s, exitAt), exitAt == 2 ? 1 : -exitAt);
    ExpectOwn(s, {1000, -120000000, 1.0});
    EXPECT_EQ(s.switches, 2);
  }
}

TEST(SourceTiming, MovedAndReleasedScopesEndOnce) {
  SWITCHED s;
  {
    SourceTimingScope outer;
    {
      SourceTimingScope inner(&s);
      inner.SetBiasNs(7);
      outer = std::move(inner);
    }
    EXPECT_TRUE(s.active);  // the moved-from scope gave nothing back
    EXPECT_EQ(s.GetBias(BIAS_NS), 7);
    outer.Release();
    ExpectOwn(s, {1000, 0, 1.0});
  }
  EXPECT_EQ(s.switches, 2);
  SourceTimingScope none(nullptr);  // no source: nothing to do
  none.SetBiasNs(1);
}

// A source taken twice in one job (the list ends its scopes last first) gets its own back.
TEST(SourceTiming, ScopesOfOneSourceEndLastFirst) {
  SWITCHED a, b;
  {
    SourceTimingScopes uses;
    uses.Add(&a).SetBiasNs(100);
    uses.Add(&b).SetScale(1);
    uses.Add(&a).SetBiasNs(200);
    EXPECT_EQ(uses.Find(&a)->Source(), &a);
    EXPECT_EQ(a.GetBias(BIAS_NS), 200);
    EXPECT_EQ(uses.Find(nullptr), nullptr);
  }
  ExpectOwn(a, {1000, 0, 1.0});
  ExpectOwn(b, {1000, 0, 1.0});
}
