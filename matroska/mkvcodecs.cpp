#include "matroska/mkvcodecs.h"

#include <algorithm>
#include <cmath>

#include "matroska/mkvreader.h"
#include "sources/mediasource.h"

const char* const kMatroskaACMCodecID = "A_MS/ACM";
const char* const kMatroskaVFWCodecID = "V_MS/VFW/FOURCC";
const char* const kMatroskaAACCodecID = "A_AAC";

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const kAacProfiles[] = {"MAIN", "LC", "SSR", "LTP"};

}  // namespace

// The tables keep their columns.
// clang-format off
const std::vector<MKVCODECROW>& MatroskaCodecRows() {
  static const std::vector<MKVCODECROW> rows = {
      // codec            id                     match               lacing    default duration   private data        log
      {CODEC_MPA,         "A_MPEG/L",            "A_MPEG/L",         "mp3",    MKVDURATION_FRAME, MKVPRIVATE_NONE,    nullptr},
      {CODEC_AC3,         "A_AC3",               "A_AC3",            "ac3",    MKVDURATION_BLOCK, MKVPRIVATE_NONE,    nullptr},
      {CODEC_DTS,         "A_DTS",               "A_DTS",            "dts",    MKVDURATION_FRAME, MKVPRIVATE_NONE,    nullptr},
      {CODEC_AAC,         "A_AAC/",              "A_AAC",            "aac",    MKVDURATION_FRAME, MKVPRIVATE_NONE,    nullptr},
      {CODEC_VORBIS,      "A_VORBIS",            "A_VORBIS",         "vorbis", MKVDURATION_FRAME, MKVPRIVATE_SOURCE,  nullptr},
      {CODEC_PCM,         "A_PCM/INT/LIT",       "A_PCM/INT/LIT",    nullptr,  MKVDURATION_NONE,  MKVPRIVATE_NONE,    nullptr},
      {CODEC_VIDEO_VFW,   kMatroskaVFWCodecID,   kMatroskaVFWCodecID, nullptr, MKVDURATION_FRAME, MKVPRIVATE_VFW,     nullptr},
      {CODEC_VIDEO_MPEG4, "V_MPEG4/ISO/ASP",     "V_MPEG4/ISO/ASP",  nullptr,  MKVDURATION_FRAME, MKVPRIVATE_SOURCE,  nullptr},
      {CODEC_VIDEO_AVC,   "V_MPEG4/ISO/AVC",     "V_MPEG4/ISO/AVC",  nullptr,  MKVDURATION_FRAME, MKVPRIVATE_SOURCE,  nullptr},
      // Subtitle ids are in the subtitle table, with their other spellings.
      {CODEC_SUB_SRT,     nullptr,               nullptr,            nullptr,  MKVDURATION_NONE,  MKVPRIVATE_SOURCE,  "SRT"},
      {CODEC_SUB_SSA,     nullptr,               nullptr,            nullptr,  MKVDURATION_NONE,  MKVPRIVATE_SOURCE,  "ASS"},
      {CODEC_SUB_VOBSUB,  nullptr,               nullptr,            nullptr,  MKVDURATION_NONE,  MKVPRIVATE_SOURCE,  "VOBSUB"},
  };
  return rows;
}

const std::vector<MKVSUBTITLEROW>& MatroskaSubtitleRows() {
  static const std::vector<MKVSUBTITLEROW> rows = {
      // id              codec             styles            write
      {"S_TEXT/UTF8",    CODEC_SUB_SRT,    MKVSTYLES_NONE,   true},
      // ASCII text is UTF-8 text; it is written under the UTF-8 id.
      {"S_TEXT/ASCII",   CODEC_SUB_SRT,    MKVSTYLES_NONE,   false},
      {"S_TEXT/SSA",     CODEC_SUB_SSA,    MKVSTYLES_V4,     true},
      {"S_TEXT/ASS",     CODEC_SUB_SSA,    MKVSTYLES_V4PLUS, true},
      // The spellings of early files.
      {"S_SSA",          CODEC_SUB_SSA,    MKVSTYLES_V4,     false},
      {"S_ASS",          CODEC_SUB_SSA,    MKVSTYLES_V4PLUS, false},
      {"S_VOBSUB",       CODEC_SUB_VOBSUB, MKVSTYLES_NONE,   true},
  };
  return rows;
}
// clang-format on

const MKVSUBTITLEROW* MatroskaSubtitleRowOfID(const std::string& id) {
  for (const MKVSUBTITLEROW& r : MatroskaSubtitleRows())
    if (id == r.codecID) return &r;
  return nullptr;
}

std::string MatroskaSubtitleCodecID(int codec, int styles) {
  if (codec == CODEC_SUB_SSA && styles == MKVSTYLES_NONE) styles = MKVSTYLES_V4PLUS;
  for (const MKVSUBTITLEROW& r : MatroskaSubtitleRows())
    if (r.write && r.codec == codec && (codec != CODEC_SUB_SSA || r.styles == styles)) return r.codecID;
  return std::string();
}

