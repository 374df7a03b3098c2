#include "mux/elementaryoutput.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/bytestream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "matroska/mkvcodecs.h"
#include "mux/muxjob.h"
#include "mux/oggvorbis.h"
#include "mux/oggwriter.h"
#include "sources/adtsheader.h"
#include "sources/audiosource.h"
#include "sources/vorbisheaders.h"
#include "subtitles/subtitlepacket.h"
#include "subtitles/subtitlerender.h"
#include "subtitles/subtitlesource.h"

// ---------------------------------------------------------------- the common part

ElementaryOutput::ElementaryOutput() = default;
ElementaryOutput::~ElementaryOutput() = default;

int ElementaryOutput::AddTrack(const OutputTrack& t) {
  if (added) {
    error = "an elementary file holds one track";
    return -1;
  }
  if (Accept(t) != 1) return -1;
  track = t;
  added = true;
  return 0;
}

int ElementaryOutput::BeginFile(BYTESTREAM* stream) {
  if (!added || !stream) {
    error = added ? "no stream" : "no track";
    return -1;
  }
  out = stream;
  frames = written = 0;
  return Begin();
}

int ElementaryOutput::WritePacket(const MediaPacket& packet) {
  if (!out) return -1;
  return Write(packet);
}

int ElementaryOutput::EndFile(bool complete) {
  if (!out) return -1;
  const int rc = Finish(complete);
  out = nullptr;
  return rc;
}

int ElementaryOutput::Put(const void* data, size_t n) {
  if (n == 0) return 1;
  if (!out || out->Write(data, int(n)) != int(n)) {
    error = "write failed";
    return -1;
  }
  written += int64_t(n);
  return 1;
}

namespace {

// Whether the packet's frame sizes are known: they add up to its data.
bool Sized(const MediaPacket& p) {
  int64_t laced = 0;
  for (int s : p.frameSizes) laced += s;
  return !p.frameSizes.empty() && laced == int64_t(p.Size());
}
// The frames one packet holds: one when their sizes are not known.
int64_t FramesOf(const MediaPacket& p) { return Sized(p) ? int64_t(p.frameSizes.size()) : 1; }

// ---------------------------------------------------------------- raw

class RawOutput : public ElementaryOutput {
protected:
  int Accept(const OutputTrack&) override { return 1; }
  int Write(const MediaPacket& p) override {
    frames += FramesOf(p);
    return Put(p.Data(), p.Size());
  }
};

// ---------------------------------------------------------------- WAV

void PutLE(std::vector<uint8_t>& v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void PutCode(std::vector<uint8_t>& v, const char* code) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(code[i]));
}

// The head first; its sizes are written again once the samples are all out.
class WavOutput : public ElementaryOutput {
protected:
  int Accept(const OutputTrack& t) override {
    byteOrder = WavByteOrder(t.format.codec, t.format.bitsPerSample);
    if (!byteOrder) {
      error = "not integer PCM";
      return -1;
    }
    sampleBytes = std::max(t.format.bitsPerSample / 8, 1);
    return 1;
  }
  int Begin() override {
    head = Out()->GetPos();
    const std::vector<uint8_t> h = Head(0);
    return head < 0 ? -1 : Put(h.data(), h.size());
  }
  int Write(const MediaPacket& p) override {
    frames += FramesOf(p);
    if (byteOrder != 2) return Put(p.Data(), p.Size());
    swapped.assign(p.Data(), p.Data() + p.Size());
    for (size_t i = 0; i + size_t(sampleBytes) <= swapped.size(); i += size_t(sampleBytes))
      std::reverse(swapped.begin() + long(i), swapped.begin() + long(i) + sampleBytes);
    return Put(swapped.data(), swapped.size());
  }
  // A stopped file is finished the same way: it stays a valid WAV file.
  int Finish(bool complete) override {
    if (!complete) return 1;
    const int64_t samples = written - int64_t(kWavHeadSize);
    const std::vector<uint8_t> h = Head(samples);
    const uint8_t pad = 0;
    const int64_t end = Out()->GetPos();
    if ((samples & 1) && Put(&pad, 1) != 1) return -1;
    if (Out()->Seek(head) != 1 || Out()->Write(h.data(), int(h.size())) != int(h.size()) ||
        Out()->Seek(end + (samples & 1)) != 1)
      return -1;
    return 1;
  }

private:
  std::vector<uint8_t> Head(int64_t dataBytes) const {
    const TrackFormat& f = track.format;
    const int channels = std::max(f.channels, 1);
    int bits = f.bitsPerSample;
    int block = f.blockAlign;
    if (bits <= 0) bits = block > 0 ? block * 8 / channels : 16;
    if (block <= 0) block = channels * ((bits + 7) / 8);
    return BuildWavHead(channels, std::max(f.sampleRate, 0), bits, block, dataBytes);
  }

