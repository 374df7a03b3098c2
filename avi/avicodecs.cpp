#include "avi/avicodecs.h"

#include <algorithm>

#include "sources/adtsheader.h"

// The table keeps its columns.
// clang-format off
const std::vector<AVIVIDEOROW>& AviVideoRows() {
  static const std::vector<AVIVIDEOROW> rows = {
      {CODEC_VIDEO_MPEG4, MakeFourCC("XVID"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("DIVX"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("DX50"), false},
      {CODEC_VIDEO_MPEG4, MakeFourCC("FMP4"), true},
      {CODEC_VIDEO_MPEG4, MakeFourCC("MP4V"), false},
      {CODEC_VIDEO_AVC,   MakeFourCC("H264"), true},
      {CODEC_VIDEO_AVC,   MakeFourCC("AVC1"), false},
      {CODEC_VIDEO_AVC,   MakeFourCC("X264"), false},
      {CODEC_VIDEO_AVC,   MakeFourCC("DAVC"), false},
  };
  return rows;
}
// clang-format on

int CodecOfAviFourCC(uint32_t fourCC) {
  for (const AVIVIDEOROW& r : AviVideoRows())
    if (FourCCEqualNoCase(r.fourCC, fourCC)) return r.codec;
  return CODEC_VIDEO_VFW;
}

std::vector<uint8_t> AVIAUDIOHEADERS::Format() const {
  std::vector<uint8_t> f;
  wave.AppendTo(f);
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

std::vector<uint8_t> AVIAUDIOHEADERS::Header() const {
  std::vector<uint8_t> h;
  header.AppendTo(h);
  return h;
}

std::vector<uint8_t> AacAudioSpecificConfigOf(const CODECINFO& c, int frequency, int channels) {
  std::vector<uint8_t> asc;
  const bool aac = c.codec == CODEC_AAC;
  const int objectType = (aac ? c.aacProfile : 0) + 1;
  const int sfi = (aac ? AACIndexOfSampleRate(frequency) : 0) & 15;
  const int config = channels == 8 ? 7 : channels & 15;
  asc.push_back(uint8_t((objectType << 3) | (sfi >> 1)));
  asc.push_back(uint8_t(((sfi & 1) << 7) | (config << 3)));
  if (aac && c.aacSbr) {
    const int sfi2 = AACIndexOfSampleRate(2 * frequency) & 15;
    asc.push_back(0x56);
    asc.push_back(0xE5);
    asc.push_back(uint8_t(0x80 + sfi2 * 8));
  }
  return asc;
}

namespace {

// The initial headers of a stream described from its own frames.
bool InitialHeaders(const TrackFormat& t, int tag, AVIAUDIOHEADERS& o) {
  const CODECINFO& c = t.codec;
  AVIStreamHeader& h = o.header;
  WAVEFORMATEX& w = o.wave;
  w.wFormatTag = uint16_t(tag);
  w.nChannels = uint16_t(t.channels);
  w.nSamplesPerSec = uint32_t(t.sampleRate);
  // The average rate is left to the AVI writer.
  if (c.codec == CODEC_MPA && c.elementary) {
    h.dwScale = uint32_t(c.samplesPerFrame);
    h.dwRate = uint32_t(t.sampleRate);
    w.nBlockAlign = uint16_t(t.cbr ? 1 : int(h.dwScale));
    MPEGLAYER3EXTRA x;
    x.wID = 1;  // MPEGLAYER3_ID_MPEG
    x.nBlockSize = uint16_t(t.cbr ? c.frameSize : 0);
    x.AppendTo(o.extra);
    o.cbrLayout = t.cbr;
  } else if ((c.codec == CODEC_AC3 || c.codec == CODEC_DTS) && c.elementary) {
    h.dwScale = 1;
    h.dwRate = uint32_t(t.avgBytesPerSec);
    if (c.codec == CODEC_DTS) h.dwSuggestedBufferSize = uint32_t(2 * c.frameSize);
    h.dwQuality = -1;
    h.dwSampleSize = 1;
    w.nBlockAlign = 1;
  } else if (c.codec == CODEC_AAC && c.formatTag == tag) {
    h.dwScale = 1024;
    h.dwRate = uint32_t(t.sampleRate);
    h.dwSuggestedBufferSize = 8192;
    h.dwQuality = -1;
    w.nBlockAlign = 4096;
    o.extra = AacAudioSpecificConfigOf(c, t.sampleRate, t.channels);
    // Room for the explicit SBR signalling even without it.
    o.extra.resize(5, 0);
  } else if (c.codec == CODEC_PCM && c.elementary && t.cbr) {
    const int align = c.frameSize;
    h.dwScale = uint32_t(align);
    h.dwRate = uint32_t(t.avgBytesPerSec);
    h.dwQuality = -1;
    h.dwSampleSize = uint32_t(align);
    w.nBlockAlign = uint16_t(align);
    w.nAvgBytesPerSec = uint32_t(t.avgBytesPerSec);
    w.wBitsPerSample = uint16_t(t.bitsPerSample);
  } else {
    return false;
  }
  w.cbSize = uint16_t(c.codec == CODEC_AAC ? AacAudioSpecificConfigOf(c, t.sampleRate, t.channels).size()
                                           : o.extra.size());
  return true;
}

// The headers of a container's track, from what its container said.
bool TrackHeaders(const TrackFormat& t, int tag, AVIAUDIOHEADERS& o) {
  const CODECINFO& c = t.codec;
  const int ch = t.channels, rate = t.sampleRate;
  if (ch <= 0 || rate <= 0) return false;
  AVIStreamHeader& h = o.header;
  WAVEFORMATEX& w = o.wave;
  h.dwQuality = -1;
  w.wFormatTag = uint16_t(tag);
  w.nChannels = uint16_t(ch);
  w.nSamplesPerSec = uint32_t(rate);
  const uint32_t avg = uint32_t(std::max<int64_t>(0, t.avgBytesPerSec));
  switch (c.codec) {
    case CODEC_MPA: {
      // As for an elementary file: a source read in constant-bit-rate mode gets the CBR
      // layout (completed by the writer), any other one frame per chunk timed by the header.
      const int spf = c.mpaLayer == 1 ? 384 : (c.mpaLayer == 2 || c.mpaVersion == 1) ? 1152 : 576;
      const bool cbr = t.cbr && c.frameSize > 0;
      h.dwScale = uint32_t(spf);
      h.dwRate = uint32_t(rate);
      w.nBlockAlign = uint16_t(cbr ? 1 : spf);
      MPEGLAYER3EXTRA x;
      x.wID = 1;
      x.nBlockSize = uint16_t(cbr ? c.frameSize : 0);
      x.AppendTo(o.extra);
      w.cbSize = uint16_t(o.extra.size());
      o.cbrLayout = cbr;
      return true;
    }
    case CODEC_AC3:
    case CODEC_DTS:
      h.dwScale = 1;
      h.dwRate = avg;
      h.dwSampleSize = 1;
      w.nBlockAlign = 1;
      return true;
    case CODEC_AAC:
      h.dwScale = 1024;
      h.dwRate = uint32_t(rate);
      w.nBlockAlign = 4096;
      o.extra = t.codecPrivate;
      w.cbSize = uint16_t(o.extra.size());
      return true;
    case CODEC_PCM: {
      const int bits = t.bitsPerSample > 0 ? t.bitsPerSample : 16;
      const int align = ch * bits / 8;
      h.dwScale = uint32_t(align);
      h.dwRate = uint32_t(align) * uint32_t(rate);
      h.dwSampleSize = uint32_t(align);
      w.nBlockAlign = uint16_t(align);
      w.wBitsPerSample = uint16_t(bits);
      w.nAvgBytesPerSec = uint32_t(align) * uint32_t(rate);
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool AviAudioHeadersOf(const TrackFormat& t, AVIAUDIOHEADERS& out) {
  AVIAUDIOHEADERS o;
  o.header.fccType = fcc::auds;
  const int tag = AviFormatTagOf(t.codec.codec);
  if (tag == 0 || t.codec.codec == CODEC_VORBIS) return false;
  if (!(t.from == TRACKFROM_FRAMES && InitialHeaders(t, tag, o))) {
    o = AVIAUDIOHEADERS();
    o.header.fccType = fcc::auds;
    if (!TrackHeaders(t, tag, o)) return false;
  }
  out = std::move(o);
  return true;
}

bool AviVideoHeaderOf(const TrackFormat& t, AVIStreamHeader& out) {
  BITMAPINFOHEADER bih;
  if (!bih.Parse(t.codecPrivate.data(), t.codecPrivate.size()) || bih.biSize < 40) return false;
  AVIStreamHeader h;
  h.fccType = fcc::vids;
  h.fccHandler = bih.biCompression;
  h.dwQuality = -1;
  h.rcFrameRight = int16_t(bih.biWidth);
  h.rcFrameBottom = int16_t(bih.biHeight < 0 ? -int64_t(bih.biHeight) : bih.biHeight);
  out = h;
  return true;
}

AVIStreamHeader AviSubtitleHeader() {
  AVIStreamHeader h;
  h.fccType = fcc::txts;
  return h;
}
