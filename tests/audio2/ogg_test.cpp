#include <gtest/gtest.h>

#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "mux/oggwriter.h"
#include "sources/oggpage.h"
#include "sources/vorbissource.h"
#include "tests/audio2/peer.h"

using namespace audio2;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

struct PAGE {
  OGGPAGEHEADER h;
  std::vector<uint8_t> bytes;
  bool crcOk = false;
};

// Splits a byte image into pages on its own, without the reader under test.
std::vector<PAGE> SplitPages(const std::vector<uint8_t>& b) {
  std::vector<PAGE> pages;
  size_t pos = 0;
  while (pos + kOggHeaderSize <= b.size()) {
    PAGE p;
    if (!ParseOggPageHeader(b.data() + pos, int(b.size() - pos), &p.h)) break;
    size_t segEnd = pos + kOggHeaderSize + p.h.iSegments;
    if (segEnd > b.size()) break;
    size_t end = segEnd;
    for (int i = 0; i < p.h.iSegments; i++) {
      p.h.lacing[i] = b[pos + kOggHeaderSize + size_t(i)];
      end += p.h.lacing[i];
    }
    if (end > b.size()) break;
    p.h.iDataSize = int(end - segEnd);
    p.bytes.assign(b.begin() + long(pos), b.begin() + long(end));
    std::vector<uint8_t> copy = p.bytes;
    SetOggPageCrc(copy.data(), int(copy.size()));
    p.crcOk = copy == p.bytes;
    pages.push_back(std::move(p));
    pos = end;
  }
  return pages;
}

Packets ReadPackets(BYTESTREAM* s, std::vector<int64_t>* granules = nullptr) {
  Packets list;
  OGGREADER ogg;
  if (ogg.Open(s) != 1) return list;
  std::vector<uint8_t> p;
  while (ogg.ReadPacket(p) >= 0) {
    list.push_back(p);
    if (granules) granules->push_back(ogg.GetLastGranule());
  }
  EXPECT_TRUE(ogg.IsEndOfStream());
  EXPECT_EQ(ogg.ReadPacket(p), -1);
  return list;
}

Packets FilePackets(const std::string& path) {
  DISKFILESTREAM f;
  if (f.Open(path, DFS_READ) != 1) return {};
  return ReadPackets(&f);
}

std::vector<uint8_t> Pattern(int n, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) v[size_t(i)] = uint8_t(i * 31 + seed * 7 + (i >> 8));
  return v;
}

// The extraction order: identification alone on the first page, comment and setup on
// the second, then every audio packet with the granule of its end.
int ExtractToOgg(VORBISSOURCE& src, BYTESTREAM* out, int iPageSize, bool bLace) {
  OGGWRITER w;
  if (w.Open(out) != 1) return -1;
  w.SetSerialNumber(0x1234);
  w.SetPageLimit(iPageSize + 512);
  w.SetGranuleMode(OGG_GRANULE_ABSOLUTE);
  int sizes[3];
  const uint8_t* data[3];
  src.GetFormatInfo(FORMATINFO_VORBIS_HEADERS, 0, sizes, data);
  if (w.WritePacket(data[0], sizes[0], 0) != 1 || w.FlushPage() != 1) return -1;
  if (w.WritePacket(data[1], sizes[1], 0) != 1 || w.WritePacket(data[2], sizes[2], 0) != 1 ||
      w.FlushPage() != 1)
    return -1;
  if (src.Seek(0) != 1) return -1;
  std::vector<uint8_t> buf(1 << 20), lace;
  std::vector<int> laceSizes;
  int64_t laceGranule = 0;
  const int64_t rate = src.GetFrequency();
  for (int k = 0;; k++) {
    READINFO info;
    int64_t tc = 0;
    int n = src.Read(buf.data(), int(buf.size()), 0, nullptr, nullptr, &tc, nullptr, &info);
    if (n <= 0) break;
    int64_t end = info.qwEndTimecode >= 0 ? info.qwEndTimecode : tc;
    int64_t granule = (end * src.GetTimecodeScale() * rate + 500000000) / 1000000000;
    if (!bLace) {
      if (w.WritePacket(buf.data(), n, granule) != 1) return -1;
      continue;
    }
    lace.insert(lace.end(), buf.begin(), buf.begin() + n);
    laceSizes.push_back(n);
    laceGranule = granule;
    if (laceSizes.size() == 7) {
      if (w.WriteLace(lace.data(), 7, laceSizes.data(), laceGranule) != 1) return -1;
      lace.clear();
      laceSizes.clear();
    }
  }
  if (!laceSizes.empty() &&
      w.WriteLace(lace.data(), int(laceSizes.size()), laceSizes.data(), laceGranule) != 1)
    return -1;
  return w.Close();
}

