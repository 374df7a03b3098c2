// Builds Matroska files from fixture frames with the writer, the way the mux loop drives it.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matroska/mkvwriter.h"
#include "mkvw_testutil.h"

namespace mkvw {

struct TrackSpec {
  std::string codecID;
  int type = MKVW_AUDIO;
  std::vector<Frame> frames;     // payloads in order
  int64_t frameNs = 0;           // duration of one frame
  std::vector<int64_t> startsNs; // per-frame start when not regular
  std::vector<int64_t> durNs;    // per-frame duration when not regular
  std::vector<uint8_t> codecPrivate;
  int framesPerBlock = 1;        // lace size
  bool references = false;       // non-key frames refer to the previous frame
  float samplingFrequency = 48000;
  int channels = 2;
  std::string name, language = "und";
};

inline std::vector<uint8_t> Bitmapinfoheader(int w, int h, const char* fourcc) {
  std::vector<uint8_t> b(40, 0);
  auto put32 = [&](int off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[size_t(off + i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(w));
  put32(8, uint32_t(h));
  b[12] = 1;
  b[14] = 24;
  std::memcpy(b.data() + 16, fourcc, 4);
  put32(20, uint32_t(w * h * 3));
  return b;
}

// ADTS frames lose their header; the AudioSpecificConfig goes to CodecPrivate.
inline TrackSpec AacTrack(const std::vector<Frame>& adts) {
  TrackSpec t;
  t.codecID = "A_AAC";
  t.frameNs = 1024LL * 1000000000 / 44100;
  t.samplingFrequency = 44100;
  for (const Frame& f : adts) {
    const auto& b = f.bytes;
    if (b.size() < 9) continue;
    size_t head = (b[1] & 1) ? 7 : 9;
    if (t.codecPrivate.empty()) {
      int aot = ((b[2] >> 6) & 3) + 1, sri = (b[2] >> 2) & 15, ch = ((b[2] & 1) << 2) | (b[3] >> 6);
      uint16_t asc = uint16_t((aot << 11) | (sri << 7) | (ch << 3));
      t.codecPrivate = {uint8_t(asc >> 8), uint8_t(asc)};
      t.channels = ch;
    }
    Frame g;
    g.bytes.assign(b.begin() + long(head), b.end());
    g.key = true;
    t.frames.push_back(g);
  }
  return t;
}

inline TrackSpec Ac3Track() {
  TrackSpec t;
  t.codecID = "A_AC3";
  t.frames = LoadFrames("sine.ac3");
  t.frameNs = 32000000;
  return t;
}
inline TrackSpec Mp3Track() {
  TrackSpec t;
  t.codecID = "A_MPEG/L3";
  t.frames = LoadFrames("sine.mp3");
  t.frameNs = 1152LL * 1000000000 / 44100;
  t.samplingFrequency = 44100;
  t.channels = 1;
  return t;
}
inline TrackSpec VideoTrack() {
  TrackSpec t;
  t.codecID = "V_MS/VFW/FOURCC";
  t.type = MKVW_VIDEO;
  t.frames = LoadFrames("video.m4v");
  t.frameNs = 40000000;
  t.codecPrivate = Bitmapinfoheader(160, 120, "FMP4");
  t.references = true;
  return t;
}
inline TrackSpec TextTrack() {
  TrackSpec t;
  t.codecID = "S_TEXT/UTF8";
  t.type = MKVW_SUBTITLES;
  const char* texts[] = {"Hello", "second line\nwith a break", "\xC3\xA4\xC3\xB6\xC3\xBC third"};
  for (int i = 0; i < 3; i++) {
    Frame f;
    f.bytes.assign(texts[i], texts[i] + std::strlen(texts[i]));
    f.key = true;
    t.frames.push_back(f);
    t.startsNs.push_back(300000000LL + i * 900000000LL);
    t.durNs.push_back(700000000LL);
  }
  return t;
}

inline uint32_t Adler(const std::vector<uint8_t>& b) {
  return uint32_t(adler32(adler32(0, nullptr, 0), b.data(), uInt(b.size())));
}

// Writes the tracks to stream, blocks interleaved by time as the mux loop hands them in.
inline int WriteJob(BYTESTREAM* stream, std::vector<TrackSpec>& tracks,
                    const std::function<void(MatroskaWriter&)>& configure,
                    std::vector<MatroskaChapter> chapters = {},
                    const std::function<void(int64_t)>& beforeBlock = nullptr) {
  MatroskaWriter w;
  if (w.Open(stream) != MKVW_OK) return -100;
  w.SetTrackCount(int(tracks.size()));
  bool hasVideo = false;
  for (size_t i = 0; i < tracks.size(); i++) {
    TrackSpec& s = tracks[i];
    MatroskaTrackInfo* t = w.Track(int(i));
    t->SetType(s.type);
    t->trackNumber = int(i + 1);
    t->codecID = s.codecID;
    if (!s.codecPrivate.empty()) t->SetCodecPrivate(s.codecPrivate.data(), s.codecPrivate.size());
    t->name = s.name;
    t->language = s.language;
    if (s.type == MKVW_AUDIO) {
      t->samplingFrequency = s.samplingFrequency;
      t->channels = s.channels;
      t->defaultDuration = s.frameNs;
    } else if (s.type == MKVW_VIDEO) {
      hasVideo = true;
      t->pixelWidth = 160;
      t->pixelHeight = 120;
      t->defaultDuration = s.frameNs;
    }
  }
  (void)hasVideo;
  configure(w);
  int r = w.BeginWrite();
  if (r != MKVW_OK) return r;
  w.SetWritingApp("bramel tests");
  struct Pending {
    int64_t t;
    size_t track;
    MatroskaBlockInfo b;
  };
  std::vector<Pending> all;
  for (size_t i = 0; i < tracks.size(); i++) {
    TrackSpec& s = tracks[i];
    size_t per = size_t(std::max(1, s.framesPerBlock));
    for (size_t f = 0; f < s.frames.size(); f += per) {
      MatroskaBlockInfo b;
      auto buf = std::make_shared<ByteBuffer>();
      size_t n = std::min(per, s.frames.size() - f);
      for (size_t k = 0; k < n; k++) {
        buf->Append(s.frames[f + k].bytes.data(), s.frames[f + k].bytes.size());
        b.frameSizes.push_back(int32_t(s.frames[f + k].bytes.size()));
      }
      b.data = buf;
      b.track = int(i);
      b.flags = MBI_NANOSECONDS;
      b.frameCount = int(n);
      b.timecode = s.startsNs.empty() ? int64_t(f) * s.frameNs : s.startsNs[f];
      b.duration = s.durNs.empty() ? int64_t(n) * s.frameNs : s.durNs[f];
      if (s.references && !s.frames[f].key) {
        b.referenceCount = 1;
        b.references[0] = -s.frameNs / w.Settings().timecodeScale;
      }
      all.push_back({b.timecode, i, std::move(b)});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Pending& a, const Pending& b) { return a.t < b.t; });
  int64_t count = 0;
  for (Pending& p : all) {
    if (beforeBlock) beforeBlock(count);
    r = w.AddBlock(std::move(p.b));
    if (r != MKVW_OK) return r;
    count++;
  }
  w.SetChapters(std::move(chapters), -1);
  return w.Close();
}

}  // namespace mkvw
