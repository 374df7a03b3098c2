// ADTS framing of AAC (ISO/IEC 13818-7 / 14496-3): header decoding for the AAC source and
// header building for AAC written back to an elementary file.
#pragma once
#include <cstdint>

constexpr int kADTSHeaderSize = 7;       // without CRC
constexpr int kADTSMaxFrameLength = 8191;  // 13-bit frame-length field

struct ADTSHEADER {
  int iId = 0;               // 0 = MPEG-4, 1 = MPEG-2
  int iLayer = 0;
  int bProtectionAbsent = 1;
  int iProfile = 0;          // object type - 1
  int iSamplingIndex = 0;
  int iPrivate = 0;
  int iChannelConfig = 0;
  int iOriginal = 0;
  int iHome = 0;
  int iCopyrightBit = 0;
  int iCopyrightStart = 0;
  int iFrameLength = 0;      // header included
  int iBufferFullness = 0;
  int iRawBlocks = 1;        // number of raw data blocks (field + 1)
  int iHeaderSize = kADTSHeaderSize;  // 9 with CRC
  int iSampleRate = 0;

  int GetMpegVersion() const { return iId ? 2 : 4; }
};

// Sample rate of a sampling-frequency index; 0 for 12..15 and out-of-range values.
int AACSampleRateOfIndex(int iIndex);
// Index of a sample rate; 15 when the table does not hold it.
int AACIndexOfSampleRate(int iRate);

// Decodes the header at p (n bytes available). 1 for a usable header; 0 when the sync is
// missing (or the layer is not 0, as in MPEG audio headers), fewer than 7 (9 with CRC) bytes are there, the sampling index has no rate or
// the frame length is shorter than its own header.
int ParseADTSHeader(const uint8_t* p, int n, ADTSHEADER* lpHeader);

// Writes the 7-byte header (no CRC) for a raw frame of iRawBytes. Returns 7, or 0 when the
// frame does not fit the 13-bit frame-length field.
int BuildADTSHeader(uint8_t* lpOut, int iRawBytes, int iProfile, int iSamplingIndex,
                    int iChannels, int iMpegVersion);