const char* const kFiles[] = {"sine44k-stereo.ogg", "clicks22k-mono.ogg"};

}  // namespace

TEST(OggPage, CrcMatchesRealFiles) {
  for (const char* name : kFiles) {
    auto pages = SplitPages(files::ReadBytes(DataFile(name)));
    ASSERT_GT(pages.size(), 2u) << name;
    for (const auto& p : pages) EXPECT_TRUE(p.crcOk) << name << " page " << p.h.dwSequence;
    EXPECT_TRUE(pages.front().h.iHeaderType & OGG_BOS);
    EXPECT_TRUE(pages.back().h.iHeaderType & OGG_EOS);
  }
  const uint8_t page[4] = {'O', 'g', 'g', 'S'};
  EXPECT_EQ(IsOggPage(page, 4), 0);
  EXPECT_EQ(OggCrc32(nullptr, 0), 0u);
  const uint8_t one = 1;
  EXPECT_EQ(OggCrc32(&one, 1), 0x04C11DB7u);
}

TEST(OggWriter, SegmentsAndPageRules) {
  VECTORSTREAM out;
  OGGWRITER w;
  ASSERT_EQ(w.Open(&out), 1);
  w.SetSerialNumber(77);
  w.SetPageLimit(-5);
  EXPECT_EQ(w.GetPageLimit(), OGGWRITER::kDefaultPageLimit);
  w.SetPageLimit(100000);
  EXPECT_EQ(w.GetPageLimit(), 65025);
  Packets sent = {Pattern(255, 1)};
  ASSERT_EQ(w.WritePacket(sent[0].data(), 255, 10), 1);
  ASSERT_EQ(w.FlushPage(), 1);
  ASSERT_EQ(w.FlushPage(), 1);  // nothing to flush
  sent.push_back({});
  ASSERT_EQ(w.WritePacket(nullptr, 0, 11), 1);
  sent.push_back(Pattern(510, 2));
  ASSERT_EQ(w.WritePacket(sent.back().data(), 510, 12), 1);
  // 300 one-byte packets overflow the 255-segment table.
  for (int i = 0; i < 300; i++) {
    sent.push_back({uint8_t(i)});
    ASSERT_EQ(w.WritePacket(sent.back().data(), 1, 100 + i), 1);
  }
  // A packet far larger than a page spans several.
  sent.push_back(Pattern(200000, 3));
  ASSERT_EQ(w.WritePacket(sent.back().data(), 200000, 5000), 1);
  sent.push_back(Pattern(20, 4));
  ASSERT_EQ(w.WritePacket(sent.back().data(), 20, 5001), 1);
  ASSERT_EQ(w.Close(), 1);
  EXPECT_EQ(w.WritePacket(sent[0].data(), 1, 1), -1);  // closed

  auto pages = SplitPages(out.bytes);
  ASSERT_GT(pages.size(), 5u);
  size_t total = 0;
  for (size_t i = 0; i < pages.size(); i++) {
    const auto& p = pages[i];
    total += p.bytes.size();
    EXPECT_TRUE(p.crcOk) << i;
    EXPECT_EQ(p.h.dwSerial, 77u);
    EXPECT_EQ(p.h.dwSequence, uint32_t(i));
    EXPECT_EQ((p.h.iHeaderType & OGG_BOS) != 0, i == 0) << i;
    EXPECT_EQ((p.h.iHeaderType & OGG_EOS) != 0, i + 1 == pages.size()) << i;
    EXPECT_LE(p.h.iSegments, 255);
    // A page whose first segment continues a packet says so.
    bool continues = i > 0 && pages[i - 1].h.lacing[pages[i - 1].h.iSegments - 1] == 255;
    EXPECT_EQ((p.h.iHeaderType & OGG_CONTINUED) != 0, continues) << i;
    bool anyEnds = false;
    for (int s = 0; s < p.h.iSegments; s++) anyEnds |= p.h.lacing[s] < 255;
    if (!anyEnds) {
      EXPECT_EQ(p.h.qwGranule, -1) << i;  // no packet ends here
    }
  }
  EXPECT_EQ(total, out.bytes.size());
  // The 255-byte packet: segments 255 and 0, alone on the first page.
  EXPECT_EQ(pages[0].h.iSegments, 2);
  EXPECT_EQ(pages[0].h.lacing[0], 255);
  EXPECT_EQ(pages[0].h.lacing[1], 0);
  EXPECT_EQ(pages[0].h.qwGranule, 10);
  // Second page: the empty packet, the 510-byte one (255, 255, 0) and one-byte packets up
  // to the 255-segment limit.
  EXPECT_EQ(pages[1].h.iSegments, 255);
  EXPECT_EQ(pages[1].h.lacing[0], 0);
  EXPECT_EQ(pages[1].h.lacing[3], 0);
  EXPECT_EQ(pages[1].h.qwGranule, 100 + 250);
  EXPECT_EQ(pages.back().h.qwGranule, 5001);

  std::vector<int64_t> granules;
  Packets back = ReadPackets(&out, &granules);
  ASSERT_EQ(back.size(), sent.size());
  for (size_t i = 0; i < sent.size(); i++) EXPECT_EQ(back[i], sent[i]) << i;
  EXPECT_EQ(granules[0], 10);
  EXPECT_EQ(granules.back(), 5001);
}

