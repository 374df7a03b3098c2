#include "app/verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <queue>

#include "app/container.h"
#include "core/bytebuffer.h"
#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "sources/audiosource.h"
#include "sources/mediapacket.h"
#include "sources/sourcetiming.h"
#include "sources/videosource.h"
#include "subtitles/subtitlepacket.h"
#include "subtitles/subtitlesource.h"

namespace {

// A subtitle stream larger than this is no subtitle file of ours.
constexpr size_t kMaxSubtitleFile = 256u << 20;
// Frames a source may hold back before showing them (B-frames): more than any codec stores.
constexpr size_t kReorderWindow = 16;
// Audio is read back in pieces of this duration (µs) when it is compared as bytes.
constexpr int64_t kAudioPieceUs = 200000;

// Audio whose blocks or chunks are cut at durations rather than frames is compared as the
// byte stream it is: AVI audio, and PCM (integer or float samples).
bool AsBytes(const JobStreamAccount& a, bool avi) {
  return a.kind == TRACK_AUDIO && (avi || IsPcmSamples(a.source->GetCodecInfo()));
}

// The frames of one source, read again from its start as the job read them.
class SourceFrames {
public:
  SourceFrames(const JobStreamAccount& a, bool avi) : aviOutput(avi) {
    if (a.kind == TRACK_VIDEO) {
      video = static_cast<VIDEOSOURCE*>(a.source);
      leftOut = a.writerDroppedFrames;
      std::sort(leftOut.begin(), leftOut.end());
      SourceTiming timing;
      timing.scale = 1;
      timing.stretch = a.stretch > 0 ? a.stretch : 1.0;
      use = SourceTimingScope(video, timing);
      (void)video->Rewind();
      video->Enable(1);
      MediaPacket f;
      for (int64_t i = 0; i < a.skipFrames && Next(f); ++i) {
      }
    } else if (a.kind == TRACK_AUDIO) {
      audio = static_cast<AUDIOSOURCE*>(a.source);
      use = SourceTimingScope(audio);
      audio->Rewind();
      // AVI carries no times: a delay there is silence or cut bytes, compared separately.
      use.SetBiasNs(avi ? 0 : a.delayNs);
      audio->SetReadMode(a.readMode != 0 ? a.readMode : 1);
      room = size_t(std::max(audio->GetMaxFrameSize(), 1 << 20));
      // As bytes, a read may take several frames; as frames, one read is one block.
      // The bytes a negative delay cut are the account's to pass over, not whole reads.
      bytes = AsBytes(a, avi);
      amountUs = bytes ? kAudioPieceUs : 1;
    } else {
      subtitle = static_cast<SUBTITLESOURCE*>(a.source);
      use = SourceTimingScope(subtitle);
      // The AVI loop shifts subtitles by each file's start itself.
      use.SetBiasNs(avi ? 0 : a.delayNs);
      subtitle->Rewind();
    }
  }
  // The next frame; false at the end of the source.
  bool Next(MediaPacket& f) {
    if (pending.empty() && !Fill()) return false;
    f = std::move(pending.front());
    pending.pop_front();
    return true;
  }
  // The frame Next gave comes again first.
  void PutBack(MediaPacket&& f) { pending.push_front(std::move(f)); }

private:
  bool aviOutput;
  SourceTimingScope use;  // the source, timed as the job read it, until the comparison ends
  VIDEOSOURCE* video = nullptr;
  AUDIOSOURCE* audio = nullptr;
  int64_t amountUs = 1;
  bool bytes = false;
  SUBTITLESOURCE* subtitle = nullptr;
  size_t room = 0;   // bytes one audio read may give
  MediaPacket read;  // audio: the last read, before it is cut into frames
  std::deque<MediaPacket> pending;
  int64_t delivered = 0;
  // Video: the frames the job left out as (first, count), in order; the next not yet passed.
  std::vector<std::pair<int64_t, int64_t>> leftOut;
  size_t nextLeftOut = 0;

  bool LeftOut(int64_t number) {
    while (nextLeftOut < leftOut.size() && leftOut[nextLeftOut].first + leftOut[nextLeftOut].second <= number)
      nextLeftOut++;
    return nextLeftOut < leftOut.size() && leftOut[nextLeftOut].first <= number;
  }