  int byteOrder = 0;
  int sampleBytes = 1;
  int64_t head = 0;
  std::vector<uint8_t> swapped;
};

// ---------------------------------------------------------------- ADTS

class AdtsOutput : public ElementaryOutput {
protected:
  int Accept(const OutputTrack& t) override {
    const TrackFormat& f = t.format;
    sfi = AACIndexOfSampleRate(f.sampleRate);
    if (f.codec.codec != CODEC_AAC || sfi > 12 || f.channels <= 0 || f.channels > 7) {
      error = "not AAC that an ADTS header can describe";
      return -1;
    }
    return 1;
  }
  int Write(const MediaPacket& p) override {
    const TrackFormat& f = track.format;
    // The frames one by one when their sizes are known, else the packet as one frame.
    const int64_t n = FramesOf(p);
    const bool sized = Sized(p);
    frames += n;
    framed.clear();
    const uint8_t* data = p.Data();
    size_t used = 0;
    for (size_t i = 0; i < size_t(n); ++i) {
      const int size = sized ? p.frameSizes[i] : int(p.Size());
      uint8_t hdr[kADTSHeaderSize];
      if (!BuildADTSHeader(hdr, size, f.codec.aacProfile, sfi, f.channels, f.codec.aacMpegVersion == 2 ? 2 : 4)) {
        error = StrFormat("ADTS: a frame of more than %d bytes cannot be framed; the file ends before it",
                          kADTSMaxFrameLength - kADTSHeaderSize);
        LogLine(5, error);
        return 0;
      }
      framed.insert(framed.end(), hdr, hdr + kADTSHeaderSize);
      framed.insert(framed.end(), data + used, data + used + size_t(size));
      used += size_t(size);
    }
    return Put(framed.data(), framed.size());
  }

private:
  int sfi = 0;
  std::vector<uint8_t> framed;
};

// ---------------------------------------------------------------- Ogg (Vorbis)

