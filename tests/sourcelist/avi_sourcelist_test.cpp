// AVI files through the source list: recognised by content (also inside a Mode 2 Form 2
// image), described, their audio streams built by format tag when the file is used, the
// reader's warnings shown, AVI files joined stream by stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/joining.h"
#include "app/probe.h"
#include "app/sourcelist.h"
#include "app/streamentry.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/texts.h"
#include "sources/joinedaudiosource.h"
#include "subtitles/subtitlesource.h"
#include "tests/avi/avibuilder.h"

namespace {

std::string Data(const std::string& rel) { return std::string(BRAMEL_TEST_DATA) + "/" + rel; }

class Sink : public IMessageSink {
public:
  Sink() { SetMessageSink(this); }
  ~Sink() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string& caption, int) override {
    messages.push_back({text, caption});
    return MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string& text) override { log.push_back(text); }
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> log;
};

class AviSourceList : public ::testing::Test {
protected:
  AviSourceList() { SetDefaultAttribs(settings); }
  AddFileResult Add(const std::string& path) { return list.AddFile(path, settings, options); }
  // Every frame of an audio source, as (size, first byte) pairs and the total duration.
  static std::vector<std::vector<uint8_t>> Frames(AUDIOSOURCE* s, int64_t* end = nullptr) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buf(1 << 20);
    s->SetReadMode(READMODE_ONE);
    int64_t after = 0;
    int n;
    while ((n = s->Read(buf.data(), int(buf.size()), 100000, nullptr, nullptr, &after, nullptr, nullptr)) > 0)
      out.emplace_back(buf.begin(), buf.begin() + n);
    if (end) *end = after;
    return out;
  }
  Sink sink;
  CAttribs settings;
  AddFileOptions options;
  SourceList list;
};

TEST_F(AviSourceList, AviFilesOpenByContentAndGiveTheirAudio) {
  struct Case {
    const char* file;
    int kind;
    int audioKind;
  } cases[] = {
      {"avi/mpeg4_mp3cbr.avi", SFK_AVI, AUDIODESC_MP3_VBR},
      {"avi/h264_ac3.avi", SFK_AVI, AUDIODESC_AC3},
      {"avi/mpeg4_dts.avi", SFK_AVI, AUDIODESC_DTS},
      {"avi/h264_aac.avi", SFK_AVI, AUDIODESC_AAC},
      {"avi/mpeg4_pcm.avi", SFK_AVI, AUDIODESC_PCM},
      {"avi/mpeg4_mp3cbr_m2f2.dat", SFK_AVI | SFK_M2F2, AUDIODESC_MP3_VBR},
  };
  for (const Case& c : cases) {
    AddFileResult r = Add(Data(c.file));
    ASSERT_EQ(r.code, ADDFILE_MEDIA) << c.file;
    EXPECT_EQ(r.kind, c.kind) << c.file;
    EXPECT_EQ(r.line.rfind("AVI, ", 0), 0u) << r.line;
    EXPECT_TRUE(r.audio.empty()) << c.file;  // AVI streams wait for the video source builder
    JoinResult jr;
    ASSERT_EQ(JoinFiles(list, {r.fileIndex}, JoinOptions(), &jr), 1) << c.file;
    ASSERT_EQ(jr.audio.size(), 1u) << c.file;
    SourceListAudio* a = list.Audio(jr.audio[0]);
    EXPECT_EQ(AudioDescriptionCode(a->entry.format), c.audioKind) << c.file;
    EXPECT_TRUE(a->described) << c.file;
    EXPECT_FALSE(Frames(a->source.get()).empty()) << c.file;
  }
  EXPECT_TRUE(sink.messages.empty()) << sink.messages[0].first;
}

