#include "mux/matroskaoutput.h"

#include <algorithm>
#include <cstdlib>

#include "core/bytestream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvcodecs.h"
#include "mux/muxjob.h"
#include "mux/muxloop.h"

namespace {

// ns to writer ticks, to the nearest tick (the writer itself would cut).
int64_t NsToTicks(int64_t ns, int64_t scale) {
  if (scale <= 0) return ns;
  return ns >= 0 ? (ns + scale / 2) / scale : -((-ns + scale / 2) / scale);
}

// The writer's results as the interface gives them: a block no Cluster can hold is dropped
// and counted, and the file goes on.
int Result(int rc) { return rc >= 0 || rc == MKVW_ERR_TIMECODE ? 1 : -1; }

}  // namespace

int MatroskaOutput::AddTrack(const OutputTrack& track) {
  const TrackFormat& f = track.format;
  MatroskaTrackInfo t;
  t.SetType(track.kind == TRACK_VIDEO ? MKVW_VIDEO : track.kind == TRACK_AUDIO ? MKVW_AUDIO : MKVW_SUBTITLES);
  t.trackNumber = int(tracks.size()) + 1;
  std::vector<uint8_t> priv = f.codecPrivate;
  if (track.kind == TRACK_AUDIO) {
    MKVAUDIOCODEC c = MatroskaAudioCodecOf(f, 1, f.frameDurationNs);
    t.codecID = c.codecID;
    priv = c.codecPrivate;
    t.defaultDuration = c.defaultDuration;
  } else if (track.kind == TRACK_SUBTITLE) {
    t.codecID = MatroskaSubtitleCodecIDOf(f);
  } else {
    // Video without an id of its own is a VfW stream: its BITMAPINFOHEADER is the private data.
    MKVVIDEOCODEC c = MatroskaVideoCodecOf(f);
    t.codecID = c.codecID;
    priv = c.codecPrivate;
    t.defaultDuration = f.frameDurationNs;
  }
  if (t.codecID.empty()) {
    error = "Matroska has no codec id for track " + std::to_string(tracks.size() + 1);
    return -1;
  }
  if (!priv.empty()) t.SetCodecPrivate(priv.data(), priv.size());
  t.name = track.name;
  t.language = track.language;
  t.flagDefault = track.isDefault ? 1 : 0;
  t.flagForced = track.isForced ? 1 : 0;
  t.keptElements = f.keptElements;
  if (track.kind == TRACK_AUDIO) {
    t.samplingFrequency = float(f.sampleRate);
    t.outputSamplingFrequency = float(f.outputSampleRate);
    t.channels = f.channels;
    t.bitDepth = f.bitsPerSample;
    t.codecDelay = f.codecDelayNs;
    t.seekPreRoll = f.seekPreRollNs;
  } else if (track.kind == TRACK_VIDEO) {
    t.pixelWidth = f.codec.width;
    t.pixelHeight = f.codec.height;
    t.displayWidth = f.displayWidth > 0 ? f.displayWidth : f.codec.width;
    t.displayHeight = f.displayHeight > 0 ? f.displayHeight : f.codec.height;
  }
  return AddMatroskaTrack(track.kind, t);
}

int MatroskaOutput::AddMatroskaTrack(int kind, const MatroskaTrackInfo& info) {
  tracks.push_back(info);
  kinds.push_back(kind);
  return int(tracks.size()) - 1;
}

bool MatroskaOutput::IsVideo(int track) const {
  return track >= 0 && track < int(kinds.size()) && kinds[size_t(track)] == TRACK_VIDEO;
}

MatroskaTrackInfo* MatroskaOutput::TrackTemplate(int track) {
  return track >= 0 && track < int(tracks.size()) ? &tracks[size_t(track)] : nullptr;
}

MatroskaWriterSettings MatroskaOutput::FileSettings() const {
  MatroskaWriter w;
  w.ApplySettings(settings, std::find(kinds.begin(), kinds.end(), int(TRACK_VIDEO)) != kinds.end());
  return w.Settings();
}

int MatroskaOutput::BeginFile(BYTESTREAM* out) {
  fileBytes = 0;
  if (writer.Open(out) < 0) {
    error = "the Matroska writer cannot open the file";
    return -1;
  }
  writer.ApplySettings(settings, std::find(kinds.begin(), kinds.end(), int(TRACK_VIDEO)) != kinds.end());
  MatroskaWriterSettings& ws = writer.Settings();
  tick = ws.timecodeScale;
  if (durationNs > 0) ws.duration = double(durationNs) / double(tick);
  ws.title = title;
  writer.SetTrackCount(int(tracks.size()));
  for (size_t i = 0; i < tracks.size(); i++) *writer.Track(int(i)) = tracks[i];
  prevVideoTick = INT64_MIN;
  if (writer.BeginWrite() < 0) {
    error = "the Matroska writer cannot begin the file";
    return -1;
  }
  writer.SetWritingApp(GetIdentificationText());
  return 1;
}

