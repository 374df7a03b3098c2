// MP4 and QuickTime files through the source list: recognised by content, tracks without
// a Matroska form named and not offered, the stored packets as the file holds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mp4container.h"
#include "app/probe.h"
#include "app/sourcelist.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/texts.h"

namespace {

std::string Data(const std::string& rel) { return std::string(BRAMEL_TEST_DATA) + "/" + rel; }

class Sink : public IMessageSink {
public:
  Sink() { SetMessageSink(this); }
  ~Sink() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string&, int) override {
    messages.push_back(text);
    return MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string&) override {}
  std::vector<std::string> messages;
};

struct OpenFile {
  DISKFILESTREAM stream;
  Mp4Container container;
  int result = 0;
  explicit OpenFile(const std::string& path, bool quiet = false) {
    if (stream.Open(path.c_str(), STREAM_READ) != 1) return;
    ContainerOpen o;
    o.path = path;
    o.quiet = quiet;
    result = container.Open(&stream, o);
  }
};

}  // namespace

TEST(Mp4SourceList, RecognisedByContent) {
  Sink sink;
  for (const char* f : {"h264_aac.mp4", "aac.m4a", "pcm.mov", "frag_sidx_h264_aac.mp4", "no_matroska_form.mov"}) {
    DISKFILESTREAM s;
    ASSERT_EQ(s.Open(Data(std::string("mp4/") + f).c_str(), STREAM_READ), 1) << f;
    EXPECT_EQ(ProbeStreamKind(&s), SFK_MP4) << f;
  }
  DISKFILESTREAM mkv;
  ASSERT_EQ(mkv.Open(Data("matroska/ffmpeg_aac_vorbis.mkv").c_str(), STREAM_READ), 1);
  EXPECT_EQ(ProbeStreamKind(&mkv), SFK_MATROSKA);
}

// Motion JPEG video and mu-law audio have no Matroska form: each is named when the file is
// opened, and only the PCM track is offered (as the file's third track).
TEST(Mp4SourceList, TracksWithoutMatroskaFormAreNamedNotOffered) {
  const std::unique_ptr<LanguageTable> english = LoadLanguageFile(std::string(BRAMEL_SOURCE_DIR) +
                                                                  "/data/lang/English.lng");
  ASSERT_TRUE(english);
  const LanguageTable* before = GetCurrentLanguage();
  SetCurrentLanguage(english.get());
  struct Restore {
    const LanguageTable* t;
    ~Restore() { SetCurrentLanguage(t); }
  } restore{before};
  Sink sink;
  const std::string path = Data("mp4/no_matroska_form.mov");
  OpenFile f(path);
  ASSERT_EQ(f.result, 1);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0],
            path + ": track 1 (jpeg) has a codec without a Matroska form; it is not offered as a stream.");
  EXPECT_NE(sink.messages[1].find("track 2 (ulaw)"), std::string::npos) << sink.messages[1];
  EXPECT_EQ(f.container.GetStreamCount(MEDIATYPE_VIDEO), 0);
  EXPECT_EQ(f.container.OpenVideo(0), nullptr);
  ASSERT_EQ(f.container.GetStreamCount(MEDIATYPE_AUDIO), 1);
  const STREAMDESCRIPTION d = f.container.DescribeStream(MEDIATYPE_AUDIO, 0);
  EXPECT_EQ(d.index, 2);
  EXPECT_EQ(d.codec.codecID, "A_PCM/INT/LIT");
  EXPECT_NE(f.container.OpenAudio(0), nullptr);

  // Opened quietly (a read-back), the container says nothing.
  Sink quiet;
  OpenFile q(path, true);
  EXPECT_EQ(q.result, 1);
  EXPECT_TRUE(quiet.messages.empty());
}

// Every sample once, in the order of the file; one track's alone in decode order.
TEST(Mp4SourceList, StoredPacketsInFileOrder) {
  Sink sink;
  OpenFile f(Data("mp4/h264_aac.mp4"));
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.container.DescribeStoredStream(0).type, MEDIATYPE_VIDEO);
  EXPECT_EQ(f.container.DescribeStoredStream(1).type, MEDIATYPE_AUDIO);
  EXPECT_EQ(f.container.DescribeStoredStream(2).type, 0);
  std::unique_ptr<PacketReader> all = f.container.OpenPackets(-1);
  ASSERT_NE(all, nullptr);
  int count[2] = {0, 0};
  bool interleaved = false;
  int last = -1;
  MediaPacket p;
  int r;
  while ((r = all->Next(p)) == 1) {
    ASSERT_TRUE(p.track == 0 || p.track == 1);
    EXPECT_EQ(p.number, count[p.track]);
    interleaved = interleaved || (last >= 0 && last != p.track);
    last = p.track;
    count[p.track]++;
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(count[0], 20);
  EXPECT_EQ(count[1], 88);
  EXPECT_TRUE(interleaved);

  std::unique_ptr<PacketReader> video = f.container.OpenPackets(0);
  ASSERT_NE(video, nullptr);
  std::vector<int64_t> pts;
  std::vector<bool> keys;
  while (video->Next(p) == 1) {
    pts.push_back(p.ptsNs);
    keys.push_back(p.key);
  }
  ASSERT_EQ(pts.size(), 20u);
  // Keys every ten frames; B-frames present later than they decode.
  EXPECT_TRUE(keys[0] && keys[10] && !keys[1]);
  EXPECT_GT(pts[1], pts[2]);
  EXPECT_EQ(f.container.OpenPackets(5), nullptr);
}
