// The read-side element objects: walking, searches, unknown sizes, value accessors.
#include "matroska/ebml.h"

#include <gtest/gtest.h>

#include "ebmlbuilder.h"
#include "readerutil.h"

namespace {
struct Tree {
  MEMBLOCKSTREAM mem;
  EBMLElementPtr root;
  explicit Tree(const Bytes& b) {
    mem.Fill(b.data(), int(b.size()));
    mem.Seek(0);
    root = EBMLElement::CreateRoot(&mem);
  }
};

TEST(EbmlElement, WalkAndIdentify) {
  MessageCapture msgs;
  Bytes entry = El(0xAE, Cat({UInt(0xD7, 1), Str(0x7E7E, "x"), Str(0x86, "A_AC3"), El(0xEC, Bytes(3, 0))}));
  Tree t(Cat({EbmlHeader(), Segment(Tracks(entry))}));
  EBMLElementPtr ebml = t.root->GetFirstChild();
  ASSERT_TRUE(ebml);
  EXPECT_EQ(ebml->GetTypeCode(), ETC_EBML);
  EXPECT_EQ(ebml->GetLevel(), 0);
  EXPECT_EQ(ebml->GetStart(), 0);
  EBMLElementPtr seg = ebml->GetNextSibling();
  ASSERT_TRUE(seg);
  EXPECT_STREQ(seg->GetTypeString(), "Segment");
  EXPECT_FALSE(seg->HasNextSibling());
  EBMLElementPtr tracks = seg->GetFirstChild();
  EBMLElementPtr te = tracks->GetFirstChild();
  ASSERT_TRUE(te);
  EXPECT_EQ(te->GetLevel(), 2);
  std::vector<std::string> names;
  for (EBMLElementPtr c = te->GetFirstChild(); c; c = c->GetNextSibling()) names.push_back(c->GetTypeString());
  EXPECT_EQ(names, (std::vector<std::string>{"TrackNumber", "UNKNOWN", "CodecID", "Void"}));
  EBMLElementList found;
  EXPECT_TRUE(te->Search(found, EBMLID::FromValue(0x86)));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->AsString(), "A_AC3");
  EXPECT_EQ(found[0]->GetDataType(), EBMLTYPE_STRING);
  EBMLElementPtr first = te->GetFirstChild();
  EBMLElementPtr codec = first->FindNextSibling(EBMLID::FromValue(0x86));
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->GetRelativeStart(), found[0]->GetRelativeStart());
  EXPECT_FALSE(codec->FindNextSibling(EBMLID::FromValue(0xD7)));
}

TEST(EbmlElement, VoidInHeaderIsUnknownAndReferenceVirtualId) {
  MessageCapture msgs;
  Tree t(Cat({El(0x1A45DFA3, Cat({El(0xEC, Bytes(2, 0)), UInt(0x4286, 1)})),
              Segment(El(0x1F43B675, El(0xA0, Cat({El(0xA1, Bytes(4, 0)), SInt(0xFD, -3)}))))}));
  EBMLElementPtr ebml = t.root->GetFirstChild();
  EBMLElementPtr v = ebml->GetFirstChild();
  EXPECT_STREQ(v->GetTypeString(), "UNKNOWN");
  EXPECT_EQ(v->GetDataType(), EBMLTYPE_BINARY);
  EBMLElementPtr seg = ebml->GetNextSibling();
  EBMLElementPtr group = seg->GetFirstChild()->GetFirstChild();
  EBMLElementPtr ref = group->GetFirstChild()->GetNextSibling();
  EXPECT_STREQ(ref->GetTypeString(), "ReferenceBlock");
  EXPECT_EQ(ref->AsSInt(), -3);
}

TEST(EbmlElement, SearchMultiAndLimits) {
  MessageCapture msgs;
  Bytes kids;
  for (int i = 0; i < 10; i++) kids = Cat({kids, UInt(0xD7, uint64_t(i)), UInt(0x83, 2)});
  Tree t(Cat({EbmlHeader(), Segment(Tracks(El(0xAE, kids)))}));
  EBMLElementPtr te = t.root->GetFirstChild()->GetNextSibling()->GetFirstChild()->GetFirstChild();
  EBMLElementList lists[2];
  const EBMLID ids[2] = {EBMLID::FromValue(0xD7), EBMLID::FromValue(0x83)};
  EXPECT_TRUE(te->SearchMulti(lists, ids, 2));
  EXPECT_EQ(lists[0].size(), 10u);
  EXPECT_EQ(lists[1].size(), 10u);
  EXPECT_EQ(lists[0][7]->AsUInt(), 7u);
  // Stop right after the first TrackType.
  EXPECT_TRUE(te->SearchMulti(lists, ids, 2, EBMLID::FromValue(0x83)));
  EXPECT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[1].size(), 1u);
  te->SetMaxChildren(3);
  EBMLElementList one;
  te->Search(one, EBMLID::FromValue(0xD7));
  EXPECT_EQ(one.size(), 3u);
}