bool MatroskaOutput::MayEndBefore(const MediaPacket& packet) const {
  const bool video = IsVideo(packet.track);
  return !video || packet.key;
}

int MatroskaOutput::WritePacket(const MediaPacket& packet) {
  fileBytes += int64_t(packet.Size());
  MatroskaBlockInfo b;
  b.track = packet.track;
  b.data = packet.data;
  b.tag = packet.number;
  if (packet.frameSizes.size() > 1) {
    b.frameCount = int(packet.frameSizes.size());
    b.frameSizes.assign(packet.frameSizes.begin(), packet.frameSizes.end());
  }
  const bool video = IsVideo(packet.track);
  if (!video) {
    b.flags = MBI_NANOSECONDS;
    b.timecode = packet.ptsNs;
    b.duration = std::max<int64_t>(0, packet.durationNs);
    b.discardPaddingNs = packet.discardPaddingNs;
    return Result(writer.AddBlock(std::move(b)));
  }
  b.timecode = NsToTicks(packet.ptsNs, tick);
  // A lace lasts as long as all its frames.
  b.duration = NsToTicks(std::max<int64_t>(0, packet.durationNs), tick);
  if (!packet.key) {
    b.referenceCount = std::clamp(packet.referenceCount, 1, 2);
    for (int i = 0; i < b.referenceCount; i++) {
      int64_t r = i < packet.referenceCount ? NsToTicks(packet.referencesNs[i], tick) : -1;
      b.references[i] = r != 0 ? r : -1;
    }
    if (prevVideoTick != INT64_MIN) {
      // A reference off by a tick or two from the frame before is that frame, rounded.
      int64_t r = b.references[0] + (b.timecode - prevVideoTick);
      if (r != 0 && std::llabs(r) <= 2 && prevVideoTick != b.timecode) {
        int64_t fixed = prevVideoTick - b.timecode;
        int h, m, sec, ms;
        SplitMilliseconds(b.timecode * tick / 1000000, h, m, sec, ms);
        LogLine(4, StrFormat("fixed: frame at %02d:%02d:%02d.%03d refers to %lld, but must be %d!", h, m, sec, ms,
                             static_cast<long long>(b.references[0]), int(fixed)));
        b.references[0] = fixed;
      }
    }
  }
  prevVideoTick = NsToTicks(packet.lastPtsNs != kNoPacketTime ? packet.lastPtsNs : packet.ptsNs, tick);
  return Result(writer.AddBlock(std::move(b)));
}

int MatroskaOutput::EndFile(bool complete) {
  // A Matroska file is closed the same way either way: its head says what it holds. Its
  // figures go to the log first.
  (void)complete;
  LogLine(4, FormatText(TXT_LOG_CUE_POINTS, {StrFormat("%lld", static_cast<long long>(writer.GetCuePointCount())),
                                             StrFormat("%lld", static_cast<long long>(writer.GetClusterCount()))}));
  static const struct {
    int type;
    const char* name;
  } kKinds[] = {{MKVLACE_XIPH, "Xiph"}, {MKVLACE_EBML, "EBML"}, {MKVLACE_FIXED, "fixed"}};
  for (size_t t = 0; t < kinds.size(); t++) {
    if (kinds[t] != TRACK_AUDIO) continue;
    bool header = false;
    for (const auto& k : kKinds) {
      const MatroskaLaceStats& st = writer.GetLaceStats(int(t), k.type);
      if (st.blocks == 0) continue;
      if (!header) LogLine(4, StrFormat("track %d", int(t) + 1));
      header = true;
      LogLine(4, FormatText(TXT_LOG_LACE_STATS, {k.name, StrFormat("%lld", static_cast<long long>(st.blocks)),
                                                 StrFormat("%lld", static_cast<long long>(st.frames)),
                                                 StrFormat("%lld", static_cast<long long>(st.headerBytes))}));
    }
  }
  return Result(writer.Close());
}

int64_t MatroskaOutput::TakeOverhead() {
  const int64_t n = writer.TakeOverhead();
  fileBytes += n;
  return n;
}

int64_t MatroskaOutput::FileSize() const { return fileBytes; }
