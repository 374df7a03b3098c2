#include "mp4/mp4info.h"

#include <algorithm>
#include <cstdint>

#include "core/bytestream.h"
#include "core/jsonwriter.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "mp4/mp4reader.h"

namespace {

constexpr int kMaxDepth = 16;

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Boxes whose payload is boxes; for some, after a fixed head (full boxes, sample tables).
bool ChildrenAt(uint32_t type, uint64_t* skip) {
  static const char* const plain[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "udta", "mvex", "moof",
                                      "traf", "dinf", "tref", "ilst", "wave", "mfra", "sinf", "schi"};
  for (const char* t : plain)
    if (type == BE32(reinterpret_cast<const uint8_t*>(t))) {
      *skip = 0;
      return true;
    }
  if (type == BE32(reinterpret_cast<const uint8_t*>("meta"))) {
    *skip = 4;  // a full box in ISO files (QuickTime's is plain; its first child then reads oddly)
    return true;
  }
  if (type == BE32(reinterpret_cast<const uint8_t*>("stsd"))) {
    *skip = 8;  // version, flags, entry count; the entries are shown without their insides
    return true;
  }
  return false;
}

void WalkBoxes(BYTESTREAM* s, int64_t from, int64_t to, int depth, size_t maxLines, std::vector<std::string>& out) {
  int64_t pos = from;
  const std::string indent(size_t(2 * depth), ' ');
  while (to - pos >= 8 && out.size() < maxLines) {
    uint8_t h[16];
    if (s->Seek(pos) != 1 || s->Read(h, 8) != 8) break;
    uint64_t size = BE32(h);
    const uint32_t type = BE32(h + 4);
    uint64_t header = 8;
    if (size == 1) {
      if (s->Read(h + 8, 8) != 8) break;
      size = uint64_t(BE32(h + 8)) << 32 | BE32(h + 12);
      header = 16;
    } else if (size == 0) {
      size = uint64_t(to - pos);
    }
    const bool fits = size >= header && size <= uint64_t(to - pos);
    out.push_back(indent + Mp4TypeText(type) + "  " + FormatGrouped(int64_t(std::min<uint64_t>(size, INT64_MAX))) +
                  " at " + FormatGrouped(pos) + (header == 16 ? " (64-bit size)" : ""));
    if (!fits) {
      out.push_back(indent + "(the box's size does not fit where it stands: the rest of this level is left out)");
      return;
    }
    uint64_t skip = 0;
    if (depth < kMaxDepth && ChildrenAt(type, &skip) && size >= header + skip)
      WalkBoxes(s, pos + int64_t(header + skip), pos + int64_t(size), depth + 1, maxLines, out);
    pos += int64_t(size);
  }
  if (out.size() >= maxLines) out.push_back("(more boxes left out)");
}

const char* KindText(int kind) {
  switch (kind) {
    case MP4TRACK_VIDEO: return "video";
    case MP4TRACK_AUDIO: return "audio";
    case MP4TRACK_SUBTITLE: return "text";
    default: return "other";
  }
}

}  // namespace

std::vector<std::string> BuildMp4BoxTree(BYTESTREAM* stream, size_t maxLines) {
  std::vector<std::string> out;
  if (!stream) return out;
  WalkBoxes(stream, 0, std::max<int64_t>(0, stream->GetSize()), 0, maxLines, out);
  return out;
}

std::vector<std::string> Mp4ReportLines(BYTESTREAM* stream, bool* readable) {
  std::vector<std::string> out;
  Mp4Reader r;
  const bool ok = r.Open(stream) == 1;
  if (readable) *readable = ok;
  if (!ok) {
    out.push_back("The file cannot be read as an MP4 or QuickTime file: " + r.Error() + ".");
    return out;
  }
  out.push_back(std::string("Container: ") + (r.IsQuickTime() ? "QuickTime" : "MP4") +
                (r.IsFragmented() ? ", fragmented" : ""));
  out.push_back("Size: " + FormatGrouped(r.GetFileSize()) + " bytes");
  if (r.GetDurationNs() >= 0) out.push_back("Duration: " + FormatClock(r.GetDurationNs() / 1000000));
  if (!r.Title().empty()) out.push_back("Title: " + r.Title());
  for (const Mp4Track& t : r.Tracks()) {
    std::string line = StrFormat("Track %u: %s, %s", t.id, KindText(t.kind), t.formatName.c_str());
    if (t.isChapterTrack)
      line += " (chapters)";
    else if (t.kind != MP4TRACK_OTHER)
      line += t.codecID.empty() ? " (no Matroska form)" : " -> " + t.codecID;
    out.push_back(line);
    std::string facts = "  " + FormatGrouped(t.samples.count) + " samples, language " + t.language;
    if (t.kind == MP4TRACK_VIDEO) facts += StrFormat(", %dx%d", t.width, t.height);
    if (t.kind == MP4TRACK_AUDIO) facts += StrFormat(", %d Hz, %d channels", t.sampleRate, t.channels);
    if (!t.codecPrivate.empty()) facts += ", private data " + FormatGrouped(int64_t(t.codecPrivate.size())) + " bytes";
    if (!t.enabled) facts += ", disabled";
    out.push_back(facts);
    if (!t.name.empty()) out.push_back("  name: " + t.name);
    if (t.emptyEditNs > 0 || t.mediaTime > 0)
      out.push_back(StrFormat("  edit list: starts after %s, at media time %lld",
                              FormatClock(t.emptyEditNs / 1000000).c_str(), static_cast<long long>(t.mediaTime)));
  }
  if (!r.Chapters().empty()) {
    out.push_back(StrFormat("Chapters: %zu", r.Chapters().size()));
    for (const Mp4Chapter& c : r.Chapters()) out.push_back("  " + FormatClock(c.startNs / 1000000) + "  " + c.title);
  }
  if (!r.Warnings().empty()) {
    out.push_back("Damage:");
    for (const std::string& w : r.Warnings()) out.push_back("  " + w);
  }
  return out;
}

