// The information views of a Matroska file: what one read of it finds, the text report and
// the Matroska part of the machine-readable report.
#include "matroska/mkvinfo.h"

#include <algorithm>
#include <cmath>

#include "core/jsonwriter.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/ebml.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes) s += StrFormat("%02X", b);
  return s;
}

const char* TrackTypeText(int t) {
  switch (t) {
    case MKVTRACK_VIDEO: return "video";
    case MKVTRACK_AUDIO: return "audio";
    case MKVTRACK_COMPLEX: return "complex";
    case MKVTRACK_LOGO: return "logo";
    case MKVTRACK_SUBTITLE: return "subtitles";
    case MKVTRACK_BUTTONS: return "buttons";
    case MKVTRACK_CONTROL: return "control";
    default: return "unknown";
  }
}

uint32_t LE32(const std::vector<uint8_t>& v, size_t at) {
  return at + 4 <= v.size() ? uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
                                  uint32_t(v[at + 3]) << 24
                            : 0;
}
uint16_t LE16(const std::vector<uint8_t>& v, size_t at) {
  return at + 2 <= v.size() ? uint16_t(v[at] | v[at + 1] << 8) : 0;
}

int CountAttachedFiles(MKVSegment& seg) {
  int n = 0;
  if (!seg.element) return 0;
  // One element may be listed twice: found through a SeekHead and by the linear pass.
  std::vector<int64_t> positions = seg.attachments;
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int64_t pos : positions) {
    seg.element->GetStream()->Seek(pos);
    EBMLElementPtr att = seg.element->ReadElement();
    if (!att || att->GetTypeCode() != ETC_ATTACHMENTS) continue;
    for (EBMLElementPtr c = att->GetFirstChild(); c && n < 100000; c = c->GetNextSibling())
      if (c->GetTypeCode() == ETC_ATTACHEDFILE) ++n;
  }
  return n;
}

void AddChapterLines(std::vector<std::string>& out, const std::vector<MKVChapterAtom>& atoms, int depth) {
  if (depth > 16) return;
  for (const MKVChapterAtom& a : atoms) {
    std::string title = a.displays.empty() ? std::string() : a.displays[0].text;
    std::string end = a.end >= 0 ? FormatClock(a.end / 1000000) : std::string("(open)");
    out.push_back(std::string(size_t(4 + 2 * depth), ' ') + FormatClock(a.start / 1000000) + " - " + end +
                  "  " + title);
    AddChapterLines(out, a.children, depth + 1);
  }
}

int CountAtoms(const std::vector<MKVChapterAtom>& atoms, int depth) {
  int n = 0;
  if (depth > 16) return 0;
  for (const MKVChapterAtom& a : atoms) n += 1 + CountAtoms(a.children, depth + 1);
  return n;
}

std::string HexOf(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t c : b) s += StrFormat("%02x", c);
  return s;
}

void Atoms(JsonWriter& w, const std::vector<MKVChapterAtom>& atoms, int depth) {
  w.BeginArray();
  if (depth <= 16) {
    for (const MKVChapterAtom& a : atoms) {
      w.BeginObject();
      w.FieldUInt("uid", a.uid);
      w.FieldInt("start_ns", a.start);
      w.FieldIntOrNull("end_ns", a.end, a.end >= 0);
      w.Field("title", a.displays.empty() ? std::string() : a.displays[0].text);
      w.Field("language", a.displays.empty() ? std::string() : a.displays[0].language);
      w.FieldBool("enabled", a.enabled);
      w.FieldBool("hidden", a.hidden);
      w.Key("children");
      Atoms(w, a.children, depth + 1);
      w.EndObject();
    }
  }
  w.EndArray();
}

const char kNotCounted[] = "not counted (bramel info --full counts the frames)";

}  // namespace

