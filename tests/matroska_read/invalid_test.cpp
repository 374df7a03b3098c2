// Damaged and unusual inputs built field by field: each is reported, skipped where it
// cannot be used, and never crashes, loops or allocates what a size field claims.
#include <gtest/gtest.h>

#include "ebmlbuilder.h"
#include "readerutil.h"

namespace {
const Bytes kFrame = {0x0B, 0x77, 1, 2, 3, 4, 5, 6};
const Bytes kTrack1 = Tracks(AudioTrack(1, "A_AC3"));

struct BadCase {
  const char* name;
  Bytes file;
  int openResult;        // 0 opened, 1 refused
  int frames;            // frames delivered, -1 = not checked
  int unusable;          // blocks reported unusable, -1 = not checked
  const char* message;   // expected in the log, "" = none expected
};

Bytes XiphLaced(const Bytes& laceHeader, size_t dataBytes) {
  // flags 0x82: key frame, Xiph lacing
  return El(0xA3, Cat({Bytes{0x81, 0x00, 0x00, 0x82}, laceHeader, Filler(dataBytes, 0xAA)}));
}

std::vector<BadCase> Cases() {
  std::vector<BadCase> v;
  v.push_back({"plain", File(Cat({Info(), kTrack1, Cluster(0, Cat({Simple(1, 0, kFrame), Simple(1, 32, kFrame)}))})),
               0, 2, 0, ""});
  v.push_back({"no segment", EbmlHeader(), 1, -1, -1, "No Segment found!"});
  v.push_back({"no EBML header", Segment(Cat({Info(), kTrack1})), 1, -1, -1, "EBML header not found"});
  v.push_back({"other doctype", Cat({EbmlHeader("notmkv"), Segment(Cat({Info(), kTrack1}))}), 1, -1, -1,
               "is not Matroska"});
  v.push_back({"no tracks", File(Cat({Info(), Cluster(0, Simple(1, 0, kFrame))})), 1, -1, -1,
               "No track information found"});
  v.push_back({"tracks without entry", File(Cat({Info(), Tracks(Bytes{}), Cluster(0, Simple(1, 0, kFrame))})), 1, -1,
               -1, "Found 'Tracks', but no 'TrackEntry'"});
  // Xiph lace: 3 frames (count byte 2), sizes 255+45=300 and 255+46=301; the last takes the rest (300).
  v.push_back({"xiph 300 301 300", File(Cat({Info(), kTrack1, Cluster(0, XiphLaced({2, 255, 45, 255, 46}, 901))})),
               0, 3, 0, ""});
  // Same header, but the block holds only 500 data bytes.
  v.push_back({"xiph lace beyond block", File(Cat({Info(), kTrack1, Cluster(0, XiphLaced({2, 255, 45, 255, 46}, 500))})),
               0, 0, 1, "lace sizes do not fit the Block"});
  // A lace header longer than what is read ahead of the frames: 150 frames of 300 bytes.
  Bytes longXiph{149};
  for (int i = 0; i < 149; i++) longXiph.insert(longXiph.end(), {255, 45});
  v.push_back({"xiph header of 299 bytes", File(Cat({Info(), kTrack1, Cluster(0, XiphLaced(longXiph, 45000))})), 0, 150,
               0, ""});
  v.push_back({"xiph header of 299 bytes beyond block",
               File(Cat({Info(), kTrack1, Cluster(0, XiphLaced(longXiph, 44000))})), 0, 0, 1,
               "lace sizes do not fit the Block"});
  // Xiph size run that never ends inside the block.
  v.push_back({"xiph run without end", File(Cat({Info(), kTrack1, Cluster(0, XiphLaced({2, 255, 255, 255}, 0))})), 0,
               0, 1, "lace sizes do not fit the Block"});
  // EBML lacing (flags 0x86): 3 frames, first size 10 (8A), then difference 8B = 11 - 63 = -52:
  // a negative size.
  v.push_back({"ebml lace negative size",
               File(Cat({Info(), kTrack1,
                         Cluster(0, El(0xA3, Cat({Bytes{0x81, 0, 0, 0x86, 2, 0x8A}, Bytes{0x8B},
                                                  Filler(40, 1)})))})),
               0, 0, 1, "lace sizes do not fit the Block"});
  // EBML lacing of a single frame: no size is coded, the frame takes the rest.
  v.push_back({"ebml lace one frame",
               File(Cat({Info(), kTrack1, Cluster(0, El(0xA3, Cat({Bytes{0x81, 0, 0, 0x86, 0}, Filler(9, 1)})))})), 0, 1,
               0, ""});
  // EBML lacing: 2 frames, first size 300 (41 2C) larger than the 20 data bytes.
  v.push_back({"ebml lace first size too large",
               File(Cat({Info(), kTrack1, Cluster(0, El(0xA3, Cat({Bytes{0x81, 0, 0, 0x86, 1, 0x41, 0x2C}, Filler(20, 1)})))})),
               0, 0, 1, "lace sizes do not fit the Block"});
  // Fixed lacing (flags 0x84): 3 frames over 10 bytes does not divide.
  v.push_back({"fixed lace not divisible",
               File(Cat({Info(), kTrack1, Cluster(0, El(0xA3, Cat({Bytes{0x81, 0, 0, 0x84, 2}, Filler(10, 1)})))})), 0, 0,
               1, "lace sizes do not fit the Block"});
  v.push_back({"fixed lace 3 x 4",
               File(Cat({Info(), kTrack1, Cluster(0, El(0xA3, Cat({Bytes{0x81, 0, 0, 0x84, 2}, Filler(12, 1)})))})), 0, 3,
               0, ""});
  v.push_back({"block of undescribed track", File(Cat({Info(), kTrack1, Cluster(0, Simple(5, 0, kFrame))})), 0, 0, 1,
               "Block belongs to stream which is not described in 'Tracks'"});
  v.push_back({"block too small", File(Cat({Info(), kTrack1, Cluster(0, El(0xA3, Bytes{0x81, 0}))})), 0, 0, 1,
               "Block too small"});
  // A two-byte track number (200 = 0x40 0xC8).
  v.push_back({"two-byte track number",
               File(Cat({Info(), Tracks(AudioTrack(200, "A_AC3")),
                         Cluster(0, El(0xA3, Cat({Bytes{0x40, 0xC8, 0, 0, 0x80}, kFrame})))})),
               0, 1, 0, ""});
  // Cluster claims far more than the Segment holds: cut, blocks still read.
  v.push_back({"cluster beyond segment",
               File(Cat({Info(), kTrack1,
                         ElSized(0x1F43B675, 1ull << 40, Cat({UInt(0xE7, 0), Simple(1, 0, kFrame)}), 8)})),
               0, 1, 0, "goes beyond the end of its parent"});
  // Segment size beyond the end of the file.
  v.push_back({"segment beyond file",
               Cat({EbmlHeader(), ElSized(0x18538067, 1ull << 30,
                                          Cat({Info(), kTrack1, Cluster(0, Simple(1, 0, kFrame))}), 8)}),
               0, 1, 0, "end of first segment points beyond the end of the file"});
  // Garbage between two Clusters: the second is found again by its ID.
  v.push_back({"garbage between clusters",
               File(Cat({Info(), kTrack1, Cluster(0, Simple(1, 0, kFrame)), Filler(37, 0x00),
                         Cluster(100, Simple(1, 0, kFrame))})),
               0, 2, 0, "bytes skipped up to the next Cluster"});
  // A SimpleBlock claiming to be larger than its Cluster.
  v.push_back({"block beyond cluster",
               File(Cat({Info(), kTrack1,
                         El(0x1F43B675, Cat({UInt(0xE7, 0), ElSized(0xA3, 5000, BlockBody(1, 0, 0x80, kFrame))})),
                         Cluster(200, Simple(1, 0, kFrame))})),
               0, 1, 1, "element goes beyond the end of its Cluster"});
  // CodecPrivate claiming 2^50 bytes: cut at the TrackEntry, nothing that large allocated.
  v.push_back({"huge codec private",
               File(Cat({Info(), Tracks(AudioTrack(1, "A_AC3", ElSized(0x63A2, 1ull << 50, Filler(4, 1), 8))),
                         Cluster(0, Simple(1, 0, kFrame))})),
               0, 1, 0, "goes beyond the end of its parent"});
  // Truncated in the middle of a block.
  {
    Bytes f = File(Cat({Info(), kTrack1, Cluster(0, Cat({Simple(1, 0, kFrame), Simple(1, 32, Filler(100, 3))}))}));
    f.resize(f.size() - 50);
    v.push_back({"truncated file", f, 0, 1, 1, "element goes beyond the end of its Cluster"});
  }
  // Unknown sizes: Segment and Clusters as live streams write them.
  v.push_back({"unknown sizes",
               Cat({EbmlHeader(),
                    ElUnknown(0x18538067, Cat({Info(), kTrack1, ElUnknown(0x1F43B675, Cat({UInt(0xE7, 0), Simple(1, 0, kFrame)})),
                                               ElUnknown(0x1F43B675, Cat({UInt(0xE7, 50), Simple(1, 0, kFrame),
                                                                          Simple(1, 10, kFrame)}))}))}),
               0, 3, 0, "read undefined length"});
  // A leaf of unknown size cannot be read; the reader finds the next Cluster.
  v.push_back({"leaf of unknown size",
               File(Cat({Info(), kTrack1, Cluster(0, ElUnknown(0xA3, BlockBody(1, 0, 0x80, kFrame))),
                         Cluster(100, Simple(1, 0, kFrame))})),
               0, 1, -1, "element of unknown size inside a Cluster"});
  // An ID whose first byte announces more than 4 bytes.
  v.push_back({"id longer than 4",
               File(Cat({Info(), kTrack1, Cluster(0, Cat({Bytes{0x08, 1, 2, 3, 4, 5, 6, 7, 0x81, 0}, Simple(1, 0, kFrame)})),
                         Cluster(100, Simple(1, 0, kFrame))})),
               0, 1, -1, "1st byte of EBML-ID indicates size larger than 4"});
  // Encrypted track: its blocks are never delivered as plain data.
  v.push_back({"encrypted track",
               File(Cat({Info(),
                         Tracks(AudioTrack(1, "A_AC3",
                                           El(0x6D80, El(0x6240, Cat({UInt(0x5033, 1), El(0x5035, UInt(0x47E1, 5))}))))),
                         Cluster(0, Simple(1, 0, kFrame))})),
               0, 0, 1, "encrypted blocks cannot be read"});
  // bzlib compression is not supported.
  v.push_back({"bzlib track",
               File(Cat({Info(), Tracks(AudioTrack(1, "A_AC3", El(0x6D80, El(0x6240, El(0x5034, UInt(0x4254, 1)))))),
                         Cluster(0, Simple(1, 0, kFrame))})),
               0, 0, 1, "compression algorithm 1 is not supported"});
  // zlib track whose block is no zlib stream.
  v.push_back({"bad zlib data",
               File(Cat({Info(), Tracks(AudioTrack(1, "A_AC3", El(0x6D80, El(0x6240, El(0x5034, UInt(0x4254, 0)))))),
                         Cluster(0, Simple(1, 0, kFrame))})),
               0, 0, 1, "a frame cannot be decoded"});
  // BlockGroup without Block.
  v.push_back({"blockgroup without block",
               File(Cat({Info(), kTrack1, Cluster(0, El(0xA0, UInt(0x9B, 5)))})), 0, 0, 1, "no Block found in Blockgroup"});
  // An unknown element inside a TrackEntry does not hide the others.
  v.push_back({"unknown element in track entry",
               File(Cat({Info(), Tracks(AudioTrack(1, "A_AC3", Str(0x7E7E, "new"))), Cluster(0, Simple(1, 0, kFrame))})),
               0, 1, 0, ""});
  // Tracks only after the first Cluster, but indexed.
  {
    Bytes cluster = Cluster(0, Simple(1, 0, kFrame));
    Bytes info = Info();
    // SeekHead with one entry: Tracks at (SeekHead + Info + Cluster) from the Segment start.
    auto seekHead = [&](uint64_t pos) {
      return El(0x114D9B74, El(0x4DBB, Cat({El(0x53AB, IdBytes(0x1654AE6B)), UInt(0x53AC, pos)})));
    };
    size_t headLen = seekHead(0).size();  // positions below 2^7 keep the same length
    Bytes f = File(Cat({seekHead(headLen + info.size() + cluster.size()), info, cluster, kTrack1}));
    v.push_back({"tracks after first cluster", f, 0, 1, 0, "found by following Seekhead, but not by linear parsing"});
  }
  // Seek entry pointing to the wrong place.
  v.push_back({"seek entry to bad position",
               File(Cat({El(0x114D9B74, El(0x4DBB, Cat({El(0x53AB, IdBytes(0x1C53BB6B)), UInt(0x53AC, 3)}))), Info(),
                         kTrack1, Cluster(0, Simple(1, 0, kFrame))})),
               0, 1, 0, "pointing to bad position!"});
  // Chapters nested far deeper than any real file.
  {
    Bytes atom = El(0xB6, UInt(0x91, 0));
    for (int i = 0; i < 60; i++) atom = El(0xB6, Cat({UInt(0x91, 0), UInt(0x92, 10), atom}));
    v.push_back({"deep chapters", File(Cat({Info(), kTrack1, El(0x1043A770, El(0x45B9, atom)), Cluster(0, Simple(1, 0, kFrame))})),
                 0, 1, 0, "chapters nested too deeply"});
  }
  // A first byte of zero in a size field.
  v.push_back({"zero size byte",
               File(Cat({Info(), kTrack1, Cluster(0, Cat({Bytes{0xA3, 0x00, 0x00}, Filler(20, 0)})),
                         Cluster(100, Simple(1, 0, kFrame))})),
               0, 1, -1, "invalid length of element size"});
  return v;
}

TEST(InvalidInput, CasesAreReportedAndSkipped) {
  for (const BadCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MessageCapture msgs;
    MemReader m;
    int rc = m.Open(c.file);
    ASSERT_EQ(rc, c.openResult == 0 ? 1 : -1) << msgs.All();
    if (rc == 1) {
      int unusable = 0;
      std::vector<ReadFrame> frames = ReadAllFrames(m.reader, &unusable);
      if (c.frames >= 0) {
        EXPECT_EQ(int(frames.size()), c.frames) << msgs.All();
      }
      if (c.unusable >= 0) {
        EXPECT_EQ(unusable, c.unusable) << msgs.All();
      }
    }
    if (*c.message) {
      EXPECT_TRUE(msgs.Contains(c.message)) << msgs.All();
    }
    if (rc != 0) continue;
    // Seeking anywhere stays inside the file and ends.
    for (int64_t t : {int64_t(-5), int64_t(0), int64_t(40), int64_t(1) << 40}) {
      m.reader.Seek(t);
      ReadAllFrames(m.reader);
    }
  }
}

TEST(InvalidInput, XiphLaceSizes) {
  MessageCapture msgs;
  MemReader m;
  ASSERT_EQ(m.Open(File(Cat({Info(), kTrack1, Cluster(0, XiphLaced({2, 255, 45, 255, 46}, 901))}))), 1);
  MKVBlockPtr b;
  ASSERT_EQ(m.reader.ReadBlock(&b), MKVR_OK);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->frameSizes, (std::vector<uint32_t>{300, 301, 300}));
}

