#include "app/streamentry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "avi/avicodecs.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "sources/adtsheader.h"
#include "sources/audiosource.h"
#include "subtitles/subtitlesource.h"

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// WAVEFORMATEX: tag, channels, samples per second, average bytes per second, block
// align, bits per sample, extra size. The average rate is left to the AVI writer.
std::vector<uint8_t> WaveFormat(size_t size, int tag, int channels, int rate, int blockAlign,
                                int extra) {
  std::vector<uint8_t> f(size, 0);
  Put16(f, 0, uint32_t(tag));
  Put16(f, 2, uint32_t(channels));
  Put32(f, 4, uint32_t(rate));
  Put16(f, 12, uint32_t(blockAlign));
  Put16(f, 16, uint32_t(extra));
  return f;
}

std::string BitRateText(AUDIOSOURCE* s) {
  int64_t kbps = s ? s->GetAvgBytesPerSec() / 125 : 0;
  if (kbps == 0) return "unknown bitrate";
  return StrFormat("%d kbps", int(kbps));
}

}  // namespace

std::vector<uint8_t> BuildStreamHeader(const STREAMHEADERFIELDS& f) {
  std::vector<uint8_t> h(kStreamHeaderSize, 0);
  std::memcpy(h.data(), f.fccType, 4);
  Put32(h, 20, f.dwScale);
  Put32(h, 24, f.dwRate);
  Put32(h, 36, f.dwSuggestedBufferSize);
  Put32(h, 40, uint32_t(f.dwQuality));
  Put32(h, 44, f.dwSampleSize);
  return h;
}

std::vector<uint8_t> BuildSubtitleStreamHeader() {
  STREAMHEADERFIELDS f;
  std::memcpy(f.fccType, "txts", 4);
  return BuildStreamHeader(f);
}

std::vector<uint8_t> BuildAudioSpecificConfig(AUDIOSOURCE* s) {
  std::vector<uint8_t> asc;
  if (!s) return asc;
  const CODECINFO c = s->GetCodecInfo();
  if (c.codec != CODEC_AAC) return BuildAudioSpecificConfigOf(CODECINFO(), 0, s->GetChannels());
  return BuildAudioSpecificConfigOf(c, s->GetFrequency(), s->GetChannels());
}

std::vector<uint8_t> BuildAudioSpecificConfigOf(const CODECINFO& c, int frequency, int channels) {
  std::vector<uint8_t> asc;
  int objectType = (c.codec == CODEC_AAC ? c.aacProfile : 0) + 1;
  int sfi = (c.codec == CODEC_AAC ? AACIndexOfSampleRate(frequency) : 0) & 15;
  int config = channels == 8 ? 7 : channels & 15;
  asc.push_back(uint8_t((objectType << 3) | (sfi >> 1)));
  asc.push_back(uint8_t(((sfi & 1) << 7) | (config << 3)));
  if (c.codec == CODEC_AAC && c.aacSbr) {
    int sfi2 = AACIndexOfSampleRate(2 * frequency) & 15;
    asc.push_back(0x56);
    asc.push_back(0xE5);
    asc.push_back(uint8_t(0x80 + sfi2 * 8));
  }
  return asc;
}

int InitAudioStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* s) {
  // Built aside, so that an entry of another kind keeps what it had.
  AudioStreamEntry e;
  if (!s) return 0;
  // A joined list answers with its first part's description.
  const CODECINFO c = s->GetCodecInfo();
  const int tag = AviFormatTagOf(c.codec);
  STREAMHEADERFIELDS h;
  if (c.codec == CODEC_MPA && c.elementary) {
    bool cbr = s->IsCBR();
    e.kind = AUDIOKIND_MP3_VBR + (cbr ? 1 : 0);
    h.dwScale = uint32_t(c.samplesPerFrame);
    h.dwRate = uint32_t(s->GetFrequency());
    e.format = WaveFormat(30, tag, s->GetChannels(), s->GetFrequency(), cbr ? 1 : int(h.dwScale), 12);
    Put16(e.format, 18, 1);  // wID: MPEGLAYER3_ID_MPEG
    Put16(e.format, 24, uint32_t(cbr ? c.frameSize : 0));
  } else if (c.codec == CODEC_AC3 && c.elementary) {
    e.kind = AUDIOKIND_AC3;
    h.dwScale = 1;
    h.dwRate = uint32_t(s->GetAvgBytesPerSec());
    h.dwQuality = -1;
    h.dwSampleSize = 1;
    e.format = WaveFormat(18, tag, s->GetChannels(), s->GetFrequency(), 1, 0);
  } else if (c.codec == CODEC_DTS && c.elementary) {
    e.kind = AUDIOKIND_DTS;
    h.dwScale = 1;
    h.dwRate = uint32_t(s->GetAvgBytesPerSec());
    h.dwSuggestedBufferSize = uint32_t(2 * c.frameSize);
    h.dwQuality = -1;
    h.dwSampleSize = 1;
    e.format = WaveFormat(18, tag, s->GetChannels(), s->GetFrequency(), 1, 0);
  } else if (c.codec == CODEC_AAC && c.formatTag == tag) {
    e.kind = AUDIOKIND_AAC;
    h.dwScale = 1024;
    h.dwRate = uint32_t(s->GetFrequency());
    h.dwSuggestedBufferSize = 8192;
    h.dwQuality = -1;
    std::vector<uint8_t> asc = BuildAudioSpecificConfigOf(c, s->GetFrequency(), s->GetChannels());
    e.format = WaveFormat(23, tag, s->GetChannels(), s->GetFrequency(), 4096, int(asc.size()));
    std::memcpy(e.format.data() + 18, asc.data(), asc.size());
  } else if (c.codec == CODEC_VORBIS) {
    e.kind = AUDIOKIND_VORBIS;
    // The three header packets, as the Matroska writer takes them.
    s->GetCodecPrivate(e.format);
  } else if (c.codec == CODEC_PCM && c.elementary && s->IsCBR()) {
    e.kind = AUDIOKIND_PCM;
    int align = c.frameSize;
    h.dwScale = uint32_t(align);
    h.dwRate = uint32_t(s->GetAvgBytesPerSec());
    h.dwQuality = -1;
    h.dwSampleSize = uint32_t(align);
    e.format = WaveFormat(18, tag, s->GetChannels(), s->GetFrequency(), align, 0);
    Put32(e.format, 8, uint32_t(s->GetAvgBytesPerSec()));
    Put16(e.format, 14, uint32_t(s->GetBitsPerSample()));
  } else {
    return 0;
  }
  entry.kind = e.kind;
  entry.streamHeader = BuildStreamHeader(h);
  entry.format = std::move(e.format);
  return 1;
}

int AudioKindOfTrack(AUDIOSOURCE* s) {
  if (!s) return 0;
  switch (s->GetCodecInfo().codec) {
    case CODEC_AAC: return AUDIOKIND_AAC;
    case CODEC_VORBIS: return AUDIOKIND_VORBIS;
    case CODEC_AC3: return AUDIOKIND_AC3;
    case CODEC_DTS: return AUDIOKIND_DTS;
    case CODEC_MPA: return s->IsCBR() ? AUDIOKIND_MP3_CBR : AUDIOKIND_MP3_VBR;
    case CODEC_PCM: return AUDIOKIND_PCM;
    case CODEC_WMA: return AUDIOKIND_DIVX;
    default: return 0;
  }
}