TEST(OggWriter, LacesStayTogetherAndCloseMarksTheHeldPage) {
  VECTORSTREAM out;
  OGGWRITER w;
  ASSERT_EQ(w.Open(&out), 1);
  w.SetPageLimit(300);
  std::vector<uint8_t> one = Pattern(100, 9);
  ASSERT_EQ(w.WritePacket(one.data(), 100, 1), 1);
  // 254 packets already on the page would overflow with a lace: it starts a new page.
  for (int i = 0; i < 250; i++) ASSERT_EQ(w.WritePacket(one.data(), 0, 2), 1);
  std::vector<uint8_t> lace = Pattern(1000, 5);
  int sizes[5] = {200, 200, 200, 200, 200};
  ASSERT_EQ(w.WriteLace(lace.data(), 5, sizes, 99), 1);
  ASSERT_EQ(w.FlushPage(), 1);
  ASSERT_EQ(w.Close(), 1);  // nothing left: the held page gets the end flag
  auto pages = SplitPages(out.bytes);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].h.iSegments, 251);
  EXPECT_EQ(pages[1].h.iSegments, 5);  // despite the 300-byte limit
  EXPECT_EQ(pages[1].h.qwGranule, 99);
  EXPECT_TRUE(pages[1].h.iHeaderType & OGG_EOS);
  EXPECT_TRUE(pages[1].crcOk);
  EXPECT_FALSE(pages[0].h.iHeaderType & OGG_EOS);

  // Mode 2 adds the granules up.
  VECTORSTREAM out2;
  OGGWRITER w2;
  ASSERT_EQ(w2.Open(&out2), 1);
  w2.SetGranuleMode(OGG_GRANULE_ADD);
  for (int i = 0; i < 4; i++) ASSERT_EQ(w2.WritePacket(one.data(), 10, 100), 1);
  ASSERT_EQ(w2.Close(), 1);
  pages = SplitPages(out2.bytes);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].h.qwGranule, 400);
  EXPECT_EQ(pages[0].h.iHeaderType, OGG_BOS | OGG_EOS);
}

