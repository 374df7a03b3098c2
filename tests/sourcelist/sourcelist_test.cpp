// The source list on real files: what the probe recognises, the streams and entries built,
// the tree texts, joining and chapter files, checked against ffprobe where it can see it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/joining.h"
#include "app/probe.h"
#include "app/sourcelist.h"
#include "app/streamentry.h"
#include "app/streamtree.h"
#include "avi/avicodecs.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvreader.h"
#include "mux/mkvmux.h"
#include "mux/splitpoints.h"
#include "sources/joinedaudiosource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/peer.h"

namespace {

std::string Data(const std::string& rel) { return std::string(BRAMEL_TEST_DATA) + "/" + rel; }

struct Message {
  std::string text, caption;
  int flags;
};

// Records what the list shows; questions get the answer set.
class RecordingSink : public IMessageSink {
public:
  RecordingSink() { SetMessageSink(this); }
  ~RecordingSink() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string& caption, int flags) override {
    messages.push_back({text, caption, flags});
    return (flags & MSG_YESNO) ? answer : MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string& text) override { log.push_back(text); }
  bool Shown(const std::string& text) const {
    for (const Message& m : messages)
      if (m.text == text) return true;
    return false;
  }
  std::vector<Message> messages;
  std::vector<std::string> log;
  int answer = MSG_ANSWER_YES;
};

class SourceListTest : public ::testing::Test {
protected:
  SourceListTest() { SetDefaultAttribs(settings); }
  AddFileResult Add(const std::string& rel) { return list.AddFile(Data(rel), settings, options); }

  RecordingSink sink;
  CAttribs settings;
  AddFileOptions options;
  SourceList list;
};

uint32_t LE(const std::vector<uint8_t>& v, size_t at, int n) {
  uint32_t x = 0;
  for (int i = n - 1; i >= 0; i--) x = (x << 8) | v[at + size_t(i)];
  return x;
}

// ffprobe's view of the first audio stream: channels, sample rate, bit rate.
struct ProbeInfo {
  int channels = 0, sampleRate = 0;
  int64_t bitRate = 0;
  int packets = 0;
};
ProbeInfo FfprobeAudio(const std::string& file) {
  ProbeInfo p;
  std::string out = peer::Run("ffprobe -v error -select_streams a:0 -show_entries "
                              "stream=channels,sample_rate,bit_rate -of default=nw=1 " +
                              peer::Quote(file));
  std::sscanf(out.c_str() + out.find("sample_rate=") + 12, "%d", &p.sampleRate);
  std::sscanf(out.c_str() + out.find("channels=") + 9, "%d", &p.channels);
  size_t b = out.find("bit_rate=");
  if (b != std::string::npos) std::sscanf(out.c_str() + b + 9, "%ld", &p.bitRate);
  p.packets = int(peer::ProbePackets(file, "a:0").size());
  return p;
}

bool NeedFfprobe() {
  if (peer::HaveTool("ffprobe")) return true;
  if (peer::InCI()) ADD_FAILURE() << "ffprobe missing";
  return false;
}

TEST(SourceProbe, KindOfEachFixture) {
  struct Case {
    const char* file;
    int kind;
    const char* description;
  } cases[] = {
      {"sources/cbr128-44k.mp3", SFK_MPA, "Audio - MP3"},
      {"sources/id3-junk.mp3", SFK_MPA, "Audio - MP3"},
      {"sources/layer2-48k.mp2", SFK_MPA, "Audio - MP3"},
      {"sources/ac3-48k.ac3", SFK_AC3, "Dolby Digital"},
      {"sources/ac3-garbage.ac3", SFK_AC3, "Dolby Digital"},
      {"sources/dts-48k.dts", SFK_DTS, "DTS"},
      {"sourcelist/tone.dts", SFK_DTS, "DTS"},
      {"sourcelist/tone8k.wav", SFK_WAV, "WAV"},
      {"audio2/sine44k-stereo.aac", SFK_AAC, "AAC File"},
      {"audio2/sine44k-stereo.ogg", SFK_VORBIS, "OGG/Vorbis"},
      {"matroska/ffmpeg_mp3_ac3_srt.mkv", SFK_MATROSKA, "MKV"},
      {"subtitles/basic.srt", SFK_SUBTITLE, "Subtitle"},
      {"subtitles/basic.xsu", SFK_SUBTITLE, "Subtitle"},
      {"subtitles/bom.srt", SFK_SUBTITLE, "Subtitle"},
      {"sourcelist/note.txt", SFK_NONE, "Not Supported File"},
      {"sourcelist/chapters.xml", SFK_NONE, "Not Supported File"},
      {"sourcelist/truncated.mp3", SFK_NONE, "Not Supported File"},
  };
  for (const Case& c : cases) {
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(Data(c.file), DFS_READ), 1) << c.file;
    EXPECT_EQ(ProbeStreamKind(&f), c.kind) << c.file;
    EXPECT_EQ(KindDescription(c.kind), c.description) << c.file;
  }
  DISKFILESTREAM x, i;
  ASSERT_EQ(x.Open(Data("sourcelist/chapters.xml"), DFS_READ), 1);
  EXPECT_TRUE(ProbeChapterXML(&x));
  EXPECT_FALSE(ProbeIFrameList(&x));
  ASSERT_EQ(i.Open(Data("subtitles/iframes.txt"), DFS_READ), 1);
  EXPECT_TRUE(ProbeIFrameList(&i));
  EXPECT_FALSE(ProbeChapterXML(&i));
}