TEST_F(AviSourceList, ImageOfSectorsGivesTheSameFramesAsTheFile) {
  AddFileResult plain = Add(Data("avi/mpeg4_mp3cbr.avi"));
  AddFileResult image = Add(Data("avi/mpeg4_mp3cbr_m2f2.dat"));
  ASSERT_EQ(image.code, ADDFILE_MEDIA);
  JoinResult a, b;
  ASSERT_EQ(JoinFiles(list, {plain.fileIndex}, JoinOptions(), &a), 1);
  ASSERT_EQ(JoinFiles(list, {image.fileIndex}, JoinOptions(), &b), 1);
  auto fa = Frames(list.Audio(a.audio[0])->source.get());
  auto fb = Frames(list.Audio(b.audio[0])->source.get());
  EXPECT_EQ(fa.size(), 63u);
  EXPECT_TRUE(fa == fb);
}

TEST_F(AviSourceList, MendedFilesOpenWithAWarningNamingThem) {
  using namespace avitest;
  Stream v;
  v.format = VideoFormat(MakeFourCC("FMP4"));
  for (int i = 0; i < 10; i++) {
    v.chunks.push_back(Mpeg4Frame(i % 5 == 0, 60, uint8_t(i)));
    v.key.push_back(i % 5 == 0);
  }
  Stream au;
  au.type = fcc::auds;
  au.rate = 8000;
  au.sampleSize = 2;
  au.format = AudioFormat(WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16);
  au.chunks.assign(10, std::vector<uint8_t>(640, 3));
  Layout l;
  l.idx1 = false;
  std::vector<uint8_t> bytes = Build({v, au}, l);
  std::string path = ::testing::TempDir() + "/no index.avi";
  {
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(path, DFS_WRITE), 1);
    out.Write(bytes.data(), int(bytes.size()));
    out.Close();
  }
  AddFileResult r = Add(path);
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].second, GetText(TXT_WARNING));
  EXPECT_NE(sink.messages[0].first.find(path + ": the file has no usable index"), std::string::npos)
      << sink.messages[0].first;
  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {r.fileIndex}, JoinOptions(), &jr), 1);
  ASSERT_EQ(jr.audio.size(), 1u);
  int64_t end = 0;
  auto frames = Frames(list.Audio(jr.audio[0])->source.get(), &end);
  size_t total = 0;
  for (const auto& f : frames) total += f.size();
  EXPECT_EQ(total, 6400u);
  EXPECT_EQ(end, 400000);  // µs: 6400 bytes at 16000 bytes/s
  std::remove(path.c_str());
}

TEST_F(AviSourceList, AviFilesJoinStreamByStream) {
  int a = Add(Data("avi/mpeg4_mp3cbr.avi")).fileIndex;
  int b = Add(Data("avi/mpeg4_mp3cbr.avi")).fileIndex;
  int other = Add(Data("avi/mpeg4_mp3vbr_mp2.avi")).fileIndex;
  int h264 = Add(Data("avi/h264_ac3.avi")).fileIndex;
  sink.messages.clear();
  // Three streams against two; another compression.
  EXPECT_EQ(JoinFiles(list, {a, other}, JoinOptions(), nullptr), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, GetText(TXT_JOIN_STREAM_COUNTS));
  sink.messages.clear();
  EXPECT_EQ(JoinFiles(list, {a, h264}, JoinOptions(), nullptr), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, FormatText(TXT_JOIN_COMPRESSIONS, {"FMP4", "H264"}));

  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {a, b}, JoinOptions(), &jr), 1);
  ASSERT_EQ(jr.audio.size(), 1u);
  auto* joined = dynamic_cast<JOINEDAUDIOSOURCE*>(list.Audio(jr.audio[0])->source.get());
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->GetPartCount(), 2);
  int64_t end = 0;
  auto frames = Frames(joined, &end);
  EXPECT_EQ(frames.size(), 126u);
}

}  // namespace

