// The MP4 reader on files built box by box (layouts the fixtures of ffmpeg do not have:
// the movie after the media with 64-bit sizes and offsets, compact sizes, negative
// composition offsets, empty edits, fragments) and on damaged ones: every size, count and
// offset that does not fit must end in a message or a shorter track, never in a crash or
// an allocation the file did not pay for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/memblockstream.h"
#include "mp4/mp4reader.h"
#include "tests/common/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
Bytes Box(const char* type, const Bytes& payload) {
  Bytes b(payload.size() + 8);
  const uint32_t n = uint32_t(b.size());
  for (size_t i = 0; i < 4; i++) {
    b[i] = uint8_t(n >> (24 - 8 * i));
    b[4 + i] = uint8_t(type[i]);
  }
  std::copy(payload.begin(), payload.end(), b.begin() + 8);
  return b;
}
Bytes Full(const char* type, uint8_t version, const Bytes& payload) {
  Bytes p = {version, 0, 0, 0};
  p.insert(p.end(), payload.begin(), payload.end());
  return Box(type, p);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes Words(std::initializer_list<uint32_t> w) {
  Bytes b;
  for (uint32_t v : w) Put32(b, v);
  return b;
}

// A video sample entry of 64x48 with an avcC.
Bytes AvcEntry() {
  Bytes e(78, 0);
  e[7] = 1;
  e[25] = 64;
  e[27] = 48;
  const Bytes avcc = Box("avcC", {1, 0x64, 0, 0x0A, 0xFF, 0xE0, 0});
  e.insert(e.end(), avcc.begin(), avcc.end());
  return Box("avc1", e);
}

Bytes Mdhd(uint32_t timescale, uint16_t lang) {
  Bytes p = Words({0, 0, timescale, 0});
  Put16(p, lang);
  Put16(p, 0);
  return Full("mdhd", 0, p);
}
Bytes Hdlr(const char* type) {
  Bytes p = Words({0});
  p.insert(p.end(), type, type + 4);
  p.resize(p.size() + 13, 0);
  return Full("hdlr", 0, p);
}

// A movie of one video track over the given sample table boxes.
Bytes Movie(const Bytes& stbl, const Bytes& edts = Bytes(), const Bytes& mvex = Bytes()) {
  const Bytes tkhd = Full("tkhd", 0, Words({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes stsd = Full("stsd", 0, Cat({Words({1}), AvcEntry()}));
  const Bytes minf = Box("minf", Box("stbl", Cat({stsd, stbl})));
  const Bytes mdia = Box("mdia", Cat({Mdhd(1000, 0x15C7 /* "eng" */), Hdlr("vide"), minf}));
  const Bytes mvhd = Full("mvhd", 0, Words({0, 0, 1000, 0}));
  return Box("moov", Cat({mvhd, Box("trak", Cat({tkhd, edts, mdia})), mvex}));
}

struct Opened {
  MEMBLOCKSTREAM stream;
  Mp4Reader reader;
  int result = 0;
  explicit Opened(const Bytes& file) {
    stream.Fill(file.data(), int(file.size()));
    result = reader.Open(&stream);
  }
  std::vector<Mp4Sample> Samples(size_t track = 0) {
    std::vector<Mp4Sample> list;
    Mp4SampleCursor c;
    c.Reset(&reader.Tracks()[track].samples);
    Mp4Sample s;
    for (; c.Get(s); c.Next()) list.push_back(s);
    return list;
  }
};

}  // namespace

// The media first, in a box with a 64-bit size; then the movie with 64-bit chunk offsets,
// 8-bit compact sizes, signed composition offsets (version 1), sync samples, and an edit
// list that puts 500 ms of nothing before the media, which starts at its own time 100.
TEST(Mp4Reader, MovieAfterMediaWithEveryWideForm) {
  Bytes mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
  Put64(mdat, 16 + 10);
  for (uint8_t i = 0; i < 10; i++) mdat.push_back(i);
  const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const uint64_t data = ftyp.size() + 16;
  Bytes co64 = Words({2});
  Put64(co64, data);
  Put64(co64, data + 3);
  const Bytes stbl = Cat({
      Full("stts", 0, Words({1, 4, 100})),
      Full("ctts", 1, Words({3, 1, 200, 1, uint32_t(-100), 2, 0})),
      Full("stsc", 0, Words({2, 1, 1, 1, 2, 3, 1})),
      Full("stz2", 0, Cat({{0, 0, 0, 8}, Words({4}), {3, 2, 4, 1}})),
      Full("co64", 0, co64),
      Full("stss", 0, Words({1, 1})),
  });
  const Bytes edts = Box("edts", Full("elst", 0, Words({2, 500, uint32_t(-1), 0x10000, 400, 100, 0x10000})));
  Opened f(Cat({ftyp, mdat, Movie(stbl, edts)}));
  ASSERT_EQ(f.result, 1) << f.reader.Error();
  ASSERT_EQ(f.reader.Tracks().size(), 1u);
  const Mp4Track& t = f.reader.Tracks()[0];
  EXPECT_EQ(t.codecID, "V_MPEG4/ISO/AVC");
  EXPECT_EQ(t.codecPrivate, (Bytes{1, 0x64, 0, 0x0A, 0xFF, 0xE0, 0}));
  EXPECT_EQ(t.language, "eng");
  EXPECT_EQ(t.width, 64);
  const std::vector<Mp4Sample> s = f.Samples();
  ASSERT_EQ(s.size(), 4u);
  const uint64_t offsets[] = {data, data + 3, data + 5, data + 9};
  const uint32_t sizes[] = {3, 2, 4, 1};
  const int64_t ptsMs[] = {600, 400, 600, 700};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(s[i].offset, offsets[i]) << i;
    EXPECT_EQ(s[i].size, sizes[i]) << i;
    EXPECT_EQ(f.reader.PresentationNs(t, s[i].cts), ptsMs[i] * 1000000) << i;
    EXPECT_EQ(s[i].key, i == 0) << i;
  }
  ByteBuffer b;
  ASSERT_EQ(f.reader.ReadSample(s[2], b), 1);
  EXPECT_EQ(Bytes(b.Data(), b.Data() + b.Length()), (Bytes{5, 6, 7, 8}));
}

// A fragmented movie: defaults from trex and tfhd, a tfdt that leaves a gap, per-sample
// sizes and flags, data offsets from the moof.
TEST(Mp4Reader, FragmentsAppendToTheTables) {
  const Bytes mvex = Box("mvex", Full("trex", 0, Words({1, 1, 10, 0, 0x10000})));
  // A moof whose one trun (data offset, first sample flags, sizes) points at the mdat
  // that follows it; tfhd: default-base-is-moof.
  auto fragment = [](uint32_t tfdt, std::initializer_list<uint32_t> sizes, uint32_t firstFlags) {
    auto build = [&](uint32_t offset) {
      Bytes trun = {0, 0, 0x02, 0x05};
      Put32(trun, uint32_t(sizes.size()));
      Put32(trun, offset);
      Put32(trun, firstFlags);
      for (uint32_t v : sizes) Put32(trun, v);
      const Bytes tfhd = Box("tfhd", {0, 0x02, 0, 0, 0, 0, 0, 1});
      return Box("moof", Box("traf", Cat({tfhd, Full("tfdt", 0, Words({tfdt})), Box("trun", trun)})));
    };
    return build(uint32_t(build(0).size() + 8));
  };
  const Bytes moov = Movie(Bytes(), Bytes(), mvex);
  const Bytes m1 = fragment(0, {2, 3}, 0), m2 = fragment(50, {1}, 0x10000);
  const Bytes file = Cat({moov, m1, Box("mdat", {1, 2, 3, 4, 5}), m2, Box("mdat", {9})});
  const uint64_t data1 = moov.size() + m1.size() + 8;
  const uint64_t data2 = data1 + 5 + m2.size() + 8;

  Opened f(file);
  ASSERT_EQ(f.result, 1) << f.reader.Error();
  EXPECT_TRUE(f.reader.IsFragmented());
  const Mp4Track& t = f.reader.Tracks()[0];
  const std::vector<Mp4Sample> s = f.Samples();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].offset, data1);
  EXPECT_EQ(s[1].offset, data1 + 2);
  EXPECT_EQ(s[2].offset, data2);
  EXPECT_EQ(s[1].size, 3u);
  EXPECT_EQ(s[2].size, 1u);
  // trex says non-sync; the first sample's flags say sync in the first fragment only.
  EXPECT_TRUE(s[0].key);
  EXPECT_FALSE(s[1].key);
  EXPECT_FALSE(s[2].key);
  // The second fragment starts at 50: the sample before it lasts until then.
  EXPECT_EQ(s[1].dts, 10);
  EXPECT_EQ(s[2].dts, 50);
  EXPECT_EQ(f.reader.PresentationNs(t, s[2].cts), 50000000);
  ByteBuffer b;
  ASSERT_EQ(f.reader.ReadSample(s[2], b), 1);
  EXPECT_EQ(b.Data()[0], 9);
}