TEST(InvalidInput, ReferencesOfBlockGroups) {
  struct RefCase {
    std::vector<int64_t> refs;
    int flags;
    const char* message;
  } cases[] = {
      {{}, 0, ""},
      {{-40}, MKVREF_BACKWARD, ""},
      {{40}, MKVREF_FORWARD, ""},
      {{-40, 40}, MKVREF_BACKWARD | MKVREF_FORWARD, ""},
      {{-40, -80}, 0, "Frame refers to 2 other frames but is not bidirectional"},
      {{0}, 0, "frame only refers to itself"},
      {{-40, 40, 80}, MKVREF_BACKWARD | MKVREF_FORWARD, "block refers to more than 2 other blocks"},
  };
  for (const auto& rc : cases) {
    MessageCapture msgs;
    Bytes group = El(0xA1, BlockBody(1, 0, 0, kFrame));
    for (int64_t r : rc.refs) group = Cat({group, SInt(0xFB, r)});
    MemReader m;
    ASSERT_EQ(m.Open(File(Cat({Info(), kTrack1, Cluster(0, El(0xA0, group))}))), 1);
    MKVBlockPtr b;
    ASSERT_EQ(m.reader.ReadBlock(&b), MKVR_OK);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->refFlags & (MKVREF_FORWARD | MKVREF_BACKWARD), rc.flags) << rc.refs.size();
    EXPECT_EQ(b->keyframe, rc.refs.empty());
    if (*rc.message) {
      EXPECT_TRUE(msgs.Contains(rc.message)) << msgs.All();
    }
  }
}

