// The user data of a RIFF "CDXA" file of Mode 2 Form 2 sectors (2352 bytes raw, 2324 of
// user data each), optionally checking each sector's EDC.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bytestream.h"

enum : int {
  M2F2_SECTOR_SIZE = 2352,
  M2F2_USER_SIZE = 2324,
  M2F2_USER_START = 24,  // 12 bytes sync, 4 bytes header, 8 bytes sub-header
};

// CD-ROM error-detection code: CRC-32, reflected polynomial 0xD8018001, initial value 0,
// no final inversion.
uint32_t M2F2Edc(const uint8_t* data, size_t length);

class M2F2SECTORSTREAM : public BYTESTREAM {
public:
  // 1 when the stream below is a CDXA file, -1 otherwise (the caller goes on with the
  // plain file). The stream below stays the caller's.
  [[nodiscard]] int Open(BYTESTREAM* underlying);
  void SetVerifyEDC(bool on) { bVerifyEdc = on; }

  int Read(void* lpBuffer, int dwLength) override;
  int64_t GetPos() override { return qwPos - iOffset; }
  int64_t GetSize() override { return lpStream ? qwSectors * M2F2_USER_SIZE - iOffset : -1; }
  int Close() override;
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return GetPos() >= GetSize(); }
  std::string GetName() override { return lpStream ? lpStream->GetName() : std::string(); }

  int64_t GetSectorCount() const { return qwSectors; }
  int64_t GetDataStart() const { return qwDataStart; }

private:
  // The sector's bytes, or nullptr when it cannot be read in full or fails the EDC.
  const uint8_t* LoadSector(int64_t sector);

  BYTESTREAM* lpStream = nullptr;
  int64_t qwDataStart = 0;
  int64_t qwSectors = 0;
  bool bVerifyEdc = false;
  int64_t qwPos = 0;  // in the user data, base offset included
  std::vector<uint8_t> sectorBuf;
  int64_t qwBufSector = -1;
  bool bBufVerified = false;
};
