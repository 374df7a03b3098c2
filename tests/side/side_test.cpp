// Extraction, the stream switches and the information views, inside the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../common/peer.h"
#include "app/extract.h"
#include "app/frontend.h"
#include "app/inforeport.h"
#include "app/joining.h"
#include "app/sourcelist.h"
#include "app/tessalydlg.h"
#include "app/verify.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "core/texts.h"
#include "matroska/ebml.h"
#include "mux/avimux.h"
#include "mux/mkvmux.h"
#include "mux/splitpoints.h"
#include "sources/audiosource.h"
#include "sources/avivideosource.h"
#include "subtitles/chapters.h"
#include "tests/common/files.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class SideTest : public ::testing::Test {
protected:
  void SetUp() override {
    language = LoadLanguageFile(std::string(BRAMEL_SOURCE_DIR) + "/data/lang/English.lng");
    ASSERT_TRUE(language);
    SetCurrentLanguage(language.get());
    SetDefaultAttribs(settings);
  }
  void TearDown() override { SetCurrentLanguage(nullptr); }

  std::unique_ptr<LanguageTable> language;
  CAttribs settings;
};

// A source with a chosen format tag and codec id, for the file-type choice.
class TaggedSource : public AUDIOSOURCE {
public:
  TaggedSource(int t, std::string id) : tag(t), codec(std::move(id)) {}
  int GetFormatTag() override { return tag; }
  std::string GetCodecID() override { return codec; }

private:
  int tag;
  std::string codec;
};

TEST_F(SideTest, SaveAudioChoosesTheFileTypeByTagThenCodecId) {
  struct Case {
    int tag;
    const char* id;
    const char* ext;
  } cases[] = {
      {0x55, "A_MPEG/L2", "mp3"}, {0, "A_MPEG/L3", "mp3"}, {0, "A_MPEG/L2", "mp2"}, {0x2000, "", "ac3"},
      {0, "A_AC3", "ac3"},        {0x2001, "", "dts"},     {0, "A_DTS", "dts"},     {0xFF, "A_AAC", "raw"},
      {1, "", "raw"},           {0, "A_PCM/INT/LIT", "wav"}, {0, "A_PCM/INT/BIG", "wav"},
  };
  for (const Case& c : cases) {
    TaggedSource s(c.tag, c.id);
    EXPECT_STREQ(ChooseAudioFileType(&s).extension, c.ext) << c.tag << " " << c.id;
  }
}

// Every audio stream of a file, as the window builds them.
struct FileStreams {
  SourceList list;
  std::vector<AUDIOSOURCE*> audio;
  bool Open(const std::string& path, CAttribs& settings) {
    AddFileOptions o;
    AddFileResult r = list.AddFile(path, settings, o);
    if (r.code != ADDFILE_MEDIA) return false;
    std::vector<int> idx = r.audio;
    if (idx.empty()) {
      JoinResult jr;
      if (JoinFiles(list, {r.fileIndex}, JoinOptions(), &jr) != 1) return false;
      idx = jr.audio;
    }
    for (int i : idx) audio.push_back(list.Audio(i)->source.get());
    return true;
  }
};

// Sets the stop flag when the n-th write has been made, as a Stop press in the middle.
class StopAfterWrites : public DISKFILESTREAM {
public:
  StopAfterWrites(std::atomic<int>& s, int n) : stop(s), left(n) {}
  int Write(const void* p, int n) override {
    if (left > 0 && --left == 0) stop = 1;
    return DISKFILESTREAM::Write(p, n);
  }

private:
  std::atomic<int>& stop;
  int left;
};