TEST(InvalidInput, SimpleBlockFlags) {
  MessageCapture msgs;
  MemReader m;
  ASSERT_EQ(m.Open(File(Cat({Info(), kTrack1, Cluster(1000, Cat({Simple(1, -5, kFrame, 0x80), Simple(1, 7, kFrame, 0x01)}))}))), 1);
  MKVBlockPtr b;
  ASSERT_EQ(m.reader.ReadBlock(&b), MKVR_OK);
  EXPECT_TRUE(b->keyframe);
  EXPECT_EQ(b->timecode, 995);  // Cluster timecode + signed block timecode
  ASSERT_EQ(m.reader.ReadBlock(&b), MKVR_OK);
  EXPECT_FALSE(b->keyframe);
  EXPECT_TRUE(b->discardable);
  EXPECT_EQ(b->timecode, 1007);
  EXPECT_EQ(m.reader.ReadBlock(&b), MKVR_END);
}

TEST(InvalidInput, MessageFormAndSwitch) {
  EXPECT_EQ(MKVFormatParserMessage(MKVMSG_BORKED, 1234567, "x"), "(mkv parser) file is damaged: \n  pos. 1,234,567: x\n\n");
  EXPECT_EQ(MKVFormatParserMessage(MKVMSG_NOTE, 0, "y"), "(mkv parser) note: \n  y\n\n");
  MessageCapture msgs;
  MKVSetParserMessages(false);
  MKVParserMessage(MKVMSG_FATAL, 5, "silent");
  MKVSetParserMessages(true);
  EXPECT_TRUE(msgs.lines.empty());
  EXPECT_EQ(msgs.Count(MKVMSG_FATAL), 1);
}