TEST(EbmlElement, SizesAndWarnings) {
  MessageCapture msgs;
  // FF: undefined length, value 127.
  {
    MEMBLOCKSTREAM m;
    const uint8_t b[] = {0xFF};
    m.Fill(b, 1);
    m.Seek(0);
    uint64_t v = 0;
    bool unknown = false;
    EXPECT_EQ(EBMLElement::ReadSize(&m, v, unknown), 1);
    EXPECT_TRUE(unknown);
    EXPECT_EQ(v, 127u);
    EXPECT_TRUE(msgs.Contains("read undefined length"));
  }
  {
    MEMBLOCKSTREAM m;
    const uint8_t b[] = {0x80};
    m.Fill(b, 1);
    m.Seek(0);
    uint64_t v = 1;
    bool unknown = true;
    EXPECT_EQ(EBMLElement::ReadSize(&m, v, unknown), 1);
    EXPECT_FALSE(unknown);
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(msgs.Contains("element size of 0"));  // an empty element is valid
  }
  // An unknown-size Cluster ends where the next Cluster begins.
  Tree t(Cat({EbmlHeader(), ElUnknown(0x18538067, Cat({ElUnknown(0x1F43B675, Cat({UInt(0xE7, 5), Simple(1, 0, Bytes{1})})),
                                                       Cluster(9, Simple(1, 0, Bytes{2}))}))}));
  EBMLElementPtr seg = t.root->GetFirstChild()->GetNextSibling();
  ASSERT_TRUE(seg);
  EXPECT_TRUE(seg->IsSizeUnknown());
  EBMLElementPtr c1 = seg->GetFirstChild();
  ASSERT_TRUE(c1);
  EXPECT_TRUE(c1->IsSizeUnknown());
  EBMLElementPtr c2 = c1->GetNextSibling();
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->GetTypeCode(), ETC_CLUSTER);
  EXPECT_FALSE(c1->IsSizeUnknown());
  EXPECT_EQ(c1->GetEnd(), c2->GetStart());
  EBMLElementList tc;
  c2->Search(tc, EBMLID::FromValue(0xE7));
  ASSERT_EQ(tc.size(), 1u);
  EXPECT_EQ(tc[0]->AsUInt(), 9u);
  EXPECT_FALSE(c2->GetNextSibling());
}

// Unknown sizes nested without end are resolved without deep recursion: past the limit an
// element keeps the room of its parent.
TEST(EbmlElement, DeeplyNestedUnknownSizes) {
  MessageCapture msgs;
  Bytes atom = UInt(0x91, 0);
  for (int i = 0; i < 5000; i++) atom = ElUnknown(0xB6, atom);
  Bytes file = Cat({EbmlHeader(), Segment(Cat({Info(), Tracks(AudioTrack(1, "A_AC3")),
                                               ElUnknown(0x1043A770, ElUnknown(0x45B9, atom)),
                                               Cluster(0, Simple(1, 0, Bytes{1, 2}))}))});
  Tree t(file);
  EBMLElementPtr seg = t.root->GetFirstChild()->GetNextSibling();
  int n = 0;
  for (EBMLElementPtr c = seg->GetFirstChild(); c && n < 10; c = c->GetNextSibling()) n++;
  EXPECT_GE(n, 3);
  EXPECT_TRUE(msgs.Contains("elements of unknown size nested too deeply")) << msgs.All();
  MemReader m;
  ASSERT_EQ(m.Open(file), 1);
  EXPECT_LE(ReadAllFrames(m.reader).size(), 1u);
}

TEST(EbmlElement, Floats) {
  const uint8_t f32[] = {0x3F, 0x00, 0x00, 0x00};
  EXPECT_EQ(EBMLDecodeFloat(f32, 4), 0.5);
  const uint8_t f64[] = {0x40, 0xE7, 0x70, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(EBMLDecodeFloat(f64, 8), 48000.0);
  // 80-bit extended 44100: exponent 16383 + 15, mantissa 44100 << 48.
  const uint8_t f80[] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(EBMLDecodeFloat(f80, 10), 44100.0);
  EXPECT_EQ(EBMLDecodeFloat(f32, 3), 0.0);
  MessageCapture msgs;
  Tree t(Cat({EbmlHeader(), Segment(El(0x1549A966, El(0x4489, Bytes(f80, f80 + 10))))}));
  EBMLElementPtr d = t.root->GetFirstChild()->GetNextSibling()->GetFirstChild()->GetFirstChild();
  EXPECT_STREQ(d->GetTypeString(), "Duration");
  EXPECT_EQ(d->AsFloat(), 44100.0);
}
}  // namespace

// The read cache gives the bytes of its source whatever the mix of small reads, frame-sized
// reads that bypass its window, reads across the window's edge, seeks back and the end,
// also over a source that hands out short pieces.
TEST(EbmlReadCache, SameBytesAsTheSource) {
  Bytes data(3 * 1048576 + 777);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  struct Step {
    int64_t seek;  // -1: go on from where the last read ended
    int length;
  };
  const Step steps[] = {{0, 3},      {-1, 40000}, {-1, 5},      {-1, 2},     {-1, 70000},  {-1, 1},
                        {-1, 4000},  {-1, 5000},  {-1, 100},    {20, 65536}, {1048570, 20}, {-1, 2097152},
                        {100000, 7}, {-1, 32767}, {-1, 32768},  {-1, 9},     {int64_t(data.size()) - 10, 100},
                        {5, 1},      {-1, 1048576}};
  for (int piece : {1 << 30, 3000}) {
    SCOPED_TRACE(piece);
    MEMBLOCKSTREAM mem;
    ASSERT_EQ(mem.Fill(data.data(), int(data.size())), 1);
    ChunkedStream chunked(&mem, piece);
    EBMLREADCACHE cache(&chunked, 1 << 20);
    int64_t pos = 0;
    for (const Step& s : steps) {
      if (s.seek >= 0) {
        ASSERT_EQ(cache.Seek(s.seek), 1);
        pos = s.seek;
      }
      Bytes got(size_t(s.length));
      int n = cache.Read(got.data(), s.length);
      int want = int(std::min<int64_t>(s.length, int64_t(data.size()) - pos));
      ASSERT_EQ(n, want) << "at " << pos;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + pos)) << "at " << pos;
      pos += n;
      EXPECT_EQ(cache.GetPos(), pos);
    }
  }
}