// Damaged files: the reader says what is wrong or reads as far as the tables agree.
TEST(Mp4Reader, DamagedTablesAreBounded) {
  const Bytes mdat = Box("mdat", Bytes(16, 7));
  struct Case {
    const char* name;
    Bytes stbl;
    uint32_t samples;  // that the reader keeps
    bool disagree;
  };
  const Case cases[] = {
      {"sound tables",
       Cat({Full("stts", 0, Words({1, 4, 1})), Full("stsc", 0, Words({1, 1, 4, 1})), Full("stsz", 0, Words({4, 4})),
            Full("stco", 0, Words({1, 8}))}),
       4, false},
      {"stsz counts more sizes than it holds",
       Cat({Full("stts", 0, Words({1, 4, 1})), Full("stsc", 0, Words({1, 1, 4, 1})),
            Full("stsz", 0, Words({0, 0x7FFFFFFF, 1, 1})), Full("stco", 0, Words({1, 8}))}),
       2, true},
      {"stts counts entries it does not hold",
       Cat({Full("stts", 0, Words({0xFFFFFFFF, 4, 1})), Full("stsc", 0, Words({1, 1, 4, 1})),
            Full("stsz", 0, Words({4, 4})), Full("stco", 0, Words({1, 8}))}),
       0, true},
      {"durations for fewer samples than sizes",
       Cat({Full("stts", 0, Words({1, 2, 1})), Full("stsc", 0, Words({1, 1, 4, 1})), Full("stsz", 0, Words({4, 4})),
            Full("stco", 0, Words({1, 8}))}),
       2, true},
      {"chunks hold fewer samples",
       Cat({Full("stts", 0, Words({1, 4, 1})), Full("stsc", 0, Words({1, 1, 1, 1})), Full("stsz", 0, Words({4, 4})),
            Full("stco", 0, Words({1, 8}))}),
       1, true},
      {"stsc runs that go back",
       Cat({Full("stts", 0, Words({1, 4, 1})), Full("stsc", 0, Words({2, 1, 2, 1, 1, 2, 1})),
            Full("stsz", 0, Words({4, 4})), Full("stco", 0, Words({2, 8, 16}))}),
       4, true},
      {"fixed size of a billion samples",
       Cat({Full("stts", 0, Words({1, 0xFFFFFFFF, 1})), Full("stsc", 0, Words({1, 1, 0xFFFFFFFF, 1})),
            Full("stsz", 0, Words({1, 0xFFFFFFFF})), Full("stco", 0, Words({1, 8}))}),
       0, true},
  };
  for (const Case& c : cases) {
    Opened f(Cat({mdat, Movie(c.stbl)}));
    ASSERT_EQ(f.result, 1) << c.name << ": " << f.reader.Error();
    const Mp4Track& t = f.reader.Tracks()[0];
    if (std::string(c.name) == "fixed size of a billion samples") {
      // Bounded by the file's bytes, not by the count.
      EXPECT_LE(t.samples.count, f.reader.GetFileSize()) << c.name;
      EXPECT_TRUE(t.tablesDisagree) << c.name;
      continue;
    }
    EXPECT_EQ(t.samples.count, c.samples) << c.name;
    EXPECT_EQ(t.tablesDisagree, c.disagree) << c.name;
    EXPECT_EQ(f.reader.Warnings().empty(), !c.disagree) << c.name;
    // Every sample the reader keeps reads, or reports that it lies beyond the end.
    for (const Mp4Sample& s : f.Samples()) {
      ByteBuffer b;
      EXPECT_GE(f.reader.ReadSample(s, b), 0) << c.name;
    }
  }
}

