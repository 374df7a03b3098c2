// The AVI mux loop on a video made in memory and real audio and subtitle files: every
// output is read by ffprobe and ffmpeg without a word, every video frame comes back with
// its key flag, the audio bytes come back whole and in step with the video.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <filesystem>

#include "app/streamentry.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/texts.h"
#include "mux/avimux.h"
#include "mux/silencesource.h"
#include "mux/splitpoints.h"
#include "sources/ac3source.h"
#include "sources/cbraudiosource.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/videosource.h"
#include "sources/wavfile.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/peer.h"
#include "tests/common/files.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;


// A video made in memory: frames of a compression no reader decodes, 25 frames a second.
class MEMVIDEO : public VIDEOSOURCE {
public:
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> keys;
  std::vector<uint8_t> bih = std::vector<uint8_t>(40, 0);
  int64_t cur = 0;

  MEMVIDEO(int n, int keyEvery, uint32_t seed, int leadingDeltas = 0, int spread = 4000) {
    std::mt19937 rng(seed);
    for (int i = 0; i < n; i++) {
      std::vector<uint8_t> f(size_t(200 + rng() % uint32_t(spread)));
      for (auto& b : f) b = uint8_t(rng());
      frames.push_back(f);
      keys.push_back(i >= leadingDeltas && (i - leadingDeltas) % keyEvery == 0);
    }
    PutLE32(&bih[0], 40);
    PutLE32(&bih[4], 64);
    PutLE32(&bih[8], 48);
    PutLE16(&bih[12], 1);
    PutLE16(&bih[14], 24);
    std::memcpy(&bih[16], "ZZZZ", 4);
  }
  static void PutLE32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i)); }
  static void PutLE16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

  int GetFrame(void* dest, int size, int64_t* tc, VIDEOFRAMEINFO* info) override {
    if (cur >= int64_t(frames.size())) return VIDEO_END;
    const auto& f = frames[size_t(cur)];
    if (int(f.size()) > size) return VIDEO_TOO_SMALL;
    std::memcpy(dest, f.data(), f.size());
    if (tc) *tc = cur * 40000;
    if (info) {
      info->bKeyFrame = keys[size_t(cur)];
      info->iReferenceCount = info->bKeyFrame ? 0 : 1;
      info->qwFrameNumber = cur;
    }
    cur++;
    return int(f.size());
  }
  int64_t GetNanoSecPerFrame() override { return 40000000; }
  int64_t GetNbrOfFrames(int) override { return int64_t(frames.size()); }
  int64_t GetCurrentFrameNumber() override { return cur; }
  bool IsKeyFrame(int64_t n) override { return n >= 0 && n < int64_t(keys.size()) && keys[size_t(n)]; }
  int IsNextFrameKeyFrame() override { return cur < int64_t(keys.size()) ? (keys[size_t(cur)] ? 1 : 0) : -1; }
  bool IsEndOfStream() override { return cur >= int64_t(frames.size()); }
  int Seek(int64_t) override {
    cur = 0;
    return 1;
  }
  const uint8_t* GetFormat() override { return bih.data(); }
  int GetFormatSize() override { return 40; }
  int64_t GetSizeOrEstimate() override {
    int64_t n = 0;
    for (auto& f : frames) n += int64_t(f.size());
    return n;
  }
};

struct Sink : IMessageSink {
  std::vector<std::string> messages;
  int ShowMessage(const std::string& text, const std::string& caption, int) override {
    messages.push_back(text);
    return MSG_ANSWER_YES;
  }
  void LogLine(int, const std::string&) override {}
};