  bool Fill() {
    if (video) {
      for (;;) {
        MediaPacket f;
        if (ReadVideoPacket(*video, f) != 1) return false;
        f.number = delivered++;
        // Frames the writer could not place are missing from the output, and only those.
        if (LeftOut(f.number)) continue;
        // A Matroska output leaves empty (drop) frames out; an AVI keeps their place.
        if (f.Size() == 0 && !aviOutput) continue;
        pending.push_back(std::move(f));
        return true;
      }
    }
    if (audio) {
      for (;;) {
        if (ReadAudioPacket(*audio, amountUs, room, read) != 1) return false;
        // Matroska: the job cut what a negative delay put before time 0.
        if (aviOutput || bytes || read.ptsNs >= 0) break;
        delivered += read.frameSizes.empty() ? 1 : int64_t(read.frameSizes.size());
      }
      const size_t n = read.Size();
      int64_t laced = 0;
      for (int s : read.frameSizes) laced += s;
      std::vector<int> sizes =
          !read.frameSizes.empty() && laced == int64_t(n) && amountUs == 1 ? read.frameSizes : std::vector<int>{int(n)};
      size_t at = 0;
      for (size_t k = 0; k < sizes.size(); ++k) {
        MediaPacket f;
        f.data = std::make_shared<ByteBuffer>(read.Data() + at, size_t(sizes[k]));
        // Only a block's first frame carries a time; later frames of one read share it.
        f.ptsNs = f.dtsNs = k == 0 ? read.ptsNs : kNoPacketTime;
        f.durationNs = sizes.size() == 1 ? read.durationNs : 0;
        f.number = delivered++;
        at += size_t(sizes[k]);
        pending.push_back(std::move(f));
      }
      return true;
    }
    const bool stored = !aviOutput && KeepsStoredEntries(*subtitle);
    for (;;) {
      MediaPacket f;
      if ((stored ? subtitle->ReadStoredEntry(f) : ReadSubtitlePacket(*subtitle, f)) != 1) return false;
      if (f.Size() == 0) continue;  // the job skips empty entries too
      f.number = delivered++;
      pending.push_back(std::move(f));
      return true;
    }
  }
};

std::string Num(int64_t v) { return StrFormat("%lld", static_cast<long long>(v)); }

// An output opened as any file is, by the container table, quietly (what is wrong is the
// verification's to report).
struct OutputFile {
  DISKFILESTREAM in;  // outlives the container that reads it
  std::unique_ptr<ContainerFile> container;

  bool Open(const std::string& name) {
    if (in.Open(name, DFS_READ) != 1) return false;
    ContainerOpen o;
    o.path = name;
    o.quiet = true;
    container = OpenByContent(&in, o);
    return container != nullptr;
  }
};

class Verifier {
public:
  Verifier(const JobAccount& a, VerifyResult& r) : account(a), result(r) {
    result = VerifyResult();
    result.streams.resize(account.streams.size());
    const bool avi = account.outputFormat == OUTPUT_AVI;
    for (const JobStreamAccount& s : account.streams) sources.push_back(std::make_unique<SourceFrames>(s, avi));
    cursors.resize(account.streams.size());
    shownBefore.assign(account.streams.size(), 0);
    gapsFound.assign(account.streams.size(), 0);
    gapNext.assign(account.streams.size(), 0);
    gapLeft.assign(account.streams.size(), 0);
    for (size_t s = 0; s < account.streams.size(); ++s) cursors[s].skip = account.streams[s].skipBytes;
    // AVI subtitles: each file holds the entries of its range, so an entry at a split is in
    // two files; the source's entries are held (as the source holds them) for every file.
    subtitleEntries.resize(account.streams.size());
    subtitlesLeftOut.assign(account.streams.size(), 0);
    if (avi)
      for (size_t s = 0; s < account.streams.size(); ++s) {
        if (account.streams[s].kind != TRACK_SUBTITLE) continue;
        const int format = static_cast<SUBTITLESOURCE*>(account.streams[s].source)->GetFormat();
        if (format != CODEC_SUB_SRT && format != CODEC_SUB_SSA) continue;
        for (MediaPacket f; sources[s]->Next(f);) {
          // An entry the files leave out by design is read, but wanted in no file.
          if (static_cast<SUBTITLESOURCE*>(account.streams[s].source)->LastReadIsRendered())
            subtitleEntries[s].push_back(std::move(f));
          else
            subtitlesLeftOut[s]++;
        }
      }
  }

