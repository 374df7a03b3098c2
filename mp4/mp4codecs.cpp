#include "mp4/mp4codecs.h"

#include <algorithm>
#include <cstring>

#include "mp4/mp4reader.h"
#include "sources/adtsheader.h"
#include "sources/mediasource.h"

namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The payload of the first child box of that type among p..p+n (plain boxes, 32-bit sizes).
const uint8_t* Child(const uint8_t* p, size_t n, uint32_t type, size_t* len) {
  size_t at = 0;
  while (n - at >= 8) {
    uint64_t size = BE32(p + at);
    const uint32_t t = BE32(p + at + 4);
    if (size == 0) size = n - at;
    if (size < 8 || size > n - at) return nullptr;
    if (t == type) {
      *len = size_t(size) - 8;
      return p + at + 8;
    }
    at += size_t(size);
  }
  return nullptr;
}

// A descriptor of esds: tag, length in up to four 7-bit bytes. False when it does not fit.
bool Descriptor(const uint8_t*& p, size_t& n, int* tag, size_t* len) {
  if (n < 2) return false;
  *tag = p[0];
  size_t l = 0, i = 1;
  for (; i < 5 && i < n; i++) {
    l = l << 7 | (p[i] & 0x7F);
    if (!(p[i] & 0x80)) break;
  }
  if (i >= 5 || i >= n) return false;
  p += i + 1;
  n -= i + 1;
  if (l > n) return false;
  *len = l;
  return true;
}

class Bits {
public:
  Bits(const uint8_t* d, size_t len) : p(d), n(len) {}
  uint32_t Get(int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; i++) {
      const size_t byte = at / 8;
      const int bit = byte < n ? (p[byte] >> (7 - at % 8)) & 1 : 0;
      v = v << 1 | uint32_t(bit);
      at++;
    }
    return v;
  }

private:
  const uint8_t* p;
  size_t n;
  size_t at = 0;
};

// Object type, rate and channels of an AudioSpecificConfig; SBR as it signals it.
void DescribeAac(Mp4Track& t, const std::vector<uint8_t>& asc) {
  t.codec.codec = CODEC_AAC;
  t.codec.aacMpegVersion = t.objectType >= 0x66 && t.objectType <= 0x68 ? 2 : 4;
  t.codec.aacProfile = 1;
  if (t.objectType >= 0x66 && t.objectType <= 0x68) t.codec.aacProfile = t.objectType - 0x66;
  if (asc.size() < 2) return;
  Bits b(asc.data(), asc.size());
  auto objectType = [&]() {
    uint32_t o = b.Get(5);
    return o == 31 ? 32 + b.Get(6) : o;
  };
  auto rate = [&]() {
    const uint32_t i = b.Get(4);
    return i == 15 ? int(b.Get(24)) : AACSampleRateOfIndex(int(i));
  };
  uint32_t ot = objectType();
  const int sr = rate();
  const int ch = int(b.Get(4));
  if (ot == 5 || ot == 29) {
    t.codec.aacSbr = true;
    rate();
    ot = objectType();
  } else if (asc.size() >= 5) {
    // Backward-compatible signalling after the core config: sync 0x2B7, type 5, flag.
    const uint8_t* p = asc.data();
    if (((p[2] << 3) | (p[3] >> 5)) == 0x2B7 && (p[3] & 0x1F) == 5 && (p[4] & 0x80)) t.codec.aacSbr = true;
  }
  if (ot >= 1 && ot <= 4) t.codec.aacProfile = int(ot) - 1;
  // The config is the codec's own word; the entry's fields are often defaults.
  if (sr > 0) t.sampleRate = sr;
  if (ch > 0 && ch < 8) t.channels = ch == 7 ? 8 : ch;
}