TEST_F(SideTest, StopLeavesAShorterWellFormedFile) {
  REQUIRE_PEER("ffprobe");
  struct Case {
    const char* file;
    int audio;  // n-th audio stream
    int mode;
    const char* ext;
    int stopAt;  // write after which Stop comes; 0: at the first progress shown
  } cases[] = {
      {"matroska/mkvmerge_clusters.mkv", 0, EXTRACT_RAW, "ac3", 5},
      {"matroska/mkvmerge_unlaced.mkv", 2, EXTRACT_ADTS, "aac", 20},
      {"matroska/mkvmerge_unlaced.mkv", 3, EXTRACT_OGG, "ogg", 0},
      {"matroska/mkvmerge_unlaced.mkv", 0, EXTRACT_RAW, "mp3", 20},
      {"side/pcm_s16le.mkv", 0, EXTRACT_WAV, "wav", 2},  // the head, then one block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + c.ext);
    FileStreams fs;
    ASSERT_TRUE(fs.Open(kData + "/" + c.file, settings));
    ASSERT_LT(c.audio, int(fs.audio.size()));
    AUDIOSOURCE* src = fs.audio[size_t(c.audio)];
    const std::string fullPath = peer::TempPath(std::string("full.") + c.ext);
    const std::string cutPath = peer::TempPath(std::string("cut.") + c.ext);
    ExtractResult full, cut;
    {
      DISKFILESTREAM out;
      ASSERT_EQ(out.Open(fullPath, DFS_WRITE), 1);
      ASSERT_EQ(ExtractAudioStream(src, c.mode, &out, settings, ExtractHooks(), &full), 1);
      out.Close();
    }
    {
      std::atomic<int> stop{0};
      ExtractHooks hooks;
      hooks.stop = &stop;
      if (c.stopAt == 0) hooks.progress = [&](int64_t, int64_t) { stop = 1; };
      StopAfterWrites out(stop, c.stopAt);
      ASSERT_EQ(out.Open(cutPath, DFS_WRITE), 1);
      ASSERT_EQ(ExtractAudioStream(src, c.mode, &out, settings, hooks, &cut), 1);
      out.Close();
    }
    EXPECT_FALSE(full.stopped);
    EXPECT_TRUE(cut.stopped);
    EXPECT_GT(cut.frames, 0);
    EXPECT_LT(cut.frames, full.frames);
    EXPECT_LT(cut.bytes, full.bytes);
    EXPECT_EQ(peer::Run("ffprobe -v error -show_entries packet=size " + peer::Quote(cutPath) + " 2>&1 >/dev/null"), "");
    if (c.mode == EXTRACT_WAV) {
      // The shorter file holds the first samples of the full one, and its head says how many.
      const std::string a = files::ReadText(cutPath), b = files::ReadText(fullPath);
      ASSERT_GT(a.size(), kWavHeadSize);
      EXPECT_EQ(b.compare(kWavHeadSize, a.size() - kWavHeadSize, a, kWavHeadSize), 0);
      uint32_t data = 0;
      std::memcpy(&data, a.data() + kWavHeadSize - 4, 4);
      EXPECT_EQ(data, a.size() - kWavHeadSize);
    } else {
      // The shorter file holds the first packets of the full one, whole.
      std::vector<peer::Packet> a = peer::ProbePackets(cutPath), b = peer::ProbePackets(fullPath);
      ASSERT_FALSE(a.empty());
      ASSERT_LT(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].hash, b[i].hash) << i;
    }
    std::remove(fullPath.c_str());
    std::remove(cutPath.c_str());
  }
}

