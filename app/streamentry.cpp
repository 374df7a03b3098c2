#include "app/streamentry.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "app/apppaths.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "sources/audiosource.h"
#include "subtitles/subtitlesource.h"

namespace {

std::string BitRateText(AUDIOSOURCE* s) {
  int64_t kbps = s ? s->GetAvgBytesPerSec() / 125 : 0;
  if (kbps == 0) return "unknown bitrate";
  return StrFormat("%d kbps", int(kbps));
}

}  // namespace

int InitAudioStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* s) {
  if (!s) return 0;
  // A joined list answers with its first part's description.
  entry.format = s->GetTrackFormat();
  entry.format.from = TRACKFROM_FRAMES;
  return 1;
}

void InitTrackStreamEntry(AudioStreamEntry& entry, AUDIOSOURCE* s) {
  entry.format = s ? s->GetTrackFormat() : TrackFormat();
  entry.format.from = TRACKFROM_CONTAINER;
}

int AudioDescriptionCode(const TrackFormat& f) {
  switch (f.codec.codec) {
    case CODEC_AAC: return AUDIODESC_AAC;
    case CODEC_VORBIS: return AUDIODESC_VORBIS;
    case CODEC_AC3: return AUDIODESC_AC3;
    case CODEC_DTS: return AUDIODESC_DTS;
    case CODEC_MPA: return f.cbr ? AUDIODESC_MP3_CBR : AUDIODESC_MP3_VBR;
    case CODEC_PCM: return AUDIODESC_PCM;
    case CODEC_WMA: return AUDIODESC_DIVX;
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
    switch (AudioDescriptionCode(e.format)) {
      case AUDIODESC_CBR_OTHER:
        t += "CBR (?";
        open = true;
        break;
      case AUDIODESC_MP3_VBR:
        t += StrFormat("MPEG %d Layer %d (VBR", c.mpaVersion, c.mpaLayer);
        open = true;
        break;
      case AUDIODESC_MP3_CBR:
        t += StrFormat("MPEG %d Layer %d (CBR, %s", c.mpaVersion, c.mpaLayer, BitRateText(s).c_str());
        open = true;
        break;
      case AUDIODESC_AC3:
        t += StrFormat("AC3 (%s, %s", BitRateText(s).c_str(), s->IsCBR() ? "CBR" : "VBR");
        open = true;
        break;
      case AUDIODESC_DTS:
        t += StrFormat("DTS (%s, %s", BitRateText(s).c_str(), s->IsCBR() ? "CBR" : "VBR");
        open = true;
        break;
      case AUDIODESC_PCM: t += "PCM"; break;
      case AUDIODESC_DIVX:
        t += StrFormat("divX %s %dCh, %dHz", BitRateText(s).c_str(), s->GetChannels(),
                       s->GetFrequency());
        break;
      case AUDIODESC_AAC: {
        static const char* const kProfiles[] = {"MAIN", "LC", "SSR", "LTP"};
        int profile = c.aacProfile;
        t += StrFormat("%sAAC (MPEG %d, %s, %dHz, %dCh", c.aacSbr ? "HE-" : "", c.aacMpegVersion,
                       profile >= 0 && profile <= 3 ? kProfiles[profile] : "unknown",
                       s->GetFrequency(), s->GetChannels());
        open = true;
        break;
      }
      case AUDIODESC_VORBIS:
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
    case CODEC_SUB_SRT: t += "SRT"; break;
    case CODEC_SUB_SSA: {
      const int form = s->GetSSAForm();
      t += form == SSAFORM_ASS ? "ASS" : form == SSAFORM_SSA ? "SSA" : "XSU";
      break;
    }
    case CODEC_SUB_VOBSUB: t += "Vobsub"; break;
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

// Names written on other systems may carry backslashes as folder separators.
std::string StreamNameFromPath(const std::string& path) { return FileTitleOf(path, "/\\"); }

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
