#include "app/verify.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvreader.h"
#include "sources/audiosource.h"
#include "subtitles/subtitlesource.h"

namespace {

struct Frame {
  std::vector<uint8_t> data;
  int64_t timeNs = 0;
  bool key = true;
};

// The frames of one source, read again from its start as the job read them.
class SourceFrames {
public:
  explicit SourceFrames(const JOBSTREAMACCOUNT& a) {
    if (a.kind == TRACK_AUDIO) {
      audio = static_cast<AUDIOSOURCE*>(a.source);
      audio->SetActive(1);
      audio->Rewind();
      audio->SetBias(a.delayNs, BIAS_ABSOLUTE | BIAS_NS);
      audio->SetReadMode(a.readMode > 0 ? a.readMode : 1);
      buffer.resize(size_t(std::max(audio->GetMaxFrameSize(), 1 << 20)));
    } else {
      subtitle = static_cast<SUBTITLESOURCE*>(a.source);
      subtitle->SetActive(1);
      subtitle->Rewind();
    }
  }
  ~SourceFrames() {
    if (audio) audio->SetActive(0);
    if (subtitle) subtitle->SetActive(0);
  }
  // The next frame; false at the end of the source.
  bool Next(Frame& f) {
    if (pending.empty() && !Fill()) return false;
    f = std::move(pending.front());
    pending.pop_front();
    return true;
  }

private:
  AUDIOSOURCE* audio = nullptr;
  SUBTITLESOURCE* subtitle = nullptr;
  std::vector<uint8_t> buffer;
  std::deque<Frame> pending;

  bool Fill() {
    if (audio) {
      if (audio->IsEndOfStream()) return false;
      int64_t us = 0, ns = 0, after = 0, before = 0;
      READINFO ri;
      int n = audio->Read(buffer.data(), int(buffer.size()), 1, &us, &ns, &after, &before, &ri);
      if (n <= 0) return false;
      const int64_t scale = audio->GetTimecodeScale();
      int64_t laced = 0;
      for (int s : ri.frameSizes) laced += s;
      std::vector<int> sizes = !ri.frameSizes.empty() && laced == n ? ri.frameSizes : std::vector<int>{n};
      size_t at = 0;
      for (size_t k = 0; k < sizes.size(); ++k) {
        Frame f;
        f.data.assign(buffer.begin() + long(at), buffer.begin() + long(at + size_t(sizes[k])));
        // Only a block's first frame carries a time; later frames of one read share it.
        f.timeNs = k == 0 ? before * scale : -1;
        at += size_t(sizes[k]);
        pending.push_back(std::move(f));
      }
      return true;
    }
    for (;;) {
      if (subtitle->IsEndOfStream()) return false;
      std::vector<uint8_t> data;
      int64_t tc = 0, dur = 0;
      if (subtitle->ReadSubtitle(data, tc, dur) != 1) return false;
      if (data.empty()) continue;  // the job skips empty entries too
      Frame f;
      f.data = std::move(data);
      f.timeNs = tc * subtitle->GetTimecodeScale();
      pending.push_back(std::move(f));
      return true;
    }
  }
};

const char* KindText(int kind) { return kind == TRACK_AUDIO ? "audio" : "subtitles"; }

std::string Num(int64_t v) { return StrFormat("%lld", static_cast<long long>(v)); }

}  // namespace