TEST_F(SourceListTest, EveryAudioKindBuildsOneDescribedStream) {
  struct Case {
    const char* file;
    int kind;
    int fileKind;
  } cases[] = {
      {"sources/vbr-44k.mp3", AUDIODESC_MP3_VBR, SFK_MPA},
      {"sources/ac3-48k.ac3", AUDIODESC_AC3, SFK_AC3},
      {"sources/dts-48k.dts", AUDIODESC_DTS, SFK_DTS},
      {"audio2/sine44k-stereo.aac", AUDIODESC_AAC, SFK_AAC},
      {"audio2/sine44k-stereo.ogg", AUDIODESC_VORBIS, SFK_VORBIS},
      {"sourcelist/tone8k.wav", AUDIODESC_PCM, SFK_WAV},
  };
  for (int cache = 0; cache < 2; cache++) {
    settings.Set("input/use cache", cache);
    for (const Case& c : cases) {
      AddFileResult r = Add(c.file);
      ASSERT_EQ(r.code, ADDFILE_MEDIA) << c.file;
      EXPECT_EQ(r.kind, c.fileKind) << c.file;
      ASSERT_EQ(r.audio.size(), 1u) << c.file;
      SourceListAudio* a = list.Audio(r.audio[0]);
      EXPECT_EQ(AudioDescriptionCode(a->entry.format), c.kind) << c.file;
      EXPECT_EQ(a->entry.source, a->source.get());
      EXPECT_TRUE(a->described);
      EXPECT_TRUE(list.File(r.fileIndex)->inUse);
      EXPECT_EQ(r.status, "Loaded File: " + Data(c.file));
      SourceListFile* f = list.File(r.fileIndex);
      EXPECT_EQ(r.line, f->description + ", " + FormatSize(f->size) + ": " + Data(c.file));
      EXPECT_EQ(f->cache != nullptr, cache == 1) << c.file;
      // The source delivers data.
      std::vector<uint8_t> buf(1 << 20);
      EXPECT_GT(a->source->Read(buf.data(), int(buf.size()), 100000, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
                0)
          << c.file;
    }
    list.ClearAll();
    EXPECT_EQ(list.FileCount(), 0);
    EXPECT_EQ(list.AudioCount(), 0);
  }
  EXPECT_TRUE(sink.messages.empty());
}

// The AVI headers an entry's track format is written with, and its description code.
struct AviHeadersOfEntry {
  std::vector<uint8_t> streamHeader, format;
  int kind = 0;
  explicit AviHeadersOfEntry(const AudioStreamEntry& e) : kind(AudioDescriptionCode(e.format)) {
    AVIAUDIOHEADERS h;
    if (!AviAudioHeadersOf(e.format, h)) return;
    streamHeader = h.Header();
    format = h.Format();
  }
};

TEST_F(SourceListTest, StreamHeadersAndFormatsMatchTheFiles) {
  if (!NeedFfprobe()) GTEST_SKIP() << "ffprobe missing";
  // MPEG audio, VBR: block align = samples per frame, no frame size.
  {
    AddFileResult r = Add("sources/vbr-44k.mp3");
    ASSERT_EQ(r.code, ADDFILE_MEDIA);
    const AviHeadersOfEntry e(list.Audio(r.audio[0])->entry);
    ProbeInfo p = FfprobeAudio(Data("sources/vbr-44k.mp3"));
    ASSERT_EQ(e.streamHeader.size(), 56u);
    EXPECT_EQ(std::string(e.streamHeader.begin(), e.streamHeader.begin() + 4), "auds");
    EXPECT_EQ(LE(e.streamHeader, 20, 4), 1152u);
    EXPECT_EQ(LE(e.streamHeader, 24, 4), uint32_t(p.sampleRate));
    ASSERT_EQ(e.format.size(), 30u);
    EXPECT_EQ(LE(e.format, 0, 2), 0x55u);
    EXPECT_EQ(LE(e.format, 2, 2), uint32_t(p.channels));
    EXPECT_EQ(LE(e.format, 4, 4), uint32_t(p.sampleRate));
    EXPECT_EQ(LE(e.format, 12, 2), 1152u);
    EXPECT_EQ(LE(e.format, 16, 2), 12u);
    EXPECT_EQ(LE(e.format, 18, 2), 1u);
    EXPECT_EQ(LE(e.format, 24, 2), 0u);
  }
  // MPEG audio confirmed CBR ("always" test): kind 5, block align 1 and the frame size.
  {
    options.openOptions = 2u << 8;
    AddFileResult r = Add("sources/cbr128-44k.mp3");
    options.openOptions = 0;
    ASSERT_EQ(r.code, ADDFILE_MEDIA);
    const AviHeadersOfEntry e(list.Audio(r.audio[0])->entry);
    EXPECT_EQ(e.kind, AUDIODESC_MP3_CBR);
    EXPECT_EQ(LE(e.format, 12, 2), 1u);
    uint32_t frame = LE(e.format, 24, 2);
    EXPECT_TRUE(frame == 417 || frame == 418) << frame;  // 144 * 128000 / 44100
  }
  // MPEG-2 Layer III has 576 samples per frame.
  {
    AddFileResult r = Add("sources/mpeg2-24k.mp3");
    ASSERT_EQ(r.code, ADDFILE_MEDIA);
    EXPECT_EQ(LE(AviHeadersOfEntry(list.Audio(r.audio[0])->entry).streamHeader, 20, 4), 576u);
  }
  // AC3 and DTS: byte-rate streams.
  for (const char* file : {"sources/ac3-48k.ac3", "sourcelist/tone.dts"}) {
    AddFileResult r = Add(file);
    ASSERT_EQ(r.code, ADDFILE_MEDIA) << file;
    SourceListAudio* a = list.Audio(r.audio[0]);
    const AviHeadersOfEntry e(a->entry);
    ProbeInfo p = FfprobeAudio(Data(file));
    bool dts = e.kind == AUDIODESC_DTS;
    EXPECT_EQ(LE(e.streamHeader, 20, 4), 1u);
    EXPECT_EQ(LE(e.streamHeader, 24, 4), uint32_t(a->source->GetAvgBytesPerSec()));
    if (!dts) {
      EXPECT_EQ(int64_t(LE(e.streamHeader, 24, 4)) * 8, p.bitRate) << file;
    }
    EXPECT_EQ(LE(e.streamHeader, 36, 4), dts ? uint32_t(2 * a->source->GetBlockSize()) : 0u);
    EXPECT_EQ(LE(e.streamHeader, 40, 4), 0xFFFFFFFFu);
    EXPECT_EQ(LE(e.streamHeader, 44, 4), 1u);
    ASSERT_EQ(e.format.size(), 18u);
    EXPECT_EQ(LE(e.format, 0, 2), dts ? 0x2001u : 0x2000u);
    EXPECT_EQ(LE(e.format, 4, 4), uint32_t(p.sampleRate)) << file;
    EXPECT_EQ(LE(e.format, 12, 2), 1u);
    EXPECT_EQ(LE(e.format, 16, 2), 0u);
  }
  // AAC LC, 44.1 kHz stereo: AudioSpecificConfig 0x12 0x10.
  {
    AddFileResult r = Add("audio2/sine44k-stereo.aac");
    ASSERT_EQ(r.code, ADDFILE_MEDIA);
    const AviHeadersOfEntry e(list.Audio(r.audio[0])->entry);
    EXPECT_EQ(LE(e.streamHeader, 20, 4), 1024u);
    EXPECT_EQ(LE(e.streamHeader, 24, 4), 44100u);
    EXPECT_EQ(LE(e.streamHeader, 36, 4), 8192u);
    ASSERT_EQ(e.format.size(), 23u);
    EXPECT_EQ(LE(e.format, 0, 2), 0xFFu);
    EXPECT_EQ(LE(e.format, 2, 2), 2u);
    EXPECT_EQ(LE(e.format, 12, 2), 4096u);
    EXPECT_EQ(LE(e.format, 16, 2), 2u);
    EXPECT_EQ(e.format[18], 0x12);
    EXPECT_EQ(e.format[19], 0x10);
  }
}

TEST_F(SourceListTest, SectorImageIsReadThroughItsPayload) {
  // A RIFF "CDXA" file whose Mode 2 Form 2 sectors carry an MP3 file.
  DISKFILESTREAM in;
  ASSERT_EQ(in.Open(Data("sources/join1.mp3"), DFS_READ), 1);
  std::vector<uint8_t> mp3(size_t(in.GetSize()));
  ASSERT_EQ(in.Read(mp3.data(), int(mp3.size())), int(mp3.size()));
  const size_t sectors = (mp3.size() + 2323) / 2324;
  std::vector<uint8_t> file(12 + 8 + sectors * 2352, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) file[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(file.data(), "RIFF", 4);
  put32(4, uint32_t(file.size() - 8));
  std::memcpy(file.data() + 8, "CDXA", 4);
  std::memcpy(file.data() + 12, "data", 4);
  put32(16, uint32_t(sectors * 2352));
  for (size_t s = 0; s < sectors; s++) {
    size_t n = std::min<size_t>(2324, mp3.size() - s * 2324);
    std::memcpy(file.data() + 20 + s * 2352 + 24, mp3.data() + s * 2324, n);
  }
  std::string tmp = ::testing::TempDir() + "/image.dat";
  DISKFILESTREAM out;
  ASSERT_EQ(out.Open(tmp, DFS_WRITE), 1);
  out.Write(file.data(), int(file.size()));
  out.Close();

  AddFileResult r = list.AddFile(tmp, settings, options);
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_EQ(r.kind, SFK_M2F2 | SFK_MPA);
  EXPECT_EQ(list.File(r.fileIndex)->description, "Audio - MP3");
  EXPECT_EQ(KindTypeText(r.kind), 411);
  int64_t bytes = 0;
  std::vector<uint8_t> buf(1 << 16);
  for (int n; (n = list.Audio(r.audio[0])->source->Read(buf.data(), int(buf.size()), 50000, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr)) > 0;)
    bytes += n;
  EXPECT_EQ(bytes, int64_t(mp3.size()));
  list.ClearAll();

  // Sectors whose payload is nothing known: listed, without streams.
  for (size_t s = 0; s < sectors; s++) std::memset(file.data() + 20 + s * 2352 + 24, 0x5A, 2324);
  ASSERT_EQ(out.Open(tmp, DFS_WRITE), 1);
  out.Write(file.data(), int(file.size()));
  out.Close();
  r = list.AddFile(tmp, settings, options);
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_EQ(r.kind, SFK_M2F2);
  EXPECT_EQ(r.line.rfind("Not Supported File, ", 0), 0u) << r.line;
  EXPECT_TRUE(r.audio.empty());
  EXPECT_EQ(KindTypeText(r.kind), 410);
  list.ClearAll();
  std::remove(tmp.c_str());
}

TEST_F(SourceListTest, MpegCbrQuestionAndResult) {
  options.openOptions = (1u << 8) | 0x400;  // ask, show the result
  sink.answer = MSG_ANSWER_NO;
  AddFileResult r = Add("sources/cbr128-44k.mp3");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_EQ(AudioDescriptionCode(list.Audio(r.audio[0])->entry.format), AUDIODESC_MP3_VBR);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(sink.messages[0].flags & MSG_YESNO);
  sink.answer = MSG_ANSWER_YES;
  r = Add("sources/cbr128-44k.mp3");
  EXPECT_EQ(AudioDescriptionCode(list.Audio(r.audio[0])->entry.format), AUDIODESC_MP3_CBR);
  ASSERT_EQ(sink.messages.size(), 3u);  // question, then "constant"
  // A VBR file is not even asked about.
  r = Add("sources/vbr-44k.mp3");
  EXPECT_EQ(AudioDescriptionCode(list.Audio(r.audio[0])->entry.format), AUDIODESC_MP3_VBR);
  EXPECT_EQ(sink.messages.size(), 3u);
}

TEST(StreamNames, DelayFromTheFileName) {
  struct Case {
    const char* path;
    const char* name;
    int delay;
  } cases[] = {
      {"/x/Track DELAY -120ms.ac3", "Track DELAY -120ms", -120},
      {"Film delay 300 ms.mp3", "Film delay 300 ms", 300},
      {"dir.d/audio.delay.mp3", "audio.delay", 0},        // no "MS"
      {"a/b/DELAY", "DELAY", 0},                          // nothing after it
      {"ms DELAY x40.ac3", "ms DELAY x40", 0},            // no number where it must start
      {"c:\\films\\DELAY +75ms.dts", "DELAY +75ms", 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamNameFromPath(c.path), c.name) << c.path;
    EXPECT_EQ(DelayFromStreamName(StreamNameFromPath(c.path)), c.delay) << c.path;
  }
}

TEST_F(SourceListTest, DelayFileEntersTheTreeWithItsDelay) {
  AddFileResult r = Add("sourcelist/Track DELAY -120ms.ac3");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  SourceListAudio* a = list.Audio(r.audio[0]);
  EXPECT_EQ(a->entry.delay, -120);
  StreamTree tree;
  EXPECT_EQ(FillStreamTree(tree, list), 1);
  EXPECT_EQ(FillStreamTree(tree, list), 0);  // already there
  ASSERT_EQ(tree.Count(), 1);
  const StreamTreeItem& item = tree.Items()[0];
  EXPECT_EQ(item.kind, STI_AUDIO);
  EXPECT_TRUE(item.checked);
  EXPECT_EQ(item.name, "Track DELAY -120ms");
  EXPECT_EQ(item.delay, -120);
  EXPECT_EQ(item.sourceFile, r.fileIndex);
  EXPECT_EQ(a->treeIndex, 0);
  EXPECT_EQ(a->size, 8192);
  const std::string size = FormatSize(8192);
  EXPECT_EQ(list.AudioText(0, true, item.languageCode, item.name),
            "audio: AC3 (128 kbps, CBR, delay: -120 ms, " + size + ", Track DELAY -120ms)");
  EXPECT_EQ(list.AudioText(0, false, "ger", item.name),
            "audio: AC3 (128 kbps, CBR, delay: -120 ms, " + size + ")");
  a->source->SetDefault(true);
  EXPECT_EQ(list.AudioText(0, true, "ger", "x"),
            "(default) audio: AC3 (128 kbps, CBR, delay: -120 ms, " + size + ", ger, x)");
}

TEST_F(SourceListTest, DisplayTextsOfTheOtherKinds) {
  StreamTree tree;
  struct Case {
    const char* file;
    const char* head;  // text before the size
  } cases[] = {
      {"sources/vbr-44k.mp3", "audio: MPEG 1 Layer 3 (VBR, "},
      {"sources/mpeg2-24k.mp3", "audio: MPEG 2 Layer 3 (VBR, "},
      {"audio2/sine44k-stereo.aac", "audio: AAC (MPEG 4, LC, 44100Hz, 2Ch, "},
      {"sourcelist/tone8k.wav", "audio: PCM ("},
  };
  for (const Case& c : cases) {
    AddFileResult r = Add(c.file);
    ASSERT_EQ(r.code, ADDFILE_MEDIA) << c.file;
    int i = r.audio[0];
    AddAudioToTree(tree, list, i);
    SourceListAudio* a = list.Audio(i);
    std::string name = StreamNameFromPath(c.file);
    EXPECT_EQ(list.AudioText(i, true, "", name),
              std::string(c.head) + FormatSize(a->size) + ", " + name + ")")
        << c.file;
  }
  // Vorbis and MPEG CBR carry the bit rate.
  AddFileResult r = Add("audio2/sine44k-stereo.ogg");
  SourceListAudio* v = list.Audio(r.audio[0]);
  std::string t = list.AudioText(r.audio[0], false, "", "");
  EXPECT_EQ(t.rfind("audio: Vorbis (", 0), 0u) << t;
  EXPECT_NE(t.find(StrFormat(" %dCh, %dHz, ", v->source->GetChannels(), v->source->GetFrequency())),
            std::string::npos)
      << t;
  options.openOptions = 2u << 8;
  r = Add("sources/cbr128-44k.mp3");
  EXPECT_EQ(list.AudioText(r.audio[0], false, "", ""), "audio: MPEG 1 Layer 3 (CBR, 128 kbps, )");
  // Not described: the codec id instead of the kind text.
  list.Audio(r.audio[0])->described = false;
  EXPECT_EQ(list.AudioText(r.audio[0], false, "", ""), "audio: A_MPEG/L3 ()");

  EXPECT_EQ(LanguageChildText("ger"), "language code: ger");
  EXPECT_EQ(NameChildText("Musik"), "stream name: Musik");
  EXPECT_EQ(CompressionChildText(1), "compression: zlib");
  EXPECT_EQ(CompressionChildText(0), "");
}

TEST_F(SourceListTest, SubtitleFileGoesIntoTheTreeAtOnce) {
  options.addImmediately = false;  // subtitles do not wait
  AddFileResult r = Add("subtitles/basic.srt");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  ASSERT_EQ(r.subtitles.size(), 1u);
  SourceListSubtitle* s = list.Subtitle(r.subtitles[0]);
  EXPECT_EQ(s->entry.format.codec.codec, CODEC_SUB_SRT);
  EXPECT_EQ(s->entry.source, s->source.get());
  EXPECT_EQ(s->source->GetName(), "basic");
  EXPECT_EQ(list.SubtitleText(0, true, "", "basic"), "Subtitle : SRT");
  EXPECT_EQ(list.SubtitleText(0, true, "eng", "basic"), "Subtitle : SRT (eng, basic)");
  EXPECT_EQ(list.SubtitleText(0, false, "eng", "basic"), "Subtitle : SRT");
  r = Add("subtitles/basic.xsu");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_EQ(list.SubtitleText(r.subtitles[0], true, "", ""), "Subtitle : XSU");
  // Standard files are named by the version of their styles.
  for (const auto& [file, text] : {std::pair<const char*, const char*>{"subtitles/editor.ass", "Subtitle : ASS"},
                                   {"subtitles/legacy.ssa", "Subtitle : SSA"}}) {
    r = Add(file);
    ASSERT_EQ(r.code, ADDFILE_MEDIA) << file;
    EXPECT_EQ(list.SubtitleText(r.subtitles[0], true, "", ""), text);
  }
  StreamTree tree;
  EXPECT_EQ(FillStreamTree(tree, list), 4);
  EXPECT_EQ(tree.Items()[1].kind, STI_SUBTITLE);
  EXPECT_EQ(tree.Items()[1].name, "basic");
}

TEST_F(SourceListTest, UnrecognisedDamagedAndMissingFiles) {
  EXPECT_EQ(Add("sourcelist/note.txt").code, ADDFILE_NOT_RECOGNISED);
  EXPECT_EQ(Add("sourcelist/truncated.mp3").code, ADDFILE_NOT_RECOGNISED);
  EXPECT_EQ(Add("sourcelist/does-not-exist.mp3").code, ADDFILE_CANNOT_OPEN);
  EXPECT_EQ(Add("sourcelist").code, ADDFILE_CANNOT_OPEN);  // a folder
  // Chapter files without a chapter set to take them are left to the caller.
  EXPECT_EQ(Add("sourcelist/chapters.xml").code, ADDFILE_NOT_RECOGNISED);
  EXPECT_TRUE(sink.messages.empty());
  // A Matroska file cut inside its header: the reader refuses it, the line is not kept.
  AddFileResult r = Add("sourcelist/truncated.mkv");
  EXPECT_EQ(r.code, ADDFILE_SOURCE_FAILED);
  EXPECT_EQ(list.FileCount(), 0);
  // An AAC frame header followed by nothing usable: recognised, but no source.
  std::string tmp = ::testing::TempDir() + "/bad.aac";
  {
    DISKFILESTREAM in;
    ASSERT_EQ(in.Open(Data("audio2/sine44k-stereo.aac"), DFS_READ), 1);
    std::vector<uint8_t> head(2000);
    ASSERT_EQ(in.Read(head.data(), int(head.size())), int(head.size()));
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(tmp, DFS_WRITE), 1);
    out.Write(head.data(), int(head.size()));
    out.Close();
  }
  r = list.AddFile(tmp, settings, options);
  EXPECT_GE(r.code, ADDFILE_SOURCE_FAILED);
  EXPECT_LE(r.code, ADDFILE_MEDIA);
  std::remove(tmp.c_str());

  // An AVI file cut inside its header list: recognised, refused with the reader's message.
  std::string avi = ::testing::TempDir() + "/movie.avi";
  {
    const char head[] = "RIFF\x20\0\0\0AVI LIST\x10\0\0\0hdrlavih";
    DISKFILESTREAM out;
    ASSERT_EQ(out.Open(avi, DFS_WRITE), 1);
    out.Write(head, int(sizeof head - 1));
    out.Close();
  }
  sink.messages.clear();
  const int before = list.FileCount();
  r = list.AddFile(avi, settings, options);
  EXPECT_EQ(r.code, ADDFILE_SOURCE_FAILED);
  EXPECT_EQ(r.kind, SFK_AVI);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].text, GetText(TXT_OPEN_FAILED));  // a numbered text, no fixed German
  EXPECT_EQ(list.FileCount(), before);
  std::remove(avi.c_str());
}

