// The machine-readable report: what the text report says, as JSON with stable field names
// (docs/info-schema.json describes them).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/inforeport.h"
#include "avi/avireader.h"
#include "core/strutil.h"

namespace {

// Decodes one UTF-8 sequence at s[i]; its code point and length, or length 0 when invalid.
int DecodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + size_t(n) > s.size()) return 0;
  if (n == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((b(i + size_t(k)) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + size_t(k)) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not text.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

class JsonWriter {
public:
  std::string text;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(const char* k) {
    Separate();
    text += JsonString(k);
    text += ": ";
    afterKey = true;
  }
  void String(const std::string& v) { Value(JsonString(v)); }
  void Int(int64_t v) { Value(StrFormat("%lld", static_cast<long long>(v))); }
  void UInt(uint64_t v) { Value(StrFormat("%llu", static_cast<unsigned long long>(v))); }
  void Bool(bool v) { Value(v ? "true" : "false"); }
  void Null() { Value("null"); }
  void Double(double v) {
    if (!std::isfinite(v)) return Null();
    Value(StrFormat("%.17g", v));
  }
  // Helpers for "key": value pairs.
  void Field(const char* k, const std::string& v) { Key(k), String(v); }
  void FieldInt(const char* k, int64_t v) { Key(k), Int(v); }
  void FieldUInt(const char* k, uint64_t v) { Key(k), UInt(v); }
  void FieldBool(const char* k, bool v) { Key(k), Bool(v); }
  void FieldIntOrNull(const char* k, int64_t v, bool known) {
    Key(k);
    if (known) Int(v);
    else Null();
  }

private:
  std::vector<bool> first;  // per open container: nothing written in it yet
  bool afterKey = false;

  void Indent() {
    text += '\n';
    text.append(2 * first.size(), ' ');
  }
  void Separate() {
    if (afterKey) {
      afterKey = false;
      return;
    }
    if (!first.empty()) {
      if (!first.back()) text += ',';
      first.back() = false;
      Indent();
    }
  }
  void Value(const std::string& v) {
    Separate();
    text += v;
  }
  void Open(char c) {
    Separate();
    text += c;
    first.push_back(true);
  }
  void Close(char c) {
    bool empty = first.back();
    first.pop_back();
    if (!empty) Indent();
    text += c;
  }
};

const char* TypeName(int t) {
  switch (t) {
    case MKVTRACK_VIDEO: return "video";
    case MKVTRACK_AUDIO: return "audio";
    case MKVTRACK_SUBTITLE: return "subtitles";
    case MKVTRACK_COMPLEX: return "complex";
    case MKVTRACK_LOGO: return "logo";
    case MKVTRACK_BUTTONS: return "buttons";
    case MKVTRACK_CONTROL: return "control";
    default: return "unknown";
  }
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

int CountAtoms(const std::vector<MKVChapterAtom>& atoms, int depth) {
  int n = 0;
  if (depth > 16) return 0;
  for (const MKVChapterAtom& a : atoms) n += 1 + CountAtoms(a.children, depth + 1);
  return n;
}

void SegmentBody(JsonWriter& w, MatroskaReader& reader, const MKVSEGMENTFACTS& sf) {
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
    w.Field("type", TypeName(t.trackType));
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
    w.FieldInt("frames", tf.frames);
    w.FieldInt("blocks", tf.blocks);
    w.FieldInt("bytes", tf.bytes);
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
  w.FieldBool("blocks_complete", sf.blocksComplete);
}

// What every report opens with, whatever the file kind: the file, then the container up
// to its problems (one line each, without line ends); the container object stays open.
void BeginReport(JsonWriter& w, const std::string& path, int64_t size, const char* type, bool recognized,
                 int64_t segments, const std::vector<std::string>& problems) {
  w.BeginObject();
  w.FieldInt("report_version", 1);
  w.Key("file");
  w.BeginObject();
  w.Field("path", path);
  w.FieldInt("size", size);
  w.EndObject();
  w.Key("container");
  w.BeginObject();
  w.Field("type", type);
  w.FieldBool("recognized", recognized);
  w.FieldInt("segment_count", segments);
  w.Key("problems");
  w.BeginArray();
  for (const std::string& p : problems) {
    std::string one = p;
    while (!one.empty() && one.back() == '\n') one.pop_back();
    w.String(one);
  }
  w.EndArray();
}

// Ticks of an AVI stream header in ns; -1 without a rate.
int64_t AviTicksNs(const AVIStreamHeader& h, int64_t ticks) {
  if (!h.dwRate) return -1;
  return int64_t(std::llround(double(ticks) * double(h.dwScale) * 1e9 / double(h.dwRate)));
}

// The AVI file with the field names of the Matroska report: one track per stream in file
// order (the IDs mkvmerge gives), the FourCC or format tag as codec id.
std::string AviJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable) {
  AVIFILEEX avi;
  const bool opened = avi.Open(stream) == AVI_OK;
  if (readable) *readable = opened;
  JsonWriter w;
  BeginReport(w, path, stream->GetSize(), "AVI", opened, 0, avi.GetWarnings());
  if (opened) {
    w.Field("avi_kind", avi.GetKind() == AVI_KIND_OPENDML ? "opendml" : "standard");
    static const char* kIndex[] = {"none", "idx1", "opendml", "walk"};
    const int src = avi.GetIndexSource();
    w.Field("index", src >= 0 && src <= 3 ? kIndex[src] : "none");
  }
  w.EndObject();
  if (opened) {
    const int64_t nsPerFrame = avi.GetNanoSecPerFrame();
    w.Key("info");
    w.BeginObject();
    w.FieldIntOrNull("duration_ns", avi.GetVideoFrameCount() * nsPerFrame, avi.GetVideoStream() >= 0);
    w.FieldInt("timecode_scale_ns", 1);
    w.Field("title", avi.GetTitle());
    w.Field("muxing_app", std::string());
    w.Field("writing_app", avi.GetSoftware());
    w.Field("uid", std::string());
    w.EndObject();
    w.Key("tracks");
    w.BeginArray();
    for (int i = 0; i < avi.GetStreamCount(); ++i) {
      const AVIStreamHeader* h = avi.GetStreamHeader(i);
      const int type = avi.GetStreamType(i);
      const AVIVideoFormat* vf = avi.GetVideoFormat(i);
      const AVIAudioFormat* af = avi.GetAudioFormat(i);
      const std::vector<uint8_t>* strf = avi.GetFormatChunk(i);
      w.BeginObject();
      w.FieldInt("id", i);
      w.FieldInt("number", i);
      w.FieldInt("uid", 0);
      w.Field("type", type == AVISTREAM_VIDEO ? "video" : type == AVISTREAM_AUDIO ? "audio"
                      : type == AVISTREAM_TEXT ? "subtitles" : "unknown");
      std::string codec;
      if (vf) codec = FourCCText(vf->bih.biCompression);
      else if (af) codec = StrFormat("0x%04X", avi.GetAudioFormatTag(i));
      else if (h) codec = FourCCText(h->fccHandler);
      w.Field("codec_id", codec);
      w.Field("codec_name", std::string());
      if (!af) w.Field("fourcc", h ? FourCCText(h->fccHandler) : std::string());
      if (af) w.FieldInt("format_tag", avi.GetAudioFormatTag(i));
      if (!avi.GetStreamName(i).empty()) w.Field("name", avi.GetStreamName(i));
      w.Field("language", std::string());
      w.FieldBool("default", avi.IsDefault(i));
      w.FieldBool("enabled", true);
      w.FieldBool("forced", false);
      w.FieldIntOrNull("default_duration_ns", nsPerFrame, i == avi.GetVideoStream() && nsPerFrame > 0);
      w.Field("compression", "none");
      const size_t fixed = vf ? 40 : af ? 18 : 0;
      w.FieldInt("codec_private_size", strf && strf->size() > fixed ? int64_t(strf->size() - fixed) : 0);
      const int64_t chunks = avi.GetChunkCount(i);
      w.FieldInt("frames", i == avi.GetVideoStream() ? avi.GetVideoFrameCount() : chunks);
      w.FieldInt("blocks", chunks);
      w.FieldInt("bytes", avi.GetStreamSize(i));
      const int64_t start = h ? AviTicksNs(*h, h->dwStart) : -1;
      w.FieldIntOrNull("start_ns", start, start >= 0);
      int64_t dur = h ? AviTicksNs(*h, int64_t(h->dwLength)) : -1;
      if (i == avi.GetVideoStream()) dur = avi.GetVideoFrameCount() * nsPerFrame;
      w.FieldIntOrNull("duration_ns", dur, dur >= 0);
      if (af) {
        w.Key("audio");
        w.BeginObject();
        w.Key("sampling_frequency");
        w.Double(double(avi.GetSampleRate(i)));
        w.Key("output_sampling_frequency");
        w.Null();
        w.FieldInt("channels", avi.GetChannels(i));
        w.FieldIntOrNull("bit_depth", avi.GetBitsPerSample(i), avi.GetBitsPerSample(i) > 0);
        w.EndObject();
      }
      if (vf) {
        w.Key("video");
        w.BeginObject();
        w.FieldInt("pixel_width", vf->bih.biWidth);
        w.FieldInt("pixel_height", std::abs(int64_t(vf->bih.biHeight)));
        w.FieldInt("display_width", vf->bih.biWidth);
        w.FieldInt("display_height", std::abs(int64_t(vf->bih.biHeight)));
        w.FieldInt("display_unit", 0);
        w.EndObject();
      }
      w.EndObject();
    }
    w.EndArray();
    w.Key("chapters");
    w.BeginObject();
    w.FieldInt("count", 0);
    w.FieldInt("total_count", 0);
    w.Key("editions");
    w.BeginArray();
    w.EndArray();
    w.EndObject();
    w.Key("attachments");
    w.BeginObject();
    w.FieldInt("count", 0);
    w.EndObject();
    w.Key("tags");
    w.BeginArray();
    w.EndArray();
    w.FieldBool("blocks_complete", !avi.GetTruncation().bTruncated);
  }
  w.EndObject();
  return w.text + "\n";
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    int n = DecodeUtf8(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029)
          out += StrFormat("\\u%04x", unsigned(cp));
        else
          out.append(s, i, size_t(n));
    }
    i += size_t(n);
  }
  return out + "\"";
}

std::string BuildJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable) {
  if (LooksLikeAVI(stream)) return AviJsonReport(stream, path, readable);
  MatroskaReader reader;
  MKVFACTS f = CollectMatroskaFacts(stream, reader, true);
  if (readable) *readable = f.opened;
  JsonWriter w;
  BeginReport(w, path, f.fileSize, "matroska", f.opened, f.opened ? reader.GetSegmentCount() : 0, f.problems);
  w.EndObject();
  if (f.opened && reader.GetSegmentCount() > 0) {
    reader.SelectSegment(0);
    SegmentBody(w, reader, f.segments[0]);
    w.Key("segments");
    w.BeginArray();
    for (int s = 0; s < reader.GetSegmentCount(); ++s) {
      reader.SelectSegment(s);
      w.BeginObject();
      SegmentBody(w, reader, f.segments[size_t(s)]);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.text + "\n";
}