MKVFACTS CollectMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks) {
  MKVFACTS f;
  if (!stream) return f;
  f.fileSize = stream->GetSize();
  if (reader.Open(stream) != 1) return f;
  f.opened = true;
  f.blocksRead = readBlocks;
  for (int s = 0; s < reader.GetSegmentCount(); ++s) {
    reader.SelectSegment(s);
    MKVSEGMENTFACTS sf;
    MKVSegment& seg = reader.Segment();
    sf.tracks.resize(seg.tracks.size());
    sf.attachments = CountAttachedFiles(seg);
    if (readBlocks) {
      reader.Seek(0);
      for (int i = 0; i < reader.GetTrackCount(); ++i) reader.SetTrackActive(i, true);
      const int64_t tick = int64_t(seg.timecodeScale);
      for (;;) {
        MKVBlockPtr b;
        int r = reader.ReadBlock(&b);
        if (r == MKVR_END) break;
        if (r != MKVR_OK) {
          if (r == MKVR_UNUSABLE) continue;
          sf.blocksComplete = false;
          break;
        }
        if (!b || b->trackIndex < 0 || size_t(b->trackIndex) >= sf.tracks.size()) continue;
        MKVTRACKFACTS& t = sf.tracks[size_t(b->trackIndex)];
        const MKVTrack& tr = seg.tracks[size_t(b->trackIndex)];
        t.blocks++;
        t.frames += b->FrameCount();
        t.bytes += int64_t(b->data.Length());
        const int64_t ns = int64_t(double(b->timecode) * double(tick) * tr.trackTimecodeScale);
        int64_t dur = 0;
        if ((b->refFlags & MKVREF_DURATION) && b->duration > 0) dur = b->duration * tick;
        else if (tr.defaultDuration > 0) dur = int64_t(tr.defaultDuration) * std::max(1, b->FrameCount());
        if (t.firstNs < 0 || ns < t.firstNs) t.firstNs = ns;
        t.endNs = std::max(t.endNs, ns + dur);
      }
    }
    f.segments.push_back(std::move(sf));
  }
  reader.SelectSegment(0);
  return f;
}