TEST_F(SourceListTest, ChapterFilesAreImported) {
  CHAPTERS chapters;
  options.chapters = &chapters;
  AddFileResult r = Add("sourcelist/chapters.xml");
  ASSERT_EQ(r.code, ADDFILE_CHAPTERS);
  EXPECT_EQ(r.chaptersAdded, 2);
  ASSERT_EQ(chapters.GetChapterCount(), 2);
  EXPECT_EQ(chapters.GetDisplayString(0, 0), "One");
  EXPECT_EQ(chapters.GetChapterBegin(1), 60000000000LL);
  EXPECT_EQ(chapters.GetChapterEnd(1), 120000000000LL);
  EXPECT_EQ(chapters.GetDisplayLanguage(1, 0), "ger");
  EXPECT_EQ(list.FileCount(), 0);  // not a file list line

  // Two I-frame lists of one drop are numbered on.
  chapters.Clear();
  r = Add("sourcelist/iframes.txt");
  ASSERT_EQ(r.code, ADDFILE_CHAPTERS);
  EXPECT_EQ(r.chaptersAdded, 2);
  EXPECT_EQ(chapters.GetChapterBegin(0), 10000000000LL);
  EXPECT_EQ(chapters.GetChapterBegin(1), (60000 + 480) * 1000000LL);  // 00:01:00:12
  EXPECT_EQ(chapters.GetDisplayString(1, 0), "chapter 02");
  r = Add("subtitles/iframes.txt");
  ASSERT_EQ(r.code, ADDFILE_CHAPTERS);
  EXPECT_EQ(chapters.GetDisplayString(2, 0), "chapter 03");
  EXPECT_EQ(chapters.GetDisplayString(2, 1), "Kapitel 03");
  // An I-frame list without its marker is no chapter file.
  EXPECT_EQ(Add("subtitles/iframes_nomarker.txt").code, ADDFILE_NOT_RECOGNISED);
}