void DescribeVideo(Mp4Track& t, uint32_t format, const uint8_t* p, size_t n) {
  if (n < 78) return;
  t.width = int(BE16(p + 24));
  t.height = int(BE16(p + 26));
  t.codec.width = t.width;
  t.codec.height = t.height;
  const uint8_t* c = p + 78;
  const size_t cn = n - 78;
  size_t len = 0;
  if (const uint8_t* pasp = Child(c, cn, Tag("pasp"), &len); pasp && len >= 8) {
    const uint32_t h = BE32(pasp), v = BE32(pasp + 4);
    if (h > 0 && v > 0 && h != v && t.width > 0) {
      t.displayWidth = int(std::min<uint64_t>(uint64_t(t.width) * h / v, 65535));
      t.displayHeight = t.height;
    }
  }
  auto config = [&](const char(&box)[5], const char* id, int codec) {
    const uint8_t* q = Child(c, cn, Tag(box), &len);
    if (!q) return;
    t.codecID = id;
    t.codecPrivate.assign(q, q + len);
    t.codec.codec = codec;
  };
  switch (format) {
    case Tag("avc1"):
    case Tag("avc3"): config("avcC", "V_MPEG4/ISO/AVC", CODEC_VIDEO_AVC); break;
    case Tag("hvc1"):
    case Tag("hev1"): config("hvcC", "V_MPEGH/ISO/HEVC", CODEC_UNKNOWN); break;
    case Tag("av01"): config("av1C", "V_AV1", CODEC_UNKNOWN); break;
    case Tag("vp09"):
      // Matroska's VP9 private data is no vpcC; the frames carry what a decoder needs.
      t.codecID = "V_VP9";
      break;
    case Tag("mp4v"): {
      const uint8_t* q = Child(c, cn, Tag("esds"), &len);
      std::vector<uint8_t> dsi;
      if (q && len > 4 && ParseEsds(q + 4, len - 4, &t.objectType, &dsi)) {
        if (t.objectType == 0x20) {
          t.codecID = "V_MPEG4/ISO/ASP";
          t.codec.codec = CODEC_VIDEO_MPEG4;
        } else if (t.objectType >= 0x60 && t.objectType <= 0x65) {
          t.codecID = "V_MPEG2";
        } else if (t.objectType == 0x6A) {
          t.codecID = "V_MPEG1";
        }
        if (!t.codecID.empty()) t.codecPrivate = std::move(dsi);
      }
      break;
    }
    default: break;
  }
}

void DescribePcm(Mp4Track& t, int order, int bits) {
  if (bits <= 0 || t.channels <= 0) return;
  t.pcm = order;
  t.bitsPerSample = bits;
  t.pcmFrameBytes = t.channels * ((bits + 7) / 8);
  t.codecID = order == MP4PCM_INT_BIG        ? "A_PCM/INT/BIG"
              : order == MP4PCM_FLOAT_LITTLE ? "A_PCM/FLOAT/IEEE"
                                             : "A_PCM/INT/LIT";
}

