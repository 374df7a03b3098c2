// The AVI mux loop on a video made in memory and real audio and subtitle files: every
// output is read by ffprobe and ffmpeg without a word, every video frame comes back with
// its key flag, the audio bytes come back whole and in step with the video.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/streamentry.h"
#include "core/attribs.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "mux/avimux.h"
#include "mux/splitpoints.h"
#include "sources/ac3source.h"
#include "sources/cbraudiosource.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/videosource.h"
#include "sources/wavfile.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

std::string Adler(const uint8_t* p, size_t n) {
  uLong a = adler32(adler32(0L, Z_NULL, 0), p, uInt(n));
  char buf[32];
  std::snprintf(buf, sizeof buf, "adler32:%08lx", static_cast<unsigned long>(a));
  return buf;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A video made in memory: frames of a compression no reader decodes, 25 frames a second.
class MEMVIDEO : public VIDEOSOURCE {
public:
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> keys;
  std::vector<uint8_t> bih = std::vector<uint8_t>(40, 0);
  int64_t cur = 0;

  MEMVIDEO(int n, int keyEvery, uint32_t seed, int leadingDeltas = 0) {
    std::mt19937 rng(seed);
    for (int i = 0; i < n; i++) {
      std::vector<uint8_t> f(size_t(200 + rng() % 4000));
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
    auto b = FileBytes(raw);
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
  Job(int frames = 75, int keyEvery = 10, int leading = 0) : video(frames, keyEvery, 7, leading) {
    SetDefaultAttribs(settings);
    settings.Set("output/general/unbuffered", 0);
  }
  bool AddAudio(const std::string& p, int delay = 0) {
    audio.push_back(std::make_unique<AudioFile>());
    return audio.back()->Open(p, delay);
  }
  bool AddSrt(const std::string& text) {
    std::string p = peer::TempPath("in.srt");
    std::ofstream(p) << text;
    srt = std::make_unique<SUBTITLES>();
    if (srtFile.Open(p, DFS_READ) != 1 || srt->Open(&srtFile) != 1) return false;
    srt->SetName("English");
    subEntry.source = srt.get();
    subEntry.streamHeader = BuildSubtitleStreamHeader();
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
  auto b = FileBytes(raw);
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
      EXPECT_EQ(v.hashes[i], Adler(j.video.frames[i].data(), j.video.frames[i].size())) << c.name << " " << i;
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