// Reads a source to its end; the last timecode after the read (ns) and the bytes.
int64_t ReadToEnd(AUDIOSOURCE& s, int64_t* bytes) {
  std::vector<uint8_t> buf(1 << 20);
  int64_t last = 0;
  *bytes = 0;
  for (int guard = 0; guard < 100000; guard++) {
    int64_t tc = 0;
    int n = s.Read(buf.data(), int(buf.size()), 50000, nullptr, nullptr, &tc, nullptr, nullptr);
    if (n <= 0) break;
    *bytes += n;
    last = tc * s.GetTimecodeScale();
  }
  return last;
}

TEST_F(SourceListTest, TwoMp3FilesJoinIntoOneStream) {
  options.addImmediately = false;
  AddFileResult a = Add("sources/join1.mp3");
  AddFileResult b = Add("sources/join2.mp3");
  ASSERT_EQ(a.code, ADDFILE_MEDIA);
  ASSERT_EQ(b.code, ADDFILE_MEDIA);
  EXPECT_TRUE(a.audio.empty());
  EXPECT_FALSE(list.File(a.fileIndex)->joinable);
  EXPECT_FALSE(list.File(a.fileIndex)->inUse);

  CHAPTERS chapters;
  JoinOptions jo;
  jo.openOptions = 0x20000;  // chapters from file names
  jo.chapters = &chapters;
  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {a.fileIndex, b.fileIndex}, jo, &jr), 1);
  ASSERT_EQ(jr.audio.size(), 1u);
  EXPECT_EQ(jr.status.front(), "checking duration of source files...");
  EXPECT_EQ(jr.status.back(), "audio source created successfully ...");
  SourceListAudio* s = list.Audio(jr.audio[0]);
  auto* joined = dynamic_cast<JOINEDAUDIOSOURCE*>(s->source.get());
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->GetPartCount(), 2);
  EXPECT_TRUE(joined->GetContinuousTimecodes());
  EXPECT_EQ(AudioDescriptionCode(s->entry.format), AUDIODESC_MP3_VBR);
  EXPECT_EQ(s->entry.format.from, TRACKFROM_FRAMES);
  EXPECT_EQ(AviHeadersOfEntry(s->entry).format.size(), 30u);
  EXPECT_TRUE(list.File(a.fileIndex)->inUse);
  EXPECT_TRUE(list.File(b.fileIndex)->inUse);

  // Timecodes continue: the joined stream lasts as long as both files' frames.
  int64_t bytes = 0;
  int64_t end = ReadToEnd(*joined, &bytes);
  if (NeedFfprobe()) {
    int frames1 = FfprobeAudio(Data("sources/join1.mp3")).packets;
    int frames2 = FfprobeAudio(Data("sources/join2.mp3")).packets;
    const int64_t frameNs = 1152LL * 1000000000 / 44100;
    EXPECT_NEAR(double(end), double((frames1 + frames2) * frameNs), 2e6);
    // One chapter per file, the second at the first file's length.
    ASSERT_EQ(chapters.GetChapterCount(), 2);
    EXPECT_EQ(jr.chaptersAdded, 2);
    EXPECT_EQ(chapters.GetDisplayString(0, 0), "join1");
    EXPECT_EQ(chapters.GetDisplayString(1, 0), "join2");
    EXPECT_EQ(chapters.GetChapterBegin(0), 0);
    EXPECT_NEAR(double(chapters.GetChapterBegin(1)), double(frames1 * frameNs), 2e6);
  }
  EXPECT_EQ(bytes, 16718 * 2);
  // Files in use cannot be joined again.
  EXPECT_EQ(JoinFiles(list, {a.fileIndex}, jo, &jr), -1);
  EXPECT_TRUE(sink.Shown(FormatText(177, {Data("sources/join1.mp3")})));
}