void DescribeAudio(Mp4Track& t, uint32_t format, const uint8_t* p, size_t n) {
  if (n < 28) return;
  const int version = int(BE16(p + 8));
  t.channels = int(BE16(p + 16));
  t.bitsPerSample = int(BE16(p + 18));
  t.sampleRate = int(BE32(p + 24) >> 16);
  size_t childAt = 28;
  uint32_t lpcmFlags = 0;
  if (version == 1) {
    childAt = 44;
  } else if (version == 2 && n >= 64) {
    childAt = 64;
    uint64_t bitsOfRate = 0;
    for (int i = 0; i < 8; i++) bitsOfRate = bitsOfRate << 8 | p[32 + i];
    double rate = 0;
    std::memcpy(&rate, &bitsOfRate, sizeof rate);
    t.sampleRate = rate > 0 && rate < 10000000 ? int(rate + 0.5) : 0;
    t.channels = int(std::min<uint32_t>(BE32(p + 40), 255));
    t.bitsPerSample = int(std::min<uint32_t>(BE32(p + 48), 64));
    lpcmFlags = BE32(p + 52);
  }
  if (childAt > n) return;
  const uint8_t* c = p + childAt;
  size_t cn = n - childAt;
  size_t len = 0;
  // QuickTime keeps the codec's boxes in a wave atom.
  const uint8_t* wave = Child(c, cn, Tag("wave"), &len);
  const size_t waveLen = wave ? len : 0;
  auto find = [&](const char(&box)[5], size_t* l) -> const uint8_t* {
    if (const uint8_t* q = Child(c, cn, Tag(box), l)) return q;
    return wave ? Child(wave, waveLen, Tag(box), l) : nullptr;
  };
  bool little = false;
  if (const uint8_t* enda = find("enda", &len); enda && len >= 2) little = BE16(enda) != 0;
  switch (format) {
    case Tag("mp4a"): {
      const uint8_t* q = find("esds", &len);
      std::vector<uint8_t> dsi;
      if (!q || len <= 4 || !ParseEsds(q + 4, len - 4, &t.objectType, &dsi)) break;
      switch (t.objectType) {
        case 0x40:
        case 0x66:
        case 0x67:
        case 0x68:
          t.codecID = "A_AAC";
          t.codecPrivate = dsi;
          DescribeAac(t, dsi);
          break;
        case 0x69:
        case 0x6B: t.codec.codec = CODEC_MPA; break;  // the layer comes from the first frame
        case 0xA5:
          t.codecID = "A_AC3";
          t.codec.codec = CODEC_AC3;
          break;
        case 0xA6: t.codecID = "A_EAC3"; break;
        case 0xA9:
          t.codecID = "A_DTS";
          t.codec.codec = CODEC_DTS;
          break;
        default: break;
      }
      break;
    }
    case Tag(".mp3"):
    case 0x6D730055:  // "ms\0U": MP3 under its WAVE tag
      t.codec.codec = CODEC_MPA;
      break;
    case Tag("ac-3"):
      t.codecID = "A_AC3";
      t.codec.codec = CODEC_AC3;
      break;
    case Tag("ec-3"): t.codecID = "A_EAC3"; break;
    case Tag("Opus"): {
      const uint8_t* q = find("dOps", &len);
      int preSkip = 0;
      std::vector<uint8_t> head = q ? OpusHeadOfDops(q, len, &preSkip) : std::vector<uint8_t>();
      if (head.empty()) break;
      t.codecID = "A_OPUS";
      t.codecPrivate = std::move(head);
      t.codecDelayNs = int64_t(preSkip) * 1000000000 / 48000;
      // Opus always runs at 48 kHz, whatever the entry's field holds.
      t.sampleRate = 48000;
      break;
    }
    case Tag("fLaC"): {
      const uint8_t* q = find("dfLa", &len);
      if (!q || len < 4 + 4 + 34) break;
      t.codecID = "A_FLAC";
      t.codecPrivate.assign({'f', 'L', 'a', 'C'});
      t.codecPrivate.insert(t.codecPrivate.end(), q + 4, q + len);
      break;
    }
    case Tag("alac"): {
      const uint8_t* q = find("alac", &len);
      if (!q || len < 4 + 24) break;
      t.codecID = "A_ALAC";
      // The magic cookie: the config after the box's version and flags.
      t.codecPrivate.assign(q + 4, q + len);
      break;
    }
    case Tag("sowt"): DescribePcm(t, MP4PCM_INT_LITTLE, t.bitsPerSample); break;
    case Tag("twos"):
      // Signed 8-bit samples have no Matroska form (its 8-bit PCM is unsigned).
      if (t.bitsPerSample > 8) DescribePcm(t, little ? MP4PCM_INT_LITTLE : MP4PCM_INT_BIG, t.bitsPerSample);
      break;
    case Tag("raw "):
      if (t.bitsPerSample == 8) DescribePcm(t, MP4PCM_INT_LITTLE, 8);
      break;
    case Tag("in24"): DescribePcm(t, little ? MP4PCM_INT_LITTLE : MP4PCM_INT_BIG, 24); break;
    case Tag("in32"): DescribePcm(t, little ? MP4PCM_INT_LITTLE : MP4PCM_INT_BIG, 32); break;
    case Tag("fl32"):
      if (little) DescribePcm(t, MP4PCM_FLOAT_LITTLE, 32);
      break;
    case Tag("fl64"):
      if (little) DescribePcm(t, MP4PCM_FLOAT_LITTLE, 64);
      break;
    case Tag("lpcm"): {
      // Flags: 1 float, 2 big-endian, 4 signed integer.
      const bool isFloat = lpcmFlags & 1, big = lpcmFlags & 2;
      if (isFloat && !big)
        DescribePcm(t, MP4PCM_FLOAT_LITTLE, t.bitsPerSample);
      else if (!isFloat && t.bitsPerSample > 8)
        DescribePcm(t, big ? MP4PCM_INT_BIG : MP4PCM_INT_LITTLE, t.bitsPerSample);
      break;
    }
    default: break;
  }
}

}  // namespace