  int Run() {
    for (size_t fileNo = 0; fileNo < account.files.size(); ++fileNo) {
      const std::string& name = account.files[fileNo];
      OutputFile out;
      if (!out.Open(name)) return CannotRead(name);
      // A file of ours reads without complaint; anything the reader had to work around is damage.
      const std::vector<std::string> warnings = out.container->GetWarnings();
      if (!warnings.empty()) {
        result.failure = FormatText(TXT_VERIFY_CANNOT_READ, {name}) + " " + warnings.front();
        return -1;
      }
      ContainerFile& file = *out.container;
      const int rc = account.outputFormat == OUTPUT_AVI ? AviFile(file, fileNo) : MatroskaFile(file, fileNo);
      if (rc < 0) return rc;
    }
    return Remaining();
  }

private:
  const JobAccount& account;
  VerifyResult& result;
  std::vector<std::unique_ptr<SourceFrames>> sources;
  // Streams compared as bytes: the source piece in hand, how much of it is compared, and
  // the source bytes a negative delay cut that are still to be passed over.
  struct BYTECURSOR {
    MediaPacket piece;
    size_t used = 0;
    int64_t skip = 0;
  };
  std::vector<BYTECURSOR> cursors;
  std::vector<int64_t> shownBefore;  // AVI video: frames of the files before
  std::vector<std::vector<MediaPacket>> subtitleEntries;  // AVI subtitles
  std::vector<int64_t> subtitlesLeftOut;  // AVI subtitles: entries read that no file holds
  std::vector<int64_t> gapsFound;    // AVI video: empty chunks for gaps in the source's times
  std::vector<size_t> gapNext;       // AVI audio: the next gap of the account whose silence comes
  std::vector<int64_t> gapLeft;      // AVI audio: bytes of that silence still to come

  // Compares n output bytes with the next bytes of the source. pieceNs gets the source time
  // of the first byte when a source piece begins there (else -1). 1, 0 when the source has
  // ended, -1 when the bytes differ (at gets the offset).
  int TakeBytes(size_t s, const uint8_t* p, size_t n, int64_t& pieceNs, size_t& at) {
    BYTECURSOR& c = cursors[s];
    pieceNs = -1;
    at = 0;
    while (at < n) {
      if (c.used >= c.piece.Size()) {
        if (!sources[s]->Next(c.piece)) return 0;
        const size_t skip = size_t(std::min<int64_t>(c.skip, int64_t(c.piece.Size())));
        c.skip -= int64_t(skip);
        c.used = skip;
        if (c.used >= c.piece.Size()) continue;
        if (c.used == 0 && at == 0) pieceNs = c.piece.ptsNs;
      }
      const size_t k = std::min(n - at, c.piece.Size() - c.used);
      if (std::memcmp(p + at, c.piece.Data() + c.used, k) != 0) {
        for (size_t i = 0; i < k; ++i)
          if (p[at + i] != c.piece.Data()[c.used + i]) {
            at += i;
            break;
          }
        return -1;
      }
      at += k;
      c.used += k;
    }
    return 1;
  }

  int Fail(size_t s, int64_t frame, const std::string& what) {
    const JobStreamAccount& a = account.streams[s];
    result.failure = FormatText(TXT_VERIFY_FAILED, {AccountKindText(a.kind), Num(a.number), Num(frame + 1), what});
    return -1;
  }
  int CannotRead(const std::string& name) {
    result.failure = FormatText(TXT_VERIFY_CANNOT_READ, {name});
    return -1;
  }