// The WAV head stays RIFF while its size fits 32 bits, then becomes RF64 with the sizes in
// its ds64 chunk (where RIFF had its JUNK chunk), so the head keeps its length.
TEST_F(SideTest, WavHeadTurnsRf64Past4GiB) {
  auto le = [](const std::vector<uint8_t>& h, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | h[at + size_t(i)];
    return v;
  };
  const int64_t last = 0xFFFFFFFEll - int64_t(kWavHeadSize - 8);  // the largest even size that fits
  struct Case {
    int64_t data;
    bool rf64;
  } cases[] = {{0, false}, {4801, false}, {last, false}, {last + 2, true}, {int64_t(5) << 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::vector<uint8_t> h = BuildWavHead(2, 48000, 24, 6, c.data);
    ASSERT_EQ(h.size(), kWavHeadSize);
    const uint64_t riff = kWavHeadSize - 8 + uint64_t(c.data) + uint64_t(c.data & 1);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), c.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), c.rf64 ? "ds64" : "JUNK");
    EXPECT_EQ(le(h, 4, 4), c.rf64 ? 0xFFFFFFFFull : riff);
    EXPECT_EQ(le(h, 100, 4), c.rf64 ? 0xFFFFFFFFull : uint64_t(c.data));
    if (c.rf64) {
      EXPECT_EQ(le(h, 20, 8), riff);
      EXPECT_EQ(le(h, 28, 8), uint64_t(c.data));
      EXPECT_EQ(le(h, 36, 8), uint64_t(c.data) / 6);
    }
    // fmt: integer PCM, 2 channels, 48000 Hz, 288000 bytes/s, blocks of 6, 24 bits.
    EXPECT_EQ(std::string(h.begin() + 72, h.begin() + 76), "fmt ");
    EXPECT_EQ(le(h, 80, 2), 1u);
    EXPECT_EQ(le(h, 82, 2), 2u);
    EXPECT_EQ(le(h, 84, 4), 48000u);
    EXPECT_EQ(le(h, 88, 4), 288000u);
    EXPECT_EQ(le(h, 92, 2), 6u);
    EXPECT_EQ(le(h, 94, 2), 24u);
  }
}

TEST_F(SideTest, StreamSwitchesToggleDefaultAndSbr) {
  NullFrontEnd fe;
  TessalyDlg dlg(fe);
  AppPaths paths;
  dlg.InitBare(paths);
  dlg.AddFile(kData + "/audio2/sine44k-stereo.aac", -1, false);
  ASSERT_EQ(dlg.session.streams.Count(), 1);
  StreamTreeItem* item = dlg.session.streams.Nth(0);
  AUDIOSOURCE* src = dlg.session.AudioOfItem(*item)->source.get();
  const int def = item->isDefault;
  ASSERT_EQ(dlg.Dispatch({IDM_SETDEFAULTTRACK, 0, "", -1}), 1);
  EXPECT_EQ(item->isDefault, def ? 0 : 1);
  EXPECT_EQ(src->IsDefault(), item->isDefault != 0);
  ASSERT_EQ(dlg.Dispatch({IDM_SETDEFAULTTRACK, 0, "", -1}), 1);
  EXPECT_EQ(item->isDefault, def);
  const bool sbr = src->GetCodecInfo().aacSbr;
  ASSERT_EQ(dlg.Dispatch({IDM_CHANGESBR, 0, "", -1}), 1);
  EXPECT_EQ(src->GetCodecInfo().aacSbr, !sbr);
  EXPECT_EQ(item->sbr, sbr ? 0 : 1);
  EXPECT_EQ(src->GetOutputFrequency(), sbr ? 44100 : 88200);
  // A tree item that does not exist changes nothing.
  EXPECT_EQ(dlg.Dispatch({IDM_SETDEFAULTTRACK, 5, "", -1}), 1);
  dlg.Close();
}

// Cut, emptied and corrupted copies of a good file: every view ends, with a message.
TEST_F(SideTest, ViewsOfDamagedFilesEndWithAMessage) {
  const std::string good = files::ReadText(kData + "/side/all_kinds.mkv");
  ASSERT_GT(good.size(), 10000u);
  std::vector<std::string> inputs;
  for (size_t cut : {size_t(0), size_t(3), size_t(40), size_t(100), size_t(500), size_t(4500), good.size() / 2,
                     good.size() - 1})
    inputs.push_back(good.substr(0, cut));
  std::string flipped = good;
  for (size_t i = 60; i < flipped.size(); i += 997) flipped[i] = char(flipped[i] ^ 0x5A);
  inputs.push_back(flipped);
  inputs.push_back(files::ReadText(kData + "/side/damaged.mkv"));
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string& in = inputs[k];
    MEMBLOCKSTREAM s;
    ASSERT_EQ(s.Open(int(in.size()), true), 1);
    if (!in.empty()) s.Fill(in.data(), int(in.size()));
    s.Seek(0);
    std::vector<std::string> report = BuildMatroskaReport(&s, nullptr, true);
    ASSERT_GT(report.size(), 3u);
    std::string all;
    for (const std::string& l : report) all += l + "\n";
    EXPECT_TRUE(all.find("parser reported") != std::string::npos || all.find("no Matroska file") != std::string::npos)
        << all;
    s.Seek(0);
    std::vector<std::string> tree = BuildEBMLTree(&s, true, 100000);
    ASSERT_FALSE(tree.empty());
    s.Seek(0);
    std::string json = BuildJsonReport(&s, "x", nullptr, true);
    EXPECT_EQ(json.back(), '\n');
    EXPECT_NE(json.find("\"problems\": ["), std::string::npos);
  }
}

