#include "sources/framescanner.h"

#include <cstring>

#include "sources/aacsource.h"
#include "sources/ac3source.h"
#include "sources/codecinfo.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"

int FRAMESCANNER::PeekHeader(FRAMEHEADER* lpHeader) {
  const int hs = codec->GetHeaderSize();
  const uint8_t* p;
  if (reader->Peek(hs, &p) < hs) return 0;
  FRAMEHEADER h;
  if (!codec->ParseHeader(p, &h) || h.iFrameSize < hs) return 0;
  if (lpHeader) *lpHeader = h;
  return 1;
}

bool FRAMESCANNER::Confirm(const FRAMEHEADER& first, int iCount) {
  const int hs = codec->GetHeaderSize();
  int64_t off = first.iFrameSize;
  for (int i = 0; i < iCount; i++) {
    if (off > (1 << 24)) return false;  // frames are far smaller; guards the window
    const uint8_t* p;
    int want = static_cast<int>(off) + hs;
    int n = reader->Peek(want, &p);
    if (n < off) return false;          // the frame itself is cut short
    if (n < want) return true;          // the data ends after a whole frame
    FRAMEHEADER next;
    if (!codec->ParseHeader(p + off, &next) || next.iFrameSize < hs) return false;
    if (!codec->Follows(first, next)) return false;
    off += next.iFrameSize;
  }
  return true;
}

int FRAMESCANNER::Find(int64_t qwLimitPos, int iConfirm, FRAMEHEADER* lpHeader,
                       int64_t* lpqwSkipped) {
  const int hs = codec->GetHeaderSize();
  const uint8_t sync = codec->GetSyncByte();
  const int64_t start = reader->GetPos();
  int64_t pos = start;
  while (pos < qwLimitPos) {
    if (reader->Seek(pos) != 1) break;
    const uint8_t* p;
    int n = reader->Peek(8192 + hs, &p);
    if (n < hs) break;
    int last = n - hs;  // last offset at which a whole header is visible
    if (pos + last >= qwLimitPos) last = static_cast<int>(qwLimitPos - 1 - pos);
    const void* hit = std::memchr(p, sync, static_cast<size_t>(last) + 1);
    if (!hit) {
      pos += last + 1;
      continue;
    }
    int i = static_cast<int>(static_cast<const uint8_t*>(hit) - p);
    FRAMEHEADER h;
    if (codec->ParseHeader(p + i, &h) && h.iFrameSize >= hs) {
      reader->Seek(pos + i);
      if (Confirm(h, iConfirm)) {
        if (lpHeader) *lpHeader = h;
        if (lpqwSkipped) *lpqwSkipped = pos + i - start;
        return 1;
      }
    }
    pos += i + 1;
  }
  reader->Seek(start);
  return 0;
}

int FRAMESCANNER::ReadFrame(void* lpDest, int iBufferSize, FRAMEHEADER* lpHeader) {
  FRAMEHEADER h;
  if (!PeekHeader(&h)) return 0;
  if (h.iFrameSize > iBufferSize) return 0;
  int64_t pos = reader->GetPos();
  int n = reader->Read(lpDest, h.iFrameSize);
  if (n < h.iFrameSize) {
    reader->Seek(pos);
    return 0;
  }
  if (lpHeader) *lpHeader = h;
  return n;
}

std::unique_ptr<FRAMECODEC> NewFrameCodec(int codec) {
  switch (codec) {
    case CODEC_MPA: return std::make_unique<MPACODEC>();
    case CODEC_AC3: return std::make_unique<AC3CODEC>();
    case CODEC_DTS: return std::make_unique<DTSCODEC>();
    case CODEC_AAC: return std::make_unique<ADTSCODEC>();
    default: return nullptr;
  }
}