  // Matroska: the blocks of all tracks in file order, each against its stream's source.
  int MatroskaFile(ContainerFile& file, size_t fileNo) {
    const std::string& name = account.files[fileNo];
    std::unique_ptr<PacketReader> packets = file.OpenPackets(-1);
    if (!packets) return CannotRead(name);
    // Output track index -> stream of the account (-1: none), by track number, as tracks come.
    std::map<int, int> streamOf;
    int64_t tick = 0;
    auto streamOfTrack = [&](int t) {
      auto [it, fresh] = streamOf.emplace(t, -1);
      if (fresh) {
        const StoredStream d = file.DescribeStoredStream(t);
        tick = d.tickNs;
        for (size_t s = 0; s < account.streams.size(); ++s)
          if (d.number == int64_t(account.streams[s].track) + 1) it->second = int(s);
      }
      return it->second;
    };
    // Where the job said where each file starts, that is checked; otherwise each file after
    // the first starts at 0 where its first data start.
    bool haveOrigin = fileNo == 0 || fileNo < account.fileStartNs.size();
    int64_t origin = fileNo < account.fileStartNs.size() ? account.fileStartNs[fileNo] : 0;
    for (MediaPacket b;;) {
      const int rc = packets->Next(b);
      if (rc == 0) break;
      if (rc < 0) return CannotRead(name);
      const int s = streamOfTrack(b.track);
      if (s < 0) continue;
      VerifyStreamResult& vr = result.streams[size_t(s)];
      const bool isVideo = account.streams[size_t(s)].kind == TRACK_VIDEO;
      const int64_t outNs = b.ptsNs;
      if (AsBytes(account.streams[size_t(s)], false)) {
        const int brc = MatroskaBytes(size_t(s), b, outNs, tick, haveOrigin, origin);
        if (brc < 0) return brc;
        continue;
      }
      size_t at = 0;
      for (size_t k = 0; k < b.frameSizes.size(); ++k) {
        MediaPacket f;
        if (!sources[size_t(s)]->Next(f)) return Fail(size_t(s), vr.frames, "the output holds more frames than the source");
        const uint32_t size = uint32_t(b.frameSizes[k]);
        if (f.Size() != size) return Fail(size_t(s), f.number, StrFormat("%u bytes, the source %zu", size, f.Size()));
        if (at + size > b.Size() || std::memcmp(b.Data() + at, f.Data(), size) != 0)
          return Fail(size_t(s), f.number, "the bytes differ");
        if (k == 0) {
          if (b.key != f.key)
            return Fail(size_t(s), f.number, f.key ? "not marked as a key frame" : "marked as a key frame, the source's is not");
          if (f.ptsNs >= 0) {
            if (!haveOrigin) {
              origin = f.ptsNs - outNs;
              haveOrigin = true;
            }
            const int64_t dev = std::llabs(outNs + origin - f.ptsNs);
            if (dev >= tick)
              return Fail(size_t(s), f.number,
                          StrFormat("time %lld ns, the source %lld ns (tick %lld ns)", static_cast<long long>(outNs + origin),
                                    static_cast<long long>(f.ptsNs), static_cast<long long>(tick)));
            vr.maxDeviationNs = std::max(vr.maxDeviationNs, dev);
          }
          // The output starts a block where the source read had none: no time to compare.
        } else if (isVideo && f.key) {
          // A lace carries one key flag, its first frame's: a key frame inside it is lost.
          return Fail(size_t(s), f.number, "a key frame inside a lace");
        }
        at += size;
        vr.frames++;
        vr.bytes += size;
      }
    }
    return 1;
  }

  // A block of a stream compared as bytes: its time where a source piece begins with it.
  int MatroskaBytes(size_t s, const MediaPacket& b, int64_t outNs, int64_t tick, bool& haveOrigin, int64_t& origin) {
    VerifyStreamResult& vr = result.streams[s];
    int64_t pieceNs = -1;
    size_t at = 0;
    const int rc = TakeBytes(s, b.Data(), b.Size(), pieceNs, at);
    if (rc == 0) return Fail(s, vr.frames, "the output holds more bytes than the source");
    if (rc < 0)
      return Fail(s, vr.frames, StrFormat("the bytes differ (byte %lld of the stream)",
                                          static_cast<long long>(vr.bytes + int64_t(at))));
    if (pieceNs >= 0) {
      if (!haveOrigin) {
        origin = pieceNs - outNs;
        haveOrigin = true;
      }
      const int64_t dev = std::llabs(outNs + origin - pieceNs);
      if (dev >= tick)
        return Fail(s, vr.frames,
                    StrFormat("time %lld ns, the source %lld ns (tick %lld ns)", static_cast<long long>(outNs + origin),
                              static_cast<long long>(pieceNs), static_cast<long long>(tick)));
      vr.maxDeviationNs = std::max(vr.maxDeviationNs, dev);
    }
    vr.frames++;
    vr.bytes += int64_t(b.Size());
    return 1;
  }

