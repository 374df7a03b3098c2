#include "avi/avireader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kIndexPiece = 65536;       // bytes of an index read at a time
constexpr int kMaxTopLevelChunks = 100000;  // chunks passed while looking for a list
constexpr int kIndexSamples = 64;           // chunk headers checked per stream
constexpr size_t kMaxMergedPieces = 1 << 16;  // index entries one merged chunk may hold
constexpr int64_t kResyncWindow = 1 << 20;  // bytes searched for the next chunk after damage
constexpr int kSniffBytes = 256;            // bytes of a video chunk looked at for its kind
constexpr int kMaxResyncs = 1024;           // damaged places a movi walk steps over

struct ChunkHeader {
  uint32_t id = 0;
  uint32_t size = 0;
  uint32_t type = 0;  // list type for LIST/RIFF, when read
};

// Finds a chunk (or a list of the given type) in a memory block of chunks.
// Returns the offset of its data (after the list type for lists), or -1.
int64_t FindInBlock(const uint8_t* p, size_t n, uint32_t id, bool bList, uint32_t* lpSize, size_t from = 0) {
  size_t at = from;
  while (at + 8 <= n) {
    uint32_t cid = GetLE32(p + at), size = GetLE32(p + at + 4);
    if (bList) {
      if (cid == fcc::LIST && at + 12 <= n && GetLE32(p + at + 8) == id) {
        *lpSize = size >= 4 ? size - 4 : 0;
        return int64_t(at + 12);
      }
    } else if (cid == id) {
      *lpSize = size;
      return int64_t(at + 8);
    }
    uint64_t next = uint64_t(at) + 8 + PaddedSize(size);
    if (next > n) break;
    at = size_t(next);
  }
  return -1;
}

bool IsMPEG4Part2(uint32_t c) {
  static const char* const tags[] = {"DIVX", "DX50", "XVID", "FMP4", "MP4V", "DIV3", "DIV4", "DIV5", "DIV6",
                                     "MP4S", "M4S2", "3IV2", "XVIX", "BLZ0", "DXGM", "RMP4", "SEDG", "WV1F"};
  for (const char* t : tags)
    if (FourCCEqualNoCase(c, MakeFourCC(t[0], t[1], t[2], t[3]))) return true;
  return false;
}
bool IsH264(uint32_t c) {
  static const char* const tags[] = {"H264", "X264", "AVC1", "DAVC", "VSSH", "AVC ", "AI55"};
  for (const char* t : tags)
    if (FourCCEqualNoCase(c, MakeFourCC(t[0], t[1], t[2], t[3]))) return true;
  return false;
}

// Key frame or not from the first bytes of a frame; -1 when the bytes do not tell.
int SniffKind(uint32_t fourcc, const uint8_t* p, size_t n) {
  if (IsMPEG4Part2(fourcc)) {
    for (size_t i = 0; i + 4 < n; i++)
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) return (p[i + 4] >> 6) == 0 ? 1 : 0;
    return -1;
  }
  if (IsH264(fourcc)) {
    // Annex B start codes; a frame with an IDR slice (5) is a key frame, one with a
    // non-IDR slice (1) is not; parameter sets and SEI come first and decide nothing.
    for (size_t i = 0; i + 3 < n; i++) {
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
        int t = p[i + 3] & 0x1F;
        if (t == 5) return 1;
        if (t == 1) return 0;
      }
    }
    // Length-prefixed NAL units.
    size_t at = 0;
    while (at + 5 <= n) {
      uint32_t len = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
      int t = p[at + 4] & 0x1F;
      if (t == 5) return 1;
      if (t == 1) return 0;
      if (len == 0 || len > n) break;
      at += 4 + len;
    }
    return -1;
  }
  return -1;
}

// A stream's own data chunk ("01wb", or code first as "wb01"), not its index ("ix01").
bool IsStreamDataChunk(uint32_t id) {
  return StreamOfChunkId(id) >= 0 && !((id & 0xFF) == 'i' && ((id >> 8) & 0xFF) == 'x');
}

}  // namespace

AVIFILEEX::AVIFILEEX() = default;
AVIFILEEX::~AVIFILEEX() { Close(); }

std::string AVIFILEEX::GetFileName() const {
  std::string n = stream ? stream->GetName() : std::string();
  return n.empty() ? std::string("(stream)") : n;
}