namespace {

// A subtitle stream of an AVI file: one GAB2 chunk holding a whole SRT file, which becomes
// a subtitle stream named as the chunk says.
TEST_F(AviSourceList, Gab2SubtitleStreamsBecomeSubtitleSources) {
  using namespace avitest;
  Stream v;
  v.format = VideoFormat(MakeFourCC("FMP4"));
  for (int i = 0; i < 25; i++) {
    v.chunks.push_back(Mpeg4Frame(i % 5 == 0, 60, uint8_t(i)));
    v.key.push_back(i % 5 == 0);
  }
  Stream t;
  t.type = fcc::txts;
  t.scale = 1;
  t.rate = 1000;
  std::string srt = "1\r\n00:00:00,100 --> 00:00:00,500\r\nErste Zeile\r\n\r\n2\r\n00:00:00,600 --> 00:00:00,900\r\nZweite\r\n\r\n";
  std::string gab2 = MakeGAB2Chunk("Deutsch", srt);
  t.chunks.push_back(std::vector<uint8_t>(gab2.begin(), gab2.end()));
  t.key.push_back(true);
  std::string path = ::testing::TempDir() + "/subtitled.avi";
  {
    std::vector<uint8_t> bytes = Build({v, t}, Layout{});
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(path, DFS_WRITE), 1);
    out.Write(bytes.data(), int(bytes.size()));
    out.Close();
  }
  AddFileResult r = Add(path);
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {r.fileIndex}, JoinOptions(), &jr), 1)
      << (sink.messages.empty() ? "" : sink.messages[0].first);
  ASSERT_EQ(jr.subtitles.size(), 1u);
  SUBTITLESOURCE* s = list.Subtitle(jr.subtitles[0])->source.get();
  ASSERT_TRUE(s);
  std::vector<std::string> texts;
  std::vector<int64_t> times;
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  while (!s->IsEndOfStream() && s->ReadSubtitle(data, tc, dur) > 0) {
    texts.emplace_back(data.begin(), data.end());
    times.push_back(tc * s->GetTimecodeScale() / 1000000);
  }
  EXPECT_EQ(s->GetName(), "Deutsch");
  EXPECT_EQ(texts, (std::vector<std::string>{"Erste Zeile", "Zweite"}));
  EXPECT_EQ(times, (std::vector<int64_t>{100, 600}));
  EXPECT_TRUE(sink.messages.empty());
  std::remove(path.c_str());
}

}  // namespace

namespace {

// The reader options of the window: implausibly large index entries are taken from the
// chunk's own header (bits 0 and 1 with a largest chunk size), else the index is not trusted.
TEST_F(AviSourceList, LargeChunkOptionsReachTheReader) {
  using namespace avitest;
  Stream v;
  v.format = VideoFormat(MakeFourCC("FMP4"));
  for (int i = 0; i < 10; i++) {
    v.chunks.push_back(Mpeg4Frame(i % 5 == 0, 60, uint8_t(i)));
    v.key.push_back(i % 5 == 0);
  }
  Map map;
  std::vector<uint8_t> bytes = Build({v}, Layout{}, &map);
  PutLE32(bytes.data() + map.idx1Pos + 8 + 16 * 3 + 12, 0x40000000);  // entry 3: 1 GiB
  std::string path = ::testing::TempDir() + "/large chunk.avi";
  {
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(path, DFS_WRITE), 1);
    out.Write(bytes.data(), int(bytes.size()));
    out.Close();
  }
  struct Case {
    uint32_t openOptions;
    int maxChunkSize;
    bool warned;
  } cases[] = {{0, 0, true}, {0x3, 64, false}, {0x1, 64, false}};
  for (const Case& c : cases) {
    sink.messages.clear();
    options.openOptions = c.openOptions;
    options.maxChunkSize = c.maxChunkSize;
    AddFileResult r = Add(path);
    ASSERT_EQ(r.code, ADDFILE_MEDIA);
    EXPECT_EQ(!sink.messages.empty(), c.warned) << c.openOptions;
  }
  std::remove(path.c_str());
}

}  // namespace
