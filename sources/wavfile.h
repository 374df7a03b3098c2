// WAV files (RIFF form "WAVE"): the "data" chunk presented as a byte stream whose
// position 0 is the first sample, with the format of the "fmt " chunk.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bytestream.h"
#include "sources/cbraudiosource.h"

// WAVEFORMATEX as stored (little-endian), with cbSize.
struct WAVEFORMATEXDATA {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

class WAVFILE : public BYTESTREAM, public AUDIOSTREAMFORMAT {
public:
  static constexpr int kMaxFormatSize = 65536;

  // Mode 1 opens the file for reading: 1 on success, 0 when it is not a WAV file with
  // "fmt " and "data" chunks (or the stream is null). Any other mode does nothing (1).
  int Open(BYTESTREAM* lpFile, int iMode);

  int Read(void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return qwPos; }
  int64_t GetSize() override { return qwDataSize; }
  int Close() override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return qwPos >= qwDataSize; }
  std::string GetName() override { return file ? file->GetName() : std::string(); }

  int GetFormatTag() override { return wfx.wFormatTag; }
  int GetChannels() override { return wfx.nChannels; }
  int GetFrequency() override { return static_cast<int>(wfx.nSamplesPerSec); }
  int64_t GetAvgBytesPerSec() override { return wfx.nAvgBytesPerSec; }
  int GetBlockAlign() override { return wfx.nBlockAlign; }
  int GetBitsPerSample() override { return wfx.wBitsPerSample; }

  const WAVEFORMATEXDATA& GetFormat() const { return wfx; }
  // The "fmt " chunk as stored, at least 18 bytes (cbSize 0 when the chunk had 16).
  const std::vector<uint8_t>& GetFormatChunk() const { return formatChunk; }
  int64_t GetDataStart() const { return qwDataStart; }
  // The size the "data" chunk declares; GetSize is what the file really holds.
  int64_t GetDeclaredDataSize() const { return qwDeclaredSize; }

private:
  BYTESTREAM* file = nullptr;
  WAVEFORMATEXDATA wfx;
  std::vector<uint8_t> formatChunk;
  int64_t qwDataStart = 0;
  int64_t qwDataSize = 0;
  int64_t qwDeclaredSize = 0;
  int64_t qwPos = 0;
};