TEST(OggWriter, WriteErrorsAreReported) {
  VECTORSTREAM out;
  out.limit = 5000;
  OGGWRITER w;
  ASSERT_EQ(w.Open(&out), 1);
  w.SetPageLimit(1000);
  std::vector<uint8_t> p = Pattern(400, 1);
  int result = 1;
  for (int i = 0; i < 100 && result == 1; i++) result = w.WritePacket(p.data(), 400, i);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(out.HasWriteError());
  OGGWRITER none;
  EXPECT_EQ(none.Open(nullptr), -1);
  EXPECT_EQ(none.WritePacket(p.data(), 1, 0), -1);
}

// Our extraction of each fixture: the peers accept and decode it, and the packets read
// back are the source's, in every page size and with laces.
TEST(OggWriter, ExtractedVorbisPassesPeersAndReadsBack) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  struct Mode {
    int pageSize;
    bool lace;
  } modes[] = {{65025, false}, {500, false}, {4096, true}};
  for (const char* name : kFiles) {
    Packets original = FilePackets(DataFile(name));
    ASSERT_GT(original.size(), 10u);
    for (const auto& m : modes) {
      DISKFILESTREAM in;
      ASSERT_EQ(in.Open(DataFile(name), DFS_READ), 1);
      OGGREADER ogg;
      ASSERT_EQ(ogg.Open(&in), 1);
      VORBISSOURCE src;
      ASSERT_EQ(src.Open(&ogg), 1);
      std::string path = peer::TempPath(std::string("x-") + std::to_string(m.pageSize) + name);
      DISKFILESTREAM out;
      ASSERT_EQ(out.Open(path, DFS_WRITE), 1);
      ASSERT_EQ(ExtractToOgg(src, &out, m.pageSize, m.lace), 1);
      ASSERT_EQ(out.Close(), 1);

      int rc = 0;
      std::string probe = audio2::Run("ffprobe -v error " + Quote(path) + " 2>&1", &rc);
      EXPECT_EQ(rc, 0) << name;
      EXPECT_EQ(probe, "") << name << " page size " << m.pageSize;
      std::string decode = audio2::Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &rc);
      EXPECT_EQ(rc, 0) << name;
      EXPECT_EQ(decode, "") << name << " page size " << m.pageSize;
      // The peer sees the same audio packets.
      auto peerIn = ProbePackets(DataFile(name));
      auto peerOut = ProbePackets(path);
      ASSERT_EQ(peerOut.size(), peerIn.size()) << name;
      for (size_t i = 0; i < peerIn.size(); i++) EXPECT_EQ(peerOut[i].adler, peerIn[i].adler) << i;

      auto bytes = files::ReadBytes(path);
      auto pages = SplitPages(bytes);
      ASSERT_GE(pages.size(), 3u);
      EXPECT_EQ(pages[0].h.iHeaderType, OGG_BOS);
      EXPECT_EQ(pages[0].h.iSegments, 1);  // identification header alone
      EXPECT_EQ(pages[0].h.iDataSize, int(original[0].size()));
      if (m.pageSize + 512 >= int(original[1].size() + original[2].size())) {
        EXPECT_EQ(pages[1].h.iDataSize, int(original[1].size() + original[2].size()));
      }
      EXPECT_TRUE(pages.back().h.iHeaderType & OGG_EOS);
      for (const auto& p : pages) {
        EXPECT_TRUE(p.crcOk);
        EXPECT_EQ(p.h.dwSerial, 0x1234u);
        if (!m.lace) {
          EXPECT_LE(p.h.iDataSize, std::min(m.pageSize + 512, 65025) + 255);
        }
      }
      Packets back = FilePackets(path);
      EXPECT_EQ(back, original) << name << " page size " << m.pageSize;
      std::remove(path.c_str());
    }
  }
}

