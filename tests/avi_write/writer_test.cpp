#include <gtest/gtest.h>

#include <fstream>

#include "../common/peer.h"
#include "avi/avireader.h"
#include "aviw_testutil.h"
#include "core/diskfilestream.h"
#include "tests/common/files.h"

using namespace aviw;

namespace {

// Every packet of every stream as ffprobe sees it equals what was written, with the
// key flags of the video.
void ExpectPeersAgree(const std::string& path, const Written& w, int streams, const char* name) {
  int status = 0;
  std::string err = peer::Run("ffprobe -v error " + peer::Quote(path) + " 2>&1 >/dev/null", &status);
  EXPECT_EQ(err, "") << name;
  err = peer::Run("ffmpeg -nostdin -v error -i " + peer::Quote(path) + " -map 0 -c copy -f null - 2>&1", &status);
  EXPECT_EQ(err, "") << name;
  EXPECT_EQ(status, 0) << name;
  // Video packet by packet; audio as one byte stream (readers cut PCM as they like).
  std::vector<peer::Packet> got = peer::ProbePackets(path, "0");
  ASSERT_EQ(got.size(), w.frames[0].size()) << name;
  for (size_t i = 0; i < got.size(); i++) {
    ASSERT_EQ(got[i].size, int(w.frames[0][i].size())) << name << " packet " << i;
    ASSERT_EQ(got[i].hash, Adler(w.frames[0][i])) << name << " packet " << i;
  }
  for (int s = 1; s < streams; s++) {
    std::string raw = path + ".raw";
    peer::Run("ffmpeg -nostdin -v error -y -i " + peer::Quote(path) + " -map 0:" + std::to_string(s) +
              " -c copy -f data " + peer::Quote(raw));
    std::vector<uint8_t> all;
    for (const auto& f : w.frames[s]) all.insert(all.end(), f.begin(), f.end());
    std::vector<uint8_t> back = files::ReadBytes(raw);
    EXPECT_EQ(back.size(), all.size()) << name << " stream " << s;
    EXPECT_TRUE(back == all) << name << " stream " << s;
    std::remove(raw.c_str());
  }
  // Key flags of the video, in order.
  std::string flags = peer::Run("ffprobe -v error -select_streams 0 -show_entries packet=flags -of csv=p=0 " +
                                peer::Quote(path));
  std::string want;
  for (bool k : w.keys[0]) want += k ? "K_\n" : "__\n";
  EXPECT_TRUE(flags == want) << name << " key flags differ";
}

// Our own reader takes the file through its index, silently, and gives back every chunk.
void ExpectReaderAgrees(const std::string& path, const Written& w, int streams, const char* name) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(path, DFS_READ), 1) << name;
  AVIFILEEX r;
  ASSERT_EQ(r.Open(&f), AVI_OK) << name;
  EXPECT_NE(r.GetIndexSource(), AVIINDEX_WALK) << name;
  EXPECT_TRUE(r.GetWarnings().empty()) << name << ": " << (r.GetWarnings().empty() ? "" : r.GetWarnings()[0]);
  ASSERT_EQ(r.GetStreamCount(), streams) << name;
  std::vector<uint8_t> back(1 << 20);
  for (int s = 0; s < streams; s++) {
    ASSERT_EQ(r.GetChunkCount(s), int64_t(w.frames[s].size())) << name << " stream " << s;
    for (size_t i = 0; i < w.frames[s].size(); i++) {
      AVICHUNKINFO info;
      int n = r.ReadChunk(s, int64_t(i), back.data(), int(back.size()), &info);
      ASSERT_EQ(n, int(w.frames[s][i].size())) << name << " stream " << s << " chunk " << i;
      ASSERT_TRUE(std::equal(back.begin(), back.begin() + n, w.frames[s][i].begin())) << name << " " << s << " " << i;
      if (s == 0) {
        ASSERT_EQ(info.iKind == AVICHUNK_KEY, bool(w.keys[0][i])) << name << " frame " << i;
      }
    }
  }
}

}  // namespace