std::vector<std::string> MatroskaReportLines(MatroskaReader& reader, const MKVFACTS& f) {
  std::vector<std::string> out;
  out.push_back(StrFormat("%-20s: %s", "file type", "matroska"));
  out.push_back(StrFormat("%-20s: %s", "file size", FormatGrouped(f.fileSize).c_str()));
  if (f.opened) {
    out.push_back(StrFormat("%-20s: %d", "number of segments", reader.GetSegmentCount()));
    for (int s = 0; s < reader.GetSegmentCount(); ++s) {
      reader.SelectSegment(s);
      MKVSegment& seg = reader.Segment();
      const MKVSEGMENTFACTS& sf = f.segments[size_t(s)];
      out.push_back(StrFormat("segment %d", s + 1));
      const int64_t durNs = reader.GetSegmentDurationNs();
      out.push_back(StrFormat("  %-18s: %s", "duration", durNs >= 0 ? FormatClock(durNs / 1000000).c_str() : "n/a"));
      out.push_back(StrFormat("  %-18s: %llu ns", "timecode scale", static_cast<unsigned long long>(seg.timecodeScale)));
      out.push_back(StrFormat("  %-18s: %s", "writing app", seg.writingApp.empty() ? "n/a !!!" : seg.writingApp.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "muxing app", seg.muxingApp.empty() ? "n/a !!!" : seg.muxingApp.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "segment title", seg.title.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "segment UID", Hex(seg.segmentUID).c_str()));
      out.push_back(StrFormat("  %-18s: %d", "number of tracks", reader.GetTrackCount()));
      for (int i = 0; i < reader.GetTrackCount(); ++i) {
        const MKVTrack& t = reader.Track(i);
        const MKVTRACKFACTS& tf = sf.tracks[size_t(i)];
        out.push_back(StrFormat("  track %d", i));
        auto add = [&](const std::string& line) { out.push_back("    " + line); };
        add(StrFormat("%-20s: %s", "track type", TrackTypeText(t.trackType)));
        add(StrFormat("%-20s: %llu", "track number", static_cast<unsigned long long>(t.trackNumber)));
        add(StrFormat("%-20s: %s", "CodecID", t.codecID.c_str()));
        if (t.codecID == "V_MS/VFW/FOURCC" && t.codecPrivate.size() >= 40) {
          uint32_t c = LE32(t.codecPrivate, 16);
          add(StrFormat("%-20s: %c%c%c%c", "biCompression", int(c & 0x7F), int(c >> 8 & 0x7F), int(c >> 16 & 0x7F),
                        int(c >> 24 & 0x7F)));
          add(StrFormat("%-20s: %9d", "biBitcount", LE16(t.codecPrivate, 14)));
        }
        if (t.codecID == "A_MS/ACM" && t.codecPrivate.size() >= 16) {
          add(StrFormat("%-20s:    0x%04X", "wFormatTag", LE16(t.codecPrivate, 0)));
          add(StrFormat("%-20s: %9u", "nAvgBytesPerSec", LE32(t.codecPrivate, 8)));
          add(StrFormat("%-20s: %9d", "wBitsPerSample", LE16(t.codecPrivate, 14)));
          add(StrFormat("%-20s: %9u", "nSamplesPerSec", LE32(t.codecPrivate, 4)));
          add(StrFormat("%-20s: %9d", "nChannels", LE16(t.codecPrivate, 2)));
          add(StrFormat("%-20s: %9d", "nBlockAlign", LE16(t.codecPrivate, 12)));
        }
        if (t.trackType == MKVTRACK_VIDEO) {
          add(StrFormat("Resolution (Pixels) : %llux%llu", static_cast<unsigned long long>(t.pixelWidth),
                        static_cast<unsigned long long>(t.pixelHeight)));
          uint64_t dw = t.displayWidth ? t.displayWidth : t.pixelWidth;
          uint64_t dh = t.displayHeight ? t.displayHeight : t.pixelHeight;
          static const char* units[] = {"pixels", "cm", "inches", "aspect ratio"};
          add(StrFormat("Resolution (Display): %llux%llu %s", static_cast<unsigned long long>(dw),
                        static_cast<unsigned long long>(dh), t.displayUnit < 4 ? units[t.displayUnit] : "unknown"));
        }
        if (t.trackType == MKVTRACK_AUDIO) {
          add(StrFormat("%-20s: %d Hz", "sampling frequency", int(std::lround(t.samplingFrequency))));
          if (t.outputSamplingFrequency > 0)
            add(StrFormat("%-20s: %d Hz", "output frequency", int(std::lround(t.outputSamplingFrequency))));
          add(StrFormat("%-20s: %llu", "channels", static_cast<unsigned long long>(t.channels)));
          if (t.bitDepth) add(StrFormat("%-20s: %llu", "bit depth", static_cast<unsigned long long>(t.bitDepth)));
        }
        add(StrFormat("%-20s: %s", "name", t.name.c_str()));
        add(StrFormat("%-20s: %s", "lacing", t.flagLacing ? "yes" : "no"));
        const int64_t span = tf.endNs - tf.firstNs;
        if (!f.blocksRead && t.tagBitrate <= 0)
          add(StrFormat("%-20s: %s", GetText(TXT_INFO_BIT_RATE).c_str(), kNotCounted));
        else if (tf.bytes > 0 && span > 0)
          add(StrFormat("%-20s: %s kbps", GetText(TXT_INFO_BIT_RATE).c_str(),
                        StrFormat("%.1f", double(tf.bytes) * 8.0 * 1e6 / double(span)).c_str()));
        else if (t.tagBitrate > 0)
          add(StrFormat("%-20s: %s kbps", GetText(TXT_INFO_BIT_RATE).c_str(), StrFormat("%.1f", double(t.tagBitrate) / 1000.0).c_str()));
        else
          add(StrFormat("%-20s: %s", GetText(TXT_INFO_BIT_RATE).c_str(), "not determined (no cuepoint found for this track)"));
        if (f.blocksRead)
          add(StrFormat("%-20s: %s frames in %s blocks, %s bytes", "data", FormatGrouped(tf.frames).c_str(),
                        FormatGrouped(tf.blocks).c_str(), FormatGrouped(tf.bytes).c_str()));
        else
          add(StrFormat("%-20s: %s", "data", kNotCounted));
        add(StrFormat("%-20s: %s", "default", t.flagDefault ? "yes" : "no"));
        add(StrFormat("%-20s: %s", "enabled", t.flagEnabled ? "yes" : "no"));
        if (reader.GetDefaultDuration(i) > 0)
          add(StrFormat("%-20s: %s ns", "default duration", FormatGrouped(reader.GetDefaultDuration(i)).c_str()));
        add(StrFormat("%-20s: %s", "language", t.language.c_str()));
        if (t.compression == MKVENC_ZLIB) add(StrFormat("%-20s: %s", "compression", "zlib"));
        else if (t.compression == MKVENC_HEADERSTRIP) add(StrFormat("%-20s: %s", "compression", "header stripping"));
      }
      int chapters = 0, total = 0;
      for (const MKVEdition& e : seg.editions) {
        chapters += int(e.atoms.size());
        total += CountAtoms(e.atoms, 0);
      }
      out.push_back(StrFormat("  %-18s: %d (%d with the nested ones)", "chapters", chapters, total));
      for (const MKVEdition& e : seg.editions) AddChapterLines(out, e.atoms, 0);
      out.push_back(StrFormat("  %-18s: %d", "attachments", sf.attachments));
      for (const auto& tag : seg.tagPairs)
        out.push_back(StrFormat("  %-18s: %s = %s", "tag", tag.first.c_str(), tag.second.c_str()));
      if (!sf.blocksComplete) out.push_back("  (the blocks could not be read to the end of the segment)");
    }
  }
  if (!f.opened || !f.problems.empty()) {
    out.push_back(std::string());
    out.push_back(GetText(TXT_INFO_DAMAGED));
    AppendLines(out, f.problems, "  ");
  }
  return out;
}