TEST_F(SideTest, TreeShowsBlocksAndIsBounded) {
  DISKFILESTREAM f;
  ASSERT_EQ(f.Open(kData + "/matroska/mkvmerge_laced.mkv", DFS_READ), 1);
  std::vector<std::string> tree = BuildEBMLTree(&f, false);
  std::string all;
  for (const std::string& l : tree) all += l + "\n";
  for (const char* want : {"Cluster, ", "  TimeCode, ", "lacing: xiph", "lacing: EBML", "number of frames: 8 (",
                           "time code, relative to cluster: ", "absolute time code: 00:00:0", "CodecID, ", ": A_VORBIS"})
    EXPECT_NE(all.find(want), std::string::npos) << want;
  f.Seek(0);
  std::vector<std::string> cut = BuildEBMLTree(&f, true, 50);
  ASSERT_EQ(cut.size(), 51u);
  EXPECT_EQ(cut.back(), "(tree cut after 50 lines)");
  f.Close();
}

// A job's output compared with sources that differ from it in one way each.
TEST_F(SideTest, VerificationFindsEveryKindOfDifference) {
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo";
  const std::string out = peer::TempPath("verify.mka");
  const std::string script = peer::TempPath("verify.x3s");
  {
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(script, DFS_WRITE), 1);
    std::string text = "Files ";
    text.append(demo).append("/music.mp3\nFiles ").append(demo).append("/subtitles.srt\nSET OUTPUT OPTIONS\n");
    text.append("SET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART ").append(out).append("\n");
    ASSERT_EQ(f.Write(text.data(), int(text.size())), int(text.size()));
    f.Close();
  }
  // A user folder of its own: the settings and projects of the user's, or of another run
  // at the same time, stay out of it.
  files::TempDir home("bramel-home");
  ASSERT_FALSE(home.path().empty());
  std::string run = std::string(BRAMEL_BIN_DIR) + "/bramel";
  run = "BRAMEL_HOME=" + peer::Quote(home.path()) + " " + peer::Quote(run) + " " + peer::Quote(script) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  FileStreams music, subs, other;
  ASSERT_TRUE(music.Open(demo + "/music.mp3", settings));
  ASSERT_TRUE(other.Open(demo + "/effects.ac3", settings));
  AddFileResult sr = subs.list.AddFile(demo + "/subtitles.srt", settings, AddFileOptions());
  ASSERT_EQ(sr.code, ADDFILE_MEDIA);
  ASSERT_EQ(sr.subtitles.size(), 1u);
  auto account = [&]() {
    JobAccount a;
    a.files = {out};
    JobStreamAccount m;
    m.kind = TRACK_AUDIO;
    m.number = 1;
    m.track = 0;
    m.source = music.audio[0];
    m.readMode = 1;
    m.framesRead = m.framesWritten = 308;
    JobStreamAccount t;
    t.kind = TRACK_SUBTITLE;
    t.number = 1;
    t.track = 1;
    t.source = subs.list.Subtitle(sr.subtitles[0])->source.get();
    t.framesRead = t.framesWritten = 3;
    a.streams = {m, t};
    return a;
  };
  VerifyResult r;
  ASSERT_EQ(VerifyOutputs(account(), r), 1) << r.failure;
  EXPECT_EQ(r.streams[0].frames, 308);
  EXPECT_EQ(r.streams[1].frames, 3);
  EXPECT_LT(r.streams[0].maxDeviationNs, 10000);

  struct Case {
    const char* what;
    std::function<void(JobAccount&)> change;
    const char* failure;
  } cases[] = {
      {"delay", [](JobAccount& a) { a.streams[0].delayNs = 20000000; }, "time "},
      {"count", [](JobAccount& a) { a.streams[1].framesWritten = 2; }, "the job wrote 2"},
      {"other source", [&](JobAccount& a) { a.streams[0].source = other.audio[0]; }, "audio 1, frame 1: "},
      {"stopped early",
       [](JobAccount& a) {
         a.files.clear();
         a.streams[0].framesWritten = 0;
         a.streams[1].framesWritten = 0;
       },
       "the source has more frames than the output"},
      {"missing file", [](JobAccount& a) { a.files.push_back("/nonexistent/x.mka"); }, "cannot be read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobAccount a = account();
    c.change(a);
    EXPECT_EQ(VerifyOutputs(a, r), -1);
    EXPECT_NE(r.failure.find(c.failure), std::string::npos) << r.failure;
  }
  {
    // A stopped job may leave the rest of its sources out.
    JobAccount a = account();
    a.files.clear();
    a.streams[0].framesWritten = a.streams[1].framesWritten = 0;
    a.stopped = true;
    EXPECT_EQ(VerifyOutputs(a, r), 1) << r.failure;
  }
  {
    // One changed byte inside the frame data of the output.
    std::string bytes = files::ReadText(out);
    MatroskaReader reader;
    DISKFILESTREAM in;
    ASSERT_EQ(in.Open(out, DFS_READ), 1);
    ASSERT_EQ(reader.Open(&in), 1);
    MKVBlockPtr b;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(reader.ReadBlock(&b), MKVR_OK);
    const std::string frame(reinterpret_cast<const char*>(b->data.Data()), 64);
    reader.Close();
    in.Close();
    size_t at = bytes.find(frame);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 30] = char(bytes[at + 30] ^ 1);
    DISKFILESTREAM f;
    ASSERT_EQ(f.Open(out, DFS_WRITE), 1);
    ASSERT_EQ(f.Write(bytes.data(), int(bytes.size())), int(bytes.size()));
    f.Close();
    EXPECT_EQ(VerifyOutputs(account(), r), -1);
    EXPECT_NE(r.failure.find("the bytes differ"), std::string::npos) << r.failure;
  }
  std::remove(out.c_str());
  std::remove(script.c_str());
}

