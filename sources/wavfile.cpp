#include "sources/wavfile.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Streams may hand out less than asked per call.
bool ReadAt(BYTESTREAM* s, int64_t pos, void* dst, int n) {
  if (s->Seek(pos) != 1) return false;
  auto* p = static_cast<uint8_t*>(dst);
  int got = 0;
  while (got < n) {
    int r = s->Read(p + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

}  // namespace

int WAVFILE::Open(BYTESTREAM* lpFile, int iOpenMode) {
  if (!lpFile) return 0;
  if (iOpenMode != STREAM_READ) return 1;
  file = nullptr;
  iMode = 0;
  uint8_t head[12];
  if (!ReadAt(lpFile, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return 0;
  const int64_t fileSize = lpFile->GetSize();
  if (fileSize < 12) return 0;
  // Chunks are walked to the end of the file: the RIFF size of streamed or cut files
  // is often a placeholder.
  const int64_t end = fileSize;

  bool haveFormat = false, haveData = false;
  int64_t pos = 12;
  while (pos + 8 <= end && !(haveFormat && haveData)) {
    uint8_t ch[8];
    if (!ReadAt(lpFile, pos, ch, 8)) break;
    int64_t size = Le32(ch + 4);
    int64_t body = pos + 8;
    if (std::memcmp(ch, "fmt ", 4) == 0 && !haveFormat) {
      if (size < 16 || size > kMaxFormatSize || body + size > fileSize) return 0;
      formatChunk.assign(static_cast<size_t>(std::max<int64_t>(size, 18)), 0);
      if (!ReadAt(lpFile, body, formatChunk.data(), static_cast<int>(size))) return 0;
      const uint8_t* f = formatChunk.data();
      wfx.wFormatTag = Le16(f);
      wfx.nChannels = Le16(f + 2);
      wfx.nSamplesPerSec = Le32(f + 4);
      wfx.nAvgBytesPerSec = Le32(f + 8);
      wfx.nBlockAlign = Le16(f + 12);
      wfx.wBitsPerSample = Le16(f + 14);
      wfx.cbSize = Le16(f + 16);
      // WAVE_FORMAT_EXTENSIBLE names its coding by a sub-format GUID whose first two bytes
      // are the plain form's tag (integer PCM, float, ...): the stream is of that tag.
      static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      if (wfx.wFormatTag == 0xFFFE && size >= 40 && std::memcmp(f + 26, kGuidTail, sizeof kGuidTail) == 0)
        wfx.wFormatTag = Le16(f + 24);
      haveFormat = true;
    } else if (std::memcmp(ch, "data", 4) == 0 && !haveData) {
      qwDataStart = body;
      qwDeclaredSize = size;
      // A cut file (or a streamed one with a placeholder size) holds less than declared.
      qwDataSize = std::max<int64_t>(0, std::min<int64_t>(size, fileSize - body));
      haveData = true;
    }
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) return 0;
  file = lpFile;
  iMode = STREAM_READ;
  qwPos = 0;
  return file->Seek(qwDataStart) == 1 ? 1 : 0;
}

int WAVFILE::Read(void* lpBuffer, int dwLength) {
  if (!(iMode & STREAM_READ) || !file || dwLength < 0) return -1;
  int64_t n = std::min<int64_t>(dwLength, qwDataSize - qwPos);
  if (n <= 0) return 0;
  int got = file->Read(lpBuffer, static_cast<int>(n));
  if (got > 0) qwPos += got;
  return got;
}

int WAVFILE::Seek(int64_t qwNewPos) {
  if (!(iMode & STREAM_READ) || !file || qwNewPos < 0) return 0;
  if (qwNewPos > qwDataSize) qwNewPos = qwDataSize;
  if (file->Seek(qwDataStart + qwNewPos) != 1) return 0;
  qwPos = qwNewPos;
  return 1;
}

int WAVFILE::Close() {
  file = nullptr;
  iMode = 0;
  return 1;
}
