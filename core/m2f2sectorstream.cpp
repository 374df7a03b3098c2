#include "core/m2f2sectorstream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr int kEdcStart = 16;
constexpr int kEdcPos = 2348;
constexpr int kMaxChunks = 4096;

const std::array<uint32_t, 256>& EdcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
      t[i] = v;
    }
    return t;
  }();
  return table;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

uint32_t M2F2Edc(const uint8_t* data, size_t length) {
  const auto& table = EdcTable();
  uint32_t edc = 0;
  for (size_t i = 0; i < length; ++i) edc = table[(edc ^ data[i]) & 0xFF] ^ (edc >> 8);
  return edc;
}

int M2F2SECTORSTREAM::Open(BYTESTREAM* underlying) {
  Close();
  if (!underlying) return -1;
  uint8_t head[12];
  if (underlying->Seek(0) != 1 || underlying->Read(head, 12) != 12) return -1;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "CDXA", 4) != 0) return -1;
  int64_t fileSize = underlying->GetSize();
  int64_t pos = 12;
  for (int i = 0; i < kMaxChunks && pos + 8 <= fileSize; ++i) {
    uint8_t chunk[8];
    if (underlying->Seek(pos) != 1 || underlying->Read(chunk, 8) != 8) return -1;
    uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      lpStream = underlying;
      qwDataStart = pos + 8;
      qwSectors = size / M2F2_SECTOR_SIZE;
      qwPos = iOffset;
      iMode = STREAM_READ;
      sectorBuf.assign(M2F2_SECTOR_SIZE, 0);
      qwBufSector = -1;
      return 1;
    }
    pos += 8 + static_cast<int64_t>(size) + (size & 1);
  }
  return -1;
}

int M2F2SECTORSTREAM::Close() {
  if (!lpStream) return -1;
  lpStream = nullptr;
  qwSectors = 0;
  qwPos = 0;
  qwBufSector = -1;
  sectorBuf.clear();
  iMode = 0;
  return 1;
}

int M2F2SECTORSTREAM::Seek(int64_t pos) {
  if (!lpStream || pos < 0) return -1;
  qwPos = pos + iOffset;
  return 1;
}

const uint8_t* M2F2SECTORSTREAM::LoadSector(int64_t sector) {
  if (sector != qwBufSector) {
    qwBufSector = -1;
    int64_t at = qwDataStart + sector * M2F2_SECTOR_SIZE;
    if (lpStream->GetPos() != at && lpStream->Seek(at) != 1) return nullptr;
    if (lpStream->Read(sectorBuf.data(), M2F2_SECTOR_SIZE) != M2F2_SECTOR_SIZE) return nullptr;
    qwBufSector = sector;
    bBufVerified = false;
  }
  if (bVerifyEdc && !bBufVerified) {
    if (M2F2Edc(sectorBuf.data() + kEdcStart, kEdcPos - kEdcStart) !=
        Le32(sectorBuf.data() + kEdcPos))
      return nullptr;
    bBufVerified = true;
  }
  return sectorBuf.data();
}

int M2F2SECTORSTREAM::Read(void* lpBuffer, int dwLength) {
  if (!lpStream || dwLength < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(lpBuffer);
  int total = 0;
  while (total < dwLength) {
    int64_t sector = qwPos / M2F2_USER_SIZE;
    int offset = static_cast<int>(qwPos % M2F2_USER_SIZE);
    if (sector >= qwSectors) break;
    const uint8_t* data = LoadSector(sector);
    if (!data) break;
    int n = std::min(dwLength - total, M2F2_USER_SIZE - offset);
    if (out) std::memcpy(out + total, data + M2F2_USER_START + offset, static_cast<size_t>(n));
    total += n;
    qwPos += n;
  }
  return total;
}
