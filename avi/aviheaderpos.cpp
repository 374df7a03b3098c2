#include "avi/aviheaderpos.h"

#include <algorithm>
#include <cstring>

namespace {

// Offset of a 4-byte field that every accepted header holds (below its minimum size).
int FieldOffset(const AVIFieldTable& t, size_t minSize, const char* field) {
  for (size_t i = 0; i < t.count; ++i)
    if (std::strcmp(t.fields[i].name, field) == 0)
      return t.fields[i].width == 4 && t.fields[i].offset + 4u <= minSize ? int(t.fields[i].offset) : -1;
  return -1;
}

int64_t Inside(const AVIFILEEX& avi, int64_t dataPos, int offset) {
  BYTESTREAM* s = avi.GetStream();
  if (!s || dataPos <= 0 || offset < 0) return -1;
  const int64_t pos = dataPos + offset;
  return pos + 4 <= s->GetSize() ? pos : -1;
}

int ReadAt(BYTESTREAM* s, int64_t pos, void* dst, int n) {
  if (pos < 0 || s->Seek(pos) != 1) return 0;
  const int got = s->Read(dst, n);
  return got > 0 ? got : 0;
}

// Entries of the standard index at off: chunks, or bytes over sampleSize; -1 unreadable.
int64_t CountStdIndex(BYTESTREAM* s, int64_t off, uint32_t sampleSize, int64_t fileSize) {
  uint8_t h[32];
  if (off < 0 || off > fileSize - 32 || ReadAt(s, off, h, 32) != 32 || h[8 + 3] != AVI_INDEX_OF_CHUNKS) return -1;
  const uint32_t chunkSize = GetLE32(h + 4);
  const unsigned longs = std::max<unsigned>(2, GetLE16(h + 8));
  if (longs > 16) return -1;
  const uint64_t fits = chunkSize >= 24 ? (chunkSize - 24) / (4 * longs) : 0;
  const uint64_t entries = std::min<uint64_t>(GetLE32(h + 12), fits);
  if (sampleSize == 0) return int64_t(entries);
  uint64_t bytes = 0;
  const size_t piece = 4096;
  std::vector<uint8_t> buf(size_t(4 * longs) * piece);
  int64_t at = off + 32;
  for (uint64_t done = 0; done < entries;) {
    const uint64_t n = std::min<uint64_t>(entries - done, piece);
    const int want = int(n * 4 * longs);
    if (ReadAt(s, at, buf.data(), want) != want) return -1;
    for (uint64_t i = 0; i < n; ++i) bytes += GetLE32(buf.data() + i * 4 * longs + 4) & AVISTDINDEX_SIZEMASK;
    done += n;
    at += want;
  }
  return int64_t(bytes / sampleSize);
}

}  // namespace

int64_t AviMainHeaderFieldPos(const AVIFILEEX& avi, const char* field) {
  if (!avi.IsOpen()) return -1;
  return Inside(avi, avi.GetMainHeaderPos(), FieldOffset(MainAVIHeader::Fields(), MainAVIHeader::kMinSize, field));
}

int64_t AviStreamHeaderFieldPos(const AVIFILEEX& avi, int iStream, const char* field) {
  const AVISTREAMRECORD* rec = avi.IsOpen() ? avi.GetStreamRecord(iStream) : nullptr;
  // A stream whose header could not be read has no type and no position worth writing to.
  if (!rec || rec->header.fccType == 0) return -1;
  return Inside(avi, rec->qwHeaderPos, FieldOffset(AVIStreamHeader::Fields(), AVIStreamHeader::kMinSize, field));
}

int64_t AviMicroSecPerFrame(const AVIStreamHeader& h) {
  if (h.dwRate == 0) return -1;
  const uint64_t us = (uint64_t(h.dwScale) * 1000000u + h.dwRate / 2) / h.dwRate;
  return us <= 0xFFFFFFFFu ? int64_t(us) : -1;
}

std::vector<AVISUPERINDEXDURATION> CountSuperIndexDurations(const AVIFILEEX& avi, int iStream) {
  std::vector<AVISUPERINDEXDURATION> out;
  const AVISTREAMRECORD* rec = avi.IsOpen() ? avi.GetStreamRecord(iStream) : nullptr;
  if (!rec) return out;
  const std::vector<uint8_t>& si = rec->superIndex;
  AVISUPERINDEX h;
  if (h.Parse(si.data(), si.size()) != 1 || h.bIndexType != AVI_INDEX_OF_INDEXES || h.wLongsPerEntry != 4)
    return out;
  BYTESTREAM* s = avi.GetStream();
  const int64_t fileSize = s->GetSize();
  const size_t fit = (si.size() - AVISUPERINDEX::kSize) / 16;
  const size_t n = std::min<size_t>(h.nEntriesInUse, fit);
  for (size_t i = 0; i < n; ++i) {
    AVISUPERINDEXENTRY e;
    (void)e.Parse(si.data() + AVISUPERINDEX::kSize + i * 16, 16);
    if (e.qwOffset == 0 && e.dwSize == 0) continue;  // reserved, unused
    AVISUPERINDEXDURATION d;
    d.iEntry = int(i);
    d.dwRecorded = e.dwDuration;
    const int64_t pos = rec->qwSuperIndexPos + int64_t(AVISUPERINDEX::kSize + i * 16 + 12);
    d.qwFieldPos = rec->qwSuperIndexPos > 0 && pos + 4 <= fileSize ? pos : -1;
    const int64_t off = e.qwOffset > uint64_t(INT64_MAX) ? -1 : int64_t(e.qwOffset);
    d.qwCounted = CountStdIndex(s, off, rec->header.dwSampleSize, fileSize);
    out.push_back(d);
  }
  return out;
}