  // AVI: stream after stream, video first.
  int AviFile(ContainerFile& file, size_t fileNo) {
    const std::string& name = account.files[fileNo];
    // The file's time 0 is its first video frame: its source time is the origin of the
    // file's other streams too.
    int64_t origin = 0, frameNs = 0;
    for (size_t s = 0; s < account.streams.size(); ++s) {
      if (account.streams[s].kind != TRACK_VIDEO) continue;
      const int rc = AviVideo(file, s, name, origin, frameNs);
      if (rc < 0) return rc;
    }
    for (size_t s = 0; s < account.streams.size(); ++s) {
      if (account.streams[s].kind != TRACK_AUDIO) continue;
      const int rc = AviAudio(file, s, name, fileNo, origin, frameNs);
      if (rc < 0) return rc;
    }
    for (size_t s = 0; s < account.streams.size(); ++s) {
      if (account.streams[s].kind != TRACK_SUBTITLE) continue;
      const int rc = AviSubtitles(file, s, name, fileNo);
      if (rc < 0) return rc;
    }
    return 1;
  }

  // The stored packets of the account's stream s, when the file holds it as a stream of that type.
  std::unique_ptr<PacketReader> PacketsOf(ContainerFile& file, size_t s, int type, StoredStream& stored) {
    stored = file.DescribeStoredStream(account.streams[s].track);
    return stored.type == type ? file.OpenPackets(account.streams[s].track) : nullptr;
  }