TEST_F(SourceListTest, JoinChecks) {
  options.addImmediately = false;
  int mp3 = Add("sources/join1.mp3").fileIndex;
  int mp3b = Add("sourcelist/tone48k.mp3").fileIndex;
  int ac3 = Add("sources/ac3-48k.ac3").fileIndex;
  int ogg1 = Add("audio2/sine44k-stereo.ogg").fileIndex;
  int ogg2 = Add("audio2/clicks22k-mono.ogg").fileIndex;
  int mp2 = Add("sources/layer2-48k.mp2").fileIndex;
  JoinOptions jo;
  struct Case {
    std::vector<int> files;
    std::string text;
    std::string caption;
  } cases[] = {
      {{}, GetText(111), GetText(106)},
      {{mp3, mp3b}, "Sample rates do not match!", GetText(106)},
      {{mp3b, mp2}, "Layer versions do not match!", GetText(106)},
      {{mp3, ac3}, GetText(1701), "WARNING"},
      {{ogg1, ogg2}, "", "WARNING"},
  };
  for (const Case& c : cases) {
    sink.messages.clear();
    EXPECT_EQ(JoinFiles(list, c.files, jo, nullptr), -1) << c.text;
    ASSERT_EQ(sink.messages.size(), 1u) << c.text;
    EXPECT_EQ(sink.messages[0].text, c.text);
    EXPECT_EQ(sink.messages[0].caption, c.caption);
  }
  EXPECT_EQ(list.AudioCount(), 0);
  // Nothing was taken from the files: a single one still joins.
  JoinResult jr;
  EXPECT_EQ(JoinFiles(list, {ac3, ac3}, jo, &jr), 1);  // one file named twice
  EXPECT_EQ(dynamic_cast<JOINEDAUDIOSOURCE*>(list.Audio(jr.audio[0])->source.get())->GetPartCount(), 1);
  EXPECT_EQ(AudioDescriptionCode(list.Audio(jr.audio[0])->entry.format), AUDIODESC_AC3);
  EXPECT_EQ(JoinFiles(list, {ogg1}, jo, &jr), 1);
  EXPECT_EQ(AudioDescriptionCode(list.Audio(jr.audio[0])->entry.format), AUDIODESC_VORBIS);
  EXPECT_FALSE(list.Audio(jr.audio[0])->source->IsAVICompatible());
}