TEST(OggReader, TruncatedAndDamagedFilesEndCleanly) {
  for (const char* name : kFiles) {
    auto bytes = files::ReadBytes(DataFile(name));
    Packets whole;
    {
      MEMBLOCKSTREAM m;
      ASSERT_EQ(m.Fill(bytes.data(), int(bytes.size())), 1);
      whole = ReadPackets(&m);
    }
    ASSERT_GT(whole.size(), 10u);
    // Cut anywhere: what comes out is a prefix of the packets, each one whole.
    for (size_t cut = 0; cut < bytes.size(); cut += 97) {
      MEMBLOCKSTREAM m;
      ASSERT_EQ(m.Fill(bytes.data(), int(cut)), 1);
      Packets got = ReadPackets(&m);
      ASSERT_LE(got.size(), whole.size());
      for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], whole[i]) << "cut " << cut;
    }
    // A broken capture pattern ends the stream at that page.
    auto pages = SplitPages(bytes);
    size_t off = pages[0].bytes.size() + pages[1].bytes.size();
    auto damaged = bytes;
    damaged[off + 1] = 'x';
    MEMBLOCKSTREAM m;
    ASSERT_EQ(m.Fill(damaged.data(), int(damaged.size())), 1);
    Packets got = ReadPackets(&m);
    EXPECT_GE(got.size(), 1u);
    EXPECT_LT(got.size(), whole.size());
  }
  MEMBLOCKSTREAM empty;
  OGGREADER ogg;
  EXPECT_EQ(ogg.Open(&empty), 0);
  EXPECT_EQ(ogg.Open(nullptr), 0);
}

