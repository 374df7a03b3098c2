// The stream adapter: one stream of an open AVI file seen two ways.
// - As a BYTESTREAM (with AUDIOSTREAMFORMAT): the stream's data as one continuous run of
//   bytes, for the parsers of elementary audio (MPEG audio, AC3, DTS) and the block reader
//   of constant-bit-rate audio (PCM). Positions are shifted by the start offset given at Open.
// - As a stream of frames: chunk after chunk with its kind (key, delta, empty), for video,
//   AAC (one frame per chunk) and subtitles.
// Both views keep their own position and seek the file before every read, so several
// adapters over one AVIFILEEX can be read in any order (on one thread).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "avi/avireader.h"
#include "core/bytestream.h"
#include "sources/avivideosource.h"
#include "sources/cbraudiosource.h"

class AVISTREAMADAPTER : public BYTESTREAM, public AUDIOSTREAMFORMAT, public VIDEOFRAMESTREAM {
public:
  // A byte read takes chunks that lie within this distance of its first one (fewer bytes
  // than asked are no end; 0 is).
  static constexpr int64_t kReadSpan = 256 * 1024;
  // 1, or AVIERR_STREAM when the file has no such stream (or is not open). Not owned.
  [[nodiscard]] int Open(AVIFILEEX* lpFile, int iStream, int64_t qwStartOffset = 0);

  // ---- byte view ----
  int Read(void* lpBuffer, int dwLength) override;  // bytes copied, 0 at the end (see kReadSpan)
  int64_t GetPos() override;
  int64_t GetSize() override;
  int Seek(int64_t qwPos) override;  // 1, or 0 beyond the stream
  bool IsEndOfStream() override;
  int Close() override;
  std::string GetName() override;  // the file's name (the stream's own name: GetStreamName)

  // ---- frame view ----
  // Reads the next chunk into lpDest: its size (0 for an empty chunk), -1 after the last,
  // AVIERR_BUFFER when it does not fit (nothing consumed), AVIERR_READ when the file ends
  // inside it. The chunk's details go to *lpInfo.
  int ReadFrame(void* lpDest, int iBufferSize, AVICHUNKINFO* lpInfo = nullptr);
  int64_t GetFrameNumber() const { return qwFrame; }  // the next chunk ReadFrame delivers
  int SeekFrame(int64_t qwNumber);                    // 1, AVIERR_RANGE
  int64_t GetFrameCount() override;
  bool IsFrameEnd() { return qwFrame >= GetFrameCount(); }
  // Frames by number (VIDEOFRAMESTREAM): frame n is chunk n, empty chunks included.
  int64_t GetNanoSecPerFrame() override;
  int64_t GetFrameSize(int64_t n) override;
  int ReadFrame(int64_t n, void* lpDest, int iBufferSize) override;
  bool IsKeyFrame(int64_t n) override;
  const std::vector<uint8_t>& GetFormat() override;  // the whole "strf"
  std::string GetStreamName() override;               // "strn", UTF-8
  int64_t GetTotalSize() override { return file ? file->GetStreamSize(iStream) : 0; }
  std::string GetFileName() override { return file ? file->GetFileName() : std::string(); }

  // ---- the stream's properties ----
  int GetFormatTag() override;
  int GetChannels() override;
  int GetFrequency() override;
  int64_t GetAvgBytesPerSec() override;
  int GetBlockAlign() override;
  int GetBitsPerSample() override;
  AVIFILEEX* GetFile() const { return file; }
  int GetStreamNumber() const { return iStream; }
  int GetStreamType() const { return file ? file->GetStreamType(iStream) : AVISTREAM_OTHER; }
  bool IsDefault() const { return file && file->IsDefault(iStream); }
  const AVIStreamHeader* GetStreamHeader() const { return file ? file->GetStreamHeader(iStream) : nullptr; }
  int64_t GetStartOffset() const { return qwStart; }

private:
  AVIFILEEX* file = nullptr;
  int iStream = -1;
  int64_t qwStart = 0;
  int64_t qwBytePos = 0;  // in the stream's data, start offset included
  int64_t qwFrame = 0;
};
