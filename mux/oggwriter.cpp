#include "mux/oggwriter.h"

#include "core/randomsource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

OGGWRITER::OGGWRITER() {
  dwSerial_ = uint32_t(RandomNumber() & 0xFFFF);
}

int OGGWRITER::Open(BYTESTREAM* lpStream) {
  if (!lpStream) return -1;
  out = lpStream;
  dwSequence = 0;
  qwGranuleSum = 0;
  iSegments = 0;
  data.clear();
  data.reserve(size_t(kOggMaxPageData));
  held.clear();
  held.reserve(size_t(kOggMaxPageSize));
  bContinued = bInPacket = false;
  qwPageGranule = -1;
  bFirstPage = true;
  bClosed = false;
  iPagesWritten = 0;
  return 1;
}

void OGGWRITER::SetPageLimit(int iBytes) {
  if (iBytes < 0) return;
  iPageLimit = std::min(iBytes, kOggMaxPageData);
}

void OGGWRITER::SetGranuleMode(int iMode) {
  if (iMode == OGG_GRANULE_ABSOLUTE || iMode == OGG_GRANULE_ADD) iGranuleMode = iMode;
}

int OGGWRITER::WriteHeldPage() {
  if (held.empty()) return 1;
  int n = int(held.size());
  int r = out->Write(held.data(), n);
  held.clear();
  if (r != n || out->HasWriteError()) return -1;
  iPagesWritten++;
  return 1;
}

int OGGWRITER::BuildPage(bool bLast) {
  if (WriteHeldPage() != 1) return -1;
  held.resize(size_t(kOggHeaderSize + iSegments) + data.size());
  uint8_t* p = held.data();
  std::memcpy(p, "OggS", 4);
  p[4] = 0;
  p[5] = uint8_t((bContinued ? OGG_CONTINUED : 0) | (bFirstPage ? OGG_BOS : 0) | (bLast ? OGG_EOS : 0));
  PutLe32(p + 6, uint32_t(uint64_t(qwPageGranule)));
  PutLe32(p + 10, uint32_t(uint64_t(qwPageGranule) >> 32));
  PutLe32(p + 14, dwSerial_);
  PutLe32(p + 18, dwSequence++);
  p[26] = uint8_t(iSegments);
  std::memcpy(p + kOggHeaderSize, lacing, size_t(iSegments));
  if (!data.empty()) std::memcpy(p + kOggHeaderSize + iSegments, data.data(), data.size());
  SetOggPageCrc(p, int(held.size()));
  iSegments = 0;
  data.clear();
  // A page on which no packet ends has no granule of its own.
  qwPageGranule = -1;
  bFirstPage = false;
  return 1;
}

int OGGWRITER::AddSegment(const uint8_t* p, int n, bool bInLace) {
  if (iSegments == kOggMaxSegments ||
      (int(data.size()) > iPageLimit && !bInLace && n > 0)) {
    if (BuildPage(false) != 1) return -1;
  }
  if (iSegments == 0) bContinued = bInPacket;
  lacing[iSegments++] = uint8_t(n);
  data.insert(data.end(), p, p + n);
  bInPacket = n == 255;
  return 1;
}

int OGGWRITER::AddPacket(const uint8_t* p, int n, int64_t qwGranule, bool bInLace) {
  int off = 0;
  for (;;) {
    int seg = std::min(255, n - off);
    if (AddSegment(p + off, seg, bInLace) != 1) return -1;
    off += seg;
    if (seg < 255) break;
  }
  if (qwGranule >= 0) qwPageGranule = qwGranule;
  return 1;
}

int OGGWRITER::WritePacket(const void* lpData, int iLength, int64_t qwGranule) {
  if (!out || bClosed || iLength < 0) return -1;
  if (iGranuleMode == OGG_GRANULE_ADD) {
    qwGranuleSum += qwGranule;
    qwGranule = qwGranuleSum;
  }
  return AddPacket(static_cast<const uint8_t*>(lpData), iLength, qwGranule, false);
}

int OGGWRITER::WriteLace(const void* lpData, int iCount, const int* lpSizes, int64_t qwGranule) {
  if (!out || bClosed || iCount <= 0) return -1;
  for (int i = 0; i < iCount; i++)
    if (lpSizes[i] < 0) return -1;
  if (iCount + iSegments > 254 && FlushPage() != 1) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(lpData);
  for (int i = 0; i < iCount; i++) {
    bool bLast = i == iCount - 1;
    int64_t g = bLast ? qwGranule : 0;
    if (iGranuleMode == OGG_GRANULE_ADD) {
      qwGranuleSum += g;
      g = qwGranuleSum;
    } else if (!bLast) {
      g = -1;  // its position is not known; the page keeps the last known one
    }
    if (AddPacket(p, lpSizes[i], g, true) != 1) return -1;
    p += lpSizes[i];
  }
  return 1;
}

int OGGWRITER::FlushPage() {
  if (!out || bClosed) return -1;
  if (iSegments == 0) return 1;
  return BuildPage(false);
}

int OGGWRITER::Close(bool bCloseStream) {
  if (!out || bClosed) return out ? 1 : -1;
  bClosed = true;
  int result = 1;
  if (iSegments > 0) {
    result = BuildPage(true);
  } else if (!held.empty()) {
    held[5] |= OGG_EOS;
    SetOggPageCrc(held.data(), int(held.size()));
  }
  if (WriteHeldPage() != 1) result = -1;
  if (bCloseStream) out->Close();
  return result;
}