TEST(InvalidInput, DefaultDurationsByCodec) {
  MessageCapture msgs;
  MemReader m;
  auto track = [](uint64_t n, const char* codec, double hz) {
    return El(0xAE, Cat({UInt(0xD7, n), UInt(0x73C5, n), UInt(0x83, 2), Str(0x86, codec), El(0xE1, Float8(0xB5, hz))}));
  };
  ASSERT_EQ(m.Open(File(Cat({Info(), Tracks(Cat({track(1, "A_MPEG/L3", 44100), track(2, "A_MPEG/L3", 48000),
                                                  track(3, "A_AC3", 48000), track(4, "A_DTS", 48000),
                                                  track(5, "A_VORBIS", 48000)})),
                             Cluster(0, Simple(1, 0, kFrame))}))),
            1);
  EXPECT_EQ(m.reader.GetDefaultDuration(0), 26122450);
  EXPECT_EQ(m.reader.GetDefaultDuration(1), 24000000);
  EXPECT_EQ(m.reader.GetDefaultDuration(2), 32000000);
  EXPECT_EQ(m.reader.GetDefaultDuration(3), 10666667);
  EXPECT_EQ(m.reader.GetDefaultDuration(4), 0);
}

// Sampling frequencies far beyond any audio (a fuzzer's 1e300) become the default 8000 Hz
// with a warning, so that no rate turned into an integer later overflows it.
TEST(InvalidInput, SamplingFrequencyOutOfRange) {
  struct Case {
    double hz, outputHz;
    double expectHz, expectOutputHz;
    bool warned;
  } cases[] = {
      {48000.0, 96000.0, 48000.0, 96000.0, false},
      {1e300, 96000.0, 8000.0, 96000.0, true},
      {-1e300, 1e300, 8000.0, -1.0, true},
      {3e9, 48000.0, 8000.0, 48000.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    MessageCapture msgs;
    MemReader m;
    Bytes track = El(0xAE, Cat({UInt(0xD7, 1), UInt(0x73C5, 1), UInt(0x83, 2), Str(0x86, "A_AAC"),
                                El(0xE1, Cat({Float8(0xB5, c.hz), Float8(0x78B5, c.outputHz), UInt(0x9F, 2)}))}));
    ASSERT_EQ(m.Open(File(Cat({Info(), Tracks(track), Cluster(0, Simple(1, 0, kFrame))}))), 1);
    EXPECT_EQ(m.reader.Track(0).samplingFrequency, c.expectHz);
    EXPECT_EQ(m.reader.Track(0).outputSamplingFrequency, c.expectOutputHz);
    EXPECT_EQ(msgs.Contains("SamplingFrequency out of range"), c.warned) << msgs.All();
  }
}

// Large claimed sizes never turn into large allocations: a file that claims a 2^40-byte
// block inside a tiny Cluster reads in constant memory.
TEST(InvalidInput, ClaimedSizesDoNotAllocate) {
  MessageCapture msgs;
  MemReader m;
  Bytes f = File(Cat({Info(), kTrack1, El(0x1F43B675, Cat({UInt(0xE7, 0), ElSized(0xA3, 1ull << 40, BlockBody(1, 0, 0x80, kFrame), 8)}))}));
  ASSERT_EQ(m.Open(f), 1);
  int unusable = 0;
  std::vector<ReadFrame> frames = ReadAllFrames(m.reader, &unusable);
  // The cut block is reported and not delivered.
  EXPECT_EQ(frames.size(), 0u);
  EXPECT_EQ(unusable, 1);
}
}  // namespace