void Mp4JsonBody(JsonWriter& w, Mp4Reader& r) {
  w.Key("info");
  w.BeginObject();
  w.FieldIntOrNull("duration_ns", r.GetDurationNs(), r.GetDurationNs() >= 0);
  w.FieldInt("timecode_scale_ns", 1);
  w.Field("title", r.Title());
  w.Field("muxing_app", std::string());
  w.Field("writing_app", std::string());
  w.Field("uid", std::string());
  w.EndObject();
  w.Key("tracks");
  w.BeginArray();
  for (size_t i = 0; i < r.Tracks().size(); ++i) {
    const Mp4Track& t = r.Tracks()[i];
    w.BeginObject();
    w.FieldInt("id", int64_t(i));
    w.FieldInt("number", t.id);
    w.FieldInt("uid", 0);
    w.Field("type", t.kind == MP4TRACK_VIDEO      ? "video"
                    : t.kind == MP4TRACK_AUDIO    ? "audio"
                    : t.kind == MP4TRACK_SUBTITLE ? "subtitles"
                                                  : "unknown");
    w.Field("codec_id", t.codecID.empty() ? t.formatName : t.codecID);
    w.Field("codec_name", std::string());
    w.Field("fourcc", t.formatName);
    if (!t.name.empty()) w.Field("name", t.name);
    w.Field("language", t.language);
    w.FieldBool("default", false);
    w.FieldBool("enabled", t.enabled);
    w.FieldBool("forced", false);
    w.FieldIntOrNull("default_duration_ns", 0, false);
    w.Field("compression", "none");
    w.FieldInt("codec_private_size", int64_t(t.codecPrivate.size()));
    const Mp4SampleTable& st = t.samples;
    int64_t bytes = 0;
    for (uint32_t k = 0; k < st.count; k++) bytes += st.SizeOf(k);
    w.FieldInt("frames", st.count);
    w.FieldInt("blocks", st.count);
    w.FieldInt("bytes", bytes);
    Mp4SampleCursor c;
    c.Reset(&st);
    Mp4Sample first;
    const bool any = c.Get(first);
    w.FieldIntOrNull("start_ns", any ? r.PresentationNs(t, first.cts) : 0, any);
    const int64_t dur = r.TicksToNs(int64_t(std::min<uint64_t>(t.mediaDuration, INT64_MAX / 4)), t.timescale);
    w.FieldIntOrNull("duration_ns", dur, t.timescale > 0 && t.mediaDuration > 0);
    if (t.kind == MP4TRACK_AUDIO) {
      w.Key("audio");
      w.BeginObject();
      w.Key("sampling_frequency");
      w.Double(double(t.sampleRate));
      w.Key("output_sampling_frequency");
      w.Null();
      w.FieldInt("channels", t.channels);
      w.FieldIntOrNull("bit_depth", t.bitsPerSample, t.bitsPerSample > 0);
      w.EndObject();
    }
    if (t.kind == MP4TRACK_VIDEO) {
      w.Key("video");
      w.BeginObject();
      w.FieldInt("pixel_width", t.width);
      w.FieldInt("pixel_height", t.height);
      w.FieldInt("display_width", t.displayWidth > 0 ? t.displayWidth : t.width);
      w.FieldInt("display_height", t.displayHeight > 0 ? t.displayHeight : t.height);
      w.FieldInt("display_unit", 0);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
  const std::vector<Mp4Chapter>& ch = r.Chapters();
  w.Key("chapters");
  w.BeginObject();
  w.FieldInt("count", int64_t(ch.size()));
  w.FieldInt("total_count", int64_t(ch.size()));
  w.Key("editions");
  w.BeginArray();
  if (!ch.empty()) {
    w.BeginObject();
    w.Key("chapters");
    w.BeginArray();
    for (size_t i = 0; i < ch.size(); i++) {
      w.BeginObject();
      w.FieldInt("uid", 0);
      w.FieldInt("start_ns", ch[i].startNs);
      w.FieldIntOrNull("end_ns", i + 1 < ch.size() ? ch[i + 1].startNs : 0, i + 1 < ch.size());
      w.Field("title", ch[i].title);
      w.Field("language", "und");
      w.FieldBool("enabled", true);
      w.FieldBool("hidden", false);
      w.Key("children");
      w.BeginArray();
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("attachments");
  w.BeginObject();
  w.FieldInt("count", 0);
  w.EndObject();
  w.Key("tags");
  w.BeginArray();
  w.EndArray();
  w.FieldBool("blocks_counted", true);  // from the sample tables
  w.FieldBool("blocks_complete", !r.IsTruncated());
}