void MatroskaJsonSegment(JsonWriter& w, MatroskaReader& reader, const MKVSEGMENTFACTS& sf, bool blocksRead) {
  MKVSegment& seg = reader.Segment();
  w.Key("info");
  w.BeginObject();
  const int64_t dur = reader.GetSegmentDurationNs();
  w.FieldIntOrNull("duration_ns", dur, seg.duration >= 0 && dur >= 0);
  w.FieldUInt("timecode_scale_ns", seg.timecodeScale);
  w.Field("title", seg.title);
  w.Field("muxing_app", seg.muxingApp);
  w.Field("writing_app", seg.writingApp);
  w.Field("uid", HexOf(seg.segmentUID));
  w.EndObject();

  w.Key("tracks");
  w.BeginArray();
  for (int i = 0; i < reader.GetTrackCount(); ++i) {
    const MKVTrack& t = reader.Track(i);
    const MKVTRACKFACTS& tf = sf.tracks[size_t(i)];
    w.BeginObject();
    w.FieldInt("id", i);
    w.FieldUInt("number", t.trackNumber);
    w.FieldUInt("uid", t.trackUID);
    w.Field("type", TrackTypeText(t.trackType));
    w.Field("codec_id", t.codecID);
    w.Field("codec_name", t.codecName);
    // No key for a track without a name, "" for an empty one, as mkvmerge -J tells them apart.
    if (t.hasName) w.Field("name", t.name);
    w.Field("language", t.language);
    w.FieldBool("default", t.flagDefault);
    w.FieldBool("enabled", t.flagEnabled);
    w.FieldBool("forced", t.flagForced);
    const int64_t dd = reader.GetDefaultDuration(i);
    w.FieldIntOrNull("default_duration_ns", dd, dd > 0);
    w.Field("compression", t.compression == MKVENC_ZLIB          ? "zlib"
                           : t.compression == MKVENC_HEADERSTRIP ? "header_stripping"
                           : t.compression == MKVENC_NONE        ? "none"
                                                                 : "unsupported");
    w.FieldInt("codec_private_size", int64_t(t.codecPrivate.size()));
    // Not counted (only the headers were read): null.
    w.FieldIntOrNull("frames", tf.frames, blocksRead);
    w.FieldIntOrNull("blocks", tf.blocks, blocksRead);
    w.FieldIntOrNull("bytes", tf.bytes, blocksRead);
    w.FieldIntOrNull("start_ns", tf.firstNs, tf.firstNs >= 0);
    w.FieldIntOrNull("duration_ns", tf.endNs - tf.firstNs, tf.firstNs >= 0 && tf.endNs >= tf.firstNs);
    if (t.trackType == MKVTRACK_AUDIO) {
      w.Key("audio");
      w.BeginObject();
      w.Key("sampling_frequency");
      w.Double(t.samplingFrequency);
      w.Key("output_sampling_frequency");
      if (t.outputSamplingFrequency > 0) w.Double(t.outputSamplingFrequency);
      else w.Null();
      w.FieldUInt("channels", t.channels);
      w.FieldIntOrNull("bit_depth", int64_t(t.bitDepth), t.bitDepth > 0);
      w.EndObject();
    }
    if (t.trackType == MKVTRACK_VIDEO) {
      w.Key("video");
      w.BeginObject();
      w.FieldUInt("pixel_width", t.pixelWidth);
      w.FieldUInt("pixel_height", t.pixelHeight);
      w.FieldUInt("display_width", t.displayWidth ? t.displayWidth : t.pixelWidth);
      w.FieldUInt("display_height", t.displayHeight ? t.displayHeight : t.pixelHeight);
      w.FieldUInt("display_unit", t.displayUnit);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();

  int count = 0, total = 0;
  for (const MKVEdition& e : seg.editions) {
    count += int(e.atoms.size());
    total += CountAtoms(e.atoms, 0);
  }
  w.Key("chapters");
  w.BeginObject();
  w.FieldInt("count", count);
  w.FieldInt("total_count", total);
  w.Key("editions");
  w.BeginArray();
  for (const MKVEdition& e : seg.editions) {
    w.BeginObject();
    w.Key("chapters");
    Atoms(w, e.atoms, 0);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();

  w.Key("attachments");
  w.BeginObject();
  w.FieldInt("count", sf.attachments);
  w.EndObject();

  w.Key("tags");
  w.BeginArray();
  for (const auto& tag : seg.tagPairs) {
    w.BeginObject();
    w.Field("name", tag.first);
    w.Field("value", tag.second);
    w.EndObject();
  }
  w.EndArray();
  w.FieldBool("blocks_counted", blocksRead);
  w.FieldBool("blocks_complete", blocksRead && sf.blocksComplete);
}
