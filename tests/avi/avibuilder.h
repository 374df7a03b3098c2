// A small AVI writer for the tests: the variants ffmpeg does not make (OpenDML with AVIX
// parts, no idx1, absolute idx1 offsets, 'rec ' lists) and a map of where every chunk,
// index and header went, so tests can damage a file at a known place.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "avi/aviformat.h"
#include "core/bytestream.h"

namespace avitest {

// Bytes in memory as a named stream (so that messages naming the file can be checked).
class MemoryFile : public BYTESTREAM {
public:
  MemoryFile(std::vector<uint8_t> bytes, std::string name = "test.avi") : data(std::move(bytes)), sName(std::move(name)) {
    iMode = STREAM_READ;
  }
  int Read(void* p, int n) override {
    if (n <= 0 || pos >= int64_t(data.size())) return 0;
    size_t k = std::min<size_t>(size_t(n), data.size() - size_t(pos));
    if (p) memcpy(p, data.data() + pos, k);
    pos += int64_t(k);
    reads++;
    return int(k);
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return int64_t(data.size()); }
  int Seek(int64_t p) override {
    if (p < 0) return -1;
    pos = p;
    return 1;
  }
  bool IsEndOfStream() override { return pos >= int64_t(data.size()); }
  int Close() override { return 1; }
  std::string GetName() override { return sName; }
  std::vector<uint8_t> data;
  std::string sName;
  int64_t pos = 0;
  int64_t reads = 0;
};

struct Stream {
  uint32_t type = fcc::vids;
  uint32_t handler = MakeFourCC("FMP4");
  uint32_t scale = 1, rate = 25, sampleSize = 0, start = 0, flags = 0;
  std::vector<uint8_t> format;  // strf
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<bool> key;
  std::string name;
  bool indx = true;  // with layout.odml: this stream gets a super index
};

struct Layout {
  bool idx1 = true;
  bool idx1Absolute = false;  // offsets from the file start instead of the "movi" FourCC
  bool odml = false;          // super indices and ix## chunks
  size_t ticksPerPart = 0;    // OpenDML: interleave steps per RIFF part (0 = one part)
  bool recLists = false;      // every step's chunks in a LIST 'rec '
  uint32_t usPerFrame = 40000;
};

struct Map {
  std::vector<std::vector<int64_t>> chunkPos;  // per stream, chunk header positions
  int64_t moviPos = 0;                         // first byte after "movi" of the first part
  int64_t idx1Pos = -1;                        // "idx1" chunk header
  std::vector<int64_t> ixPos;                  // every ix## chunk header
  std::vector<int64_t> strhPos;                // data of each "strh"
  std::vector<int64_t> indxPos;                // data of each "indx"
  int64_t avihPos = 0;                         // data of "avih"
};

inline std::vector<uint8_t> VideoFormat(uint32_t fourcc, int w = 64, int h = 48) {
  BITMAPINFOHEADER b;
  b.biSize = 40;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 24;
  b.biCompression = fourcc;
  std::vector<uint8_t> v;
  b.AppendTo(v);
  return v;
}

inline std::vector<uint8_t> AudioFormat(uint16_t tag, int channels, uint32_t rate, uint32_t bytesPerSec,
                                        uint16_t blockAlign, uint16_t bits, const std::vector<uint8_t>& extra = {}) {
  AVIAudioFormat a;
  a.wfx.wFormatTag = tag;
  a.wfx.nChannels = uint16_t(channels);
  a.wfx.nSamplesPerSec = rate;
  a.wfx.nAvgBytesPerSec = bytesPerSec;
  a.wfx.nBlockAlign = blockAlign;
  a.wfx.wBitsPerSample = bits;
  a.extra = extra;
  return a.Serialise();
}

// MPEG-4 Part 2 frames whose VOP header says key (I) or not (P), so that a reader that
// has to find key frames by looking at the data can.
inline std::vector<uint8_t> Mpeg4Frame(bool key, size_t size, uint8_t fill) {
  std::vector<uint8_t> f(std::max<size_t>(size, 6), fill);
  f[0] = 0;
  f[1] = 0;
  f[2] = 1;
  f[3] = 0xB6;
  f[4] = key ? 0x00 : 0x40;
  return f;
}

class Builder {
public:
  std::vector<uint8_t> out;

