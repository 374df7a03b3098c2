// Writes packets of one logical stream into Ogg pages (RFC 3533). A finished page is held
// back until the next one starts, so that the last page can still be marked at Close.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bytestream.h"
#include "sources/oggpage.h"

enum : int {
  OGG_GRANULE_ABSOLUTE = 1,  // each packet's granule is the position itself
  OGG_GRANULE_ADD = 2,       // granules are added up
};

class OGGWRITER {
public:
  static constexpr int kDefaultPageLimit = 8192;

  OGGWRITER();
  OGGWRITER(const OGGWRITER&) = delete;
  OGGWRITER& operator=(const OGGWRITER&) = delete;

  // Output stream not owned unless Close is asked to close it. 1, or -1 for null.
  int Open(BYTESTREAM* lpStream);
  // Page data limit in bytes: negative values are ignored, values above 65025 capped.
  void SetPageLimit(int iBytes);
  int GetPageLimit() const { return iPageLimit; }
  void SetGranuleMode(int iMode);
  void SetSerialNumber(uint32_t dwValue) { dwSerial_ = dwValue; }
  uint32_t GetSerialNumber() const { return dwSerial_; }

  // One packet. 1, or -1 when the output refused a write.
  int WritePacket(const void* lpData, int iLength, int64_t qwGranule);
  // Packets that belong together: they stay on one page where they fit; only the last
  // one carries the granule.
  int WriteLace(const void* lpData, int iCount, const int* lpSizes, int64_t qwGranule);
  // Ends the page being built (nothing when it is empty).
  int FlushPage();
  // Marks the last page, writes what remains; closes the stream when asked.
  int Close(bool bCloseStream = false);

  int GetPagesWritten() const { return iPagesWritten; }

private:
  int AddPacket(const uint8_t* p, int n, int64_t qwGranule, bool bInLace);
  int AddSegment(const uint8_t* p, int n, bool bInLace);
  int BuildPage(bool bLast);
  int WriteHeldPage();

  BYTESTREAM* out = nullptr;
  int iPageLimit = kDefaultPageLimit;
  int iGranuleMode = OGG_GRANULE_ABSOLUTE;
  uint32_t dwSerial_ = 0;
  uint32_t dwSequence = 0;
  int64_t qwGranuleSum = 0;       // running granule in mode 2

  // The page being built.
  uint8_t lacing[kOggMaxSegments];
  int iSegments = 0;
  std::vector<uint8_t> data;
  bool bContinued = false;        // its first segment continues a packet
  bool bInPacket = false;         // the last segment added did not end a packet
  int64_t qwPageGranule = -1;     // granule of the last packet completed on it
  bool bFirstPage = true;

  // The page built before, not yet written.
  std::vector<uint8_t> held;
  bool bClosed = false;
  int iPagesWritten = 0;
};