  // What an entry carries beyond its time: SSA's read order and layer are the muxer's, and
  // a line break is one whether the file's reader ends it with CR LF or LF alone.
  static std::string SubtitleText(const uint8_t* data, size_t size, bool ssa) {
    std::string t;
    t.reserve(size);
    for (size_t i = 0; i < size; ++i)
      if (!(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')) t += char(data[i]);
    if (!ssa) return t;
    size_t at = t.find(',');
    if (at != std::string::npos) at = t.find(',', at + 1);
    return at == std::string::npos ? t : t.substr(at + 1);
  }

  // The subtitle chunk of a file read back as the subtitle file it is; its entries must be
  // the source's entries of the file's range, shifted to the file's start and cut at its ends.
  int AviSubtitles(ContainerFile& file, size_t s, const std::string& name, size_t fileNo) {
    const JobStreamAccount& a = account.streams[s];
    VerifyStreamResult& vr = result.streams[s];
    StoredStream stored;
    std::unique_ptr<PacketReader> packets = PacketsOf(file, s, MEDIATYPE_SUBTITLE, stored);
    if (!packets || fileNo >= account.fileStartNs.size() || fileNo >= account.fileLengthNs.size())
      return CannotRead(name);
    const bool ssa = static_cast<SUBTITLESOURCE*>(a.source)->GetFormat() == CODEC_SUB_SSA;
    const int64_t start = account.fileStartNs[fileNo], length = account.fileLengthNs[fileNo];
    // The files' times are in milliseconds, SSA's in hundredths of a second.
    const int64_t tick = ssa ? 10000000 : 1000000;
    std::vector<const MediaPacket*> want;
    for (const MediaPacket& e : subtitleEntries[s]) {
      const int64_t from = e.ptsNs - start, to = e.ptsNs + e.durationNs - start;
      // A file holds the entries that begin or end in its range (cut there); one that
      // covers all of it is not written.
      if (to <= 0 || from >= length || (from < 0 && to > length)) continue;
      const int64_t b = std::max<int64_t>(from, 0), en = std::min(to, length);
      if (b < 1000000 && en < 1000000) continue;  // within the first millisecond
      want.push_back(&e);
    }
    // The stream's chunks one after another are the subtitle file.
    ByteBuffer text;
    int rc = 0;
    for (MediaPacket chunk; (rc = packets->Next(chunk)) == 1 && text.Length() <= kMaxSubtitleFile;)
      text.Append(chunk.Data(), chunk.Size());
    if (rc < 0 || text.Length() > kMaxSubtitleFile) return CannotRead(name);
    MEMBLOCKSTREAM bytes;
    SUBTITLES back;  // reads from bytes: goes first
    // A chunk of a range without entries holds no file the reader takes: nothing to read.
    if (text.Length() > 0 && bytes.Fill(text.Data(), int(text.Length())) == 1) (void)back.Open(&bytes);
    size_t k = 0;
    for (MediaPacket out; ReadSubtitlePacket(back, out) == 1;) {
      if (out.Size() == 0) continue;
      if (k >= want.size()) return Fail(s, vr.frames, "the output holds more entries than the source has in its range");
      const MediaPacket& e = *want[k++];
      const int64_t b = std::max<int64_t>(e.ptsNs - start, 0);
      const int64_t en = std::min(e.ptsNs + e.durationNs - start, length);
      const int64_t outB = out.ptsNs, outE = out.ptsNs + out.durationNs;
      std::string what;
      if (SubtitleText(out.Data(), out.Size(), ssa) != SubtitleText(e.Data(), e.Size(), ssa)) what = "the text differs";
      // Both sides are in whole milliseconds, each rounded once: two ticks apart is a shift.
      else if (std::llabs(outB - b) >= 2 * tick || std::llabs(outE - en) >= 2 * tick)
        what = StrFormat("%lld to %lld ns, the source %lld to %lld ns (tick %lld ns)", static_cast<long long>(outB),
                         static_cast<long long>(outE), static_cast<long long>(b), static_cast<long long>(en),
                         static_cast<long long>(tick));
      if (!what.empty()) return Fail(s, vr.frames, what);
      vr.maxDeviationNs = std::max({vr.maxDeviationNs, int64_t(std::llabs(outB - b)), int64_t(std::llabs(outE - en))});
      vr.frames++;
      vr.bytes += int64_t(out.Size());
    }
    if (k < want.size()) return Fail(s, vr.frames, "the output lacks an entry the source has in its range");
    return 1;
  }

  int AviVideo(ContainerFile& file, size_t s, const std::string& name, int64_t& origin, int64_t& frameNs) {
    VerifyStreamResult& vr = result.streams[s];
    StoredStream stored;
    std::unique_ptr<PacketReader> packets = PacketsOf(file, s, MEDIATYPE_VIDEO, stored);
    if (!packets) return CannotRead(name);
    frameNs = stored.tickNs;
    if (frameNs <= 0) return Fail(s, vr.frames, "the output has no frame rate");
    // AVI shows frame n at n frame durations, in storage order; a source with B-frames has
    // them stored out of presentation order. So the source's times, put back in order
    // through a small window, must fall on the file's frame grid.
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> times;
    std::deque<int64_t> places;  // the stored times of the chunks not yet given a source time
    int64_t shown = 0;  // frames of the grid compared in this file
    bool haveOrigin = false;
    int64_t lastTime = INT64_MIN;  // the latest source time given a place
    auto showNext = [&]() {
      const int64_t t = times.top();
      times.pop();
      if (!haveOrigin) {
        origin = t;
        haveOrigin = true;
      }
      const int64_t outNs = places.front();
      places.pop_front();
      const int64_t dev = std::llabs(outNs - (t - origin));
      // An AVI frame's time is its place: off by half a frame, it shows at another's.
      if (2 * dev >= frameNs)
        return Fail(s, shownBefore[s] + shown,
                    StrFormat("time %lld ns, the source %lld ns (frame %lld ns)", static_cast<long long>(outNs),
                              static_cast<long long>(t - origin), static_cast<long long>(frameNs)));
      vr.maxDeviationNs = std::max(vr.maxDeviationNs, dev);
      shown++;
      return 1;
    };
    for (MediaPacket chunk;;) {
      const int rc = packets->Next(chunk);
      if (rc == 0) break;
      if (rc < 0) return CannotRead(name);
      places.push_back(chunk.ptsNs);
      MediaPacket f;
      if (!sources[s]->Next(f)) return Fail(s, vr.frames, "the output holds more frames than the source");
      // An empty chunk before a frame that comes a whole frame later than the one before
      // holds the place of a frame the source kept only as a gap in time.
      if (chunk.Size() == 0 && f.Size() > 0 && lastTime != INT64_MIN && f.ptsNs - lastTime >= frameNs + frameNs / 2) {
        sources[s]->PutBack(std::move(f));
        lastTime += frameNs;
        times.push(lastTime);
        if (times.size() > kReorderWindow && showNext() < 0) return -1;
        gapsFound[s]++;
        continue;
      }
      if (f.Size() != chunk.Size())
        return Fail(s, f.number, StrFormat("%u bytes, the source %zu", unsigned(chunk.Size()), f.Size()));
      if (f.Size() > 0 && std::memcmp(chunk.Data(), f.Data(), f.Size()) != 0)
        return Fail(s, f.number, "the bytes differ");
      // An empty frame only holds its place; its flag says nothing.
      if (f.Size() > 0 && chunk.key != f.key)
        return Fail(s, f.number, f.key ? "not marked as a key frame" : "marked as a key frame, the source's is not");
      // A time further back than any frame is held back is damage the source stores: AVI
      // shows the frame at its place in storage order, the one after the latest time.
      const bool damaged = lastTime != INT64_MIN && f.ptsNs < lastTime - int64_t(kReorderWindow) * frameNs;
      const int64_t t = damaged ? lastTime + frameNs : f.ptsNs;
      times.push(t);
      lastTime = std::max(lastTime, t);
      if (times.size() > kReorderWindow && showNext() < 0) return -1;
      vr.frames++;
      vr.bytes += f.Size();
    }
    while (!times.empty())
      if (showNext() < 0) return -1;
    shownBefore[s] += shown;
    return 1;
  }

  // A chunk of the silence that holds the place of a gap in the source's times, which the
  // job wrote after sourceBytes bytes of the source.
  bool GapSilence(size_t s, int64_t sourceBytes, int64_t size) {
    const auto& gaps = account.streams[s].gapSilence;
    if (gapLeft[s] <= 0 && gapNext[s] < gaps.size() && gaps[gapNext[s]].first == sourceBytes)
      gapLeft[s] = gaps[gapNext[s]++].second;
    if (gapLeft[s] <= 0) return false;
    gapLeft[s] -= size;
    return true;
  }

  // Audio is compared as the byte stream it is: the chunks of every file one after another
  // against the source's bytes, after the silence that filled a delay. Each chunk's time
  // (from its place and the stream's rate) is compared where a source piece begins in it.
  int AviAudio(ContainerFile& file, size_t s, const std::string& name, size_t fileNo, int64_t origin, int64_t frameNs) {
    const JobStreamAccount& a = account.streams[s];
    VerifyStreamResult& vr = result.streams[s];
    StoredStream stored;
    std::unique_ptr<PacketReader> packets = PacketsOf(file, s, MEDIATYPE_AUDIO, stored);
    if (!packets) return CannotRead(name);
    int64_t lead = fileNo == 0 ? a.leadBytes : 0;
    for (MediaPacket chunk;;) {
      const int prc = packets->Next(chunk);
      if (prc == 0) break;
      if (prc < 0) return CannotRead(name);
      const size_t size = chunk.Size();
      if (lead == 0 && GapSilence(s, vr.bytes, int64_t(size))) continue;
      // Silence the job made, not the source's: it is not compared.
      const size_t first = size_t(std::min<int64_t>(lead, int64_t(size)));
      lead -= int64_t(first);
      int64_t pieceNs = -1;
      size_t at = 0;
      const int rc = TakeBytes(s, chunk.Data() + first, size - first, pieceNs, at);
      if (rc == 0) return Fail(s, vr.frames, "the output holds more bytes than the source");
      if (rc < 0)
        return Fail(s, vr.frames, StrFormat("the bytes differ (byte %lld of the stream)",
                                            static_cast<long long>(vr.bytes + int64_t(at))));
      if (pieceNs >= 0 && first == 0) {
        // A piece that begins with the chunk: the chunk's time (the stream's start included) is the piece's.
        const int64_t outNs = chunk.ptsNs;
        const int64_t sourceNs = pieceNs - a.startOffsetNs + a.delayNs - origin;
        const int64_t dev = std::llabs(outNs - sourceNs);
        // Audio plays at its place in the stream: a video frame off is out of sync.
        if (frameNs > 0 && dev > frameNs)
          return Fail(s, vr.frames,
                      StrFormat("time %lld ns, the source %lld ns (frame %lld ns)", static_cast<long long>(outNs),
                                static_cast<long long>(sourceNs), static_cast<long long>(frameNs)));
        vr.maxDeviationNs = std::max(vr.maxDeviationNs, dev);
      }
      // Chunks of silence alone are the job's, not the source's.
      if (size > first) {
        vr.frames++;
        vr.bytes += int64_t(size - first);
      }
    }
    if (lead > 0) return Fail(s, vr.frames, "the silence before the audio is shorter than the delay");
    return 1;
  }

  // A subtitle file's entries, counted apart from its reader, must all have been taken: the
  // source read again would lack an entry its reader passed over as well. Matroska holds
  // every entry; AVI files hold those of their ranges, so there the job's reading counts.
  int FileEntries(size_t s) {
    const int64_t inFile = static_cast<SUBTITLESOURCE*>(account.streams[s].source)->GetFileEntryCount();
    const bool avi = account.outputFormat == OUTPUT_AVI;
    const int64_t held = avi ? int64_t(subtitleEntries[s].size()) + subtitlesLeftOut[s] : result.streams[s].frames;
    if (inFile < 0 || held >= inFile) return 1;
    return Fail(s, held,
                StrFormat(avi ? "the job read %lld entries, the source file holds %lld"
                              : "%lld entries in the output, the source file holds %lld",
                          static_cast<long long>(held), static_cast<long long>(inFile)));
  }

  // Frames left in a source: only a stop, the file limit or the frame limit may leave them out.
  int Remaining() {
    for (size_t s = 0; s < account.streams.size(); ++s) {
      const JobStreamAccount& a = account.streams[s];
      const bool bytes = AsBytes(a, account.outputFormat == OUTPUT_AVI);
      if (result.streams[s].frames != a.framesWritten)
        return Fail(s, result.streams[s].frames,
                    StrFormat("%lld frames in the output, the job wrote %lld",
                              static_cast<long long>(result.streams[s].frames), static_cast<long long>(a.framesWritten)));
      if (gapsFound[s] != a.gapFrames)
        return Fail(s, result.streams[s].frames,
                    StrFormat("%lld empty chunks for gaps in time, the job wrote %lld",
                              static_cast<long long>(gapsFound[s]), static_cast<long long>(a.gapFrames)));
      if (account.stopped || account.fileLimit || a.frameLimit) continue;
      if (a.kind == TRACK_SUBTITLE) {
        const int rc = FileEntries(s);
        if (rc < 0) return rc;
      }
      // Entries beyond the video's end belong to no file's range.
      if (a.kind == TRACK_SUBTITLE && account.outputFormat == OUTPUT_AVI) continue;
      BYTECURSOR& c = cursors[s];
      // Bytes a negative delay cut may reach past the last the output holds.
      while (bytes && c.skip > 0 && c.used >= c.piece.Size() && sources[s]->Next(c.piece)) {
        c.used = size_t(std::min<int64_t>(c.skip, int64_t(c.piece.Size())));
        c.skip -= int64_t(c.used);
      }
      if (bytes && c.used < c.piece.Size())
        return Fail(s, result.streams[s].frames, "the source has more bytes than the output");
      MediaPacket f;
      if (sources[s]->Next(f)) return Fail(s, result.streams[s].frames, "the source has more frames than the output");
    }
    return 1;
  }
};

}  // namespace

int VerifyOutputs(const JobAccount& account, VerifyResult& result) {
  Verifier v(account, result);
  return v.Run();
}

int VerifyJob(const JobAccount& account) {
  VerifyResult r;
  const int rc = VerifyOutputs(account, r);
  for (size_t s = 0; s < account.streams.size() && s < r.streams.size(); ++s) {
    const JobStreamAccount& a = account.streams[s];
    const VerifyStreamResult& v = r.streams[s];
    LogLine(4, FormatText(TXT_VERIFY_STREAM, {AccountKindText(a.kind), Num(a.number), Num(v.frames), Num(v.bytes),
                                              Num(v.maxDeviationNs)}));
  }
  if (rc < 0) {
    ShowMessage(r.failure, GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  LogLine(4, GetText(TXT_VERIFY_DONE));
  return 1;
}
