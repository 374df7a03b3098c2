// The shared frame scanner with a toy codec: sync search, confirmation by following
// frames, the search limit, and reads that never return part of a frame.
#include <gtest/gtest.h>

#include "sources/framescanner.h"
#include "testutil.h"

using namespace srctest;

namespace {

// Frames start with A5 5A, then a size byte (whole frame, at least 3) and a stream key.
class TOYCODEC : public FRAMECODEC {
public:
  int GetHeaderSize() const override { return 4; }
  uint8_t GetSyncByte() const override { return 0xA5; }
  bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const override {
    if (p[0] != 0xA5 || p[1] != 0x5A || p[2] < 4) return false;
    out->iFrameSize = p[2];
    out->dwKey = p[3];
    return true;
  }
};

void AddFrame(std::vector<uint8_t>& v, uint8_t size, uint8_t key) {
  v.insert(v.end(), {0xA5, 0x5A, size, key});
  v.insert(v.end(), size - 4, 0x00);
}

struct Fixture {
  explicit Fixture(const std::vector<uint8_t>& bytes, int chunk = 3)
      : stream(bytes, chunk) {
    reader.Attach(&stream);
    scanner.Attach(&reader, &codec);
  }
  CHUNKSTREAM stream;
  STREAMREADER reader;
  TOYCODEC codec;
  FRAMESCANNER scanner;
};

}  // namespace

TEST(FrameScanner, FindSkipsFalseSyncsAndHonoursTheLimit) {
  std::vector<uint8_t> v = {1, 2, 3};
  AddFrame(v, 10, 7);               // a false frame: what follows is no header
  v.insert(v.end(), {0xA5, 0x5A});  // cut sync
  v.insert(v.end(), 5, 0xEE);
  const size_t real = v.size();
  AddFrame(v, 20, 1);
  AddFrame(v, 30, 1);
  AddFrame(v, 12, 1);

  Fixture f(v);
  FRAMEHEADER h;
  int64_t skipped = -1;
  ASSERT_EQ(f.scanner.Find(1000, 2, &h, &skipped), 1);
  EXPECT_EQ(skipped, static_cast<int64_t>(real));
  EXPECT_EQ(f.reader.GetPos(), static_cast<int64_t>(real));
  EXPECT_EQ(h.iFrameSize, 20);

  // A limit at the real frame excludes it; the position stays where the search began.
  Fixture g(v);
  EXPECT_EQ(g.scanner.Find(static_cast<int64_t>(real), 2, &h, &skipped), 0);
  EXPECT_EQ(g.reader.GetPos(), 0);
  // Without confirmation the first header wins.
  EXPECT_EQ(g.scanner.Find(1000, 0, &h, &skipped), 1);
  EXPECT_EQ(skipped, 3);
}

TEST(FrameScanner, ConfirmationNeedsTheSameStream) {
  std::vector<uint8_t> v;
  AddFrame(v, 10, 1);
  AddFrame(v, 10, 2);  // another stream's key
  AddFrame(v, 10, 1);
  AddFrame(v, 10, 1);
  Fixture f(v);
  FRAMEHEADER h;
  int64_t skipped;
  ASSERT_EQ(f.scanner.Find(1000, 1, &h, &skipped), 1);
  EXPECT_EQ(skipped, 20);  // frames 0 and 1 are each followed by a frame of another stream
  // The end of the data after a whole frame confirms; a cut frame does not.
  std::vector<uint8_t> one;
  AddFrame(one, 10, 1);
  Fixture a(one);
  EXPECT_EQ(a.scanner.Find(1000, 3, &h, &skipped), 1);
  one.pop_back();
  Fixture b(one);
  EXPECT_EQ(b.scanner.Find(1000, 3, &h, &skipped), 0);
}

TEST(FrameScanner, ReadFrameIsAllOrNothing) {
  std::vector<uint8_t> v;
  AddFrame(v, 40, 1);
  AddFrame(v, 40, 1);
  v.resize(v.size() - 1);
  Fixture f(v, 1);
  uint8_t buf[64];
  FRAMEHEADER h;
  EXPECT_EQ(f.scanner.ReadFrame(buf, 39, &h), 0);  // does not fit
  EXPECT_EQ(f.reader.GetPos(), 0);
  EXPECT_EQ(f.scanner.ReadFrame(buf, 64, &h), 40);
  EXPECT_EQ(f.scanner.ReadFrame(buf, 64, &h), 0);  // cut short
  EXPECT_EQ(f.reader.GetPos(), 40);
}