TEST(OggReader, PrefersTheVorbisStreamOfAMultiplexedFile) {
  auto vorbis = SplitPages(files::ReadBytes(DataFile(kFiles[1])));
  ASSERT_GT(vorbis.size(), 2u);
  VECTORSTREAM other;
  OGGWRITER w;
  ASSERT_EQ(w.Open(&other), 1);
  w.SetSerialNumber(vorbis[0].h.dwSerial + 1);
  std::vector<uint8_t> head = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 1, 2, 3};
  ASSERT_EQ(w.WritePacket(head.data(), int(head.size()), 0), 1);
  ASSERT_EQ(w.FlushPage(), 1);
  for (int i = 0; i < 20; i++) {
    auto p = Pattern(900, i);
    ASSERT_EQ(w.WritePacket(p.data(), 900, i), 1);
    ASSERT_EQ(w.FlushPage(), 1);
  }
  ASSERT_EQ(w.Close(), 1);
  auto theora = SplitPages(other.bytes);
  // Every first page before any data page, then the rest interleaved.
  VECTORSTREAM mixed;
  auto put = [&](const PAGE& p) { mixed.Write(p.bytes.data(), int(p.bytes.size())); };
  put(theora[0]);
  put(vorbis[0]);
  for (size_t i = 1; i < std::max(theora.size(), vorbis.size()); i++) {
    if (i < theora.size()) put(theora[i]);
    if (i < vorbis.size()) put(vorbis[i]);
  }
  mixed.Seek(0);
  Packets got = ReadPackets(&mixed);
  EXPECT_EQ(got, FilePackets(DataFile(kFiles[1])));
  mixed.Seek(0);
  OGGREADER ogg;
  ASSERT_EQ(ogg.Open(&mixed), 1);
  VORBISSOURCE src;
  EXPECT_EQ(src.Open(&ogg), 1);
  EXPECT_EQ(src.Seek(0), 1);  // the choice holds across rewinds
  std::vector<uint8_t> buf(1 << 16);
  EXPECT_GT(src.Read(buf.data(), int(buf.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Without a preference the first stream is read.
  mixed.Seek(0);
  OGGREADER first;
  first.SetPreferredStream("");
  ASSERT_EQ(first.Open(&mixed), 1);
  std::vector<uint8_t> p;
  ASSERT_GT(first.ReadPacket(p), 0);
  EXPECT_EQ(p, head);
}

TEST(OggReader, ShortReadsGiveTheSamePackets) {
  for (const char* name : kFiles) {
    VECTORSTREAM all;
    all.bytes = files::ReadBytes(DataFile(name));
    Packets whole = ReadPackets(&all);
    ASSERT_GT(whole.size(), 10u);
    for (int k : {1, 7, 4093}) {
      VECTORSTREAM s;
      s.bytes = all.bytes;
      s.trickle = k;
      EXPECT_EQ(ReadPackets(&s), whole) << name << " reads of " << k;
      s.Seek(0);
      OGGREADER ogg;
      ASSERT_EQ(ogg.Open(&s), 1);
      EXPECT_GT(ogg.FindLastGranule(), 0);
    }
  }
}

TEST(OggReader, SkipsOtherStreamsSeeksAndFindsTheLastGranule) {
  // Two logical streams, page by page interleaved: only the first one is read.
  VECTORSTREAM a, b;
  OGGWRITER wa, wb;
  ASSERT_EQ(wa.Open(&a), 1);
  ASSERT_EQ(wb.Open(&b), 1);
  wa.SetSerialNumber(1);
  wb.SetSerialNumber(2);
  wa.SetPageLimit(1000);
  wb.SetPageLimit(1000);
  Packets sent;
  for (int i = 0; i < 60; i++) {
    sent.push_back(Pattern(300 + i * 37, i));
    ASSERT_EQ(wa.WritePacket(sent.back().data(), int(sent.back().size()), i * 1000), 1);
    std::vector<uint8_t> other = Pattern(500, 99);
    ASSERT_EQ(wb.WritePacket(other.data(), 500, i), 1);
  }
  ASSERT_EQ(wa.Close(), 1);
  ASSERT_EQ(wb.Close(), 1);
  auto pa = SplitPages(a.bytes), pb = SplitPages(b.bytes);
  VECTORSTREAM mixed;
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); i++) {
    if (i < pa.size()) mixed.Write(pa[i].bytes.data(), int(pa[i].bytes.size()));
    if (i < pb.size()) mixed.Write(pb[i].bytes.data(), int(pb[i].bytes.size()));
  }
  mixed.Seek(0);
  Packets got = ReadPackets(&mixed);
  EXPECT_EQ(got, sent);

  mixed.Seek(0);
  OGGREADER ogg;
  ASSERT_EQ(ogg.Open(&mixed), 1);
  EXPECT_EQ(ogg.FindLastGranule(), 59000);
  std::vector<uint8_t> p;
  ASSERT_GT(ogg.ReadPacket(p), 0);
  EXPECT_EQ(p, sent[0]);  // the search did not disturb reading

  // Seeking lands on the first page at or after the position.
  int64_t target = int64_t(mixed.bytes.size() / 2);
  ASSERT_EQ(ogg.Seek(target), 1);
  EXPECT_GE(ogg.GetPos(), target);
  ASSERT_GT(ogg.ReadPacket(p), 0);
  auto it = std::find(sent.begin(), sent.end(), p);
  ASSERT_NE(it, sent.end());
  size_t k = size_t(it - sent.begin());
  while (ogg.ReadPacket(p) >= 0) {
    ASSERT_LT(++k, sent.size());
    EXPECT_EQ(p, sent[k]);
  }
  EXPECT_EQ(k + 1, sent.size());
  ASSERT_EQ(ogg.Seek(0), 1);
  ASSERT_GT(ogg.ReadPacket(p), 0);
  EXPECT_EQ(p, sent[0]);
  // A packet larger than the caller's buffer ends reading through the stream view.
  uint8_t small[16];
  EXPECT_EQ(ogg.Read(small, sizeof small), -1);
}

