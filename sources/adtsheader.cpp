#include "sources/adtsheader.h"

namespace {
constexpr int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                            16000, 12000, 11025, 8000,  0,     0,     0,     0};
}

int AACSampleRateOfIndex(int i) {
  return i >= 0 && i < 16 ? kRates[i] : 0;
}

int AACIndexOfSampleRate(int rate) {
  for (int i = 0; i < 12; i++)
    if (kRates[i] == rate) return i;
  return 15;
}

int ParseADTSHeader(const uint8_t* p, int n, ADTSHEADER* h) {
  if (n < kADTSHeaderSize) return 0;
  if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;  // sync, layer 0
  h->iId = (p[1] >> 3) & 1;
  h->iLayer = (p[1] >> 1) & 3;
  h->bProtectionAbsent = p[1] & 1;
  h->iProfile = p[2] >> 6;
  h->iSamplingIndex = (p[2] >> 2) & 15;
  h->iPrivate = (p[2] >> 1) & 1;
  h->iChannelConfig = (p[2] & 1) << 2 | p[3] >> 6;
  h->iOriginal = (p[3] >> 5) & 1;
  h->iHome = (p[3] >> 4) & 1;
  h->iCopyrightBit = (p[3] >> 3) & 1;
  h->iCopyrightStart = (p[3] >> 2) & 1;
  h->iFrameLength = (p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5;
  h->iBufferFullness = (p[5] & 31) << 6 | p[6] >> 2;
  h->iRawBlocks = (p[6] & 3) + 1;
  h->iHeaderSize = h->bProtectionAbsent ? kADTSHeaderSize : kADTSHeaderSize + 2;
  h->iSampleRate = AACSampleRateOfIndex(h->iSamplingIndex);
  if (n < h->iHeaderSize || h->iSampleRate == 0 || h->iFrameLength < h->iHeaderSize) return 0;
  return 1;
}

int BuildADTSHeader(uint8_t* o, int iRawBytes, int iProfile, int iSamplingIndex, int iChannels,
                    int iMpegVersion) {
  if (iRawBytes < 0 || iRawBytes + kADTSHeaderSize > kADTSMaxFrameLength) return 0;
  unsigned len = unsigned(iRawBytes + kADTSHeaderSize);
  o[0] = 0xFF;
  o[1] = iMpegVersion == 4 ? 0xF1 : 0xF9;
  o[2] = uint8_t((iProfile & 3) << 6 | (iSamplingIndex & 15) << 2 | (iChannels & 7) >> 2);
  o[3] = uint8_t(len >> 11 | unsigned(iChannels) << 6);
  o[4] = uint8_t(len >> 3);
  o[5] = uint8_t(len << 5 | 0x1F);
  o[6] = 0xFC;
  return kADTSHeaderSize;
}