TEST_F(SourceListTest, MatroskaTracksOfOneFile) {
  CHAPTERS chapters;
  AddFileResult r = Add("matroska/ffmpeg_mp3_ac3_srt.mkv");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_TRUE(r.audio.empty());  // waits for the builder
  JoinOptions jo;
  jo.chapters = &chapters;
  jo.openOptions = 0x10000 | 0x20000;  // one file: no name chapters
  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {r.fileIndex}, jo, &jr), 1);
  ASSERT_EQ(jr.audio.size(), 2u);
  ASSERT_EQ(jr.subtitles.size(), 1u);
  EXPECT_EQ(chapters.GetChapterCount(), 0);
  SourceListAudio* mp3 = list.Audio(jr.audio[0]);
  SourceListAudio* ac3 = list.Audio(jr.audio[1]);
  EXPECT_EQ(AudioDescriptionCode(mp3->entry.format), AUDIODESC_MP3_VBR);
  EXPECT_EQ(AudioDescriptionCode(ac3->entry.format), AUDIODESC_AC3);
  EXPECT_TRUE(mp3->described);
  // A track is described as its container describes it.
  EXPECT_EQ(mp3->entry.format.from, TRACKFROM_CONTAINER);
  EXPECT_EQ(AudioDescriptionCode(mp3->entry.format), AUDIODESC_MP3_VBR);
  EXPECT_EQ(list.Subtitle(jr.subtitles[0])->source->GetFormat(), CODEC_SUB_SRT);
  EXPECT_TRUE(list.File(r.fileIndex)->inUse);
  StreamTree tree;
  EXPECT_EQ(FillStreamTree(tree, list), 3);

  // Every track delivers what ffprobe sees in the file.
  if (NeedFfprobe()) {
    for (int i = 0; i < 2; i++) {
      int64_t bytes = 0;
      ReadToEnd(*list.Audio(jr.audio[size_t(i)])->source, &bytes);
      int64_t expect = 0;
      for (const peer::Packet& p :
           peer::ProbePackets(Data("matroska/ffmpeg_mp3_ac3_srt.mkv"), StrFormat("a:%d", i)))
        expect += p.size;
      EXPECT_EQ(bytes, expect) << i;
    }
  }

  // A Vorbis track is wrapped into a Vorbis source with its three headers.
  r = Add("matroska/ffmpeg_aac_vorbis.mkv");
  ASSERT_EQ(JoinFiles(list, {r.fileIndex}, jo, &jr), 1);
  ASSERT_EQ(jr.audio.size(), 2u);
  EXPECT_EQ(AudioDescriptionCode(list.Audio(jr.audio[0])->entry.format), AUDIODESC_AAC);
  SourceListAudio* vorbis = list.Audio(jr.audio[1]);
  EXPECT_EQ(AudioDescriptionCode(vorbis->entry.format), AUDIODESC_VORBIS);
  EXPECT_EQ(vorbis->entry.format.codecPrivate.at(0), 2);  // the three headers, Xiph-laced
  std::string t = list.AudioText(jr.audio[1], false, "", "");
  EXPECT_EQ(t.rfind("audio: Vorbis (", 0), 0u) << t;
  int64_t bytes = 0;
  ReadToEnd(*vorbis->source, &bytes);
  EXPECT_GT(bytes, 0);
}

