// One frame scanner for every sync-word framed codec (MPEG audio, AC3, DTS, ADTS):
// it finds sync, skips junk, checks that the next headers follow and resynchronises.
// A codec only decodes its header; probing and reading use the same code.
#pragma once
#include <cstdint>
#include <memory>

#include "sources/streamreader.h"

// What a codec reads from one frame header.
struct FRAMEHEADER {
  int iFrameSize = 0;     // whole frame in bytes, header included
  int iSampleRate = 0;
  int iChannels = 0;
  int iBitRate = 0;       // bit/s, 0 when the header gives none
  int iSamples = 0;       // samples per frame, 0 when not known
  uint32_t dwKey = 0;     // codec-defined identity of the stream (layer, version, ...)
  uint32_t dwRaw = 0;     // codec-defined raw header bits
};

class FRAMECODEC {
public:
  virtual ~FRAMECODEC() = default;
  // Bytes a header needs to be decoded (at most 32).
  virtual int GetHeaderSize() const = 0;
  // First byte of every sync word; lets the search skip with memchr.
  virtual uint8_t GetSyncByte() const = 0;
  // Decodes GetHeaderSize() bytes; true when they form a usable header with a frame size
  // of at least GetHeaderSize().
  virtual bool ParseHeader(const uint8_t* p, FRAMEHEADER* out) const = 0;
  // Whether a header found after the first belongs to the same stream.
  virtual bool Follows(const FRAMEHEADER& first, const FRAMEHEADER& next) const {
    return first.dwKey == next.dwKey;
  }
};

// The frame codec of an audio codec that comes in frames of its own (CODEC_MPA, CODEC_AC3,
// CODEC_DTS, CODEC_AAC in ADTS frames); null for any other.
std::unique_ptr<FRAMECODEC> NewFrameCodec(int codec);

class FRAMESCANNER {
public:
  FRAMESCANNER() = default;
  FRAMESCANNER(STREAMREADER* lpReader, const FRAMECODEC* lpCodec) { Attach(lpReader, lpCodec); }
  void Attach(STREAMREADER* lpReader, const FRAMECODEC* lpCodec) {
    reader = lpReader;
    codec = lpCodec;
  }

  // Decodes the header at the current position without consuming it: 1 valid, 0 not
  // (or not enough data left).
  int PeekHeader(FRAMEHEADER* lpHeader);
  // Whether iCount frames that follow the frame at the current position (described by
  // lpFirst) begin with headers that Follow it; the end of the data right after a whole
  // frame counts as confirmation. The position is unchanged.
  bool Confirm(const FRAMEHEADER& first, int iCount);
  // Searches from the current position for a frame start that lies below qwLimitPos and
  // is confirmed by iConfirm following frames. Found: 1, reader at the frame, header and
  // the number of skipped bytes stored. Not found: 0 and the position is restored.
  int Find(int64_t qwLimitPos, int iConfirm, FRAMEHEADER* lpHeader, int64_t* lpqwSkipped);
  // Reads the frame at the current position when its header is valid and the whole frame
  // is present and fits iBufferSize: bytes read. Otherwise 0 and the position is unchanged.
  int ReadFrame(void* lpDest, int iBufferSize, FRAMEHEADER* lpHeader);

private:
  STREAMREADER* reader = nullptr;
  const FRAMECODEC* codec = nullptr;
};