TEST(Mp4Reader, FilesThatCannotBeReadSayWhy) {
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  Bytes cutMoov = Cat({ftyp, Box("moov", Bytes(100, 0))});
  cutMoov.resize(cutMoov.size() - 50);
  Bytes small = Cat({ftyp, Box("moov", Bytes())});
  small[ftyp.size() + 3] = 4;  // a size below its own header
  const Case cases[] = {
      {"no movie box", Cat({ftyp, Box("mdat", Bytes(8, 0))}), "no movie box"},
      {"movie box cut", cutMoov, "no movie box"},
      {"movie box without tracks", Cat({ftyp, Box("moov", Full("mvhd", 0, Words({0, 0, 1000, 0})))}), "no track"},
      {"size below the header", small, "no movie box"},
  };
  for (const Case& c : cases) {
    Opened f(c.file);
    EXPECT_EQ(f.result, -1) << c.name;
    EXPECT_NE(f.reader.Error().find(c.error), std::string::npos) << c.name << ": " << f.reader.Error();
  }
}

// Real files cut at many points: the reader opens what it can and reads every sample it
// keeps, or finds it beyond the end; it never reads outside the file.
TEST(Mp4Reader, CutFilesReadAsFarAsTheyGo) {
  for (const char* name : {"h264_aac.mp4", "frag_h264_aac.mp4", "pcm.mov", "chapters.mp4"}) {
    const Bytes whole = files::ReadBytes(files::Fixture(std::string("mp4/") + name));
    ASSERT_FALSE(whole.empty()) << name;
    for (size_t cut = 0; cut < whole.size(); cut += 211) {
      Opened f(Bytes(whole.begin(), whole.begin() + long(cut)));
      if (f.result != 1) {
        EXPECT_FALSE(f.reader.Error().empty()) << name << " cut at " << cut;
        continue;
      }
      for (size_t t = 0; t < f.reader.Tracks().size(); t++) {
        ByteBuffer b;
        for (const Mp4Sample& s : f.Samples(t)) {
          const int r = f.reader.ReadSample(s, b);
          EXPECT_GE(r, 0) << name << " cut at " << cut;
          if (r == 1) {
            EXPECT_LE(s.offset + s.size, cut) << name;
          }
        }
      }
    }
  }
}

TEST(Mp4Reader, ProbeKnowsTheLeadingBoxes) {
  struct Case {
    Bytes head;
    bool mp4;
  };
  const Case cases[] = {
      {Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0}), true},
      {Cat({Box("wide", Bytes()), Box("mdat", {1, 2})}), true},
      {Box("moov", Bytes(8, 0)), true},
      {Cat({Box("free", Bytes()), Box("junk", {1})}), false},
      {Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), false},
      {Bytes({0x1A, 0x45, 0xDF, 0xA3, 0, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    MEMBLOCKSTREAM s;
    s.Fill(c.head.data(), int(c.head.size()));
    EXPECT_EQ(ProbeMp4(&s), c.mp4);
  }
}