const MKVCODECROW* MatroskaCodecRow(int codec) {
  for (const MKVCODECROW& r : MatroskaCodecRows())
    if (r.codec == codec) return &r;
  return nullptr;
}

const MKVCODECROW* MatroskaCodecRowOfID(const std::string& id) {
  for (const MKVCODECROW& r : MatroskaCodecRows())
    if (r.match && StartsWith(id, r.match)) return &r;
  return nullptr;
}

std::string MatroskaCodecID(const CODECINFO& c) {
  const MKVCODECROW* row = MatroskaCodecRow(c.codec);
  if (!row) return std::string();
  if (!row->codecID) return MatroskaSubtitleCodecID(c.codec);
  switch (c.codec) {
    case CODEC_MPA:
      if (c.mpaLayer < 1 || c.mpaLayer > 3) return std::string();
      return row->codecID + std::string(1, char('0' + c.mpaLayer));
    case CODEC_AAC: {
      std::string id = std::string(row->codecID) + (c.aacMpegVersion == 2 ? "MPEG2/" : "MPEG4/");
      if (c.aacProfile >= 0 && c.aacProfile <= 3) id += kAacProfiles[c.aacProfile];
      if (c.aacSbr) id += "/SBR";
      return id;
    }
    default:
      return row->codecID;
  }
}

bool MatroskaKeepsCodecID(const std::string& id) {
  return id == "A_VORBIS" || id == "A_FLAC" || StartsWith(id, "A_REAL");
}

int AacConfigSbr(const std::vector<uint8_t>& config) {
  if (config.size() < 2) return -1;
  const uint8_t* p = config.data();
  const int objectType = p[0] >> 3;
  if (objectType == 5 || objectType == 29) return 1;
  // Backward-compatible signalling after a two-byte core config: sync 0x2B7, type 5, flag.
  if (config.size() >= 5 && ((p[2] << 3) | (p[3] >> 5)) == 0x2B7 && (p[3] & 0x1F) == 5)
    return (p[4] & 0x80) ? 1 : 0;
  return -1;
}

CODECINFO CodecInfoOfMatroskaTrack(const MKVTrack& t) {
  CODECINFO c;
  c.codecID = t.codecID;
  switch (t.trackType) {
    case MKVTRACK_AUDIO: c.type = MEDIATYPE_AUDIO; break;
    case MKVTRACK_VIDEO: c.type = MEDIATYPE_VIDEO; break;
    case MKVTRACK_SUBTITLE: c.type = MEDIATYPE_SUBTITLE; break;
    default: break;
  }
  const std::string& id = t.codecID;
  if (const MKVSUBTITLEROW* sub = MatroskaSubtitleRowOfID(id)) {
    c.codec = sub->codec;
    return c;
  }
  const MKVCODECROW* row = MatroskaCodecRowOfID(id);
  if (!row) return c;
  switch (row->codec) {
    case CODEC_MPA:
      // "A_MPEG/L1" to "A_MPEG/L3"; another id is no MPEG audio known here.
      if (id.size() > 8 && id[8] >= '1' && id[8] <= '3') {
        c.codec = CODEC_MPA;
        c.mpaLayer = id[8] - '0';
      }
      break;
    case CODEC_AAC:
      c.codec = CODEC_AAC;
      c.aacMpegVersion = 4;
      c.aacProfile = 1;
      if (StartsWith(id, "A_AAC/MPEG2/") || StartsWith(id, "A_AAC/MPEG4/")) {
        c.aacMpegVersion = id[10] == '2' ? 2 : 4;
        std::string profile = id.substr(12);
        for (int i = 0; i < 4; i++)
          if (StartsWith(profile, kAacProfiles[i])) {
            c.aacProfile = i;
            break;
          }
        c.aacSbr = profile == "LC/SBR";
      } else if (t.codecPrivate.size() >= 2) {
        // "A_AAC" with an AudioSpecificConfig: object type, then the sampling index.
        const uint8_t* p = t.codecPrivate.data();
        int objectType = p[0] >> 3;
        if (objectType == 5 || objectType == 29) {
          if (t.codecPrivate.size() >= 4) objectType = (p[2] >> 2) & 0x1F;  // after rate index and extension index
        }
        if (AacConfigSbr(t.codecPrivate) == 1) c.aacSbr = true;
        if (objectType >= 1 && objectType <= 4) c.aacProfile = objectType - 1;
      }
      if (t.outputSamplingFrequency > 0 &&
          std::lround(t.outputSamplingFrequency) == 2 * std::lround(t.samplingFrequency))
        c.aacSbr = true;
      break;
    case CODEC_VIDEO_VFW:
      c.codec = CODEC_VIDEO_VFW;
      // BITMAPINFOHEADER: biCompression at 16.
      if (t.codecPrivate.size() >= 20) {
        const uint8_t* p = t.codecPrivate.data() + 16;
        c.fourCC = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      }
      break;
    default:
      // Exact ids only: "A_AC3/BSID9" and the like are other codecs.
      if (id == row->codecID) c.codec = row->codec;
      break;
  }
  if (c.type == MEDIATYPE_VIDEO) {
    c.width = int(t.pixelWidth);
    c.height = int(t.pixelHeight);
  }
  return c;
}