#include "core/attribs.h"
#include "core/messages.h"
#include "mux/oggvorbis.h"
#include "sources/aacsource.h"

namespace {

class LOGCAPTURE : public IMessageSink {
public:
  std::vector<std::string> lines;
  LOGCAPTURE() { SetMessageSink(this); }
  ~LOGCAPTURE() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string&, const std::string&, int) override { return MSG_ANSWER_OK; }
  void LogLine(int level, const std::string& text) override {
    if (level >= 4) lines.push_back(text);
  }
};

struct OPENED {
  DISKFILESTREAM file;
  OGGREADER ogg;
  VORBISSOURCE src;
  explicit OPENED(const std::string& path) {
    EXPECT_EQ(file.Open(path, DFS_READ), 1);
    EXPECT_EQ(ogg.Open(&file), 1);
    EXPECT_EQ(src.Open(&ogg), 1);
  }
};

}  // namespace

TEST(OggVorbisExtraction, PageSizeSettingStopAndFailures) {
  CAttribs settings;
  SetDefaultAttribs(settings);
  EXPECT_EQ(GetOggExtractionPageSize(settings), 65025 + 512);
  const std::string name = DataFile(kFiles[0]);
  Packets original = FilePackets(name);

  {
    LOGCAPTURE log;
    OPENED in(name);
    VECTORSTREAM out;
    std::atomic<int> stop{0};
    std::vector<int64_t> shown;
    OGGVORBISRESULT r;
    ASSERT_EQ(WriteVorbisToOgg(&in.src, &out, settings, &stop, [&](int64_t ms) { shown.push_back(ms); }, &r), 1);
    EXPECT_FALSE(r.bStopped);
    EXPECT_EQ(r.qwPackets, int64_t(original.size() - 3));
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(double(shown.back()), 3000.0, 30.0);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "using page size of 64 KB"), log.lines.end());
    EXPECT_EQ(ReadPackets(&out), original);
  }
  {
    // A stop halfway leaves a shorter file that still ends with a last page.
    settings.Set("output/ogg/pagesize", 1024);
    LOGCAPTURE log;
    OPENED in(name);
    std::string path = peer::TempPath("stopped.ogg");
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(path, DFS_WRITE), 1);
    std::atomic<int> stop{0};
    int calls = 0;
    OGGVORBISRESULT r;
    auto progress = [&](int64_t) {
      if (++calls == 1) stop = 1;
    };
    ASSERT_EQ(WriteVorbisToOgg(&in.src, &out, settings, &stop, progress, &r), 1);
    ASSERT_EQ(out.Close(), 1);
    EXPECT_TRUE(r.bStopped);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "using page size of 1 KB"), log.lines.end());
    Packets back = FilePackets(path);
    ASSERT_GE(back.size(), 3u);
    EXPECT_LT(back.size(), original.size());
    for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(back[i], original[i]);
    auto pages = SplitPages(files::ReadBytes(path));
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(pages.back().h.iHeaderType & OGG_EOS);
    if (peer::HaveTool("ffmpeg")) {
      int rc = 0;
      EXPECT_EQ(audio2::Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &rc), "");
    }
    std::remove(path.c_str());
  }
  {
    LOGCAPTURE log;
    OPENED in(name);
    VECTORSTREAM out;
    out.limit = 6000;
    EXPECT_EQ(WriteVorbisToOgg(&in.src, &out, settings, nullptr, nullptr), -1);
  }
  {
    // Not Vorbis: nothing is written.
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(DataFile("sine44k-stereo.aac"), DFS_READ), 1);
    AACSOURCE aac;
    ASSERT_EQ(aac.Open(&f), 1);
    VECTORSTREAM out;
    EXPECT_EQ(WriteVorbisToOgg(&aac, &out, settings, nullptr, nullptr), 0);
    EXPECT_TRUE(out.bytes.empty());
  }
}