// One audio file opened as the program opens it.
struct AudioFile {
  DISKFILESTREAM file;
  std::unique_ptr<WAVFILE> wav;
  std::unique_ptr<AUDIOSOURCE> source;
  AudioStreamEntry entry;
  std::string path;
  bool Open(const std::string& p, int delay = 0) {
    path = p;
    if (file.Open(p, DFS_READ) != 1) return false;
    std::string ext = p.substr(p.rfind('.') + 1);
    if (ext == "mp3" || ext == "mp2") {
      auto m = std::make_unique<MPEGAUDIOSOURCE>();
      if (m->Open(&file) != 1) return false;
      if (m->CheckCBR(-1)) m->SetCBR(true);
      source = std::move(m);
    } else if (ext == "ac3") {
      auto m = std::make_unique<AC3SOURCE>();
      if (m->Open(&file) != 1) return false;
      source = std::move(m);
    } else if (ext == "dts") {
      auto m = std::make_unique<DTSSOURCE>();
      if (m->Open(&file) != 1) return false;
      source = std::move(m);
    } else if (ext == "wav") {
      wav = std::make_unique<WAVFILE>();
      if (wav->Open(&file, 1) != 1) return false;
      auto m = std::make_unique<CBRAUDIOSOURCE>();
      if (m->Open(wav.get()) != 1) return false;
      source = std::move(m);
    }
    if (!source || InitAudioStreamEntry(entry, source.get()) != 1) return false;
    entry.source = source.get();
    entry.delay = delay;
    return true;
  }
  // The stream's bytes as ffmpeg takes them out of the file (tags left out).
  std::vector<uint8_t> Payload() const {
    std::string raw = peer::TempPath("src.raw");
    peer::Run("ffmpeg -nostdin -v error -y -i " + peer::Quote(path) + " -map 0:a -c copy -f data " + peer::Quote(raw));
    auto b = files::ReadBytes(raw);
    std::remove(raw.c_str());
    return b;
  }
};

struct Job {
  MEMVIDEO video;
  std::vector<std::unique_ptr<AudioFile>> audio;
  DISKFILESTREAM srtFile;
  std::unique_ptr<SUBTITLES> srt;
  SubtitleStreamEntry subEntry;
  CAttribs settings;
  std::string base;
  Job(int frames = 75, int keyEvery = 10, int leading = 0, int spread = 4000)
      : video(frames, keyEvery, 7, leading, spread) {
    SetDefaultAttribs(settings);
    settings.Set("output/general/unbuffered", 0);
  }
  bool AddAudio(const std::string& p, int delay = 0) {
    audio.push_back(std::make_unique<AudioFile>());
    return audio.back()->Open(p, delay);
  }
  bool AddSrt(const std::string& text) {
    std::string p = peer::TempPath("in.srt");
    srtPath = p;
    std::ofstream(p) << text;
    srt = std::make_unique<SUBTITLES>();
    if (srtFile.Open(p, DFS_READ) != 1 || srt->Open(&srtFile) != 1) return false;
    srt->SetName("English");
    subEntry.source = srt.get();
    subEntry.format = srt->GetTrackFormat();
    return true;
  }
  std::unique_ptr<DAI> Make(const std::string& name) {
    base = peer::TempPath(name);
    auto job = std::make_unique<DAI>();
    job->videosource = &video;
    job->dwUseVideo = 1;
    for (auto& a : audio) job->audiostreams.push_back(&a->entry);
    job->dwNbrOfAudioStreams = uint32_t(audio.size());
    if (srt) job->subtitles.push_back(&subEntry);
    job->dwNbrOfSubtitles = srt ? 1 : 0;
    job->lpFileName = base + ".avi";
    job->lpFormat = "%s-%d.avi";
    job->dwOutputFormat = OUTPUT_AVI;
    job->dwNbrOfFrames = uint32_t(video.frames.size());
    job->dwFrameMode = 1;
    job->splitpoints = std::make_unique<SPLITPOINTLIST>();
    job->settings = settings.Duplicate();
    return job;
  }
  std::string File(int n) const { return base + "-" + std::to_string(n) + ".avi"; }
  void Remove() {
    for (int n = 1; n < 50; n++) std::remove(File(n).c_str());
  }
  ~Job() {
    if (!srtPath.empty()) std::remove(srtPath.c_str());
  }
  std::string srtPath;  // the subtitle file AddSrt wrote
};

// Lines of a peer's output that do not contain the given text.
std::string Without(const std::string& out, const char* text) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t e = out.find('\n', at);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(at, e - at);
    at = e + 1;
    if (!text || (line.find(text) == std::string::npos && line.find("Last message repeated") == std::string::npos))
      kept += line + "\n";
  }
  return kept == "\n" ? std::string() : kept;
}