int VerifyOutputs(const JOBACCOUNT& account, VERIFYRESULT& result) {
  result = VERIFYRESULT();
  result.streams.resize(account.streams.size());
  std::vector<std::unique_ptr<SourceFrames>> sources;
  for (const JOBSTREAMACCOUNT& a : account.streams) sources.push_back(std::make_unique<SourceFrames>(a));
  auto fail = [&](size_t s, int64_t frame, const std::string& what) {
    const JOBSTREAMACCOUNT& a = account.streams[s];
    result.failure = FormatText(TXT_VERIFY_FAILED, {KindText(a.kind), Num(a.number), Num(frame + 1), what});
    return -1;
  };

  for (size_t fileNo = 0; fileNo < account.files.size(); ++fileNo) {
    const std::string& name = account.files[fileNo];
    DISKFILESTREAM in;
    MatroskaReader reader;
    if (in.Open(name, DFS_READ) != 1 || reader.Open(&in) != 1) {
      result.failure = FormatText(TXT_VERIFY_CANNOT_READ, {name});
      return -1;
    }
    // Output track index -> stream of the account.
    std::vector<int> streamOf(size_t(reader.GetTrackCount()), -1);
    for (int t = 0; t < reader.GetTrackCount(); ++t)
      for (size_t s = 0; s < account.streams.size(); ++s)
        if (reader.Track(t).trackNumber == uint64_t(account.streams[s].track + 1)) streamOf[size_t(t)] = int(s);
    const int64_t tick = int64_t(reader.GetTimecodeScale());
    // Each file after the first starts at 0 where its first data start: the offset of the
    // file's timeline comes from its first block, and holds for every stream in it.
    bool haveOrigin = fileNo == 0;
    int64_t origin = 0;
    for (;;) {
      MKVBlockPtr b;
      const int rc = reader.ReadBlock(&b);
      if (rc == MKVR_END) break;
      if (rc != MKVR_OK || !b) {
        result.failure = FormatText(TXT_VERIFY_CANNOT_READ, {name});
        return -1;
      }
      const int s = b->trackIndex >= 0 && b->trackIndex < int(streamOf.size()) ? streamOf[size_t(b->trackIndex)] : -1;
      if (s < 0) continue;
      VERIFYSTREAMRESULT& vr = result.streams[size_t(s)];
      const int64_t outNs = int64_t(double(b->timecode) * double(tick) * reader.Track(b->trackIndex).trackTimecodeScale);
      size_t at = 0;
      for (size_t k = 0; k < b->frameSizes.size(); ++k) {
        Frame f;
        if (!sources[size_t(s)]->Next(f)) return fail(size_t(s), vr.frames, "the output holds more frames than the source");
        const uint32_t size = b->frameSizes[k];
        if (f.data.size() != size)
          return fail(size_t(s), vr.frames, StrFormat("%u bytes, the source %zu", size, f.data.size()));
        if (at + size > b->data.Length() || std::memcmp(b->data.Data() + at, f.data.data(), size) != 0)
          return fail(size_t(s), vr.frames, "the bytes differ");
        if (k == 0) {
          if (!b->keyframe) return fail(size_t(s), vr.frames, "not marked as a key frame");
          if (f.timeNs < 0) {
            // The output starts a block where the source read had none: no time to compare.
          } else {
            if (!haveOrigin) {
              origin = f.timeNs - outNs;
              haveOrigin = true;
            }
            const int64_t dev = std::llabs(outNs + origin - f.timeNs);
            if (dev >= tick)
              return fail(size_t(s), vr.frames,
                          StrFormat("time %lld ns, the source %lld ns (tick %lld ns)", static_cast<long long>(outNs + origin),
                                    static_cast<long long>(f.timeNs), static_cast<long long>(tick)));
            vr.maxDeviationNs = std::max(vr.maxDeviationNs, dev);
          }
        }
        at += size;
        vr.frames++;
        vr.bytes += size;
      }
    }
  }
  // Frames left in a source: only a stop or the file limit may leave them out.
  for (size_t s = 0; s < account.streams.size(); ++s) {
    const JOBSTREAMACCOUNT& a = account.streams[s];
    if (result.streams[s].frames != a.framesWritten)
      return fail(s, result.streams[s].frames,
                  StrFormat("%lld frames in the output, the job wrote %lld", static_cast<long long>(result.streams[s].frames),
                            static_cast<long long>(a.framesWritten)));
    if (account.stopped || account.fileLimit) continue;
    Frame f;
    if (sources[s]->Next(f))
      return fail(s, result.streams[s].frames, "the source has more frames than the output");
  }
  return 1;
}

int VerifyJob(const JOBACCOUNT& account) {
  VERIFYRESULT r;
  const int rc = VerifyOutputs(account, r);
  for (size_t s = 0; s < account.streams.size() && s < r.streams.size(); ++s) {
    const JOBSTREAMACCOUNT& a = account.streams[s];
    const VERIFYSTREAMRESULT& v = r.streams[s];
    LogLine(4, FormatText(TXT_VERIFY_STREAM, {KindText(a.kind), Num(a.number), Num(v.frames), Num(v.bytes),
                                              Num(v.maxDeviationNs)}));
  }
  if (rc < 0) {
    ShowMessage(r.failure, GetText(TXT_ERROR), MSG_ERROR);
    return -1;
  }
  LogLine(4, GetText(TXT_VERIFY_DONE));
  return 1;
}