void AVIFILEEX::Warn(const char* fmt, ...) {
  if (warnings.size() >= kMaxWarnings) {
    iWarningsDropped++;
    char b[96];
    snprintf(b, sizeof b, "%zu further problems not listed", iWarningsDropped);
    warnings.back() = b;
    return;
  }
  char b[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  warnings.push_back(GetFileName() + ": " + b);
  if (bDebugLog) debugLog.push_back(std::string("Warnung: ") + b);
}

void AVIFILEEX::Log(const char* fmt, ...) {
  if (!bDebugLog || debugLog.size() > 100000) return;
  char b[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  debugLog.emplace_back(b);
}

int AVIFILEEX::ReadAt(int64_t qwPos, void* lpDest, int iLength) {
  if (qwPos < 0 || iLength < 0) return 0;
  if (stream->Seek(qwPos) != 1) return 0;
  int got = 0;
  uint8_t* d = static_cast<uint8_t*>(lpDest);
  while (got < iLength) {
    int r = stream->Read(d + got, iLength - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

int AVIFILEEX::ReadAsideAt(int64_t qwPos, void* lpDest, int iLength) {
  if (qwPos < 0 || iLength < 0) return 0;
  if (stream->Seek(qwPos) != 1) return 0;
  int got = 0;
  uint8_t* d = static_cast<uint8_t*>(lpDest);
  while (got < iLength) {
    int r = stream->ReadAside(d + got, iLength - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

AVISTREAMRECORD* AVIFILEEX::Rec(int i) {
  return (i >= 0 && size_t(i) < streams.size()) ? &streams[size_t(i)] : nullptr;
}
const AVISTREAMRECORD* AVIFILEEX::Rec(int i) const {
  return (i >= 0 && size_t(i) < streams.size()) ? &streams[size_t(i)] : nullptr;
}

int AVIFILEEX::Close() {
  if (stream) Log("Datei geschlossen");
  stream = nullptr;
  streams.clear();
  iKind = 0;
  iIndexSource = AVIINDEX_NONE;
  mainHeader = MainAVIHeader{};
  dmlh = ODMLExtendedAVIHeader{};
  bHasDmlh = false;
  qwRiffSize = qwMoviPos = qwMoviEnd = qwFirstChunkPos = qwHdrlEnd = qwMainHeaderPos = 0;
  iRiffCount = 0;
  sSoftware.clear();
  sTitle.clear();
  iVideoStream = -1;
  qwKeyFrames = qwDeltaFrames = qwEmptyFrames = qwFirstRiffFrames = 0;
  qwVideoPos = 0;
  iTotalChunks = 0;
  truncation = AVITRUNCATION{};
  return 1;
}

// ---------------------------------------------------------------- opening

int AVIFILEEX::Open(BYTESTREAM* lpStream, int iMode, int iWantKind) {
  Close();
  warnings.clear();
  iWarningsDropped = 0;
  debugLog.clear();
  if (!lpStream || iMode != AVI_OPEN_READ) return AVI_BADHEADER;
  stream = lpStream;
  qwFileSize = std::max<int64_t>(stream->GetSize(), 0);
  // Each chunk needs a header of 8 bytes in the file: more entries than that are invented.
  iChunkBudget = size_t(qwFileSize / 8) + 16;
  bBudgetWarned = false;
  Log("Datei geöffnet (read-only)");

  uint8_t h[12];
  if (ReadAt(0, h, 12) != 12 || GetLE32(h) != fcc::RIFF) {
    Log("Keine RIFF-Datei !");
    stream = nullptr;
    return AVI_BADHEADER;
  }
  if (GetLE32(h + 8) != fcc::AVI_) {
    Log("Keine AVI-Datei !");
    stream = nullptr;
    return AVI_BADHEADER;
  }
  Log("RIFF-AVI verifiziert");
  qwRiffSize = GetLE32(h + 4);
  int64_t riffEnd = 8 + int64_t(PaddedSize(uint64_t(qwRiffSize)));
  int64_t firstEnd = std::min(riffEnd, qwFileSize);
  if (qwRiffSize < 4) firstEnd = qwFileSize;  // streamed captures leave the size 0

  // Header list: the first "LIST hdrl" among the chunks of the RIFF (JUNK may come first).
  int64_t pos = 12;
  int64_t hdrlPos = -1;
  uint32_t hdrlSize = 0;
  for (int i = 0; i < kMaxTopLevelChunks && pos + 12 <= firstEnd; i++) {
    if (ReadAt(pos, h, 12) != 12) break;
    uint32_t id = GetLE32(h), size = GetLE32(h + 4);
    if (id == fcc::LIST && GetLE32(h + 8) == fcc::hdrl) {
      hdrlPos = pos + 12;
      hdrlSize = size >= 4 ? size - 4 : 0;
      break;
    }
    if (id == fcc::LIST && GetLE32(h + 8) == fcc::movi) break;
    pos += 8 + int64_t(PaddedSize(size));
  }
  if (hdrlPos < 0) {
    Log("hdrl-List nicht gefunden !");
    stream = nullptr;
    return AVI_BADHEADER;
  }
  Log("hdrl-List gefunden ");
  if (bHeaderOnly) return AVI_OK;
  if (hdrlSize > kMaxHeaderListSize) {
    Warn("header list of %u bytes is implausible; reading its first %u bytes", hdrlSize, kMaxHeaderListSize);
    hdrlSize = kMaxHeaderListSize;
  }
  if (hdrlPos + int64_t(hdrlSize) > qwFileSize) {
    Warn("header list runs past the end of the file");
    hdrlSize = uint32_t(std::max<int64_t>(qwFileSize - hdrlPos, 0));
  }
  std::vector<uint8_t> hdrl(hdrlSize);
  if (ReadAt(hdrlPos, hdrl.data(), int(hdrlSize)) != int(hdrlSize)) {
    Log("hdrl-List fehlerhaft !");
    stream = nullptr;
    return AVI_BADHEADER;
  }
  qwHdrlEnd = hdrlPos + int64_t(PaddedSize(hdrlSize));
  if (ParseHeaderList(hdrl.data(), hdrl.size(), hdrlPos) != 1) {
    Log("hdrl-List fehlerhaft !");
    stream = nullptr;
    return AVI_BADHEADER;
  }
  Log("hdrl-List i.O.");
  hdrl = {};

  // INFO and movi among the chunks after the header list.
  int r = FindMovi(qwHdrlEnd);
  if (r != 1) {
    Log("movi nicht gefunden !");
    stream = nullptr;
    return AVIERR_NOMOVI;
  }
  Log("movi gefunden");

  // RIFF parts: the first one, then every "RIFF AVIX" that follows.
  iRiffCount = 1;
  std::vector<std::pair<int64_t, int64_t>> moviRanges;  // data start, end (clipped to the file)
  moviRanges.emplace_back(qwFirstChunkPos, qwMoviEnd);
  int64_t expected = riffEnd;
  for (int64_t p = riffEnd; p + 24 <= qwFileSize && iRiffCount < 100000;) {
    uint8_t x[24];
    if (ReadAsideAt(p, x, 24) != 24 || GetLE32(x) != fcc::RIFF || GetLE32(x + 8) != fcc::AVIX) break;
    int64_t partEnd = p + 8 + int64_t(PaddedSize(GetLE32(x + 4)));
    expected = partEnd;
    iRiffCount++;
    // The part's movi list: normally first, but allow JUNK before it.
    int64_t q = p + 12;
    int64_t clip = std::min(partEnd, qwFileSize);
    for (int i = 0; i < 64 && q + 12 <= clip; i++) {
      uint8_t c[12];
      if (ReadAsideAt(q, c, 12) != 12) break;
      if (GetLE32(c) == fcc::LIST && GetLE32(c + 8) == fcc::movi) {
        int64_t end = q + 8 + int64_t(GetLE32(c + 4));
        moviRanges.emplace_back(q + 12, std::min(end, clip));
        break;
      }
      q += 8 + int64_t(PaddedSize(GetLE32(c + 4)));
    }
    if (GetLE32(x + 4) < 4) break;
    p = partEnd;
  }
  truncation.qwFileSize = qwFileSize;
  truncation.qwExpectedSize = expected;
  truncation.bTruncated = expected > qwFileSize;

  // Kind: OpenDML when every stream has a super index.
  size_t withIndx = 0;
  for (const AVISTREAMRECORD& s : streams) withIndx += s.superIndex.empty() ? 0 : 1;
  iKind = AVI_KIND_STANDARD;
  if (withIndx == streams.size() && withIndx > 0) {
    iKind = AVI_KIND_OPENDML;
    Log("Anzahl an indx-Chunks ist gültig");
  } else if (withIndx > 0) {
    Log("Anzahl an indx-Chunks ist ungültig! Datei wird als Standard-AVI behandelt");
    Warn("only %zu of %zu streams have an OpenDML index; using the legacy index", withIndx, streams.size());
  }
  if (iWantKind == AVI_KIND_STANDARD) iKind = AVI_KIND_STANDARD;

  // idx1 after the first movi list.
  int64_t idx1Pos = -1;
  uint32_t idx1Size = 0;
  {
    int64_t p = qwMoviPos - 4 + int64_t(PaddedSize(uint64_t(qwMoviEnd - qwMoviPos + 4)));
    for (int i = 0; i < 64 && p + 8 <= firstEnd; i++) {
      uint8_t c[8];
      if (ReadAt(p, c, 8) != 8) break;
      if (GetLE32(c) == fcc::idx1) {
        idx1Pos = p + 8;
        idx1Size = GetLE32(c + 4);
        break;
      }
      p += 8 + int64_t(PaddedSize(GetLE32(c + 4)));
    }
  }
  Log(idx1Pos >= 0 ? "idx1 gefunden" : "idx1 nicht gefunden");

  bool loaded = false;
  if (iKind == AVI_KIND_OPENDML) {
    Log("idx1 wird ignoriert.");
    loaded = true;
    for (size_t i = 0; i < streams.size(); i++) {
      if (LoadOpenDMLIndex(int(i)) != 1) {
        Log("  Indx von Stream %zu fehlerhaft !", i);
        Log("  Datei wird als Standard-AVI behandelt. ");
        Log("  --> Indx wird ignoriert; verwende Idx1");
        Warn("the OpenDML index of stream %zu is unusable; using the legacy index", i);
        ResetTables();
        iKind = AVI_KIND_STANDARD;
        loaded = false;
        break;
      }
      Log("  Indx von Stream %zu i.O.", i);
    }
    if (loaded) iIndexSource = AVIINDEX_OPENDML;
  }
  if (!loaded && idx1Pos >= 0) {
    if (LoadIdx1(idx1Pos, idx1Size) == 1) {
      loaded = true;
      iIndexSource = AVIINDEX_IDX1;
    } else {
      ResetTables();
    }
  }
  std::string why;
  if (loaded && iIndexSource == AVIINDEX_IDX1 && iRiffCount > 1) {
    // The legacy index only ever covers the first RIFF part.
    Warn("the legacy index covers only the first of %d RIFF parts; reading the chunks of the movi list instead",
         iRiffCount);
    ResetTables();
    loaded = false;
  } else if (loaded && !CheckIndex(why)) {
    Warn("the index is unusable (%s); reading the chunks of the movi list instead", why.c_str());
    ResetTables();
    loaded = false;
  } else if (!loaded && iRiffCount == 1) {
    Warn("the file has no usable index; reading the chunks of the movi list instead");
  } else if (!loaded) {
    Warn("the file has no usable index for its %d RIFF parts; reading the chunks of the movi list instead",
         iRiffCount);
  }
  if (!loaded) {
    iIndexSource = AVIINDEX_WALK;
    iResyncs = 0;
    int64_t lastGood = 0;
    for (const auto& range : moviRanges) {
      if (WalkList(range.first, range.second, 0, lastGood) < 0) break;
    }
    truncation.qwLastGoodPos = lastGood;
  }
  FinishTables();
  if (truncation.bTruncated) {
    Warn("the file is cut short: it holds %lld of %lld bytes; reading %lld video frames (up to %s)",
         (long long)qwFileSize, (long long)expected, (long long)truncation.qwVideoFrames,
         [&] {
           static thread_local char b[32];
           int64_t ms = truncation.qwTimeReached / 1000000;
           snprintf(b, sizeof b, "%lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000), (long long)(ms / 60000 % 60),
                    (long long)(ms / 1000 % 60), (long long)(ms % 1000));
           return b;
         }());
  }
  Log(iKind == AVI_KIND_OPENDML ? "OpenDML-AVI festgestellt" : "Standard-AVI festgestellt");
  for (size_t i = 0; i < streams.size(); i++)
    Log("  Stream %zu: %7.0lld Chunks, %10.0lld KB", i, (long long)streams[i].chunks.size(),
        (long long)(streams[i].qwTotalBytes / 1024));
  return AVI_OK;
}

int AVIFILEEX::ParseHeaderList(const uint8_t* p, size_t n, int64_t qwListPos) {
  uint32_t size = 0;
  int64_t at = FindInBlock(p, n, fcc::avih, false, &size);
  if (at < 0) {
    Log("MainAVIHeader nicht gefunden");
    return 0;
  }
  size = uint32_t(std::min<uint64_t>(size, n - size_t(at)));
  if (mainHeader.Parse(p + at, size) != 1) {
    Log("MainAVIHeader nicht gefunden");
    return 0;
  }
  Log("MainAVIHeader gefunden");
  qwMainHeaderPos = qwListPos + at;
  // The stream lists, in order. dwStreams is a claim: the lists present decide, within bounds.
  size_t from = 0;
  int number = 0;
  for (;;) {
    uint32_t ls = 0;
    int64_t s = FindInBlock(p, n, fcc::strl, true, &ls, from);
    if (s < 0) break;
    size_t len = size_t(std::min<uint64_t>(ls, n - size_t(s)));
    if (streams.size() >= kMaxStreams) {
      Warn("more than %zu streams; the rest are left out", kMaxStreams);
      break;
    }
    Log("  strl-List Nbr. %d gefunden", number);
    AVISTREAMRECORD rec;
    if (ParseStreamList(p + s, len, qwListPos + s, rec, number) != 1) {
      Log("  strl fehlerhaft !");
    } else {
      Log("  strl i.O.");
    }
    streams.push_back(std::move(rec));
    number++;
    from = size_t(s) + len + (len & 1);
    if (from >= n) break;
  }
  if (streams.empty()) {
    Log("  strl-List Nbr. 0 nicht gefunden !");
    return 0;
  }
  if (mainHeader.dwStreams != streams.size())
    Warn("the main header announces %u streams, the file describes %zu", mainHeader.dwStreams, streams.size());
  // odml / dmlh
  uint32_t os = 0;
  int64_t o = FindInBlock(p, n, fcc::odml, true, &os);
  if (o >= 0) {
    Log("odml gefunden");
    size_t len = size_t(std::min<uint64_t>(os, n - size_t(o)));
    uint32_t ds = 0;
    int64_t d = FindInBlock(p + o, len, fcc::dmlh, false, &ds);
    if (d >= 0 && dmlh.Parse(p + o + d, std::min<size_t>(ds, len - size_t(d))) == 1) {
      bHasDmlh = true;
      Log("  dmlh gefunden");
      Log("odml i.O.");
    } else {
      Log("  dmlh nicht gefunden !");
      Log("odml fehlerhaft; wird ignoriert. Datei wird als Standard-AVI behandelt");
    }
  } else {
    Log("odml nicht gefunden");
  }
  for (size_t i = 0; i < streams.size(); i++)
    if (streams[i].header.fccType == fcc::vids) {
      iVideoStream = int(i);
      break;
    }
  Log("Streams: %zu  µspf: %lld  Frames in RIFF-AVI: %u", streams.size(), (long long)GetMicroSecPerFrame(),
      mainHeader.dwTotalFrames);
  return 1;
}

int AVIFILEEX::ParseStreamList(const uint8_t* p, size_t n, int64_t qwOffset, AVISTREAMRECORD& rec, int iNumber) {
  uint32_t size = 0;
  int64_t at = FindInBlock(p, n, fcc::strh, false, &size);
  if (at < 0 || rec.header.Parse(p + at, std::min<size_t>(size, n - size_t(at))) != 1) {
    Log("    strh nicht gefunden !");
    Warn("stream %d has no usable stream header; its chunks are left out", iNumber);
    rec.header = AVIStreamHeader{};
    return 0;
  }
  Log("    strh gefunden");
  rec.qwHeaderPos = qwOffset + at;
  at = FindInBlock(p, n, fcc::strf, false, &size);
  if (at < 0) {
    Log("    strf nicht gefunden !");
    Warn("stream %d has no format; its chunks are left out", iNumber);
    rec.header.fccType = 0;
    return 0;
  }
  Log("    strf gefunden");
  size_t fs = std::min<size_t>(size, n - size_t(at));
  rec.formatChunk.assign(p + at, p + at + fs);
  if (rec.header.fccType == fcc::vids) {
    if (rec.video.Parse(rec.formatChunk.data(), fs) != 1) {
      Warn("stream %d: video format of %zu bytes is too short; its chunks are left out", iNumber, fs);
      rec.header.fccType = 0;
      return 0;
    }
  } else if (rec.header.fccType == fcc::auds) {
    if (rec.audio.Parse(rec.formatChunk.data(), fs) != 1) {
      Warn("stream %d: audio format of %zu bytes is too short; its chunks are left out", iNumber, fs);
      rec.header.fccType = 0;
      return 0;
    }
    const WAVEFORMATEX& w = rec.audio.wfx;
    rec.bCompressed = rec.audio.EffectiveFormatTag() != WAVE_FORMAT_PCM;
    rec.pcmOutput.wFormatTag = 1;
    rec.pcmOutput.nChannels = w.nChannels;
    rec.pcmOutput.nSamplesPerSec = w.nSamplesPerSec;
    rec.pcmOutput.wBitsPerSample = 16;
    rec.pcmOutput.nBlockAlign = uint16_t(2 * w.nChannels);
    rec.pcmOutput.nAvgBytesPerSec = uint32_t(rec.pcmOutput.nBlockAlign) * w.nSamplesPerSec;
    rec.pcmOutput.cbSize = 0;
    if (w.nChannels == 0 || w.nSamplesPerSec == 0)
      Warn("stream %d: audio format gives %u channels at %u Hz", iNumber, w.nChannels, w.nSamplesPerSec);
    Log("Audiostr. %d: ID: 0x%x, %d Samples/s, %d Kanäle, %d Bit, %d Bytes/s, Blockalign: %d Bytes", iNumber,
        w.wFormatTag, int(w.nSamplesPerSec), w.nChannels, w.wBitsPerSample, int(w.nAvgBytesPerSec), w.nBlockAlign);
  }
  at = FindInBlock(p, n, fcc::strn, false, &size);
  if (at >= 0) {
    size_t len = std::min<size_t>(size, n - size_t(at));
    const char* s = reinterpret_cast<const char*>(p + at);
    rec.name.assign(s, strnlen(s, len));
  }
  at = FindInBlock(p, n, fcc::indx, false, &size);
  if (at >= 0) {
    size_t len = std::min<size_t>(size, n - size_t(at));
    rec.superIndex.assign(p + at, p + at + len);
    rec.qwSuperIndexPos = qwOffset + at;
    Log("    indx gefunden");
  } else {
    Log("    indx nicht gefunden");
  }
  return 1;
}

void AVIFILEEX::ParseInfoList(const uint8_t* p, size_t n) {
  uint32_t size = 0;
  int64_t at = FindInBlock(p, n, fcc::ISFT, false, &size);
  if (at >= 0) {
    const char* s = reinterpret_cast<const char*>(p + at);
    sSoftware.assign(s, strnlen(s, std::min<size_t>(size, n - size_t(at))));
  }
  at = FindInBlock(p, n, fcc::INAM, false, &size);
  if (at >= 0) {
    const char* s = reinterpret_cast<const char*>(p + at);
    sTitle.assign(s, strnlen(s, std::min<size_t>(size, n - size_t(at))));
  }
}

int AVIFILEEX::FindMovi(int64_t qwFrom) {
  int64_t end = qwRiffSize >= 4 ? std::min<int64_t>(8 + int64_t(PaddedSize(uint64_t(qwRiffSize))), qwFileSize)
                                : qwFileSize;
  int64_t pos = qwFrom;
  for (int i = 0; i < kMaxTopLevelChunks && pos + 12 <= end; i++) {
    uint8_t h[12];
    if (ReadAt(pos, h, 12) != 12) return 0;
    uint32_t id = GetLE32(h), size = GetLE32(h + 4), type = GetLE32(h + 8);
    if (id == fcc::LIST && type == fcc::movi) {
      qwMoviPos = pos + 12;
      int64_t declared = pos + 8 + int64_t(size);
      if (size < 4 || declared > end) {
        if (size < 4 || declared > qwFileSize)
          Log("movi-Größe ungültig");
        qwMoviEnd = size < 4 ? end : std::min(declared, qwFileSize);
      } else {
        qwMoviEnd = declared;
      }
      qwFirstChunkPos = qwMoviPos;
      uint8_t c[4];
      if (ReadAt(qwMoviPos, c, 4) == 4 && GetLE32(c) == fcc::LIST) qwFirstChunkPos = qwMoviPos + 12;
      return 1;
    }
    if (id == fcc::LIST && type == fcc::INFO && size >= 4 && size < (1u << 20)) {
      std::vector<uint8_t> info(size - 4);
      if (ReadAt(pos + 12, info.data(), int(info.size())) == int(info.size())) ParseInfoList(info.data(), info.size());
    }
    pos += 8 + int64_t(PaddedSize(size));
  }
  return 0;
}

// ---------------------------------------------------------------- index loading

void AVIFILEEX::ResetTables() {
  for (AVISTREAMRECORD& s : streams) {
    s.chunks.clear();
    s.qwTotalBytes = 0;
    s.superDurations.clear();
    s.superDurationPos.clear();
  }
  iTotalChunks = 0;
}

AVICHUNKENTRY AVIFILEEX::ChunkEntry(int64_t qwPos, uint32_t dwSize, int iChunkKind, uint32_t dwField2) {
  AVICHUNKENTRY e;
  e.qwPos = qwPos;
  e.dwSize = dwSize;
  e.dwKindField2 = uint32_t(iChunkKind & 7) | (std::min<uint32_t>(dwField2, 0x1FFFFFFF) << 3);
  return e;
}

bool AVIFILEEX::AddChunk(int iStream, int64_t qwPos, uint32_t dwSize, int iChunkKind, uint32_t dwField2) {
  AVISTREAMRECORD& s = streams[size_t(iStream)];
  if (iTotalChunks >= iChunkBudget || s.chunks.size() >= kMaxChunksPerStream) {
    if (!bBudgetWarned) {
      bBudgetWarned = true;
      Warn("the index lists more chunks than the file can hold; the rest are left out");
    }
    return false;
  }
  s.chunks.push_back(ChunkEntry(qwPos, dwSize, iChunkKind, dwField2));
  iTotalChunks++;
  return true;
}

uint32_t AVIFILEEX::RereadSize(int iStream, int64_t qwPos, bool bVideoDelta) {
  uint8_t h[8];
  if (ReadAt(qwPos, h, 8) == 8 && StreamOfChunkId(GetLE32(h)) == iStream) {
    uint32_t s = GetLE32(h + 4);
    if (dwOversize == 0 || s < dwOversize) return bVideoDelta ? (s | AVISTDINDEX_DELTAFRAME) : s;
  }
  return 0;
}

int AVIFILEEX::LoadIdx1(int64_t qwPos, uint32_t dwSize) {
  int64_t avail = std::max<int64_t>(0, std::min<int64_t>(int64_t(dwSize), qwFileSize - qwPos));
  if (avail < int64_t(dwSize)) Warn("the legacy index is cut short (%lld of %u bytes)", (long long)avail, dwSize);
  size_t count = size_t(avail / 16);
  if (count == 0) return 0;

  std::vector<uint8_t> piece(std::min<size_t>(count * 16, kIndexPiece));
  // Base of the offsets: from the "movi" FourCC (the usual), from the file start, or
  // whatever makes the first entry the first chunk. The first entries of known streams decide.
  int64_t firstOffset = -1;
  std::vector<std::pair<uint32_t, uint32_t>> probe;  // (ckid, offset) of up to 8 stream entries
  {
    size_t n = std::min<size_t>(count, piece.size() / 16);
    if (ReadAt(qwPos, piece.data(), int(n * 16)) != int(n * 16)) return 0;
    for (size_t i = 0; i < n && probe.size() < 8; i++) {
      AVIIDX1ENTRY e;
      (void)e.Parse(piece.data() + i * 16, 16);
      if (firstOffset < 0) firstOffset = e.dwChunkOffset;
      int st = StreamOfChunkId(e.ckid);
      if (!(e.dwFlags & AVIIF_LIST) && st >= 0 && size_t(st) < streams.size()) probe.emplace_back(e.ckid, e.dwChunkOffset);
    }
  }
  int64_t candidates[3] = {qwMoviPos - 4, 0, qwFirstChunkPos - firstOffset};
  int64_t base = firstOffset == 4 ? candidates[0] : candidates[2];
  int best = -1;
  for (int64_t c : candidates) {
    int hits = 0;
    for (const auto& pr : probe) {
      uint8_t h[4];
      if (ReadAt(c + pr.second, h, 4) == 4 && GetLE32(h) == pr.first) hits++;
    }
    if (hits > best) {
      best = hits;
      if (hits > 0) base = c;
    }
  }
  Log("idx1: Basis %lld", (long long)base);

  for (size_t done = 0; done < count;) {
    size_t n = std::min(count - done, piece.size() / 16);
    if (ReadAt(qwPos + int64_t(done) * 16, piece.data(), int(n * 16)) != int(n * 16)) break;
    for (size_t i = 0; i < n; i++) {
      AVIIDX1ENTRY e;
      (void)e.Parse(piece.data() + i * 16, 16);
      if (e.dwFlags & AVIIF_LIST) continue;
      int st = StreamOfChunkId(e.ckid);
      if (!IsStreamDataChunk(e.ckid) || size_t(st) >= streams.size() || streams[size_t(st)].header.fccType == 0)
        continue;
      int64_t p = base + int64_t(e.dwChunkOffset);
      uint32_t sz = e.dwChunkLength;
      if (dwOversize && sz >= dwOversize) {
        sz = bOversizeReread ? RereadSize(st, p, false) : 0;
        if (sz >= dwOversize) sz = 0;
      }
      int kind = sz == 0 ? AVICHUNK_EMPTY : (e.dwFlags & AVIIF_KEYFRAME) ? AVICHUNK_KEY : AVICHUNK_DELTA;
      if (!AddChunk(st, p, sz, kind, 0)) return 1;
    }
    done += n;
  }
  return 1;
}

int AVIFILEEX::LoadOpenDMLIndex(int iStream) {
  AVISTREAMRECORD& s = streams[size_t(iStream)];
  // Each standard index chunk is a piece of the table that can be read again from the file.
  s.chunks.SetLoader([this, iStream](int64_t qwPos, const AVICHUNKTABLE::Sink& add) {
    const AVICHUNKTABLE::Sink* before = reloadInto;
    reloadInto = &add;
    int r = LoadStdIndexChunk(iStream, qwPos, 0, 2);
    reloadInto = before;
    return r == 1;
  });
  AVISUPERINDEX h;
  if (h.Parse(s.superIndex.data(), s.superIndex.size()) != 1) return 0;
  if (h.bIndexType == AVI_INDEX_IS_DATA) return 1;
  if (h.bIndexType == AVI_INDEX_OF_CHUNKS) {
    // A standard index right in the header: load it from memory by its own rules.
    return LoadStdIndexChunk(iStream, -1, 0, 0);
  }
  if (h.bIndexType != AVI_INDEX_OF_INDEXES) return 0;
  if (h.wLongsPerEntry != 4) return 0;
  size_t fit = (s.superIndex.size() - AVISUPERINDEX::kSize) / 16;
  size_t n = std::min<size_t>(h.nEntriesInUse, fit);
  if (n < h.nEntriesInUse)
    Warn("stream %d: the super index announces %u entries but holds %zu", iStream, h.nEntriesInUse, n);
  for (size_t i = 0; i < n; i++) {
    AVISUPERINDEXENTRY e;
    (void)e.Parse(s.superIndex.data() + AVISUPERINDEX::kSize + i * 16, 16);
    if (e.qwOffset == 0 && e.dwSize == 0) continue;  // reserved, unused
    if (int64_t(e.qwOffset) < 0 || int64_t(e.qwOffset) + 8 > qwFileSize) return 0;
    if (LoadStdIndexChunk(iStream, int64_t(e.qwOffset), e.dwSize, 1) != 1) return 0;
    if (bBudgetWarned) break;  // the table is full: what follows cannot be held
    s.superDurations.push_back(e.dwDuration);
    s.superDurationPos.push_back(s.qwSuperIndexPos + int64_t(AVISUPERINDEX::kSize + i * 16 + 12));
  }
  return 1;
}

int AVIFILEEX::LoadStdIndexChunk(int iStream, int64_t qwPos, uint32_t dwSizeHint, int iDepth) {
  if (iDepth > 2) return 0;
  AVISTREAMRECORD& s = streams[size_t(iStream)];
  std::vector<uint8_t> head(AVISTDINDEX::kSize);
  uint32_t chunkSize = 0;
  bool inMemory = qwPos < 0;
  int64_t dataPos = 0;
  if (inMemory) {
    if (s.superIndex.size() < AVISTDINDEX::kSize) return 0;
    memcpy(head.data(), s.superIndex.data(), AVISTDINDEX::kSize);
    chunkSize = uint32_t(s.superIndex.size());
  } else {
    uint8_t ch[8];
    if (ReadAt(qwPos, ch, 8) != 8) return 0;
    uint32_t id = GetLE32(ch);
    chunkSize = GetLE32(ch + 4);
    if (StreamOfChunkId(id) != iStream && id != fcc::indx) return 0;
    dataPos = qwPos + 8;
    if (dataPos + int64_t(chunkSize) > qwFileSize) return 0;
    if (chunkSize < AVISTDINDEX::kSize) return 0;
    if (ReadAt(dataPos, head.data(), int(AVISTDINDEX::kSize)) != int(AVISTDINDEX::kSize)) return 0;
  }
  (void)dwSizeHint;
  AVISTDINDEX ix;
  (void)ix.Parse(head.data(), head.size());
  if (ix.bIndexType == AVI_INDEX_IS_DATA) return 1;
  if (ix.bIndexType == AVI_INDEX_OF_INDEXES) {
    // An index of indexes one level down: its entries are read like the super index's.
    if (inMemory || ix.wLongsPerEntry != 4) return 0;
    size_t n = std::min<size_t>((chunkSize - AVISTDINDEX::kSize) / 16, ix.nEntriesInUse);
    std::vector<uint8_t> e(n * 16);
    if (ReadAt(dataPos + int64_t(AVISTDINDEX::kSize), e.data(), int(e.size())) != int(e.size())) return 0;
    for (size_t i = 0; i < n; i++) {
      AVISUPERINDEXENTRY se;
      (void)se.Parse(e.data() + i * 16, 16);
      if (se.qwOffset == 0) continue;
      if (LoadStdIndexChunk(iStream, int64_t(se.qwOffset), se.dwSize, iDepth + 1) != 1) return 0;
      if (bBudgetWarned) break;
    }
    return 1;
  }
  if (ix.bIndexType != AVI_INDEX_OF_CHUNKS) return 0;
  size_t longs = ix.bIndexSubType == AVI_INDEX_SUB_2FIELD ? 3 : 2;
  if (ix.wLongsPerEntry < longs) return 0;
  size_t entrySize = size_t(ix.wLongsPerEntry) * 4;
  size_t fit = (chunkSize - AVISTDINDEX::kSize) / entrySize;
  size_t n = std::min<size_t>(ix.nEntriesInUse, fit);
  if (n < ix.nEntriesInUse && !reloadInto)
    Warn("stream %d: a standard index announces %u entries but holds %zu", iStream, ix.nEntriesInUse, n);
  if (!reloadInto) s.chunks.BeginPiece(inMemory ? -1 : qwPos);
  bool video = s.header.fccType == fcc::vids;
  std::vector<uint8_t> piece(std::min<size_t>(std::max<size_t>(n, 1) * entrySize, (kIndexPiece / entrySize) * entrySize));
  for (size_t done = 0; done < n;) {
    size_t k = std::min(n - done, piece.size() / entrySize);
    const uint8_t* src;
    if (inMemory) {
      src = s.superIndex.data() + AVISTDINDEX::kSize + done * entrySize;
    } else {
      int want = int(k * entrySize);
      if (ReadAt(dataPos + int64_t(AVISTDINDEX::kSize + done * entrySize), piece.data(), want) != want) return 0;
      src = piece.data();
    }
    for (size_t i = 0; i < k; i++) {
      AVISTDINDEXENTRY e;
      (void)e.Parse(src + i * entrySize, longs * 4);
      int64_t p = int64_t(ix.qwBaseOffset) + int64_t(e.dwOffset) - 8;
      uint32_t raw = e.dwSize;
      if (dwOversize && (raw & AVISTDINDEX_SIZEMASK) > dwOversize) {
        raw = bOversizeReread ? RereadSize(iStream, p, video) : 0;
        if ((raw & AVISTDINDEX_SIZEMASK) > dwOversize) raw = 0;
      }
      uint32_t sz = raw & AVISTDINDEX_SIZEMASK;
      int kind = sz == 0 ? AVICHUNK_EMPTY : (raw & AVISTDINDEX_DELTAFRAME) ? AVICHUNK_DELTA : AVICHUNK_KEY;
      uint32_t f2 = longs == 3 ? e.dwOffsetField2 : 0;
      if (reloadInto) {
        (*reloadInto)(ChunkEntry(p, sz, kind, f2 > e.dwOffset ? f2 - e.dwOffset : 0));
        continue;
      }
      if (!AddChunk(iStream, p, sz, kind, f2 > e.dwOffset ? f2 - e.dwOffset : 0)) return 1;
    }
    done += k;
  }
  return 1;
}

bool AVIFILEEX::CheckIndex(std::string& why) {
  char b[256];
  size_t total = 0;
  for (size_t st = 0; st < streams.size(); st++) {
    const AVISTREAMRECORD& s = streams[st];
    total += s.chunks.size();
    size_t past = 0, back = 0;
    int64_t last = -1;
    uint32_t lastSize = 1;
    for (const AVICHUNKENTRY& e : s.chunks) {
      if (e.qwPos < 12 || e.qwPos + 8 + int64_t(e.dwSize) > qwFileSize) past++;
      // A stream's chunks lie in file order; an entry at or before the last one is invented
      // (an empty piece of a merged chunk shares its place with the piece after it).
      if (e.qwPos < last || (e.qwPos == last && lastSize != 0)) back++;
      last = e.qwPos;
      lastSize = e.dwSize;
    }
    if (past) {
      snprintf(b, sizeof b, "%zu entries of stream %zu point past the end of the file", past, st);
      why = b;
      return false;
    }
    if (back) {
      snprintf(b, sizeof b, "%zu entries of stream %zu repeat or go back", back, st);
      why = b;
      return false;
    }
    size_t n = s.chunks.size();
    if (n == 0) continue;
    size_t samples = std::min<size_t>(n, kIndexSamples);
    for (size_t k = 0; k < samples; k++) {
      size_t i = samples == 1 ? 0 : k * (n - 1) / (samples - 1);
      // Low-overhead files merge successive chunks of a stream into one and index each
      // piece 8 bytes before its data: only the run's first piece has a header, whose
      // size covers the whole run.
      size_t first = i, end = i + 1;
      auto joins = [&](size_t m) {
        return s.chunks[m].qwPos == s.chunks[m - 1].qwPos + int64_t(s.chunks[m - 1].dwSize);
      };
      while (first > 0 && i - first < kMaxMergedPieces && joins(first)) first--;
      while (end < n && end - i < kMaxMergedPieces && joins(end)) end++;
      if ((first > 0 && joins(first)) || (end < n && joins(end))) {
        snprintf(b, sizeof b, "entry %zu of stream %zu lies in a run of more than %zu merged pieces", i, st,
                 kMaxMergedPieces);
        why = b;
        return false;
      }
      uint64_t runSize = 0;
      for (size_t m = first; m < end; m++) runSize += s.chunks[m].dwSize;
      const AVICHUNKENTRY& e = s.chunks[first];
      uint8_t h[8];
      // Samples spread over the file: each is read on its own, without pulling in a cache line.
      if (ReadAsideAt(e.qwPos, h, 8) != 8) {
        why = "an entry cannot be read";
        return false;
      }
      uint32_t id = GetLE32(h);
      int owner = StreamOfChunkId(id);
      if (owner != int(st) || !IsStreamDataChunk(id)) {
        snprintf(b, sizeof b, "entry %zu of stream %zu points at a chunk \"%s\"", first, st, FourCCText(id).c_str());
        why = b;
        return false;
      }
      uint32_t size = GetLE32(h + 4);
      if (end - first > 1) {
        if (size != runSize) {
          snprintf(b, sizeof b, "entries %zu to %zu of stream %zu give %llu bytes for a chunk of %u", first, end - 1,
                   st, (unsigned long long)runSize, size);
          why = b;
          return false;
        }
      } else if (size != e.dwSize && !(dwOversize && size >= dwOversize) && e.Kind() != AVICHUNK_EMPTY) {
        snprintf(b, sizeof b, "entry %zu of stream %zu gives %u bytes for a chunk of %u", i, st, e.dwSize, size);
        why = b;
        return false;
      }
    }
  }
  if (total == 0 && qwMoviEnd - qwFirstChunkPos > 8) {
    why = "it lists no chunks";
    return false;
  }
  return true;
}

// Chunk ids that may stand in a movi list: a stream's data, its index, padding, lists.
static bool IsPlausibleChunkId(uint32_t id, size_t streamCount) {
  if (id == fcc::LIST || id == fcc::JUNK || id == fcc::idx1) return true;
  int st = StreamOfChunkId(id);
  if (st < 0 || size_t(st) >= streamCount) return false;
  for (int i = 0; i < 4; i++) {
    unsigned c = (id >> (8 * i)) & 0xFF;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

int AVIFILEEX::SniffVideoKind(int iStream, int64_t qwDataPos, uint32_t dwSize) {
  if (dwSize == 0) return AVICHUNK_EMPTY;
  uint8_t b[kSniffBytes];
  int n = ReadAt(qwDataPos, b, int(std::min<uint32_t>(dwSize, kSniffBytes)));
  int k = SniffKind(streams[size_t(iStream)].video.bih.biCompression, b, size_t(std::max(n, 0)));
  if (k < 0) {
    // Nothing tells: only the first frame is known to be decodable on its own, unless the
    // codec has key frames only (no temporal compression).
    uint32_t c = streams[size_t(iStream)].video.bih.biCompression;
    bool intraOnly = c == 0 || FourCCEqualNoCase(c, MakeFourCC("MJPG")) || FourCCEqualNoCase(c, MakeFourCC("DIB ")) ||
                     FourCCEqualNoCase(c, MakeFourCC("RGB ")) || FourCCEqualNoCase(c, MakeFourCC("HFYU")) ||
                     FourCCEqualNoCase(c, MakeFourCC("FFV1")) || FourCCEqualNoCase(c, MakeFourCC("YV12")) ||
                     FourCCEqualNoCase(c, MakeFourCC("YUY2")) || FourCCEqualNoCase(c, MakeFourCC("I420"));
    return intraOnly || streams[size_t(iStream)].chunks.empty() ? AVICHUNK_KEY : AVICHUNK_DELTA;
  }
  return k == 1 ? AVICHUNK_KEY : AVICHUNK_DELTA;
}

int AVIFILEEX::WalkList(int64_t qwStart, int64_t qwEnd, int iDepth, int64_t& qwLastGood) {
  int64_t pos = qwStart;
  qwEnd = std::min(qwEnd, qwFileSize);
  while (pos + 8 <= qwEnd) {
    uint8_t h[12];
    if (ReadAt(pos, h, 8) != 8) return -1;
    uint32_t id = GetLE32(h), size = GetLE32(h + 4);
    if (!IsPlausibleChunkId(id, streams.size())) {
      // Damage: look for the next chunk header a little further on.
      if (++iResyncs > kMaxResyncs) {
        Warn("the movi list is damaged in too many places; reading stops at %lld", (long long)pos);
        return -1;
      }
      int64_t found = -1;
      std::vector<uint8_t> win(4096 + 8);
      for (int64_t at = pos + 1; at < std::min(qwEnd, pos + kResyncWindow) && found < 0;) {
        int n = ReadAt(at, win.data(), int(std::min<int64_t>(int64_t(win.size()), qwEnd - at)));
        if (n < 8) break;
        for (int i = 0; i + 8 <= n; i++) {
          uint32_t cid = GetLE32(win.data() + i), csz = GetLE32(win.data() + i + 4);
          int st = StreamOfChunkId(cid);
          if (st >= 0 && IsPlausibleChunkId(cid, streams.size()) && cid != fcc::LIST && cid != fcc::JUNK &&
              at + i + 8 + int64_t(csz) <= qwFileSize) {
            found = at + i;
            break;
          }
        }
        at += n - 7;
      }
      if (found < 0) {
        Warn("damaged data at %lld in the movi list; nothing readable follows in this part", (long long)pos);
        return 0;
      }
      Warn("damaged data at %lld in the movi list; %lld bytes skipped", (long long)pos, (long long)(found - pos));
      pos = found;
      continue;
    }
    int64_t dataEnd = pos + 8 + int64_t(size);
    if (id == fcc::LIST) {
      if (ReadAt(pos + 8, h + 8, 4) != 4) return -1;
      if (GetLE32(h + 8) == fcc::rec_ && iDepth < 4) {
        int r = WalkList(pos + 12, std::min(dataEnd, qwEnd), iDepth + 1, qwLastGood);
        if (r < 0) return r;
      }
      pos += 8 + int64_t(PaddedSize(size));
      continue;
    }
    int st = StreamOfChunkId(id);
    bool isData = IsStreamDataChunk(id) && streams[size_t(st)].header.fccType != 0;
    if (dataEnd > qwFileSize) {
      // The file ends inside this chunk: what was whole is kept, this one is not.
      if (isData) truncation.bTruncated = true;
      return -1;
    }
    if (isData) {
      int kind = AVICHUNK_KEY;
      if (size == 0) kind = AVICHUNK_EMPTY;
      else if (streams[size_t(st)].header.fccType == fcc::vids) kind = SniffVideoKind(st, pos + 8, size);
      if (!AddChunk(st, pos, size, kind, 0)) return -1;
      qwLastGood = dataEnd;
    }
    pos += 8 + int64_t(PaddedSize(size));
  }
  return 0;
}

void AVIFILEEX::FinishTables() {
  qwKeyFrames = qwDeltaFrames = qwEmptyFrames = qwFirstRiffFrames = 0;
  int64_t riffEnd = 8 + int64_t(PaddedSize(uint64_t(qwRiffSize)));
  for (size_t st = 0; st < streams.size(); st++) {
    AVISTREAMRECORD& s = streams[st];
    s.chunks.shrink_to_fit();
    int64_t total = s.chunks.TotalBytes();
    s.qwTotalBytes = total;
    if (int(st) == iVideoStream) {
      for (const AVICHUNKENTRY& e : s.chunks) {
        int k = e.Kind();
        if (k == AVICHUNK_KEY) qwKeyFrames++;
        else if (k == AVICHUNK_DELTA) qwDeltaFrames++;
        else qwEmptyFrames++;
        if (e.qwPos < riffEnd) qwFirstRiffFrames++;
      }
    }
    // Length in the units of the header.
    if (s.header.fccType == fcc::vids) {
      s.qwLength = int64_t(s.chunks.size());
    } else if (s.header.fccType == fcc::auds) {
      if (IsMPEGAudioVBR(int(st)) || GetAudioFormatTag(int(st)) == WAVE_FORMAT_AAC) {
        s.qwLength = int64_t(s.chunks.size());
      } else if (s.header.dwSampleSize > 0) {
        s.qwLength = total / s.header.dwSampleSize;
      } else {
        s.qwLength = int64_t(s.chunks.size());
      }
    } else {
      s.qwLength = 1;
    }
    s.qwCurChunk = 0;
    s.dwCurOffset = 0;
  }
  if (iVideoStream >= 0) {
    const AVIStreamHeader& v = streams[size_t(iVideoStream)].header;
    if (v.dwScale == 0 || v.dwRate == 0)
      Warn("the video stream gives a frame rate of %u/%u; using the main header's %u µs per frame", v.dwRate,
           v.dwScale, mainHeader.dwMicroSecPerFrame);
    if (streams[size_t(iVideoStream)].chunks.empty()) Warn("the video stream has no frames");
  }
  truncation.qwVideoFrames = GetVideoFrameCount();
  truncation.qwTimeReached = GetVideoDurationNs();
  if (iVideoStream < 0) {
    // Without video: the longest audio stream decides how far the file reaches.
    for (size_t st = 0; st < streams.size(); st++) {
      int64_t bps = GetAvgBytesPerSec(int(st));
      if (streams[st].header.fccType == fcc::auds && bps > 0)
        truncation.qwTimeReached =
            std::max<int64_t>(truncation.qwTimeReached, int64_t(double(streams[st].qwTotalBytes) * 1e9 / double(bps)));
    }
  }
  if (truncation.qwLastGoodPos == 0) {
    for (const AVISTREAMRECORD& s : streams)
      truncation.qwLastGoodPos = std::max(truncation.qwLastGoodPos, s.chunks.LargestEnd());
  }
}

// ---------------------------------------------------------------- queries

int AVIFILEEX::GetStreamType(int i) const {
  const AVISTREAMRECORD* s = Rec(i);
  if (!s) return AVISTREAM_OTHER;
  switch (s->header.fccType) {
    case fcc::vids: return AVISTREAM_VIDEO;
    case fcc::auds: return AVISTREAM_AUDIO;
    case fcc::txts: return AVISTREAM_TEXT;
    default: return AVISTREAM_OTHER;
  }
}
const AVISTREAMRECORD* AVIFILEEX::GetStreamRecord(int i) const { return Rec(i); }
const AVIStreamHeader* AVIFILEEX::GetStreamHeader(int i) const { return Rec(i) ? &Rec(i)->header : nullptr; }
const AVIVideoFormat* AVIFILEEX::GetVideoFormat(int i) const {
  return GetStreamType(i) == AVISTREAM_VIDEO ? &Rec(i)->video : nullptr;
}
const AVIAudioFormat* AVIFILEEX::GetAudioFormat(int i) const {
  return GetStreamType(i) == AVISTREAM_AUDIO ? &Rec(i)->audio : nullptr;
}
const std::vector<uint8_t>* AVIFILEEX::GetFormatChunk(int i) const { return Rec(i) ? &Rec(i)->formatChunk : nullptr; }
std::string AVIFILEEX::GetStreamName(int i) const { return Rec(i) ? Rec(i)->name : std::string(); }
int64_t AVIFILEEX::GetChunkCount(int i) const { return Rec(i) ? int64_t(Rec(i)->chunks.size()) : 0; }
int64_t AVIFILEEX::GetStreamSize(int i) const { return Rec(i) ? Rec(i)->qwTotalBytes : 0; }
void AVIFILEEX::SetStreamHandler(int i, uint32_t f) {
  if (AVISTREAMRECORD* s = Rec(i)) s->header.fccHandler = f;
}
bool AVIFILEEX::IsDefault(int i) const { return Rec(i) && !(Rec(i)->header.dwFlags & AVISF_DISABLED); }
int AVIFILEEX::GetAudioFormatTag(int i) const {
  return GetStreamType(i) == AVISTREAM_AUDIO ? Rec(i)->audio.EffectiveFormatTag() : 0;
}
int AVIFILEEX::GetChannels(int i) const { return GetAudioFormat(i) ? GetAudioFormat(i)->wfx.nChannels : 0; }
int AVIFILEEX::GetSampleRate(int i) const {
  return GetAudioFormat(i) ? int(std::min<uint32_t>(GetAudioFormat(i)->wfx.nSamplesPerSec, 0x7FFFFFFF)) : 0;
}
int AVIFILEEX::GetBitsPerSample(int i) const { return GetAudioFormat(i) ? GetAudioFormat(i)->wfx.wBitsPerSample : 0; }
int AVIFILEEX::GetBlockAlign(int i) const { return GetAudioFormat(i) ? GetAudioFormat(i)->wfx.nBlockAlign : 0; }
int64_t AVIFILEEX::GetAvgBytesPerSec(int i) const {
  return GetAudioFormat(i) ? int64_t(GetAudioFormat(i)->wfx.nAvgBytesPerSec) : 0;
}
bool AVIFILEEX::IsMPEGAudioVBR(int i) const {
  int tag = GetAudioFormatTag(i);
  if (tag != WAVE_FORMAT_MPEGLAYER3 && tag != WAVE_FORMAT_MPEG) return false;
  // A scale of whole frames is the variable layout. Writers reduce scale/rate (1152/44100
  // becomes 32/1225), so the sample size and the block alignment are looked at as well;
  // a scale of 1 (a rate in bytes per second) is the constant layout whatever they say.
  auto frameMultiple = [](uint32_t v) { return v > 1 && (v % 384 == 0 || v % 576 == 0); };
  const AVISTREAMRECORD* s = Rec(i);
  if (frameMultiple(s->header.dwScale)) return true;
  if (s->header.dwScale == 1) return false;
  return s->header.dwSampleSize == 0 || frameMultiple(s->audio.wfx.nBlockAlign);
}

int AVIFILEEX::GetChunkInfo(int iStream, int64_t qwIndex, AVICHUNKINFO* lpInfo) const {
  const AVISTREAMRECORD* s = Rec(iStream);
  if (!s) return AVIERR_STREAM;
  if (qwIndex < 0 || qwIndex >= int64_t(s->chunks.size())) return AVIERR_RANGE;
  const AVICHUNKENTRY e = s->chunks[size_t(qwIndex)];
  if (e.qwPos < 0) return AVIERR_READ;  // its index piece could not be read again
  if (lpInfo) {
    lpInfo->qwIndex = qwIndex;
    lpInfo->qwPos = e.qwPos;
    lpInfo->dwSize = e.dwSize;
    lpInfo->iKind = e.Kind();
    lpInfo->qwBytesBefore = s->chunks.BytesBefore(size_t(qwIndex));
  }
  return 1;
}

uint32_t AVIFILEEX::GetLargestChunk(int iStream) const {
  const AVISTREAMRECORD* s = Rec(iStream);
  return s ? s->chunks.LargestSize() : 0;
}

int AVIFILEEX::ReadChunk(int iStream, int64_t qwIndex, void* lpDest, int iBufferSize, AVICHUNKINFO* lpInfo) {
  if (!stream) return AVIERR_NOTOPEN;
  AVICHUNKINFO info;
  int r = GetChunkInfo(iStream, qwIndex, &info);
  if (r != 1) return r;
  if (lpInfo) *lpInfo = info;
  if (info.dwSize == 0) return 0;
  if (int64_t(info.dwSize) > int64_t(iBufferSize) || !lpDest) return AVIERR_BUFFER;
  int got = ReadAt(info.qwPos + 8, lpDest, int(info.dwSize));
  if (got != int(info.dwSize)) return got > 0 ? AVIERR_READ : AVIERR_READ;
  return got;
}

int64_t AVIFILEEX::GetVideoDurationNs() const {
  int64_t d = 0;
  if (__builtin_mul_overflow(GetVideoFrameCount(), GetNanoSecPerFrame(), &d)) return INT64_MAX;
  return d;
}

int64_t AVIFILEEX::GetNanoSecPerFrame() const {
  int64_t ns = 0;
  if (qwNsOverride > 0) {
    ns = qwNsOverride;
  } else {
    const AVISTREAMRECORD* v = Rec(iVideoStream >= 0 ? iVideoStream : 0);
    if (v && v->header.fccType == fcc::vids && v->header.dwScale && v->header.dwRate) {
      ns = int64_t((1000000000.0 * v->header.dwScale) / v->header.dwRate + 0.5);
    } else {
      ns = int64_t(mainHeader.dwMicroSecPerFrame) * 1000;
    }
  }
  if (iFieldMode && iFieldMode != 4 && iFieldMode != 8) ns /= 2;
  return ns;
}

int64_t AVIFILEEX::GetVideoFrameCount() const {
  int64_t n = GetChunkCount(iVideoStream);
  if (iFieldMode && iFieldMode != 4 && iFieldMode != 8) n *= 2;
  return n;
}

// ---------------------------------------------------------------- video access

int AVIFILEEX::GetVideoChunk(int64_t qwNumber, void* lpDest, int iBufferSize, int* lpiKind) {
  if (!stream) return AVIERR_NOTOPEN;
  if (iVideoStream < 0) return AVIERR_STREAM;
  int64_t n = qwNumber;
  if (qwNumber == AVIFRAME_NEXT) {
    Log("GetVideoChunk: nächste Frame...");
    n = qwVideoPos;
  } else if (qwNumber == AVIFRAME_CURRENT) {
    n = std::max<int64_t>(qwVideoPos - 1, 0);
  } else if (qwNumber == AVIFRAME_PREVIOUS) {
    n = std::max<int64_t>(qwVideoPos - 2, 0);
  } else {
    Log("GetVideoChunk: dwChunkNbr = %lld", (long long)qwNumber);
  }
  AVICHUNKINFO info;
  int r = GetChunkInfo(iVideoStream, n, &info);
  if (r != 1) return r;
  if (lpiKind) *lpiKind = info.iKind;
  r = ReadChunk(iVideoStream, n, lpDest, iBufferSize, &info);
  if (r < 0) return r;
  Log("LoadVideoChunk: ");
  Log("  Frame %lld (%u Bytes) wurde gelesen @ %lld KB", (long long)n, info.dwSize, (long long)(info.qwPos / 1024));
  Log(info.iKind == AVICHUNK_KEY ? "  -> ist Keyframe" : info.iKind == AVICHUNK_DELTA ? "  -> ist Deltaframe"
                                                                                       : "  -> enthält keine Daten");
  qwVideoPos = n + 1;
  return r;
}

bool AVIFILEEX::IsKeyFrame(int64_t n) const {
  const AVISTREAMRECORD* s = Rec(iVideoStream);
  return s && n >= 0 && n < int64_t(s->chunks.size()) && s->chunks[size_t(n)].IsKey();
}

int64_t AVIFILEEX::GetPreviousKeyFrame(int64_t n) const {
  const AVISTREAMRECORD* s = Rec(iVideoStream);
  if (!s || n >= int64_t(s->chunks.size())) return n;
  for (int64_t i = n; i >= 0; i--)
    if (s->chunks[size_t(i)].IsKey()) return i;
  return 0;
}

int AVIFILEEX::SeekVideo(int64_t n) {
  if (!stream) return AVIERR_NOTOPEN;
  if (iVideoStream < 0) return AVIERR_STREAM;
  // Chunks are read by number, so no decoding pass is needed to land on n.
  qwVideoPos = std::clamp<int64_t>(n, 0, GetChunkCount(iVideoStream));
  return 1;
}

// ---------------------------------------------------------------- byte-stream access

int AVIFILEEX::SeekStreamByte(int iStream, int64_t qwByte) {
  if (!stream) return AVIERR_NOTOPEN;
  AVISTREAMRECORD* s = Rec(iStream);
  if (!s) return AVIERR_STREAM;
  if (qwByte < 0 || qwByte > s->qwTotalBytes) return AVIERR_RANGE;
  // Last chunk whose running total is at or below the byte; empty chunks are stepped over.
  size_t i = s->chunks.UpperBoundBytes(qwByte);
  i = i > 0 ? i - 1 : 0;
  while (i < s->chunks.size() && qwByte - s->chunks.BytesBefore(i) >= int64_t(s->chunks[i].dwSize)) i++;
  s->qwCurChunk = int64_t(i);
  s->dwCurOffset = i < s->chunks.size() ? uint32_t(qwByte - s->chunks.BytesBefore(i)) : 0;
  return 1;
}

int AVIFILEEX::SeekStreamTime(int iStream, int64_t qwMilliSec) {
  int64_t bps = GetAvgBytesPerSec(iStream);
  int64_t align = std::max(GetBlockAlign(iStream), 1);
  if (!Rec(iStream)) return AVIERR_STREAM;
  if (bps <= 0) {
    Warn("stream %d: AVIFILEEX::SeekAudioStream::strfAudio->nAvgBytesPerSec is 0", iStream);
    return SeekStreamByte(iStream, 0);
  }
  int64_t b = qwMilliSec <= 0 ? 0 : int64_t(double(qwMilliSec) * double(bps) / 1000.0);
  b -= b % align;
  return SeekStreamByte(iStream, std::min(b, GetStreamSize(iStream)));
}

int AVIFILEEX::SeekStreamToVideoFrame(int iStream, int64_t qwFrame) {
  return SeekStreamTime(iStream, qwFrame * GetMicroSecPerFrame() / 1000);
}

int AVIFILEEX::ReadStream(int iStream, void* lpDest, int iLength) {
  if (!stream) return AVIERR_NOTOPEN;
  AVISTREAMRECORD* s = Rec(iStream);
  if (!s) return AVIERR_STREAM;
  uint8_t* d = static_cast<uint8_t*>(lpDest);
  int done = 0;
  while (done < iLength && s->qwCurChunk < int64_t(s->chunks.size())) {
    const AVICHUNKENTRY e = s->chunks[size_t(s->qwCurChunk)];
    if (e.qwPos < 0) break;  // its index piece could not be read again
    if (s->dwCurOffset >= e.dwSize) {
      s->qwCurChunk++;
      s->dwCurOffset = 0;
      continue;
    }
    int want = int(std::min<int64_t>(int64_t(e.dwSize - s->dwCurOffset), int64_t(iLength - done)));
    int got = d ? ReadAt(e.qwPos + 8 + s->dwCurOffset, d + done, want) : want;
    if (got <= 0) break;
    done += got;
    s->dwCurOffset += uint32_t(got);
    if (got < want) break;
  }
  return done;
}

int64_t AVIFILEEX::GetStreamBytePos(int iStream) const {
  const AVISTREAMRECORD* s = Rec(iStream);
  if (!s) return AVIERR_STREAM;
  if (s->qwCurChunk >= int64_t(s->chunks.size())) return s->qwTotalBytes;
  return s->chunks.BytesBefore(size_t(s->qwCurChunk)) + s->dwCurOffset;
}

bool AVIFILEEX::IsStreamEnd(int iStream) const {
  const AVISTREAMRECORD* s = Rec(iStream);
  return !s || s->qwCurChunk >= int64_t(s->chunks.size()) || GetStreamBytePos(iStream) >= s->qwTotalBytes;
}

int64_t AVIFILEEX::GetStreamChunkPos(int iStream) const {
  const AVISTREAMRECORD* s = Rec(iStream);
  return s ? s->qwCurChunk : int64_t(AVIERR_STREAM);
}