// ffmpeg's stream copy cannot time the frames after the first of a chunk that holds several
// MPEG audio frames (its parser leaves them without timestamps); tolerate only that.
void ExpectSilentPeers(const std::string& path, bool severalMpegFramesPerChunk = false) {
  int status = 0;
  std::string probe = peer::Run("ffprobe -v error " + peer::Quote(path) + " 2>&1 >/dev/null");
  EXPECT_EQ(probe.substr(0, 400), "") << path;
  std::string copy =
      peer::Run("ffmpeg -nostdin -v error -i " + peer::Quote(path) + " -map 0 -c copy -f null - 2>&1", &status);
  if (severalMpegFramesPerChunk) copy = Without(copy, "non monotonically increasing dts");
  EXPECT_EQ(copy.substr(0, 400), "") << path;
  EXPECT_EQ(status, 0);
}

// Video packets of the files, in order, each with its key flag.
struct VideoSeen {
  std::vector<std::string> hashes;
  std::vector<bool> keys;
  std::vector<size_t> firstOfFile;
};
void CollectVideo(const std::string& path, VideoSeen& v) {
  v.firstOfFile.push_back(v.hashes.size());
  for (const peer::Packet& p : peer::ProbePackets(path, "v:0")) v.hashes.push_back(p.hash);
  std::string flags =
      peer::Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + peer::Quote(path));
  for (size_t i = 0; i < flags.size(); i += 3) v.keys.push_back(flags[i] == 'K');
}

std::vector<uint8_t> StreamBytes(const std::string& path, const std::string& map) {
  std::string raw = path + ".raw";
  peer::Run("ffmpeg -nostdin -v error -y -i " + peer::Quote(path) + " -map " + map + " -c copy -f data " +
            peer::Quote(raw));
  auto b = files::ReadBytes(raw);
  std::remove(raw.c_str());
  return b;
}

// Largest distance (ms) between the audio written so far and the video, over the file.
double LargestDrift(const std::string& path, int audioIndex) {
  std::string out = peer::Run("ffprobe -v error -show_entries packet=stream_index,pos,duration_time -of csv=p=0 " +
                              peer::Quote(path));
  struct P { int s; int64_t pos; double dur; };
  std::vector<P> ps;
  size_t at = 0;
  while (at < out.size()) {
    size_t e = out.find('\n', at);
    std::string line = out.substr(at, e - at);
    at = e == std::string::npos ? out.size() : e + 1;
    P p{};
    if (std::sscanf(line.c_str(), "%d,%lld,%lf", &p.s, reinterpret_cast<long long*>(&p.pos), &p.dur) == 3)
      ps.push_back(p);
  }
  std::sort(ps.begin(), ps.end(), [](const P& a, const P& b) { return a.pos < b.pos; });
  double v = 0, a = 0, worst = 0;
  for (const P& p : ps) {
    if (p.s == 0) {
      v += p.dur;
      worst = std::max(worst, std::abs(a - v) * 1000);
    } else if (p.s == audioIndex) {
      a += p.dur;
    }
  }
  return worst;
}

Sink* quiet = [] {
  static Sink sink;
  SetMessageSink(&sink);
  static std::unique_ptr<LanguageTable> english =
      LoadLanguageFile(std::string(BRAMEL_SOURCE_DIR) + "/data/lang/English.lng");
  SetCurrentLanguage(english.get());
  return &sink;
}();

}  // namespace

