#include "sources/oggpage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; k++) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly n bytes, across short reads; false when the data ends first.
bool ReadFull(BYTESTREAM* s, void* p, int n) {
  uint8_t* dst = static_cast<uint8_t*>(p);
  while (n > 0) {
    int got = s->Read(dst, n);
    if (got <= 0) return false;
    dst += got;
    n -= got;
  }
  return true;
}

}  // namespace

uint32_t OggCrc32(const uint8_t* p, size_t n, uint32_t crc) {
  for (size_t i = 0; i < n; i++) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

int ParseOggPageHeader(const uint8_t* p, int n, OGGPAGEHEADER* h) {
  if (n < kOggHeaderSize || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return 0;
  h->iHeaderType = p[5];
  h->qwGranule = int64_t(uint64_t(Le32(p + 6)) | uint64_t(Le32(p + 10)) << 32);
  h->dwSerial = Le32(p + 14);
  h->dwSequence = Le32(p + 18);
  h->dwCrc = Le32(p + 22);
  h->iSegments = p[26];
  h->iDataSize = 0;
  return 1;
}

void SetOggPageCrc(uint8_t* page, int size) {
  if (!page || size < kOggHeaderSize) return;  // no room for the CRC field
  std::memset(page + 22, 0, 4);
  uint32_t crc = OggCrc32(page, size_t(size));
  for (int i = 0; i < 4; i++) page[22 + i] = uint8_t(crc >> (8 * i));
}

int IsOggPage(const uint8_t* p, int n) {
  OGGPAGEHEADER h;
  return ParseOggPageHeader(p, n, &h);
}

// ---------------------------------------------------------------------------------------

int OGGREADER::Open(BYTESTREAM* lpStream) {
  input = lpStream;
  if (!input) return 0;
  bHaveSerial = false;
  if (Seek(0) != 1) return 0;
  return bEnded ? 0 : 1;
}

int OGGREADER::Close() {
  input = nullptr;
  data.clear();
  data.shrink_to_fit();
  partial.clear();
  partial.shrink_to_fit();
  bEnded = true;
  return 1;
}

bool OGGREADER::IsEndOfStream() {
  return bEnded || !input;
}

// Reads the page at qwPos into page/data. 1 when a whole page was read; 0 when there is
// no page there or it is cut short.
int OGGREADER::ReadPageAt(int64_t qwPos, bool bKeep) {
  uint8_t hdr[kOggHeaderSize];
  if (input->GetPos() != qwPos && input->Seek(qwPos) != 1) return 0;
  if (!ReadFull(input, hdr, kOggHeaderSize)) return 0;
  OGGPAGEHEADER h;
  if (!ParseOggPageHeader(hdr, kOggHeaderSize, &h)) return 0;
  if (!ReadFull(input, h.lacing, h.iSegments)) return 0;
  int size = 0;
  for (int i = 0; i < h.iSegments; i++) size += h.lacing[i];
  h.iDataSize = size;  // at most 255 * 255: no further bound needed
  std::vector<uint8_t>& dst = bKeep ? data : scratch;
  dst.resize(size_t(size));
  if (!ReadFull(input, dst.data(), size)) return 0;
  if (bKeep) {
    page = h;
    qwPagePos = qwPos;
    qwNextPagePos = qwPos + kOggHeaderSize + h.iSegments + size;
    iSegment = 0;
    iDataPos = 0;
    iLastComplete = -1;
    for (int i = 0; i < h.iSegments; i++)
      if (h.lacing[i] < 255) iLastComplete = i;
  }
  return 1;
}

// Among the first pages of the file (every stream's first page comes before any data),
// picks the stream whose first packet starts with the preferred signature, else the first.
void OGGREADER::ChooseStream() {
  int64_t pos = 0;
  for (int i = 0; i < 256; i++) {
    if (!ReadPageAt(pos, true) || !(page.iHeaderType & OGG_BOS)) break;
    if (!bHaveSerial) {
      dwSerial = page.dwSerial;
      bHaveSerial = true;
    }
    size_t n = sPreferred.size();
    if (n && data.size() >= n && std::memcmp(data.data(), sPreferred.data(), n) == 0) {
      dwSerial = page.dwSerial;
      break;
    }
    pos = qwNextPagePos;
  }
  page = OGGPAGEHEADER();
  iSegment = 0;
  iDataPos = 0;
}

// Moves to the next page of our logical stream. 1, or 0 at the end.
int OGGREADER::NextPage() {
  for (;;) {
    if (bLastPage || bEnded) return 0;
    if (!ReadPageAt(qwNextPagePos, true)) return 0;
    if (!bHaveSerial) {
      dwSerial = page.dwSerial;
      bHaveSerial = true;
    }
    if (page.dwSerial != dwSerial) continue;  // another multiplexed stream
    if (page.iHeaderType & OGG_EOS) bLastPage = true;
    if (page.iHeaderType & OGG_CONTINUED) {
      if (partial.empty()) bSkipContinued = true;
    } else if (!partial.empty()) {
      partial.clear();  // the continuation never came: the packet is lost
    }
    return 1;
  }
}

int OGGREADER::ReadPacket(std::vector<uint8_t>& out) {
  out.clear();
  if (bEnded || !input) return -1;
  bool bStarted = !partial.empty();
  for (;;) {
    if (iSegment >= page.iSegments) {
      if (!NextPage()) {
        bEnded = true;
        partial.clear();
        return -1;
      }
      continue;
    }
    if (!bStarted && partial.empty() && !bSkipContinued) qwPacketPos = qwPagePos;
    int len = page.lacing[iSegment];
    const uint8_t* p = data.data() + iDataPos;
    iDataPos += len;
    int seg = iSegment++;
    if (bSkipContinued) {
      if (len < 255) bSkipContinued = false;
      continue;
    }
    bStarted = true;
    if (int64_t(partial.size()) + len > kMaxPacket) {
      bEnded = true;
      partial.clear();
      return -1;
    }
    partial.insert(partial.end(), p, p + len);
    if (len < 255) {
      out.swap(partial);
      partial.clear();
      qwLastGranule = seg == iLastComplete ? page.qwGranule : -1;
      return int(out.size());
    }
  }
}

int OGGREADER::Read(void* lpBuffer, int dwLength) {
  int n = ReadPacket(scratch);
  if (n < 0) return -1;
  if (n > dwLength) {
    bEnded = true;
    return -1;
  }
  if (n) std::memcpy(lpBuffer, scratch.data(), size_t(n));
  return n;
}

int OGGREADER::Seek(int64_t qwPos) {
  if (!input) return 0;
  partial.clear();
  bSkipContinued = false;
  bEnded = false;
  bLastPage = false;
  qwLastGranule = -1;
  page = OGGPAGEHEADER();
  iSegment = 0;
  iDataPos = 0;
  if (qwPos <= 0) {
    if (!bHaveSerial) ChooseStream();
    qwNextPagePos = 0;
    if (!NextPage()) {
      bEnded = true;
      return 1;
    }
    qwPacketPos = qwPagePos;
    return 1;
  }
  // Find a page start at or before qwPos within the last 128 KiB (capture pattern and
  // CRC must agree), then walk the page chain forward to the first page at or after it.
  constexpr int kBack = 131072;
  int64_t from = std::max<int64_t>(0, qwPos - kBack);
  int span = int(qwPos - from) + 4;
  std::vector<uint8_t> win(static_cast<size_t>(span));
  int got = 0;
  if (input->Seek(from) == 1) {
    while (got < span) {
      int r = input->Read(win.data() + got, span - got);
      if (r <= 0) break;
      got += r;
    }
  }
  int64_t start = -1;
  for (int i = got - 4; i >= 0 && start < 0; i--) {
    if (std::memcmp(win.data() + i, "OggS", 4) != 0) continue;
    if (!ReadPageAt(from + i, true)) continue;
    std::vector<uint8_t> whole(kOggHeaderSize + page.iSegments + page.iDataSize);
    if (input->Seek(from + i) != 1 || !ReadFull(input, whole.data(), int(whole.size()))) continue;
    uint32_t stored = page.dwCrc;
    SetOggPageCrc(whole.data(), int(whole.size()));
    if (Le32(whole.data() + 22) == stored) start = from + i;
  }
  if (start < 0) {
    bEnded = true;
    return 1;
  }
  qwNextPagePos = start;
  for (;;) {
    if (!NextPage()) {
      bEnded = true;
      return 1;
    }
    if (qwPagePos >= qwPos) break;
    bLastPage = false;  // a last page behind the target is not ours to stop at
    if (page.iHeaderType & OGG_EOS) {
      bEnded = true;
      return 1;
    }
  }
  bSkipContinued = (page.iHeaderType & OGG_CONTINUED) != 0;
  qwPacketPos = qwPagePos;
  return 1;
}

int64_t OGGREADER::FindLastGranule() {
  if (!input || !bHaveSerial) return -1;
  int64_t size = input->GetSize();
  if (size <= 0) return -1;
  const int64_t window = std::min<int64_t>(size, 2 * int64_t(kOggMaxPageSize));
  std::vector<uint8_t> buf(static_cast<size_t>(window));
  const int64_t from = size - window;
  int64_t result = -1;
  if (input->Seek(from) == 1 && ReadFull(input, buf.data(), int(window))) {
    for (int64_t i = window - kOggHeaderSize; i >= 0 && result < 0; i--) {
      OGGPAGEHEADER h;
      if (buf[size_t(i)] != 'O' || !ParseOggPageHeader(buf.data() + i, int(window - i), &h)) continue;
      if (h.dwSerial != dwSerial || h.qwGranule < 0) continue;
      int64_t segEnd = i + kOggHeaderSize + h.iSegments;
      if (segEnd > window) continue;
      int64_t pageEnd = segEnd;
      for (int k = 0; k < h.iSegments; k++) pageEnd += buf[size_t(i + kOggHeaderSize + k)];
      if (pageEnd > window) continue;
      std::vector<uint8_t> copy(buf.begin() + i, buf.begin() + pageEnd);
      SetOggPageCrc(copy.data(), int(copy.size()));
      if (std::memcmp(copy.data() + 22, buf.data() + i + 22, 4) == 0) result = h.qwGranule;
    }
  }
  // The next page read seeks back to where the packets continue.
  input->Seek(qwNextPagePos);
  return result;
}