TEST_F(SourceListTest, MatroskaFilesJoinTrackByTrackWithChapters) {
  options.openMatroskaTracks = false;
  int a = Add("sourcelist/join-a.mkv").fileIndex;
  int b = Add("sourcelist/join-b.mkv").fileIndex;
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  CHAPTERS chapters;
  JoinOptions jo;
  jo.chapters = &chapters;
  jo.openOptions = 0x10000 | 0x20000;
  JoinResult jr;
  ASSERT_EQ(JoinFiles(list, {a, b}, jo, &jr), 1);
  ASSERT_EQ(jr.audio.size(), 1u);
  ASSERT_EQ(jr.subtitles.size(), 1u);
  int64_t durA = list.File(a)->container->GetDurationNs();
  ASSERT_GT(durA, 0);

  // Name chapters per file; the first file's own chapters below its name chapter.
  ASSERT_EQ(chapters.GetChapterCount(), 2);
  EXPECT_EQ(chapters.GetDisplayString(0, 0), "join-a");
  EXPECT_EQ(chapters.GetDisplayString(1, 0), "join-b");
  EXPECT_EQ(chapters.GetChapterBegin(1), durA);
  ASSERT_TRUE(chapters.HasChildren(0));
  CHAPTERS* own = chapters.GetChildren(0);
  ASSERT_EQ(own->GetChapterCount(), 2);
  EXPECT_EQ(own->GetDisplayString(1, 0), "Later");
  EXPECT_EQ(own->GetChapterBegin(1), 1000000000LL);
  EXPECT_FALSE(chapters.HasChildren(1));

  // The joined audio: name and language of the first file's track, both files' data.
  SourceListAudio* audio = list.Audio(jr.audio[0]);
  EXPECT_EQ(audio->source->GetName(), "Musik");
  EXPECT_EQ(audio->source->GetLanguageCode(), "ger");
  EXPECT_EQ(dynamic_cast<JOINEDAUDIOSOURCE*>(audio->source.get())->GetPartCount(), 2);
  int64_t bytes = 0;
  int64_t end = ReadToEnd(*audio->source, &bytes);
  EXPECT_GT(end, durA);
  if (NeedFfprobe()) {
    int64_t expect = 0;
    for (const char* f : {"sourcelist/join-a.mkv", "sourcelist/join-b.mkv"})
      for (const peer::Packet& p : peer::ProbePackets(Data(f), "a:0")) expect += p.size;
    EXPECT_EQ(bytes, expect);
  }

  // The subtitles of the second file follow at the first file's end.
  SUBTITLESOURCE* sub = list.Subtitle(jr.subtitles[0])->source.get();
  std::vector<int64_t> times;
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  while (sub->ReadSubtitle(data, tc, dur) == 1 && times.size() < 10) times.push_back(tc);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[0], 200);
  EXPECT_EQ(times[2], durA / 1000000 + 200);
  EXPECT_FALSE(sub->IsAVICompatible());
}