TEST(AVIMux, LayoutsCarryEveryFrameInStep) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    const char* audio;
    int opendml, legacy, reclists, haali, align;
    int unit, value, preload, mp3FramesPerChunk;
  } cases[] = {
      {"std-mp3cbr", "sources/cbr128-44k.mp3", 0, 0, 0, 0, 2, 1, 100, 0, 1},
      {"std-rec-ac3", "sources/ac3-48k.ac3", 0, 0, 1, 0, 2, 2, 1, 200, 1},
      {"odml-mp3cbr-bytes", "sources/cbr128-44k.mp3", 1, 0, 0, 0, 2, 1, 50, 100, 1},
      {"odml-mp3vbr", "sources/vbr-44k.mp3", 1, 0, 0, 0, 2, 2, 5, 100, 1},
      {"odml-mp3vbr-3", "sources/vbr-44k.mp3", 1, 0, 1, 0, 2, 2, 5, 100, 3},
      {"odml-legacy-dts", "sources/dts-48k.dts", 1, 1, 0, 0, 2, 1, 64, 0, 1},
      {"odml-low-pcm", "sourcelist/tone8k.wav", 1, 0, 0, 1, 2, 2, 3, 0, 1},
      {"odml-align-mp2", "sources/layer2-48k.mp2", 1, 0, 1, 0, 2048, 1, 32, 300, 1},
  };
  for (const Case& c : cases) {
    Job j;
    ASSERT_TRUE(j.AddAudio(kData + "/" + c.audio)) << c.name;
    j.settings.Set("output/avi/opendml/on", c.opendml);
    j.settings.Set("output/avi/legacyindex", c.legacy);
    j.settings.Set("output/avi/reclists", c.reclists);
    j.settings.Set("output/avi/opendml/haalimode", c.haali);
    j.settings.Set("output/avi/audio interleave/unit", c.unit);
    j.settings.Set("output/avi/audio interleave/value", c.value);
    j.settings.Set("output/avi/mp3/frames per chunk", c.mp3FramesPerChunk);
    auto job = j.Make(c.name);
    job->dwChunkAlignment = c.align;
    job->dwPreload = uint32_t(c.preload);
    job->lpFormat = "%s.avi";
    ASSERT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE) << c.name;
    std::string out = j.base + ".avi";
    ExpectSilentPeers(out, c.mp3FramesPerChunk > 1);
    VideoSeen v;
    CollectVideo(out, v);
    ASSERT_EQ(v.hashes.size(), j.video.frames.size()) << c.name;
    for (size_t i = 0; i < v.hashes.size(); i++) {
      EXPECT_EQ(v.hashes[i], peer::AdlerText(j.video.frames[i].data(), j.video.frames[i].size())) << c.name << " " << i;
      EXPECT_EQ(v.keys[i], j.video.keys[i]) << c.name << " " << i;
    }
    // The audio up to where the video ends, byte for byte.
    std::vector<uint8_t> want = j.audio[0]->Payload();
    std::vector<uint8_t> got = StreamBytes(out, "0:1");
    ASSERT_FALSE(got.empty()) << c.name;
    EXPECT_LE(got.size(), want.size()) << c.name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << c.name;
    // In step: never further apart than the preload and one unit (3 s of video here).
    double unitMs = c.unit == 2 ? c.value * 40.0 : 400.0;
    EXPECT_LE(LargestDrift(out, 1), c.preload + unitMs + 150) << c.name;
    if (!std::getenv("BRAMEL_KEEP")) std::remove(out.c_str());
  }
}

namespace {

// Offset of b's first bytes inside a (npos when absent).
size_t Find(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t len = 256) {
  len = std::min(len, b.size());
  auto it = std::search(a.begin(), a.end(), b.begin(), b.begin() + long(len));
  return it == a.end() ? std::string::npos : size_t(it - a.begin());
}

void UseShippedSilence() {
  SILENCESOURCE::SetDefaultFolder(std::string(BRAMEL_BIN_DIR) + "/../share/bramel");
}

}  // namespace