namespace {
TEST(Segments, TwoSegmentsAreReadEachWithItsTracks) {
  MessageCapture msgs;
  Bytes seg1 = Segment(Cat({Info(), Tracks(AudioTrack(1, "A_AC3")), Cluster(0, Cat({Simple(1, 0, kFrame), Simple(1, 32, kFrame)}))}));
  Bytes seg2 = Segment(Cat({Info(), Tracks(Cat({AudioTrack(1, "A_DTS"), AudioTrack(2, "A_AC3")})),
                            Cluster(500, Cat({Simple(2, 0, kFrame), Simple(1, 5, kFrame), Simple(2, 9, kFrame)}))}));
  MemReader m;
  ASSERT_EQ(m.Open(Cat({EbmlHeader(), seg1, EbmlHeader(), seg2})), 1) << msgs.All();
  ASSERT_EQ(m.reader.GetSegmentCount(), 2);
  EXPECT_EQ(m.reader.GetTrackCount(), 1);
  EXPECT_EQ(ReadAllFrames(m.reader).size(), 2u);
  ASSERT_EQ(m.reader.SelectSegment(1), 1);
  EXPECT_EQ(m.reader.GetTrackCount(), 2);
  EXPECT_EQ(m.reader.Track(0).codecID, "A_DTS");
  std::vector<ReadFrame> f = ReadAllFrames(m.reader);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].track, 1);
  EXPECT_EQ(f[0].timecode, 500);
  EXPECT_EQ(f[1].timecode, 505);
  EXPECT_EQ(msgs.Count(MKVMSG_BORKED), 0) << msgs.All();
}
}  // namespace