// A video stream whose frames, key flags and frame duration can be changed after the job,
// so that the source differs from what was written in one way.
class KnobFrames : public VIDEOFRAMESTREAM {
public:
  explicit KnobFrames(int frames) {
    for (int i = 0; i < frames; i++) sizes.push_back(100 + i % 7);
    format.assign(40, 0);
    format[0] = 40;
    format[4] = 160;
    format[8] = 120;
    std::memcpy(format.data() + 16, "ZLKV", 4);
  }
  std::vector<int> sizes;  // 0 = a drop frame
  int64_t ns = 40000000;
  int keyEvery = 10;
  std::vector<uint8_t> format;
  int64_t GetFrameCount() override { return int64_t(sizes.size()); }
  int64_t GetNanoSecPerFrame() override { return ns; }
  int64_t GetFrameSize(int64_t n) override { return n >= 0 && n < int64_t(sizes.size()) ? sizes[size_t(n)] : -1; }
  int ReadFrame(int64_t n, void* dest, int size) override {
    if (n < 0 || n >= int64_t(sizes.size()) || sizes[size_t(n)] > size) return -1;
    for (int i = 0; i < sizes[size_t(n)]; i++) static_cast<uint8_t*>(dest)[i] = Byte(n, i);
    return sizes[size_t(n)];
  }
  bool IsKeyFrame(int64_t n) override { return n % keyEvery == 0; }
  const std::vector<uint8_t>& GetFormat() override { return format; }
  static uint8_t Byte(int64_t n, int i) { return uint8_t(n * 31 + i); }
  std::string Frame(int64_t n) const {
    std::string f;
    for (int i = 0; i < sizes[size_t(n)]; i++) f += char(Byte(n, i));
    return f;
  }
};