TEST(AVIMux, DelaysStartWithSilenceOrSkipAudio) {
  REQUIRE_PEER("ffmpeg");
  UseShippedSilence();
  struct Case {
    const char* name;
    const char* audio;
    int delay;
    double frameMs;       // duration of one frame of the stream (PCM: per byte)
    double bytesPerFrame; // average bytes of one frame
    bool filled;          // a positive delay becomes silence
  } cases[] = {
      {"mp3-plus", "sources/cbr128-44k.mp3", 300, 26.122, 417.96, true},
      {"ac3-plus", "sources/ac3-48k.ac3", 300, 32, 768, true},
      {"pcm-plus", "sourcelist/tone8k.wav", 300, 1.0 / 16, 1, true},
      {"dts-plus", "sources/dts-48k.dts", 300, 10.667, 1024, false},
      {"mp3-minus", "sources/cbr128-44k.mp3", -300, 26.122, 417.96, false},
      {"ac3-minus", "sources/ac3-48k.ac3", -300, 32, 768, false},
  };
  for (const Case& c : cases) {
    Job j;
    ASSERT_TRUE(j.AddAudio(kData + "/" + c.audio, c.delay)) << c.name;
    quiet->messages.clear();
    auto job = j.Make(c.name);
    job->lpFormat = "%s.avi";
    ASSERT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE) << c.name;
    std::string out = j.base + ".avi";
    ExpectSilentPeers(out);
    std::vector<uint8_t> want = j.audio[0]->Payload();
    std::vector<uint8_t> got = StreamBytes(out, "0:1");
    if (c.delay > 0) {
      size_t at = Find(got, want);
      ASSERT_NE(at, std::string::npos) << c.name;
      if (!c.filled) {
        // No silence of the stream's layout: the stream header's start, in bytes, takes the
        // whole delay, never the stream's own start twice.
        EXPECT_EQ(at, 0u) << c.name;
        for (const std::string& m : quiet->messages) EXPECT_EQ(m.find("cannot be filled"), std::string::npos) << m;
        EXPECT_EQ(peer::Run("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 " +
                            peer::Quote(out) + " | head -1"),
                  "0.300000\n")
            << c.name;
        std::remove(out.c_str());
        continue;
      }
      double ms = double(at) / c.bytesPerFrame * c.frameMs;
      EXPECT_NEAR(ms, c.delay, c.frameMs) << c.name;
      // What comes first is silence: the source's first bytes appear only once.
      EXPECT_EQ(Find(std::vector<uint8_t>(got.begin(), got.begin() + long(at)), want, 64), std::string::npos);
      EXPECT_TRUE(std::equal(got.begin() + long(at), got.end(), want.begin())) << c.name;
    } else {
      size_t at = Find(want, got);
      ASSERT_NE(at, std::string::npos) << c.name;
      double ms = double(at) / c.bytesPerFrame * c.frameMs;
      EXPECT_NEAR(ms, -c.delay, c.frameMs + 1) << c.name;
    }
    std::remove(out.c_str());
  }
}

TEST(AVIMux, LeadingFramesWithoutKeyFrameAreLeftOutAndDelayTheAudio) {
  REQUIRE_PEER("ffprobe");
  UseShippedSilence();
  Job j(60, 10, 3);
  ASSERT_TRUE(j.AddAudio(kData + "/sources/ac3-48k.ac3"));
  auto job = j.Make("leading");
  job->lpFormat = "%s.avi";
  ASSERT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE);
  std::string out = j.base + ".avi";
  ExpectSilentPeers(out);
  VideoSeen v;
  CollectVideo(out, v);
  ASSERT_EQ(v.hashes.size(), 57u);
  EXPECT_TRUE(v.keys[0]);
  EXPECT_EQ(v.hashes[0], peer::AdlerText(j.video.frames[3].data(), j.video.frames[3].size()));
  // 120 ms of video left out: the audio starts as much later, three AC3 frames of silence
  // and 24 ms of the stream header's start, where ffprobe shows the source's first frame.
  std::vector<uint8_t> got = StreamBytes(out, "0:1");
  EXPECT_EQ(Find(got, j.audio[0]->Payload()), 3u * 768u);
  std::vector<peer::Frame> frames = peer::Frames(out, "a:0");
  ASSERT_GT(frames.size(), 3u);
  EXPECT_EQ(frames[0].ptsUs, 24000);
  EXPECT_EQ(frames[3].ptsUs, 120000);
  std::remove(out.c_str());
}