namespace {

// A WAVEFORMATEX without extra bytes from the track's values.
std::vector<uint8_t> WaveFormatOf(int tag, const TrackFormat& t) {
  std::vector<uint8_t> f(18, 0);
  auto put = [&](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, uint64_t(tag), 2);
  put(2, uint64_t(std::max(t.channels, 0)), 2);
  put(4, uint64_t(std::max(t.sampleRate, 0)), 4);
  put(8, uint64_t(std::max<int64_t>(t.avgBytesPerSec, 0)), 4);
  put(12, uint64_t(std::max(t.blockAlign, 0)), 2);
  put(14, uint64_t(std::max(t.bitsPerSample, 0)), 2);
  return f;
}

// The codec, or the codec of the WAVE format tag where the source names none (a WAV file of
// AC3 frames).
int AudioCodecOf(const TrackFormat& t) {
  return t.codec.codec != CODEC_UNKNOWN ? t.codec.codec : CodecOfWaveFormatTag(t.codec.formatTag);
}

}  // namespace

int MatroskaFramesPerBlock(const TrackFormat& t, int ac3FramesPerBlock) {
  return AudioCodecOf(t) == CODEC_AC3 ? std::max(1, ac3FramesPerBlock) : 1;
}

MKVAUDIOCODEC MatroskaAudioCodecOf(const TrackFormat& t, int framesPerBlock, int64_t frameDuration) {
  MKVAUDIOCODEC c;
  const std::string& id = t.codec.codecID;
  const int tag = t.codec.formatTag;
  const bool byTag = id.empty() || (tag != 0 && !MatroskaKeepsCodecID(id));
  if (byTag && tag != 0) {
    CODECINFO info = t.codec;
    info.codec = AudioCodecOf(t);
    const MKVCODECROW* row = MatroskaCodecRow(info.codec);
    // A codec that needs its own private data cannot be labelled from a tag alone.
    if (!row && tag == 0x0003) {
      // Float samples have an id of their own, which readers and extractors know.
      c.codecID = "A_PCM/FLOAT/IEEE";
      c.noLaceWord = true;
      return c;
    }
    if (!row || row->privateData == MKVPRIVATE_SOURCE) {
      // Without its WAVEFORMATEX the track is of no use to a reader (some drop it): it is
      // described by its values.
      c.codecID = kMatroskaACMCodecID;
      c.codecPrivate = WaveFormatOf(tag, t);
      return c;
    }
    c.codecID = MatroskaCodecID(info);
    // The track's own AudioSpecificConfig carries what the id cannot (explicit SBR
    // signalling, extension bytes), unless the SBR flag was changed against what it says.
    if (info.codec == CODEC_AAC && t.codecPrivate.size() >= 2 &&
        AacConfigSbr(t.codecPrivate) != (info.aacSbr ? 0 : 1)) {
      c.codecID = kMatroskaAACCodecID;
      c.codecPrivate = t.codecPrivate;
    }
    switch (row->defaultDuration) {
      case MKVDURATION_FRAME: c.defaultDuration = frameDuration; break;
      case MKVDURATION_BLOCK: c.defaultDuration = frameDuration > 0 ? framesPerBlock * frameDuration : 0; break;
      default: break;
    }
    if (row->laceWord)
      c.laceWord = row->laceWord;
    else
      c.noLaceWord = true;
    return c;
  }
  c.codecID = id;
  c.defaultDuration = frameDuration > 0 ? frameDuration : 0;
  c.codecPrivate = t.codecPrivate;
  const MKVCODECROW* row = MatroskaCodecRowOfID(id);
  if (row && row->laceWord) c.laceWord = row->laceWord;
  return c;
}

std::string MatroskaSubtitleCodecIDOf(const TrackFormat& t) {
  if (!t.codec.codecID.empty()) return t.codec.codecID;
  return MatroskaCodecRow(t.codec.codec) ? MatroskaCodecID(t.codec) : std::string();
}

MKVVIDEOCODEC MatroskaVideoCodecOf(const TrackFormat& t) {
  MKVVIDEOCODEC c;
  if (!t.codec.codecID.empty()) {
    c.codecID = t.codec.codecID;
    c.codecPrivate = t.codecPrivate;
    return c;
  }
  c.codecID = kMatroskaVFWCodecID;
  const std::vector<uint8_t>& f = t.codecPrivate;
  if (f.size() >= 40) {
    const size_t declared = size_t(f[0] | f[1] << 8 | f[2] << 16 | uint32_t(f[3]) << 24);
    const size_t len = declared >= 40 && declared <= f.size() ? declared : f.size();
    c.codecPrivate.assign(f.begin(), f.begin() + std::ptrdiff_t(len));
  }
  return c;
}