  size_t Begin(uint32_t id) {
    size_t at = out.size();
    AppendLE32(out, id);
    AppendLE32(out, 0);
    return at;
  }
  size_t BeginList(uint32_t id, uint32_t type) {
    size_t at = Begin(id);
    AppendLE32(out, type);
    return at;
  }
  void End(size_t at) {
    PutLE32(out.data() + at + 4, uint32_t(out.size() - at - 8));
    if (out.size() & 1) out.push_back(0);
  }
  size_t Chunk(uint32_t id, const std::vector<uint8_t>& data) {
    size_t at = Begin(id);
    out.insert(out.end(), data.begin(), data.end());
    End(at);
    return at;
  }
};

inline std::vector<uint8_t> Build(const std::vector<Stream>& streams, const Layout& layout, Map* map = nullptr) {
  Map m;
  Builder b;
  size_t ticks = 0;
  for (const Stream& s : streams) ticks = std::max(ticks, s.chunks.size());
  size_t parts = layout.odml && layout.ticksPerPart ? (ticks + layout.ticksPerPart - 1) / layout.ticksPerPart : 1;
  if (parts == 0) parts = 1;
  m.chunkPos.resize(streams.size());

  size_t riff = b.BeginList(fcc::RIFF, fcc::AVI_);
  size_t hdrl = b.BeginList(fcc::LIST, fcc::hdrl);
  MainAVIHeader mh;
  mh.dwMicroSecPerFrame = layout.usPerFrame;
  mh.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
  mh.dwStreams = uint32_t(streams.size());
  mh.dwWidth = 64;
  mh.dwHeight = 48;
  size_t avih = b.Begin(fcc::avih);
  m.avihPos = int64_t(b.out.size());
  mh.AppendTo(b.out);
  b.End(avih);
  std::vector<size_t> indxAt(streams.size(), 0);
  for (size_t i = 0; i < streams.size(); i++) {
    const Stream& s = streams[i];
    size_t strl = b.BeginList(fcc::LIST, fcc::strl);
    AVIStreamHeader h;
    h.fccType = s.type;
    h.fccHandler = s.type == fcc::vids ? s.handler : 0;
    h.dwFlags = s.flags;
    h.dwScale = s.scale;
    h.dwRate = s.rate;
    h.dwStart = s.start;
    h.dwLength = uint32_t(s.chunks.size());
    h.dwSampleSize = s.sampleSize;
    h.dwQuality = -1;
    size_t strh = b.Begin(fcc::strh);
    m.strhPos.push_back(int64_t(b.out.size()));
    h.AppendTo(b.out);
    b.End(strh);
    b.Chunk(fcc::strf, s.format);
    if (!s.name.empty()) {
      std::vector<uint8_t> n(s.name.begin(), s.name.end());
      n.push_back(0);
      b.Chunk(fcc::strn, n);
    }
    if (layout.odml && s.indx) {
      AVISUPERINDEX sh;
      sh.dwChunkId = StreamChunkId(int(i), s.type == fcc::vids ? "dc" : s.type == fcc::auds ? "wb" : "tx");
      std::vector<AVISUPERINDEXENTRY> none;
      size_t c = b.Begin(fcc::indx);
      indxAt[i] = b.out.size();
      m.indxPos.push_back(int64_t(b.out.size()));
      std::vector<uint8_t> si = SerialiseSuperIndex(sh, none, parts);
      b.out.insert(b.out.end(), si.begin(), si.end());
      b.End(c);
    } else {
      m.indxPos.push_back(-1);
    }
    b.End(strl);
  }
  size_t dmlhAt = 0;
  if (layout.odml) {
    size_t odml = b.BeginList(fcc::LIST, fcc::odml);
    size_t d = b.Begin(fcc::dmlh);
    dmlhAt = b.out.size();
    ODMLExtendedAVIHeader{}.AppendTo(b.out);
    b.End(d);
    b.End(odml);
  }
  b.End(hdrl);
  b.Chunk(fcc::JUNK, std::vector<uint8_t>(100, 0));

  struct Idx1 {
    uint32_t id, flags, off, size;
  };
  std::vector<Idx1> idx1;
  std::vector<std::vector<AVISUPERINDEXENTRY>> super(streams.size());
  size_t tick = 0;
  for (size_t part = 0; part < parts; part++) {
    size_t riffAt = riff;
    if (part > 0) riffAt = b.BeginList(fcc::RIFF, fcc::AVIX);
    size_t movi = b.BeginList(fcc::LIST, fcc::movi);
    if (part == 0) m.moviPos = int64_t(b.out.size());
    int64_t base = int64_t(movi);
    std::vector<std::vector<AVISTDINDEXENTRY>> ix(streams.size());
    size_t endTick = layout.odml && layout.ticksPerPart ? std::min(ticks, tick + layout.ticksPerPart) : ticks;
    for (; tick < endTick; tick++) {
      size_t rec = 0;
      if (layout.recLists) rec = b.BeginList(fcc::LIST, fcc::rec_);
      for (size_t i = 0; i < streams.size(); i++) {
        const Stream& s = streams[i];
        if (tick >= s.chunks.size()) continue;
        uint32_t id = StreamChunkId(int(i), s.type == fcc::vids ? "dc" : s.type == fcc::auds ? "wb" : "tx");
        bool key = i < s.key.size() ? s.key[tick] : true;
        if (tick < s.key.size()) key = s.key[tick];
        size_t at = b.Chunk(id, s.chunks[tick]);
        m.chunkPos[i].push_back(int64_t(at));
        if (part == 0)
          idx1.push_back({id, key ? uint32_t(AVIIF_KEYFRAME) : 0u,
                          uint32_t(layout.idx1Absolute ? at : at - (size_t(m.moviPos) - 4)),
                          uint32_t(s.chunks[tick].size())});
        AVISTDINDEXENTRY e;
        e.dwOffset = uint32_t(int64_t(at) + 8 - base);
        e.dwSize = uint32_t(s.chunks[tick].size()) | (key ? 0u : uint32_t(AVISTDINDEX_DELTAFRAME));
        ix[i].push_back(e);
      }
      if (layout.recLists) b.End(rec);
    }
    if (layout.odml) {
      for (size_t i = 0; i < streams.size(); i++) {
        if (!streams[i].indx) continue;
        AVISTDINDEX h;
        h.bIndexType = AVI_INDEX_OF_CHUNKS;
        h.dwChunkId = StreamChunkId(int(i), streams[i].type == fcc::vids ? "dc" : "wb");
        h.qwBaseOffset = uint64_t(base);
        std::vector<uint8_t> data = SerialiseStdIndex(h, ix[i]);
        size_t at = b.Chunk(IndexChunkId(int(i)), data);
        m.ixPos.push_back(int64_t(at));
        AVISUPERINDEXENTRY se;
        se.qwOffset = at;
        se.dwSize = uint32_t(data.size() + 8);
        se.dwDuration = uint32_t(ix[i].size());
        super[i].push_back(se);
      }
    }
    b.End(movi);
    if (part == 0 && layout.idx1) {
      m.idx1Pos = int64_t(b.out.size());
      size_t c = b.Begin(fcc::idx1);
      for (const Idx1& e : idx1) {
        AppendLE32(b.out, e.id);
        AppendLE32(b.out, e.flags);
        AppendLE32(b.out, e.off);
        AppendLE32(b.out, e.size);
      }
      b.End(c);
    }
    b.End(riffAt);
  }
  // Super indices and the main header's totals.
  for (size_t i = 0; i < streams.size(); i++) {
    if (!indxAt[i]) continue;
    AVISUPERINDEX sh;
    sh.dwChunkId = StreamChunkId(int(i), streams[i].type == fcc::vids ? "dc" : "wb");
    std::vector<uint8_t> si = SerialiseSuperIndex(sh, super[i], parts);
    std::copy(si.begin(), si.end(), b.out.begin() + long(indxAt[i]));
  }
  uint32_t frames = streams.empty() ? 0 : uint32_t(streams[0].chunks.size());
  PutLE32(b.out.data() + m.avihPos + 16, frames);
  if (dmlhAt) PutLE32(b.out.data() + dmlhAt, frames);
  if (map) *map = m;
  return b.out;
}

// Two streams, OpenDML with three RIFF parts: 30 video frames, 30 PCM chunks of 400 bytes.
inline std::vector<uint8_t> ThreePartOpenDml(Map* map) {
  Stream v, a;
  v.format = VideoFormat(MakeFourCC("FMP4"));
  a.type = fcc::auds;
  a.scale = 4;
  a.rate = 32000;
  a.sampleSize = 4;
  a.format = AudioFormat(WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16);
  for (int i = 0; i < 30; ++i) {
    v.chunks.push_back(Mpeg4Frame(i % 10 == 0, 100 + size_t(i), uint8_t(i)));
    v.key.push_back(i % 10 == 0);
    a.chunks.push_back(std::vector<uint8_t>(400, uint8_t(i)));
  }
  Layout l;
  l.odml = true;
  l.ticksPerPart = 10;
  return Build({v, a}, l, map);
}

}  // namespace avitest