TEST(AVIMux, SplitsStartWithKeyFramesAndHoldEveryFrameOnce) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    int opendml;
    uint64_t maxMiB;
    const char* point;  // split point text, or null
    uint32_t maxFiles;
    int minFiles, maxFilesSeen;
  } cases[] = {
      {"size", 0, 1, nullptr, 0x20000000, 3, 5},
      {"size-odml", 1, 1, nullptr, 0x20000000, 3, 5},
      {"size-two-files", 0, 1, nullptr, 2, 2, 2},
      {"time", 0, 1073741824, "0:00:07.300", 0x20000000, 2, 2},
      {"frame", 1, 1073741824, "frame 95", 0x20000000, 2, 2},
  };
  for (const Case& c : cases) {
    Job j(300, 12, 0, 24000);
    ASSERT_TRUE(j.AddAudio(kData + "/sources/cbr128-44k.mp3"));
    ASSERT_TRUE(j.AddSrt("1\n00:00:00,500 --> 00:00:01,500\nOne\n\n2\n00:00:07,800 --> 00:00:08,900\nTwo\n\n"));
    j.settings.Set("output/avi/opendml/on", c.opendml);
    auto job = j.Make(c.name);
    job->qwMaxSize = c.maxMiB;
    job->dwMaxFiles = c.maxFiles;
    job->dwPreload = 100;
    if (c.point) {
      ASSERT_EQ(job->splitpoints->Add(c.point), 1);
    }
    ASSERT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE) << c.name;
    VideoSeen v;
    int files = 0;
    for (int n = 1; std::filesystem::exists(j.File(n)); n++) {
      files++;
      ExpectSilentPeers(j.File(n));
      CollectVideo(j.File(n), v);
      EXPECT_TRUE(v.keys[v.firstOfFile.back()]) << c.name << " file " << n;
      EXPECT_LE(LargestDrift(j.File(n), 1), 100 + 400 + 150) << c.name << " file " << n;
      if (c.maxMiB < 100 && c.maxFiles > 2) {
        EXPECT_LE(std::filesystem::file_size(j.File(n)), 1048576u + 200000u) << c.name;
      }
    }
    EXPECT_GE(files, c.minFiles) << c.name;
    EXPECT_LE(files, c.maxFilesSeen) << c.name;
    ASSERT_EQ(v.hashes.size(), j.video.frames.size()) << c.name;
    for (size_t i = 0; i < v.hashes.size(); i++)
      ASSERT_EQ(v.hashes[i], peer::AdlerText(j.video.frames[i].data(), j.video.frames[i].size())) << c.name << " " << i;
    if (c.point && std::string(c.point).find("frame") != std::string::npos) {
      EXPECT_EQ(v.firstOfFile[1], 96u);
    }
    if (c.point && std::string(c.point).find("0:00:07") != std::string::npos) {
      EXPECT_EQ(v.firstOfFile[1], 192u);
    }
    // The audio of all files together is the stream's beginning, once.
    std::vector<uint8_t> audio;
    for (int n = 1; n <= files; n++) {
      auto b = StreamBytes(j.File(n), "0:1");
      audio.insert(audio.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> want = j.audio[0]->Payload();
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), want.begin())) << c.name;
    j.Remove();
  }
}

TEST(AVIMux, SubtitlesTravelAsGAB2PerFile) {
  REQUIRE_PEER("ffmpeg");
  const std::string srt =
      "1\n00:00:00,500 --> 00:00:01,250\nHello\n\n2\n00:00:01,800 --> 00:00:02,400\nW\xC3\xB6rld\nline two\n\n";
  Job j(75, 10);
  ASSERT_TRUE(j.AddSrt(srt));
  auto job = j.Make("gab2");
  job->lpFormat = "%s.avi";
  ASSERT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE);
  std::string out = j.base + ".avi";
  ExpectSilentPeers(out);
  std::string in = peer::TempPath("gab2-in.srt");
  std::ofstream(in) << srt;
  std::string want = peer::Run("ffmpeg -nostdin -v error -i " + peer::Quote(in) + " -f srt -");
  std::string got = peer::Run("ffmpeg -nostdin -v error -i " + peer::Quote(out) + " -map 0:s -f srt -");
  EXPECT_EQ(got, want);
  EXPECT_NE(peer::Run("ffprobe -v error -show_entries stream_tags=title -of csv=p=0 " + peer::Quote(out)).find("English"),
            std::string::npos);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