TEST_F(SourceListTest, MatroskaTracksAtOnceAndClearAll) {
  options.openMatroskaTracks = true;
  CHAPTERS chapters;
  options.chapters = &chapters;
  options.openOptions = 0x10000;
  AddFileResult r = Add("sourcelist/join-a.mkv");
  ASSERT_EQ(r.code, ADDFILE_MEDIA);
  EXPECT_EQ(r.audio.size(), 1u);
  EXPECT_EQ(r.subtitles.size(), 1u);
  EXPECT_EQ(r.chaptersAdded, 2);
  EXPECT_EQ(list.RemoveFile(r.fileIndex), -1);  // in use
  Add("sources/ac3-48k.ac3");
  StreamTree tree;
  EXPECT_EQ(FillStreamTree(tree, list), 3);
  EXPECT_EQ(tree.Items()[2].sourceFile, 1);
  list.ClearAll();
  EXPECT_EQ(list.FileCount(), 0);
  EXPECT_EQ(list.AudioCount(), 0);
  EXPECT_EQ(list.SubtitleCount(), 0);
  EXPECT_TRUE(list.BuildOrder().empty());
  // The list is usable again.
  options.addImmediately = false;
  r = Add("sources/ac3-48k.ac3");
  EXPECT_EQ(r.fileIndex, 0);
  EXPECT_EQ(list.RemoveFile(0), 1);
  EXPECT_EQ(list.FileCount(), 0);
}

}  // namespace

namespace {

// The streams of the list go into a Matroska job as they are: joined MP3 files, an AC3
// file with its delay, subtitles of a Matroska file and of an SRT file.
TEST_F(SourceListTest, StreamsOfTheListMuxIntoMatroska) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  options.addImmediately = false;
  int a = Add("sources/join1.mp3").fileIndex;
  int b = Add("sources/join2.mp3").fileIndex;
  JoinOptions jo;
  ASSERT_EQ(JoinFiles(list, {a, b}, jo, nullptr), 1);
  options.addImmediately = true;
  ASSERT_EQ(Add("sourcelist/Track DELAY -120ms.ac3").code, ADDFILE_MEDIA);
  options.openMatroskaTracks = true;
  AddFileResult mkv = Add("sourcelist/join-a.mkv");
  ASSERT_EQ(mkv.subtitles.size(), 1u);
  ASSERT_EQ(Add("subtitles/basic.srt").code, ADDFILE_MEDIA);
  StreamTree tree;
  ASSERT_EQ(FillStreamTree(tree, list), 5);

  CHAPTERS chapters;
  chapters.AddChapter(0, -1, true, false, "All", "eng");
  auto job = std::make_unique<DAI>();
  // The MP3 stream of the Matroska file stays out; the other two audio streams go in.
  for (int i = 0; i < list.AudioCount(); i++)
    if (list.Audio(i)->fileIndex != mkv.fileIndex) job->audiostreams.push_back(&list.Audio(i)->entry);
  for (int i = 0; i < list.SubtitleCount(); i++) job->subtitles.push_back(&list.Subtitle(i)->entry);
  ASSERT_EQ(job->audiostreams.size(), 2u);
  job->dwNbrOfAudioStreams = uint32_t(job->audiostreams.size());
  job->dwNbrOfSubtitles = int(job->subtitles.size());
  std::string base = peer::TempPath("list.mka");
  job->lpFileName = base;
  job->lpFormat = "%s-%d.mka";
  job->dwOutputFormat = OUTPUT_MATROSKA;
  job->splitpoints = std::make_unique<SPLITPOINTLIST>();
  job->settings = settings.Duplicate();
  job->chapters = &chapters;
  ASSERT_EQ(MatroskaMuxThread(std::move(job), nullptr), MUX_DONE);
  std::string out = base.substr(0, base.size() - 4) + "-1.mka";

  int status = 0;
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(out), &status);
  EXPECT_EQ(status, 0) << json;
  for (const char* id : {"\"codec_id\": \"A_MPEG/L3\"", "\"codec_id\": \"A_AC3\"",
                         "\"track_name\": \"Track DELAY -120ms\"", "\"track_name\": \"basic\"",
                         "\"language\": \"eng\""})
    EXPECT_NE(json.find(id), std::string::npos) << id << "\n" << json;
  // The joined stream holds both files' frames, unchanged and in order.
  std::vector<peer::Packet> src = peer::ProbePackets(Data("sources/join1.mp3"), "a:0");
  for (const peer::Packet& p : peer::ProbePackets(Data("sources/join2.mp3"), "a:0")) src.push_back(p);
  std::vector<peer::Packet> dst = peer::ProbePackets(out, "a:0");
  ASSERT_EQ(src.size(), dst.size());
  for (size_t i = 0; i < src.size(); i++) EXPECT_EQ(src[i].hash, dst[i].hash) << i;
  // Both subtitle streams arrive.
  std::string subs = peer::Run("ffmpeg -v error -i " + peer::Quote(out) + " -map 0:s:0 -f srt -");
  EXPECT_NE(subs.find("first"), std::string::npos) << subs;
  if (!HasFailure()) std::remove(out.c_str());
}

}  // namespace