bool ParseEsds(const uint8_t* p, size_t n, int* objectType, std::vector<uint8_t>* config) {
  int tag = 0;
  size_t len = 0;
  if (!Descriptor(p, n, &tag, &len) || tag != 3 || len < 3) return false;
  n = len;
  const uint8_t flags = p[2];
  size_t skip = 3;
  if (flags & 0x80) skip += 2;
  if ((flags & 0x40) && n > skip) skip += 1 + p[skip];
  if (flags & 0x20) skip += 2;
  if (skip > n) return false;
  p += skip;
  n -= skip;
  if (!Descriptor(p, n, &tag, &len) || tag != 4 || len < 13) return false;
  *objectType = p[0];
  const uint8_t* q = p + 13;
  size_t m = len - 13;
  config->clear();
  if (Descriptor(q, m, &tag, &len) && tag == 5) config->assign(q, q + len);
  return true;
}

std::vector<uint8_t> OpusHeadOfDops(const uint8_t* p, size_t n, int* preSkip) {
  std::vector<uint8_t> h;
  if (n < 11) return h;
  const int channels = p[1];
  const int family = p[10];
  const size_t tail = family != 0 ? size_t(2 + channels) : 0;
  if (n < 11 + tail) return h;
  h.assign({'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, uint8_t(channels)});
  // dOps is big-endian; OpusHead is little-endian.
  h.push_back(p[3]);
  h.push_back(p[2]);
  h.push_back(p[7]);
  h.push_back(p[6]);
  h.push_back(p[5]);
  h.push_back(p[4]);
  h.push_back(p[9]);
  h.push_back(p[8]);
  h.push_back(uint8_t(family));
  h.insert(h.end(), p + 11, p + 11 + tail);
  *preSkip = int(BE16(p + 2));
  return h;
}

void DescribeMpegAudioFrame(Mp4Track& t, const uint8_t* p, size_t n) {
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return;
  const int layerBits = (p[1] >> 1) & 3;
  if (layerBits == 0) return;
  const int layer = 4 - layerBits;
  const int versionBits = (p[1] >> 3) & 3;
  t.codec.codec = CODEC_MPA;
  t.codec.mpaLayer = layer;
  t.codec.mpaVersion = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 4;
  t.codec.samplesPerFrame = layer == 1 ? 384 : (layer == 3 && versionBits != 3) ? 576 : 1152;
  t.codecID = "A_MPEG/L" + std::to_string(layer);
}

void DescribeSampleEntry(Mp4Track& t, uint32_t format, const uint8_t* p, size_t n) {
  t.format = format;
  t.formatName = Mp4TypeText(format);
  t.codec.type = t.kind == MP4TRACK_VIDEO      ? MEDIATYPE_VIDEO
                 : t.kind == MP4TRACK_AUDIO    ? MEDIATYPE_AUDIO
                 : t.kind == MP4TRACK_SUBTITLE ? MEDIATYPE_SUBTITLE
                                               : 0;
  if (t.kind == MP4TRACK_VIDEO)
    DescribeVideo(t, format, p, n);
  else if (t.kind == MP4TRACK_AUDIO)
    DescribeAudio(t, format, p, n);
  else if (t.kind == MP4TRACK_SUBTITLE && (format == Tag("tx3g") || format == Tag("text"))) {
    t.codecID = "S_TEXT/UTF8";
    t.codec.codec = CODEC_SUB_SRT;
  }
  t.codec.codecID = t.codecID;
}