// The identification header alone on the first page, comment and setup on the second,
// then every audio packet (or lace of packets) with the granule of its end.
class OggVorbisOutput : public ElementaryOutput {
public:
  explicit OggVorbisOutput(CAttribs& settings) : pageSize(GetOggExtractionPageSize(settings)) {}

protected:
  int Accept(const OutputTrack& t) override {
    const std::vector<uint8_t>& cp = t.format.codecPrivate;
    if (SplitVorbisCodecPrivate(cp.data(), int(cp.size()), headers) != 1 || headers[0].empty() || headers[1].empty() ||
        headers[2].empty() || t.format.sampleRate <= 0) {
      error = "no Vorbis headers";
      return -1;
    }
    return 1;
  }
  int Begin() override {
    LogLine(4, StrFormat("using page size of %d KB", pageSize / 1024));
    start = Out()->GetPos();
    if (w.Open(Out()) != 1) return -1;
    w.SetPageLimit(pageSize);
    w.SetGranuleMode(OGG_GRANULE_ABSOLUTE);
    const int rc = w.WritePacket(headers[0].data(), int(headers[0].size()), 0) == 1 && w.FlushPage() == 1 &&
                           w.WritePacket(headers[1].data(), int(headers[1].size()), 0) == 1 &&
                           w.WritePacket(headers[2].data(), int(headers[2].size()), 0) == 1 && w.FlushPage() == 1
                       ? 1
                       : -1;
    Count();
    return rc;
  }
  int Write(const MediaPacket& p) override {
    const int64_t end = p.endNs != kNoPacketTime ? p.endNs : p.afterNs;
    // Rounded to the nearest sample; 128-bit so that long streams cannot overflow.
    const int64_t granule = int64_t((static_cast<__int128>(end) * track.format.sampleRate + 500000000) / 1000000000);
    int64_t laced = 0;
    for (int s : p.frameSizes) laced += s;
    int rc;
    if (p.frameSizes.size() > 1 && laced == int64_t(p.Size()))
      rc = w.WriteLace(p.Data(), int(p.frameSizes.size()), p.frameSizes.data(), granule);
    else
      rc = w.WritePacket(p.Data(), int(p.Size()), granule);
    Count();
    if (rc != 1) return -1;
    frames += int64_t(p.frameSizes.size() > 1 ? p.frameSizes.size() : 1);
    return 1;
  }
  int Finish(bool) override {
    const int rc = w.Close() == 1 ? 1 : -1;
    Count();
    return rc;
  }

private:
  // The writer writes on its own; what it wrote is counted from the stream.
  void Count() {
    const int64_t at = Out()->GetPos();
    if (start >= 0 && at >= start) written = at - start;
  }

  int pageSize;
  std::vector<uint8_t> headers[3];
  OGGWRITER w;
  int64_t start = 0;
};

// ---------------------------------------------------------------- SRT and SSA/ASS

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kTextFlush = 1u << 20;

// The text is rendered as it comes and written in pieces of about 1 MiB.
class TextSubtitleOutput : public ElementaryOutput {
public:
  TextSubtitleOutput(bool ssaFile, bool storedEntries) : ssa(ssaFile), stored(storedEntries) {}

protected:
  int Accept(const OutputTrack& t) override {
    if (t.format.codec.codec != (ssa ? CODEC_SUB_SSA : CODEC_SUB_SRT)) {
      error = ssa ? "not SSA/ASS subtitles" : "not SRT subtitles";
      return -1;
    }
    return 1;
  }
  int Begin() override {
    text = kBom;
    if (!ssa) return 1;
    SubtitleRenderer render(text, "\n");
    std::string header(track.format.codecPrivate.begin(), track.format.codecPrivate.end());
    if (stored) {
      if (header.compare(0, 3, kBom) == 0) header.erase(0, 3);
      // Line ends as in the rest of the file.
      for (size_t at; (at = header.find("\r\n")) != std::string::npos;) header.erase(at, 1);
      while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
      text += header + "\n";
      // A V4 styles block: its events begin with "Marked".
      v4 = strcasestr(header.c_str(), "[V4 Styles]") != nullptr;
      if (header.find("[Events]") == std::string::npos) {
        text += "\n";
        render.EventsHeader(v4);
      }
      return 1;
    }
    text = header;
    const MKVSUBTITLEROW* row = MatroskaSubtitleRowOfID(track.format.codec.codecID);
    v4 = row && row->styles == MKVSTYLES_V4;
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (text.find("[Events]") == std::string::npos) {
      text += "\n";
      render.EventsHeader(false);
    }
    return 1;
  }
  int Write(const MediaPacket& p) override {
    std::string body(reinterpret_cast<const char*>(p.Data()), p.Size());
    ++frames;
    const int64_t begin = p.ptsNs / 1000000;
    const int64_t end = (p.ptsNs + std::max<int64_t>(p.durationNs, 0)) / 1000000;
    SubtitleRenderer render(text, "\n");
    if (ssa) {
      render.DialogueOfBlock(body, begin, end, v4);
    } else {
      if (stored) {
        std::string clean;
        for (size_t i = 0; i < body.size(); ++i)
          if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) clean += body[i];
        body.swap(clean);
      }
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
      render.SrtEntry(frames, begin, end, body);
    }
    if (text.size() < kTextFlush) return 1;
    const int rc = Put(text.data(), text.size());
    text.clear();
    return rc;
  }
  // A byte-order mark alone is no SRT file; an SSA script without events still is one.
  int Finish(bool complete) override {
    const int rc = !complete || (!ssa && frames == 0) ? 1 : Put(text.data(), text.size());
    text.clear();
    return rc;
  }
  int64_t Pending() const override { return int64_t(text.size()); }