std::string AudioStreamText(const AudioStreamEntry& e, const StreamDisplay& d) {
  AUDIOSOURCE* s = e.source;
  const CODECINFO c = s ? s->GetCodecInfo() : CODECINFO();
  std::string t;
  if (s && s->IsDefault()) t += "(default) ";
  t += "audio: ";
  bool open = false;
  if (d.described && s) {
    switch (e.kind) {
      case AUDIOKIND_CBR_OTHER:
        t += "CBR (?";
        open = true;
        break;
      case AUDIOKIND_MP3_VBR:
        t += StrFormat("MPEG %d Layer %d (VBR", c.mpaVersion, c.mpaLayer);
        open = true;
        break;
      case AUDIOKIND_MP3_CBR:
        t += StrFormat("MPEG %d Layer %d (CBR, %s", c.mpaVersion, c.mpaLayer, BitRateText(s).c_str());
        open = true;
        break;
      case AUDIOKIND_AC3:
        t += StrFormat("AC3 (%s, %s", BitRateText(s).c_str(), s->IsCBR() ? "CBR" : "VBR");
        open = true;
        break;
      case AUDIOKIND_DTS:
        t += StrFormat("DTS (%s, %s", BitRateText(s).c_str(), s->IsCBR() ? "CBR" : "VBR");
        open = true;
        break;
      case AUDIOKIND_PCM:
        t += "PCM";
        break;
      case AUDIOKIND_DIVX:
        t += StrFormat("divX %s %dCh, %dHz", BitRateText(s).c_str(), s->GetChannels(),
                       s->GetFrequency());
        break;
      case AUDIOKIND_AAC: {
        static const char* const kProfiles[] = {"MAIN", "LC", "SSR", "LTP"};
        int profile = c.aacProfile;
        t += StrFormat("%sAAC (MPEG %d, %s, %dHz, %dCh", c.aacSbr ? "HE-" : "", c.aacMpegVersion,
                       profile >= 0 && profile <= 3 ? kProfiles[profile] : "unknown",
                       s->GetFrequency(), s->GetChannels());
        open = true;
        break;
      }
      case AUDIOKIND_VORBIS:
        t += StrFormat("Vorbis (%s %dCh, %dHz", BitRateText(s).c_str(), s->GetChannels(),
                       s->GetFrequency());
        open = true;
        break;
      default:
        break;
    }
  }
  if (s && s->GetStreamProperty() != 0) t += " ";
  if (e.delay != 0) t += StrFormat(", delay: %d ms", e.delay);
  if (!d.described && s) t += s->GetCodecID();
  t += open ? ", " : " (";
  bool wrote = false;
  if (d.streamSize != 0) {
    t += FormatSize(d.streamSize);
    wrote = true;
  }
  if (d.collapsed) {
    for (const std::string* part : {&d.languageCode, &d.name}) {
      if (part->empty()) continue;
      if (wrote) t += ", ";
      t += *part;
      wrote = true;
    }
  }
  t += ")";
  return t;
}

std::string SubtitleStreamText(SUBTITLESOURCE* s, const StreamDisplay& d) {
  std::string t;
  if (s && s->IsDefault()) t += "(default) ";
  t += "Subtitle : ";
  switch (s ? s->GetFormat() : 0) {
    case SUBFORMAT_SRT: t += "SRT"; break;
    case SUBFORMAT_SSA: {
      const int form = s->GetSSAForm();
      t += form == SSAFORM_ASS ? "ASS" : form == SSAFORM_SSA ? "SSA" : "XSU";
      break;
    }
    case SUBFORMAT_VOBSUB: t += "Vobsub"; break;
    default: break;
  }
  if (d.collapsed && !d.languageCode.empty()) {
    t += " (" + d.languageCode;
    if (!d.name.empty()) t += ", " + d.name;
    t += ")";
  }
  return t;
}

std::string LanguageChildText(const std::string& code) { return "language code: " + code; }
std::string NameChildText(const std::string& name) { return "stream name: " + name; }
std::string CompressionChildText(int compression) {
  return compression == 1 ? std::string("compression: zlib") : std::string();
}

std::string StreamNameFromPath(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

int DelayFromStreamName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  size_t at = upper.find("DELAY");
  if (at == std::string::npos || upper.find("MS") == std::string::npos) return 0;
  if (at + 6 >= upper.size()) return 0;
  long v = std::strtol(upper.c_str() + at + 6, nullptr, 10);
  if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
  if (v < -0x7FFFFFFFL) v = -0x7FFFFFFFL;
  return int(v);
}