namespace {
// Tracks after the first Cluster and not indexed: found only with a full pass.
TEST(Segments, FullPassFindsLateTracks) {
  Bytes file = File(Cat({Info(), Cluster(0, Simple(1, 0, kFrame)), kTrack1}));
  {
    MessageCapture msgs;
    MemReader m;
    EXPECT_EQ(m.Open(file), -1);
    EXPECT_TRUE(msgs.Contains("No track information found"));
  }
  MessageCapture msgs;
  MemReader m;
  ASSERT_EQ(m.Open(file, MKVOPEN_FULL_PASS), 1) << msgs.All();
  EXPECT_EQ(ReadAllFrames(m.reader).size(), 1u);
}

// Only the Segments are looked for.
TEST(Segments, SegmentsOnly) {
  MessageCapture msgs;
  MemReader m;
  ASSERT_EQ(m.Open(File(Cat({Info(), kTrack1, Cluster(0, Simple(1, 0, kFrame))})), MKVOPEN_SEGMENTS_ONLY), 1);
  EXPECT_EQ(m.reader.GetSegmentCount(), 1);
  EXPECT_EQ(m.reader.GetTrackCount(), 0);
  MKVBlockPtr b;
  EXPECT_EQ(m.reader.ReadBlock(&b), MKVR_END);
}
}  // namespace
