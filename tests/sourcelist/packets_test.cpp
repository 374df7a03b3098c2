// Stored packets through the container table: every stream of a file, opened as the source
// list opens it, gives the packets ffprobe sees in it, frame for frame, with their key flags
// and stored times; and a reader ends cleanly, or says the file cannot be read further.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/container.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "tests/common/files.h"
#include "tests/common/peer.h"

namespace {

std::string Data(const std::string& rel) { return std::string(BRAMEL_TEST_DATA) + "/" + rel; }

// A file opened through the table, quietly, as verification opens its outputs.
struct Opened {
  DISKFILESTREAM in;
  std::unique_ptr<ContainerFile> file;
  bool Open(const std::string& path) {
    ContainerOpen o;
    o.path = path;
    o.quiet = true;
    return in.Open(path, DFS_READ) == 1 && (file = OpenByContent(&in, o)) != nullptr;
  }
};

// One frame of a stored packet: a laced block gives several, and only its first carries the
// block's time and the one key flag.
struct StoredFrame {
  int size = 0;
  std::string hash;
  bool first = true;
  bool key = false;
  int64_t ptsNs = kNoPacketTime;
  bool afterEmpty = false;  // an empty packet of the stream came before
};

std::vector<StoredFrame> Unlace(const MediaPacket& p) {
  std::vector<StoredFrame> out;
  size_t at = 0;
  for (size_t k = 0; k < p.frameSizes.size(); ++k) {
    StoredFrame f;
    f.size = p.frameSizes[k];
    f.hash = peer::AdlerText(p.Data() + at, size_t(f.size));
    f.first = k == 0;
    f.key = p.key;
    f.ptsNs = k == 0 ? p.ptsNs : kNoPacketTime;
    at += size_t(f.size);
    out.push_back(f);
  }
  EXPECT_EQ(at, p.Size()) << "the frame sizes cover the data";
  return out;
}

TEST(StoredPackets, EveryStreamGivesWhatThePeerSees) {
  REQUIRE_PEER("ffprobe");
  const char* cases[] = {
      "avi/h264_aac.avi",  // B-frames stored in decode order
      "avi/mpeg4_pcm.avi",  // fixed-size samples: times by bytes
      "avi/mpeg4_mp3cbr.avi",  //
      "matroska/mkvmerge_laced.mkv",  // laced blocks
      "matroska/hdrstrip_mp3_ac3.mkv",  // header stripping undone
      "matroska/mkvmerge_zlib_sub.mkv",  // zlib undone
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const std::string path = Data(c);
    Opened o;
    ASSERT_TRUE(o.Open(path));
    EXPECT_TRUE(o.file->GetWarnings().empty());
    const std::vector<peer::Packet> seen = peer::ProbePackets(path);
    ASSERT_FALSE(seen.empty());
    int streams = 0;
    for (const peer::Packet& p : seen) streams = std::max(streams, p.stream + 1);
    // The file's streams in ffprobe's order are the container's by index.
    std::vector<StoredFrame> all;  // with -1: every stream in file order
    std::vector<int> allTracks;
    if (std::unique_ptr<PacketReader> r = o.file->OpenPackets(-1)) {
      MediaPacket p;
      int rc;
      while ((rc = r->Next(p)) == 1) {
        for (const StoredFrame& f : Unlace(p)) {
          all.push_back(f);
          allTracks.push_back(p.track);
        }
      }
      EXPECT_EQ(rc, 0);
    }
    for (int s = 0; s < streams; ++s) {
      SCOPED_TRACE("stream " + std::to_string(s));
      const StoredStream d = o.file->DescribeStoredStream(s);
      EXPECT_NE(d.type, 0);
      EXPECT_GT(d.tickNs, 0);
      std::unique_ptr<PacketReader> r = o.file->OpenPackets(s);
      ASSERT_TRUE(r);
      std::vector<StoredFrame> frames;
      MediaPacket p;
      int rc;
      int64_t number = 0;
      while ((rc = r->Next(p)) == 1) {
        EXPECT_EQ(p.track, s);
        EXPECT_EQ(p.number, number++);
        for (const StoredFrame& f : Unlace(p)) frames.push_back(f);
      }
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(r->Next(p), 0) << "the end stays the end";
      // ffprobe passes over empty chunks; they are packets of the file all the same.
      const std::vector<peer::Frame> want = peer::Frames(path, std::to_string(s));
      std::vector<const StoredFrame*> have;
      bool empty = false;
      for (StoredFrame& f : frames) {
        f.afterEmpty = empty;
        empty = empty || f.size == 0;
        if (f.size > 0) have.push_back(&f);
      }
      ASSERT_EQ(have.size(), want.size());
      for (size_t i = 0; i < have.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const StoredFrame& f = *have[i];
        const peer::Frame& q = want[i];
        ASSERT_EQ(f.size, q.size);
        ASSERT_EQ(f.hash, q.hash);
        if (!f.first) continue;
        EXPECT_EQ(f.key, q.key);
        // An empty chunk takes its unit of an AVI stream's time; ffprobe gives it none.
        if (f.afterEmpty) continue;
        // ffprobe's times are in whole µs; it takes an AVI stream's start as 0.
        const int64_t ns = f.ptsNs - have[0]->ptsNs, us = q.ptsUs - want[0].ptsUs;
        EXPECT_LE(std::llabs(ns - us * 1000), 1000) << ns << " ns, ffprobe " << us << " µs";
      }
      if (!all.empty()) {
        // Reading all streams at once gives each stream's packets in the same order.
        std::vector<std::string> fromAll, alone;
        for (size_t i = 0; i < all.size(); ++i)
          if (allTracks[i] == s) fromAll.push_back(all[i].hash);
        for (const StoredFrame& f : frames) alone.push_back(f.hash);
        EXPECT_EQ(fromAll, alone);
      }
    }
    EXPECT_EQ(o.file->DescribeStoredStream(streams).type, 0);
    EXPECT_FALSE(o.file->OpenPackets(streams));
  }
}

// A cut file opened quietly: no message and no log line; what the reader mended is kept for
// the caller, and the packets end where the file's data does.
TEST(StoredPackets, ACutFileOpensQuietlyWithItsWarnings) {
  struct Sink : IMessageSink {
    Sink() { SetMessageSink(this); }
    ~Sink() override { SetMessageSink(nullptr); }
    int ShowMessage(const std::string& text, const std::string&, int) override {
      said.push_back(text);
      return MSG_ANSWER_OK;
    }
    void LogLine(int, const std::string& text) override { said.push_back(text); }
    std::vector<std::string> said;
  } sink;
  const std::string cut = peer::TempPath("cut.avi");
  std::string bytes = files::ReadText(Data("avi/mpeg4_mp3cbr.avi"));
  bytes.resize(bytes.size() / 2);
  files::WriteText(cut, bytes);
  Opened o;
  ASSERT_TRUE(o.Open(cut));
  std::remove(cut.c_str());
  EXPECT_TRUE(sink.said.empty()) << sink.said.front();
  const std::vector<std::string> warnings = o.file->GetWarnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().find("cut short"), std::string::npos) << warnings.back();
  int64_t video = 0;
  for (int s = 0; o.file->DescribeStoredStream(s).type != 0; ++s) {
    std::unique_ptr<PacketReader> r = o.file->OpenPackets(s);
    ASSERT_TRUE(r);
    MediaPacket p;
    int64_t n = 0;
    while (r->Next(p) == 1) n++;
    EXPECT_EQ(r->Next(p), 0);
    if (o.file->DescribeStoredStream(s).type == MEDIATYPE_VIDEO) video = n;
  }
  EXPECT_EQ(video, 7);
}

}  // namespace