private:
  bool ssa, stored;
  bool v4 = false;
  std::string text;
};

// Throttles progress to every 100 ms; the first call always passes.
class ProgressGate {
public:
  explicit ProgressGate(const TrackCopy& h) : how(h) {}
  void Show(int64_t ms, int64_t bytes) {
    if (!how.progress) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(100)) return;
    last = now;
    how.progress(ms, bytes);
  }

private:
  const TrackCopy& how;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
};

bool Stopped(const TrackCopy& how) { return how.stop && how.stop->load() != 0; }

}  // namespace

std::unique_ptr<MuxOutput> CreateRawOutput(CAttribs&) { return std::make_unique<RawOutput>(); }
std::unique_ptr<MuxOutput> CreateWavOutput(CAttribs&) { return std::make_unique<WavOutput>(); }
std::unique_ptr<MuxOutput> CreateAdtsOutput(CAttribs&) { return std::make_unique<AdtsOutput>(); }
std::unique_ptr<MuxOutput> CreateOggVorbisOutput(CAttribs& settings) {
  return std::make_unique<OggVorbisOutput>(settings);
}
std::unique_ptr<MuxOutput> CreateSrtOutput(CAttribs&) { return std::make_unique<TextSubtitleOutput>(false, true); }
std::unique_ptr<MuxOutput> CreateSsaOutput(CAttribs&) { return std::make_unique<TextSubtitleOutput>(true, true); }
std::unique_ptr<MuxOutput> CreateSrtEntriesOutput(CAttribs&) {
  return std::make_unique<TextSubtitleOutput>(false, false);
}
std::unique_ptr<MuxOutput> CreateSsaEntriesOutput(CAttribs&) {
  return std::make_unique<TextSubtitleOutput>(true, false);
}

std::unique_ptr<ElementaryOutput> CreateElementaryOutput(const std::string& kind, CAttribs& settings) {
  const OutputKind* row = FindOutputKind(kind);
  if (!row || row->multiTrack) return nullptr;
  // Every single-track row makes an elementary output.
  return std::unique_ptr<ElementaryOutput>(static_cast<ElementaryOutput*>(row->create(settings).release()));
}

OutputTrack ElementaryAudioTrack(AUDIOSOURCE& s) {
  OutputTrack t;
  t.kind = TRACK_AUDIO;
  t.format = s.GetTrackFormat();
  TrackFormat& f = t.format;
  int sizes[3] = {0, 0, 0};
  const uint8_t* headers[3] = {nullptr, nullptr, nullptr};
  if (s.GetVorbisHeaders(sizes, headers) == 1 && headers[0] && headers[1] && headers[2] && sizes[0] > 0 &&
      sizes[1] > 0 && sizes[2] > 0)
    f.codecPrivate = BuildVorbisCodecPrivate(headers, sizes);
  return t;
}