TEST(AVIWriter, PeersReadEveryLayout) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    int kind;
    bool legacy, recLists, haali;
    int alignment;
    uint64_t riffLimit, avixLimit;
    uint32_t interval;
  } cases[] = {
      {"standard", AVIKIND_STANDARD, false, false, false, 2, 1048576000, 1048576000, 1073741824},
      {"standard-rec", AVIKIND_STANDARD, false, true, false, 2, 1048576000, 1048576000, 1073741824},
      {"standard-align2048", AVIKIND_STANDARD, false, false, false, 2048, 1048576000, 1048576000, 1073741824},
      {"odml", AVIKIND_OPENDML, false, false, false, 2, 1048576000, 1048576000, 1073741824},
      {"odml-parts", AVIKIND_OPENDML, false, false, false, 2, 300000, 500000, 1073741824},
      {"odml-parts-legacy", AVIKIND_OPENDML, true, false, false, 2, 300000, 500000, 1073741824},
      {"odml-interval", AVIKIND_OPENDML, false, false, false, 2, 300000, 700000, 7},
      {"odml-rec-align", AVIKIND_OPENDML, true, true, false, 512, 300000, 600000, 1073741824},
      {"odml-lowoverhead", AVIKIND_OPENDML, false, false, true, 2, 300000, 600000, 1073741824},
  };
  for (const Case& c : cases) {
    WritePlan plan;
    plan.kind = c.kind;
    plan.legacy = c.legacy;
    plan.recLists = c.recLists;
    plan.haali = c.haali;
    plan.alignment = c.alignment;
    plan.riffLimit = c.riffLimit;
    plan.avixLimit = c.avixLimit;
    plan.interval = c.interval;
    plan.frames = 400;
    plan.audioStreams = 2;
    std::string path = peer::TempPath(std::string(c.name) + ".avi");
    FileStream f(path);
    Written w;
    ASSERT_EQ(WriteJob(f, plan, w), AVIW_OK) << c.name;
    f.Close();
    ExpectPeersAgree(path, w, 3, c.name);
    ExpectReaderAgrees(path, w, 3, c.name);
    if (!std::getenv("BRAMEL_KEEP")) std::remove(path.c_str());
  }
}