TEST(AVIMux, BadSettingsAreRefusedBeforeWriting) {
  struct Case {
    const char* name;
    int unit, value;
    uint32_t maxFiles;
    int64_t nsPerFrame;
    const char* message;
  } cases[] = {
      {"interleave-0", 1, 0, 0x20000000, 40000000, "out of range"},
      {"interleave-huge", 2, 50000000, 0x20000000, 40000000, "out of range"},
      {"interleave-unit", 7, 10, 0x20000000, 40000000, "out of range"},
      {"files-0", 1, 100, 0, 40000000, "at least one file"},
      {"duration-0", 1, 100, 0x20000000, 0, "frame duration"},
  };
  for (const Case& c : cases) {
    struct ZeroVideo : MEMVIDEO {
      int64_t ns;
      ZeroVideo(int64_t n) : MEMVIDEO(20, 5, 3), ns(n) {}
      int64_t GetNanoSecPerFrame() override { return ns; }
    } video(c.nsPerFrame);
    Job j(20, 5);
    j.settings.Set("output/avi/audio interleave/unit", c.unit);
    j.settings.Set("output/avi/audio interleave/value", c.value);
    auto job = j.Make(c.name);
    job->videosource = &video;
    job->dwMaxFiles = c.maxFiles;
    quiet->messages.clear();
    EXPECT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_STOPPED_EARLY) << c.name;
    ASSERT_FALSE(quiet->messages.empty()) << c.name;
    EXPECT_NE(quiet->messages[0].find(c.message), std::string::npos) << quiet->messages[0];
    EXPECT_FALSE(std::filesystem::exists(j.File(1))) << c.name;
  }
  // A size limit below one frame: a warning, then every file holds a key frame group.
  Job j(40, 4);
  auto job = j.Make("tiny-limit");
  job->qwMaxSize = 0;
  quiet->messages.clear();
  EXPECT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE);
  ASSERT_FALSE(quiet->messages.empty());
  EXPECT_NE(quiet->messages[0].find("below the size of one video frame"), std::string::npos);
  VideoSeen v;
  int files = 0;
  for (int n = 1; std::filesystem::exists(j.File(n)); n++, files++) {
    CollectVideo(j.File(n), v);
    EXPECT_TRUE(v.keys[v.firstOfFile.back()]) << n;
  }
  EXPECT_EQ(files, 10);
  EXPECT_EQ(v.hashes.size(), 40u);
  j.Remove();
}

TEST(AVIMux, StopAndWriteErrorsLeaveNoFalseSuccess) {
  REQUIRE_PEER("ffprobe");
  // Stop: the file written so far is complete and indexed. Stop is pressed while frame 500
  // is read, wherever the job's threads are at that moment.
  struct StoppingVideo : MEMVIDEO {
    StoppingVideo() : MEMVIDEO(3000, 25, 5) {}
    int reads = 0;
    int GetFrame(void* d, int s, int64_t* tc, VIDEOFRAMEINFO* i) override {
      if (++reads == 500) StopRequest = 1;
      return MEMVIDEO::GetFrame(d, s, tc, i);
    }
  } video;
  Job j(10, 5);
  auto job = j.Make("stopped");
  job->videosource = &video;
  job->dwNbrOfFrames = 3000;
  job->lpFormat = "%s.avi";
  EXPECT_EQ(AVIMuxThread(std::move(job), nullptr), MUX_DONE);
  std::string out = j.base + ".avi";
  ExpectSilentPeers(out);
  VideoSeen v;
  CollectVideo(out, v);
  EXPECT_GT(v.hashes.size(), 10u);
  EXPECT_LT(v.hashes.size(), 3000u);
  for (size_t i = 0; i < v.hashes.size(); i++)
    ASSERT_EQ(v.hashes[i], peer::AdlerText(video.frames[i].data(), video.frames[i].size()));
  std::remove(out.c_str());
  // A full disk: the job fails and names the file.
  Job k(200, 5);
  auto full = k.Make("full");
  full->lpFormat = "/dev/full";
  quiet->messages.clear();
  EXPECT_EQ(AVIMuxThread(std::move(full), nullptr), MUX_FAILED);
  ASSERT_FALSE(quiet->messages.empty());
  EXPECT_NE(quiet->messages.back().find("/dev/full"), std::string::npos) << quiet->messages.back();
  // Only a regular file is renamed as incomplete: the device stays where it is.
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(quiet->messages.back().find(".incomplete"), std::string::npos) << quiet->messages.back();
}
