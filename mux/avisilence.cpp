#include "mux/avisilence.h"

#include <algorithm>

#include "mux/silencesource.h"
#include "sources/codecinfo.h"

bool AviSilence::Begin(SILENCESOURCE& files, const AviSilenceStream& s, int64_t ns, bool whole) {
  *this = AviSilence();
  perChunk = s.framesPerChunk > 1 ? s.framesPerChunk : 1;
  if ((s.codec == CODEC_AC3 || s.codec == CODEC_DTS) &&
      files.Select(s.codec, s.channels, s.sampleRate, double(s.avgBytesPerSec) / 125.0)) {
    // Whole silent frames, as many as come nearest to the time, in chunks as the stream's.
    frame.resize(65536);
    int64_t usRead = 0, nsRead = 0;
    const int n = files.Read(frame.data(), int(frame.size()), 0, &usRead, &nsRead);
    if (n > 0 && nsRead > 0) {
      frame.resize(size_t(n));
      frameNs = nsRead;
      framesLeft = (ns + (whole ? 0 : nsRead / 2)) / nsRead;
      return true;
    }
    frame.clear();
  }
  if (s.codec == CODEC_MPA && s.sampleRate > 0) {
    const int kbps = s.cbrLayout ? int((s.avgBytesPerSec * 8 + 500) / 1000) : 0;
    int samples = 0;
    frame = MakeSilentMPEGFrame(s.mpaLayer, s.mpaVersion, s.sampleRate, s.channels, kbps, &samples);
    if (!frame.empty() && samples > 0) {
      frameNs = int64_t(samples) * 1000000000 / s.sampleRate;
      // Variable bit rate chunks hold exactly the frames the header says; otherwise the
      // nearest number of frames.
      const int64_t step = s.cbrLayout ? 1 : perChunk;
      framesLeft = (ns + (whole ? 0 : frameNs * step / 2)) / (frameNs * step) * step;
      return true;
    }
    frame.clear();
  }
  if (s.codec == CODEC_PCM) {
    pcm = true;
    align = std::max(1, s.blockAlign);
    perSec = s.avgBytesPerSec;
    nsLeft = ns;
    return true;
  }
  return false;
}

bool AviSilence::Next(std::vector<uint8_t>& chunk, int64_t& chunkNs) {
  if (pcm) {
    if (nsLeft <= 0 || perSec <= 0) return false;
    const int64_t ns = std::min<int64_t>(nsLeft, 20000000);
    const int64_t n = ns * perSec / 1000000000 / align * align;
    if (n <= 0) return false;
    chunk.assign(size_t(n), 0);
    chunkNs = n * 1000000000 / perSec;
    nsLeft -= chunkNs;
    return true;
  }
  if (framesLeft <= 0) return false;
  const int k = int(std::min<int64_t>(framesLeft, perChunk));
  chunk.clear();
  for (int i = 0; i < k; i++) chunk.insert(chunk.end(), frame.begin(), frame.end());
  chunkNs = frameNs * k;
  framesLeft -= k;
  return true;
}

std::vector<uint8_t> MakeSilentMPEGFrame(int layer, int version, int sampleRate, int channels, int kbps, int* samples) {
  static const int kRates1[3] = {44100, 48000, 32000};
  static const int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                           {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                           {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                          {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  if (layer < 1 || layer > 3 || (version != 1 && version != 2) || channels < 1) return {};
  int rateIndex = -1;
  for (int i = 0; i < 3; i++)
    if ((version == 1 ? kRates1[i] : kRates1[i] / 2) == sampleRate) rateIndex = i;
  if (rateIndex < 0) return {};
  const int* table = kBitrates[version - 1][layer - 1];
  int index = 1;
  if (kbps > 0) {
    index = -1;
    for (int i = 1; i < 15; i++)
      if (table[i] == kbps) index = i;
    if (index < 0) return {};
  }
  int rate = table[index];
  int size;
  int n;
  if (layer == 1) {
    n = 384;
    size = (12000 * rate / sampleRate) * 4;
  } else if (layer == 2 || version == 1) {
    n = 1152;
    size = 144000 * rate / sampleRate;
  } else {
    n = 576;
    size = 72000 * rate / sampleRate;
  }
  if (size < 8) return {};
  std::vector<uint8_t> f(size_t(size), 0);
  f[0] = 0xFF;
  f[1] = uint8_t(0xE0 | ((version == 1 ? 3 : 2) << 3) | ((4 - layer) << 1) | 1);  // no CRC
  f[2] = uint8_t(index << 4 | rateIndex << 2);
  f[3] = uint8_t(channels == 1 ? 0xC0 : 0x00);
  // Everything after the header is zero: no allocation, no main data, silence.
  if (samples) *samples = n;
  return f;
}