TEST(AVIWriter, NamesDefaultsTitleAndSoftware) {
  REQUIRE_PEER("ffprobe");
  for (int kind : {AVIKIND_STANDARD, AVIKIND_OPENDML}) {
    WritePlan plan;
    plan.kind = kind;
    plan.audioStreams = 2;
    plan.names = {"", "Commentary", "Director"};
    plan.title = "A title";
    plan.software = "Zelk Video File";
    std::string path = peer::TempPath("names.avi");
    FileStream f(path);
    Written w;
    ASSERT_EQ(WriteJob(f, plan, w), AVIW_OK);
    f.Close();
    std::string out = peer::Run("ffprobe -v error -show_entries stream_tags=title:format_tags=title,encoder,software "
                                "-of default=nw=1 " + peer::Quote(path));
    EXPECT_NE(out.find("TAG:title=Commentary"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:title=Director"), std::string::npos) << out;
    // The INFO list belongs to OpenDML files.
    EXPECT_EQ(out.find("TAG:title=A title") != std::string::npos, kind == AVIKIND_OPENDML) << out;
    std::vector<uint8_t> b = files::ReadBytes(path);
    // Stream 2 is off: its strh carries AVISF_DISABLED, stream 1 does not.
    size_t first = 0, second = 0;
    for (size_t i = 0; i + 4 < b.size() && !second; i++)
      if (!std::memcmp(&b[i], "strh", 4) && !std::memcmp(&b[i + 8], "auds", 4)) (first ? second : first) = i;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Get32(&b[first + 8 + 8]) & 1, 0u);
    EXPECT_EQ(Get32(&b[second + 8 + 8]) & 1, 1u);
    std::remove(path.c_str());
  }
}

TEST(AVIWriter, ByteLayoutRules) {
  // Alignment 2048: a 1000-byte audio chunk at 65536 is followed by JUNK up to 67584.
  {
    VectorStream out;
    AVIWRITER a;
    ASSERT_EQ(a.Open(&out, 2, AVIKIND_OPENDML), AVIW_OK);
    ASSERT_EQ(a.SetStreamCount(2), AVIW_OK);
    auto vh = VideoHeader(1), vf = VideoFormat(), ah = PcmHeader(), af = PcmFormat();
    ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
    ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
    ASSERT_EQ(a.SetStreamHeader(1, ah.data(), 56), AVIW_OK);
    ASSERT_EQ(a.SetStreamFormat(1, af.data(), 18), AVIW_OK);
    a.SetChunkAlignment(2048);
    std::vector<uint8_t> d(1000, 7);
    ASSERT_EQ(a.GetPosition(), 65536);
    ASSERT_EQ(a.WriteChunk(1, d.data(), 1000, AVIW_CHUNK_KEYFRAME), AVIW_OK);
    EXPECT_EQ(a.GetPosition(), 67584);
    ASSERT_EQ(a.Close(), AVIW_OK);
    ASSERT_GE(out.data.size(), 67584u);
    EXPECT_EQ(std::memcmp(&out.data[65536], "01wb", 4), 0);
    EXPECT_EQ(std::memcmp(&out.data[66544], "JUNK", 4), 0);
    EXPECT_EQ(Get32(&out.data[66548]), 67584u - 66544u - 8u);
  }
  // Frame durations become the smallest scale and rate.
  struct Rate {
    int64_t ns;
    uint32_t scale, rate;
  } rates[] = {{40000000, 1, 25}, {41708333, 417083, 10000000}, {33366700, 333667, 10000000}};
  for (const Rate& r : rates) {
    VectorStream out;
    AVIWRITER a;
    ASSERT_EQ(a.Open(&out, 2, AVIKIND_STANDARD), AVIW_OK);
    ASSERT_EQ(a.SetStreamCount(1), AVIW_OK);
    auto vh = VideoHeader(1), vf = VideoFormat();
    ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
    ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
    a.SetNanoSecPerFrame(r.ns);
    std::vector<uint8_t> d(kFrameBytes, 1);
    ASSERT_EQ(a.WriteChunk(0, d.data(), int(d.size()), AVIW_CHUNK_KEYFRAME), AVIW_OK);
    ASSERT_EQ(a.Close(), AVIW_OK);
    const uint8_t* strh = &out.data[12 + 12 + 8 + 56 + 12 + 8];
    ASSERT_EQ(std::memcmp(strh - 8, "strh", 4), 0);
    EXPECT_EQ(Get32(strh + 20), r.scale) << r.ns;
    EXPECT_EQ(Get32(strh + 24), r.rate) << r.ns;
    // The first chunk follows the 4096 bytes of room and the movi list header.
    EXPECT_EQ(std::memcmp(&out.data[4096], "LIST", 4), 0);
    EXPECT_EQ(std::memcmp(&out.data[4104], "movi", 4), 0);
    EXPECT_EQ(std::memcmp(&out.data[4108], "00dc", 4), 0);
    EXPECT_EQ(Get32(&out.data[4]), out.data.size() - 8);
  }
}

TEST(AVIWriter, LowOverheadModeMergesChunksOfOneStream) {
  VectorStream out;
  AVIWRITER a;
  ASSERT_EQ(a.Open(&out, 2, AVIKIND_OPENDML), AVIW_OK);
  ASSERT_EQ(a.SetStreamCount(2), AVIW_OK);
  auto vh = VideoHeader(1), vf = VideoFormat(), ah = PcmHeader(), af = PcmFormat();
  ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
  ASSERT_EQ(a.SetStreamHeader(1, ah.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(1, af.data(), 18), AVIW_OK);
  a.SetLegacyIndex(false);
  a.SetHaaliMode(true);
  std::vector<uint8_t> d(500);
  for (int i = 0; i < 3; i++) {
    std::fill(d.begin(), d.end(), uint8_t(i + 1));
    ASSERT_EQ(a.WriteChunk(1, d.data(), 500, AVIW_CHUNK_KEYFRAME), AVIW_OK);
  }
  EXPECT_EQ(a.GetChunkCount(1), 3u);
  ASSERT_EQ(a.Close(), AVIW_OK);
  ASSERT_EQ(std::memcmp(&out.data[65536], "01wb", 4), 0);
  EXPECT_EQ(Get32(&out.data[65540]), 1500u);
  EXPECT_EQ(out.data[65544 + 1000], 3);
  // Its standard index has three entries pointing at 65544, 66044 and 66544.
  size_t ix = 65544 + 1500;
  ASSERT_EQ(std::memcmp(&out.data[ix], "ix01", 4), 0);
  EXPECT_EQ(Get32(&out.data[ix + 12]), 3u);
  uint64_t base = Get32(&out.data[ix + 20]);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(base + Get32(&out.data[ix + 32 + 8 * i]), 65544u + 500u * i);
  // The main header says the index must be used.
  EXPECT_EQ(Get32(&out.data[32 + 12]) & 0x20, 0x20u);
  // With the legacy index on the mode has no effect.
  AVIWRITER b;
  VectorStream out2;
  ASSERT_EQ(b.Open(&out2, 2, AVIKIND_OPENDML), AVIW_OK);
  b.SetLegacyIndex(true);
  b.SetHaaliMode(true);
  EXPECT_FALSE(b.GetHaaliMode());
  (void)b.Close();
}

// Merged runs of odd sizes (the pad byte gives way), an empty piece inside a run, runs of
// video frames, and a run cut by a flush: the reader gives back every piece as written.
TEST(AVIWriter, ReaderTakesMergedChunksPieceByPiece) {
  VectorStream out;
  AVIWRITER a;
  ASSERT_EQ(a.Open(&out, 2, AVIKIND_OPENDML), AVIW_OK);
  ASSERT_EQ(a.SetStreamCount(2), AVIW_OK);
  auto vh = VideoHeader(1), vf = VideoFormat(), ah = PcmHeader(), af = PcmFormat();
  ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
  ASSERT_EQ(a.SetStreamHeader(1, ah.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(1, af.data(), 18), AVIW_OK);
  a.SetNanoSecPerFrame(40000000);
  a.SetHaaliMode(true);
  Written w;
  uint32_t x = 7;
  auto chunk = [&](int s, size_t n, bool key) {
    std::vector<uint8_t> d(n);
    for (auto& c : d) c = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    w.frames[s].push_back(d);
    w.keys[s].push_back(key);
    ASSERT_EQ(a.WriteChunk(s, d.data(), int(n), key ? AVIW_CHUNK_KEYFRAME : 0), AVIW_OK);
  };
  const struct {
    int stream;
    size_t size;
    bool key;
  } steps[] = {{0, 301, true}, {0, 0, false}, {0, 77, false}, {0, 1000, false}, {1, 3, true}, {1, 5, true},
               {1, 0, true},   {1, 8, true},  {0, 999, true}, {1, 1, true},     {1, 2, true}};
  for (int round = 0; round < 3; round++) {
    for (const auto& st : steps) chunk(st.stream, st.size, st.key);
    ASSERT_EQ(a.FlushCache(), AVIW_OK);
  }
  ASSERT_EQ(a.Close(), AVIW_OK);
  AVIFILEEX r;
  ASSERT_EQ(r.Open(&out), AVI_OK);
  EXPECT_EQ(r.GetIndexSource(), AVIINDEX_OPENDML);
  EXPECT_TRUE(r.GetWarnings().empty()) << r.GetWarnings()[0];
  std::vector<uint8_t> back(4096);
  for (int s = 0; s < 2; s++) {
    ASSERT_EQ(r.GetChunkCount(s), int64_t(w.frames[s].size()));
    for (size_t i = 0; i < w.frames[s].size(); i++) {
      AVICHUNKINFO info;
      int n = r.ReadChunk(s, int64_t(i), back.data(), int(back.size()), &info);
      ASSERT_EQ(n, int(w.frames[s][i].size())) << s << " " << i;
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + n, w.frames[s][i].begin())) << s << " " << i;
      if (s == 0 && n > 0) {
        EXPECT_EQ(info.iKind == AVICHUNK_KEY, bool(w.keys[0][i])) << i;
      }
    }
  }
}

TEST(AVIWriter, HeaderThatDoesNotFitIsRefusedOrGetsRoom) {
  REQUIRE_PEER("ffprobe");
  // Long names: the room grows, the first chunk moves, the file stays readable.
  WritePlan plan;
  plan.audioStreams = 5;
  plan.names = {"", std::string(3000, 'a'), std::string(3000, 'b'), "c", "d", "e"};
  std::string path = peer::TempPath("longnames.avi");
  {
    FileStream f(path);
    Written w;
    ASSERT_EQ(WriteJob(f, plan, w), AVIW_OK);
    f.Close();
    ExpectPeersAgree(path, w, 6, "long names");
  }
  std::remove(path.c_str());
  // A name that no room can hold is refused before anything is written.
  VectorStream out;
  AVIWRITER a;
  ASSERT_EQ(a.Open(&out, 2, AVIKIND_STANDARD), AVIW_OK);
  ASSERT_EQ(a.SetStreamCount(1), AVIW_OK);
  auto vh = VideoHeader(1), vf = VideoFormat();
  ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
  ASSERT_EQ(a.SetStreamName(0, std::string(2000000, 'x')), AVIW_OK);
  EXPECT_EQ(a.CheckHeaderRoom(), AVIW_ERR_HEADER);
  std::vector<uint8_t> d(kFrameBytes, 1);
  EXPECT_EQ(a.WriteChunk(0, d.data(), int(d.size()), AVIW_CHUNK_KEYFRAME), AVIW_ERR_HEADER);
  EXPECT_TRUE(out.data.empty());
}

TEST(AVIWriter, WriteErrorsAreReported) {
  VectorStream out;
  WritePlan plan;
  plan.frames = 2000;  // more than one cache
  AVIWRITER a;
  Written w;
  out.refuse = true;
  int rc = WriteJob(out, plan, w, &a);
  EXPECT_EQ(rc, AVIW_ERR_WRITE);
  EXPECT_EQ(a.Close(), AVIW_ERR_WRITE);
  // A refusal that only comes with the last writes still fails Close.
  VectorStream late;
  AVIWRITER b;
  Written w2;
  plan.frames = 10;
  ASSERT_EQ(WriteJob(late, plan, w2, &b), AVIW_OK);
  late.refuse = true;
  EXPECT_EQ(b.Close(), AVIW_ERR_WRITE);
}

TEST(AVIWriter, StandardFileNeverWrapsItsSizes) {
  // 1 MiB chunks until the writer refuses: the file stays below 4 GiB and its sizes agree.
  SinkStream out;
  AVIWRITER a;
  ASSERT_EQ(a.Open(&out, 2, AVIKIND_STANDARD), AVIW_OK);
  ASSERT_EQ(a.SetStreamCount(1), AVIW_OK);
  auto vh = VideoHeader(1), vf = VideoFormat();
  ASSERT_EQ(a.SetStreamHeader(0, vh.data(), 56), AVIW_OK);
  ASSERT_EQ(a.SetStreamFormat(0, vf.data(), 40), AVIW_OK);
  std::vector<uint8_t> d(1048576 + 1, 3);
  int rc = AVIW_OK;
  int n = 0;
  while ((rc = a.WriteChunk(0, d.data(), int(d.size()), AVIW_CHUNK_KEYFRAME)) == AVIW_OK) n++;
  EXPECT_EQ(rc, AVIW_ERR_FULL);
  EXPECT_GT(n, 4000);
  EXPECT_LT(a.GetRoomLeft(), int64_t(d.size()) + 16);
  ASSERT_EQ(a.Close(), AVIW_OK);
  EXPECT_LE(out.size, int64_t(0xFFFFFFFF));
  EXPECT_EQ(int64_t(Get32(&out.head[4])), out.size - 8);
}