OutputTrack ElementarySubtitleTrack(SUBTITLESOURCE& s, bool stored) {
  OutputTrack t;
  t.kind = TRACK_SUBTITLE;
  t.format = s.GetTrackFormat();
  // A stored track's own private data where it keeps them.
  std::vector<uint8_t> own;
  if (stored && s.GetStoredCodecPrivate(own)) t.format.codecPrivate = std::move(own);
  return t;
}

int WavByteOrder(const CODECINFO& codec, int bitsPerSample) {
  if (codec.codec == CODEC_PCM || codec.codecID == "A_PCM/INT/LIT") return 1;
  if (codec.codecID == "A_PCM/INT/BIG" && bitsPerSample % 8 == 0) return 2;
  return 0;
}

std::vector<uint8_t> BuildWavHead(int channels, int rate, int bits, int block, int64_t dataBytes) {
  const uint64_t padded = uint64_t(dataBytes) + (dataBytes & 1);
  const uint64_t riff = kWavHeadSize - 8 + padded;
  const bool rf64 = riff > 0xFFFFFFFFull;
  std::vector<uint8_t> h;
  PutCode(h, rf64 ? "RF64" : "RIFF");
  PutLE(h, rf64 ? 0xFFFFFFFFull : riff, 4);
  PutCode(h, "WAVE");
  PutCode(h, rf64 ? "ds64" : "JUNK");
  PutLE(h, 52, 4);
  const size_t ds64 = h.size();
  if (rf64) {
    PutLE(h, riff, 8);
    PutLE(h, uint64_t(dataBytes), 8);
    PutLE(h, uint64_t(dataBytes) / uint64_t(std::max(block, 1)), 8);
  }
  h.resize(ds64 + 52, 0);
  PutCode(h, "fmt ");
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // integer PCM
  PutLE(h, uint64_t(channels), 2);
  PutLE(h, uint64_t(rate), 4);
  PutLE(h, uint64_t(rate) * uint64_t(block), 4);
  PutLE(h, uint64_t(block), 2);
  PutLE(h, uint64_t(bits), 2);
  PutCode(h, "data");
  PutLE(h, rf64 ? 0xFFFFFFFFull : uint64_t(dataBytes), 4);
  return h;
}

// ---------------------------------------------------------------- the one-track copy

int CopyAudioTrack(AUDIOSOURCE& source, ElementaryOutput& out, const TrackCopy& how, TrackCopyResult& r) {
  ProgressGate gate(how);
  MediaPacket p;
  int status = 1;
  int64_t position = 0;
  while (!source.IsEndOfStream()) {
    if (Stopped(how)) {
      r.stopped = true;
      break;
    }
    const int n = ReadAudioPacket(source, 1000000, how.room, p);
    if (n < 0) {
      if (how.failureIsStop) {
        if (how.stop) how.stop->store(1);
        r.stopped = true;
      } else {
        // What follows cannot be read: the file is not the whole stream.
        status = -2;
      }
      break;
    }
    if (n == 0) break;
    const int rc = out.WritePacket(p);
    if (rc == 0) {
      r.stopped = true;
      break;
    }
    if (rc != 1) {
      status = -1;
      break;
    }
    const int64_t at = how.positionAtEnd && p.endNs != kNoPacketTime ? p.endNs : p.afterNs;
    position = at / 1000000;
    gate.Show(position, out.FileSize());
  }
  r.endMs = position;
  return status;
}

int CopySubtitleTrack(SUBTITLESOURCE& source, bool stored, ElementaryOutput& out, const TrackCopy& how,
                      TrackCopyResult& r) {
  ProgressGate gate(how);
  MediaPacket p;
  while (!source.IsEndOfStream()) {
    if (Stopped(how)) {
      r.stopped = true;
      break;
    }
    if ((stored ? source.ReadStoredEntry(p) : ReadSubtitlePacket(source, p)) != 1) break;
    if (out.WritePacket(p) != 1) return -1;
    r.endMs = p.ptsNs / 1000000;
    gate.Show(r.endMs, out.FileSize());
  }
  return 1;
}