// Every output of a video job reads back equal to its sources; each kind of damage to the
// output (or difference of the source) is named.
TEST_F(SideTest, VerificationComparesVideoAndAviOutputs) {
  struct Layout {
    const char* what;
    int format;
    bool laced;
    bool split;
    bool openDml;
  } layouts[] = {
      {"mkv", OUTPUT_MATROSKA, false, false, false}, {"mkv laced", OUTPUT_MATROSKA, true, false, false},
      {"mkv split", OUTPUT_MATROSKA, false, true, false}, {"avi", OUTPUT_AVI, false, false, false},
      {"avi OpenDML split", OUTPUT_AVI, false, true, true},
  };
  enum Fault { NONE, FLIP, KEY, DROPPED, RATE, MISSING_PART, PART_LEFT_OUT, SUB_TEXT, SUB_TIME };
  struct FaultCase {
    Fault fault;
    const char* failure;
  } faults[] = {
      {NONE, ""},
      {FLIP, "video 1, frame 18: the bytes differ"},
      {KEY, "key frame"},
      {DROPPED, "video 1, frame 21: "},
      {RATE, "time "},
      {MISSING_PART, "cannot be read back"},
      {PART_LEFT_OUT, "video 1"},
      // AVI subtitles: the first entry (0.5 s to 2.5 s) in the first part.
      {SUB_TEXT, "subtitles 1, frame 1: the text differs"},
      {SUB_TIME, "subtitles 1, frame 1: 600000000 to "},
  };
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo";
  const std::string mp3 = kData + "/sources/cbr128-44k.mp3";
  for (const Layout& l : layouts) {
    for (const FaultCase& fc : faults) {
      if ((fc.fault == MISSING_PART || fc.fault == PART_LEFT_OUT) && !l.split) continue;
      // Standard AVI keeps its key flags in idx1 only, where one can be cleared in place.
      if (fc.fault == KEY && l.openDml) continue;
      const bool avi = l.format == OUTPUT_AVI;
      if ((fc.fault == SUB_TEXT || fc.fault == SUB_TIME) && !avi) continue;
      SCOPED_TRACE(std::string(l.what) + ", fault " + std::to_string(int(fc.fault)));
      KnobFrames frames(60);
      for (int n : {5, 33}) frames.sizes[size_t(n)] = 0;
      AVIVIDEOSOURCE video;
      ASSERT_EQ(video.Open(&frames), 1);
      FileStreams music;
      ASSERT_TRUE(music.Open(mp3, settings));
      SourceListAudio* a = music.list.Audio(0);
      ASSERT_NE(a, nullptr);
      a->entry.source = a->source.get();
      SourceList subs;
      AddFileResult sr = subs.AddFile(demo + "/subtitles.srt", settings, AddFileOptions());
      ASSERT_EQ(sr.subtitles.size(), 1u);
      SourceListSubtitle* sub = subs.Subtitle(sr.subtitles[0]);
      sub->entry.source = sub->source.get();
      CHAPTERS chapters;
      CAttribs s;
      SetDefaultAttribs(s);
      s.Set("output/general/unbuffered", 0);
      s.Set("output/avi/opendml/on", l.openDml ? 1 : 0);
      if (l.laced) {
        s.Set("output/mkv/force v1.0", 0);
        s.Set("output/mkv/lacing/style", 3);
        s.Set("output/mkv/lacing/video/on", 1);
        s.Set("output/mkv/lacing/video/frames", 4);
      }
      const std::string ext = l.format == OUTPUT_AVI ? "avi" : "mkv";
      const std::string base = peer::TempPath("verifyvideo." + ext);
      auto job = std::make_unique<DAI>();
      job->videosource = &video;
      job->dwUseVideo = 1;
      job->audiostreams.push_back(&a->entry);
      job->dwNbrOfAudioStreams = 1;
      if (avi) {
        job->subtitles.push_back(&sub->entry);
        job->dwNbrOfSubtitles = 1;
      }
      job->lpFileName = base;
      job->lpFormat = "%s-%d." + ext;
      job->dwOutputFormat = l.format;
      job->splitpoints = std::make_unique<SPLITPOINTLIST>();
      if (l.split) {
        ASSERT_EQ(job->splitpoints->Add("0:00:01.000"), 1);
      }
      job->settings = s.Duplicate();
      job->chapters = &chapters;
      auto account = std::make_shared<JobAccount>();
      job->account = account;
      ASSERT_EQ(l.format == OUTPUT_AVI ? AVIMuxThread(std::move(job), nullptr)
                                       : MatroskaMuxThread(std::move(job), nullptr),
                MUX_DONE);
      ASSERT_EQ(account->files.size(), l.split ? 2u : 1u);
      ASSERT_EQ(account->streams.size(), avi ? 3u : 2u);
      ASSERT_EQ(account->streams[0].kind, TRACK_VIDEO);
      // Matroska leaves the two empty frames out; AVI keeps their place.
      EXPECT_EQ(account->streams[0].framesWritten, l.format == OUTPUT_AVI ? 60 : 58);

      std::string first = files::ReadText(account->files[0]);
      switch (fc.fault) {
        case NONE:
          break;
        case FLIP: {
          const size_t at = first.find(frames.Frame(17));
          ASSERT_NE(at, std::string::npos);
          first[at + 50] = char(first[at + 50] ^ 0x10);
          files::WriteText(account->files[0], first);
          break;
        }
        case KEY:
          if (l.format == OUTPUT_AVI) {
            // Frame 10 loses its key flag in idx1.
            const size_t idx = first.rfind("idx1");
            ASSERT_NE(idx, std::string::npos);
            int videoChunks = 0;
            size_t e = idx + 8;
            for (; e + 16 <= first.size(); e += 16)
              if (first.compare(e, 4, "00dc") == 0 && videoChunks++ == 10) break;
            ASSERT_LE(e + 16, first.size());
            ASSERT_NE(first[e + 4] & 0x10, 0);
            first[e + 4] = char(first[e + 4] & ~0x10);
          } else {
            // The first reference of a delta frame becomes a Void element: the frame reads as a key frame.
            const size_t at = first.find("\xfb\x81", first.find(frames.Frame(0)));
            ASSERT_NE(at, std::string::npos);
            first[at] = char(0xec);
          }
          files::WriteText(account->files[0], first);
          break;
        case DROPPED:
          // The source has a frame the output lacks.
          frames.sizes.insert(frames.sizes.begin() + 20, 90);
          ASSERT_EQ(video.Open(&frames), 1);
          break;
        case RATE:
          frames.ns = 42000000;
          ASSERT_EQ(video.Open(&frames), 1);
          break;
        case MISSING_PART:
          std::remove(account->files[1].c_str());
          break;
        case PART_LEFT_OUT:
          account->files.pop_back();
          break;
        case SUB_TEXT:
        case SUB_TIME: {
          const std::string was = fc.fault == SUB_TEXT ? "Bramel demo" : "00:00:00,500 -->";
          const size_t at = first.find(was);
          ASSERT_NE(at, std::string::npos);
          first.replace(at, was.size(), fc.fault == SUB_TEXT ? "Bramal demo" : "00:00:00,600 -->");
          files::WriteText(account->files[0], first);
          break;
        }
      }
      VerifyResult r;
      const int rc = VerifyOutputs(*account, r);
      if (fc.fault == NONE) {
        EXPECT_EQ(rc, 1) << r.failure;
        EXPECT_EQ(r.streams[0].frames, account->streams[0].framesWritten);
        EXPECT_EQ(r.streams[1].frames, account->streams[1].framesWritten);
        EXPECT_GT(r.streams[1].bytes, 40000);
        EXPECT_LT(r.streams[0].maxDeviationNs, 1000000);
        if (avi) {
          // The entry is cut at the end of the video; split at 1 s, it is in the first part
          // only, as it covers all of the second.
          EXPECT_EQ(r.streams[2].frames, 1);
          EXPECT_EQ(r.streams[2].frames, account->streams[2].framesWritten);
        }
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_NE(r.failure.find(fc.failure), std::string::npos) << r.failure;
      }
      for (const std::string& f : account->files) std::remove(f.c_str());
    }
  }
}

}  // namespace
