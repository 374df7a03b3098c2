#include "matroska/ebmlwriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "matroska/elements.h"

namespace {
std::vector<uint8_t> Bytes(EBMLWriterElement& e) {
  std::vector<uint8_t> out;
  EBMLBufferSink sink(out);
  EXPECT_EQ(e.Write(sink), EBMLW_OK);
  EXPECT_EQ(out.size(), e.GetTotalSize());
  return out;
}
std::vector<uint8_t> V(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int x : l) v.push_back(uint8_t(x));
  return v;
}
std::vector<uint8_t> Tail(const std::vector<uint8_t>& v, size_t n) { return {v.end() - long(n), v.end()}; }
}  // namespace

TEST(EBMLWriter, IntegerAndFloatPayloads) {
  struct Case {
    int kind;  // 0 uint, 1 sint, 2 float32, 3 float64
    double value;
    std::vector<uint8_t> payload;
  } cases[] = {
      {0, 0, V({0x00})},         {0, 255, V({0xFF})},          {0, 256, V({0x01, 0x00})},
      {1, -1, V({0xFF})},        {1, 127, V({0x7F})},          {1, 128, V({0x00, 0x80})},
      {1, -200, V({0xFF, 0x38})}, {2, 0.5, V({0x3F, 0, 0, 0})}, {3, 0.5, V({0x3F, 0xE0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EBMLWriteOptions o;
    o.floatWidth = c.kind == 3 ? 64 : 32;
    EBMLWriterElement e(0x4286, &o);
    if (c.kind == 0) e.SetUIntPayload(uint64_t(c.value));
    else if (c.kind == 1) e.SetSIntPayload(int64_t(c.value));
    else e.SetFloatPayload(c.value);
    std::vector<uint8_t> b = Bytes(e);
    ASSERT_EQ(b.size(), 3 + c.payload.size()) << c.value;
    EXPECT_EQ(b[2], 0x80 | c.payload.size());
    EXPECT_EQ(Tail(b, c.payload.size()), c.payload) << c.kind << " " << c.value;
  }
}

TEST(EBMLWriter, DefaultsSkipChildren) {
  EBMLWriterElement m(MKVID_TRACKENTRY);
  EXPECT_EQ(m.AddUIntDef(MKVID_TRACKNUMBER, 5, 5), nullptr);
  EXPECT_EQ(m.AddFloatDef(MKVID_TRACKTIMECODESCALE, -1.0000005, -1.0), nullptr);
  EXPECT_EQ(m.AddString(MKVID_NAME, ""), nullptr);
  EXPECT_EQ(m.AddBinary(MKVID_CODECPRIVATE, nullptr, 0), nullptr);
  EXPECT_NE(m.AddUIntDef(MKVID_TRACKNUMBER, 4, 5), nullptr);
  EXPECT_EQ(m.ChildCount(), 1u);
  EXPECT_EQ(Bytes(m), V({0xAE, 0x83, 0xD7, 0x81, 0x04}));
}

TEST(EBMLWriter, FixedSizeEndsWithVoid) {
  // Children need 3 bytes less than reserved: EC 81 00. With 12 to spare: an 8-byte size.
  struct Case {
    uint64_t spare;
    std::vector<uint8_t> tail;
  } cases[] = {
      {2, V({0xEC, 0x80})},
      {3, V({0xEC, 0x81, 0x00})},
      {9, V({0xEC, 0x02, 0, 0, 0, 0, 0, 0x01, 0x00})},
      {12, V({0xEC, 0x01, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EBMLWriterElement m(MKVID_SEGMENTINFO);
    m.AddUInt(MKVID_TIMECODESCALE, 100000);  // 3 + 1 + 3 = 7 bytes
    m.SetFixedSize(4 + 1 + 7 + c.spare);
    std::vector<uint8_t> b = Bytes(m);
    ASSERT_EQ(b.size(), 12 + c.spare);
    EXPECT_EQ(Tail(b, c.tail.size()), c.tail) << c.spare;
  }
}

TEST(EBMLWriter, OneByteGapIsTakenByALongerSizeField) {
  EBMLWriterElement m(MKVID_SEGMENTINFO);
  m.AddUInt(MKVID_TIMECODESCALE, 100000);
  m.SetFixedSize(4 + 1 + 7 + 1);
  std::vector<uint8_t> b = Bytes(m);
  ASSERT_TRUE(m.LayoutOK());
  EXPECT_EQ(b, V({0x15, 0x49, 0xA9, 0x66, 0x88, 0x2A, 0xD7, 0xB1, 0x40, 0x03, 0x01, 0x86, 0xA0}));

  // Children larger than the reservation are refused, not written long.
  EBMLWriterElement big(MKVID_SEGMENTINFO);
  big.AddString(MKVID_TITLE, std::string(100, 'x'));
  big.SetFixedSize(50);
  std::vector<uint8_t> out;
  EBMLBufferSink sink(out);
  EXPECT_EQ(big.Write(sink), EBMLW_ERR_LAYOUT);
  EXPECT_TRUE(out.empty());
}

TEST(EBMLWriter, CrcCoversAllChildren) {
  EBMLWriterElement m(MKVID_TRACKS);
  EBMLWriterElement* e = m.AddMaster(MKVID_TRACKENTRY);
  e->AddUInt(MKVID_TRACKNUMBER, 1);
  e->AddString(MKVID_CODECID, "A_AC3");
  m.EnableCRC();
  m.SetFixedSize(64);
  std::vector<uint8_t> b = Bytes(m);
  ASSERT_EQ(b.size(), 64u);
  ASSERT_EQ(b[5], 0xBF);
  ASSERT_EQ(b[6], 0x84);
  uint32_t stored = b[7] | (b[8] << 8) | (b[9] << 16) | (uint32_t(b[10]) << 24);
  uint32_t expect = uint32_t(crc32(0, b.data() + 11, uInt(b.size() - 11)));
  EXPECT_EQ(stored, expect);
}

TEST(EBMLWriter, RandomOrderKeepsPinnedChildren) {
  std::minstd_rand rng(7);
  EBMLWriteOptions o;
  o.rng = &rng;
  bool varied = false;
  std::vector<uint8_t> first;
  for (int round = 0; round < 20; round++) {
    EBMLWriterElement m(MKVID_CUES, &o);
    for (int i = 0; i < 8; i++) m.AddUInt(MKVID_CUEPOINT, uint64_t(i), EBMLWriterElement::ADD_END_KEEP);
    EBMLWriterElement info(MKVID_SEGMENTINFO, &o);
    for (int i = 0; i < 8; i++) info.AddUInt(MKVID_TIMECODESCALE, uint64_t(i));
    std::vector<uint8_t> cues = Bytes(m);
    for (int i = 0; i < 8; i++) EXPECT_EQ(cues[5 + 3 * i + 2], i);  // BB 81 i, in order
    std::vector<uint8_t> b = Bytes(info);
    if (round == 0) first = b;
    else if (b != first) varied = true;
  }
  EXPECT_TRUE(varied);
}

TEST(EBMLWriter, ReservationMustBeFilled) {
  EBMLReservation r;
  r.Reserve("test", 0, 8);
  EXPECT_TRUE(r.IsPending());
  r.Abandon();
  EXPECT_FALSE(r.IsPending());
}
