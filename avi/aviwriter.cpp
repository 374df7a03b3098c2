#include "avi/aviwriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "avi/aviformat.h"
#include "core/bytestream.h"

namespace {

constexpr size_t kFlushSize = 1048576;
constexpr size_t kCacheSize = 2 * 1048576;
// A RIFF part never grows past this: its 32-bit sizes and the 32-bit offsets of its
// standard index stay far from wrapping, whatever the limits say.
constexpr uint64_t kPartHardCap = 0xF0000000ull;
// The largest file a standard AVI may become: its RIFF size is 32 bits.
constexpr uint64_t kStandardCap = 0xFFFFFFF0ull;
// Super index entries kept free per stream when the header room is sized.
constexpr int kSuperReserveRounds = 8;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Offsets in the 56-byte stream header.
enum : size_t {
  SH_TYPE = 0, SH_HANDLER = 4, SH_FLAGS = 8, SH_PRIORITY = 12, SH_LANGUAGE = 14, SH_INITIAL = 16,
  SH_SCALE = 20, SH_RATE = 24, SH_START = 28, SH_LENGTH = 32, SH_BUFFER = 36, SH_QUALITY = 40,
  SH_SAMPLESIZE = 44, SH_FRAME = 48,
};
// Offsets in WAVEFORMATEX and its MPEG audio extension.
enum : size_t {
  WF_TAG = 0, WF_CHANNELS = 2, WF_RATE = 4, WF_AVGBYTES = 8, WF_ALIGN = 12, WF_BITS = 14, WF_EXTRA = 16,
  MP3_ID = 18, MP3_FLAGS = 20, MP3_BLOCKSIZE = 24, MP3_FRAMESPERBLOCK = 26, MP3_CODECDELAY = 28,
};

struct LIST {
  std::vector<uint8_t> b;
  void Id(const char* id) { b.insert(b.end(), id, id + 4); }
  void U16(uint32_t v) { size_t n = b.size(); b.resize(n + 2); Put16(&b[n], v); }
  void U32(uint32_t v) { size_t n = b.size(); b.resize(n + 4); Put32(&b[n], v); }
  void U64(uint64_t v) { size_t n = b.size(); b.resize(n + 8); Put64(&b[n], v); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
  }
  void Chunk(const char* id, const void* p, size_t n) {
    Id(id);
    U32(uint32_t(n));
    Bytes(p, n);
    if (n & 1) b.push_back(0);
  }
  size_t Begin(const char* id, const char* type) {
    Id(id);
    size_t at = b.size();
    U32(0);
    Id(type);
    return at;
  }
  void End(size_t at) { Put32(&b[at], uint32_t(b.size() - at - 4)); }
};

bool IsMp3Vbr(const std::vector<uint8_t>& f) {
  if (f.size() < 14 || Get16(&f[WF_TAG]) != 0x55) return false;
  uint32_t align = Get16(&f[WF_ALIGN]);
  bool id1 = f.size() >= 20 && Get16(&f[MP3_ID]) == 1;
  return id1 && align != 0 && (align % 384 == 0 || align % 576 == 0);
}

int TypeOf(const uint8_t* fcc) {
  if (!std::memcmp(fcc, "vids", 4)) return AVIW_VIDEO;
  if (!std::memcmp(fcc, "auds", 4)) return AVIW_AUDIO;
  if (!std::memcmp(fcc, "txts", 4)) return AVIW_SUBTITLE;
  return 0;
}

}  // namespace

AVIWRITER::AVIWRITER() = default;
AVIWRITER::~AVIWRITER() = default;

void AVIWRITER::FreeAll() {
  streams.clear();
  index = AVIINDEX();
  reservations.clear();
  cache.Free();
  cacheUsed = 0;
  lastChunk = CHUNKREF();
  stream = nullptr;
}

int AVIWRITER::Open(BYTESTREAM* s, int mode, int kind) {
  if (mode != 2 || !s || (kind != AVIKIND_STANDARD && kind != AVIKIND_OPENDML)) return AVIW_ERR_ARG;
  if (stream) return AVIW_ERR_MODE;
  FreeAll();
  stream = s;
  iKind = kind;
  iHeaderArea = kind == AVIKIND_OPENDML ? AVI_HEADER_AREA_OPENDML : AVI_HEADER_AREA_STANDARD;
  bStarted = false;
  qwPos = iHeaderArea + 12;
  qwMoviListPos = iHeaderArea;
  qwCacheStart = 0;
  bRecList = false;
  iRecLists = 0;
  iLastStream = -2;
  iAlignment = 2;
  bHaali = false;
  bLegacy = false;
  dwStdIndexInterval = 1073741824;
  qwRiffAviLimit = 1048576000;
  qwAvixLimit = 1048576000;
  qwAvixStart = 0;
  iAvixReservation = -1;
  dwVideoSinceIndex = 0;
  qwIndexOverhead = 0;
  iParts = 1;
  bFirstRiffDone = false;
  dwTotalVideoChunks = 0;
  bWriteError = false;
  sTitle.clear();
  sSoftware.clear();
  headerListSize = HEADERLISTSIZE();
  if (!cache.Allocate(kCacheSize, 4096)) {
    stream = nullptr;
    return AVIW_ERR_WRITE;
  }
  return AVIW_OK;
}

int AVIWRITER::SetStreamCount(int n) {
  if (!stream) return AVIW_ERR_MODE;
  if (bStarted || n < 1 || n > 100) return AVIW_ERR_STREAM;  // two digits in a chunk id
  streams.assign(size_t(n), STREAM());
  for (int i = 0; i < n; i++) {
    streams[size_t(i)].id[0] = char('0' + i / 10);
    streams[size_t(i)].id[1] = char('0' + i % 10);
  }
  index.SetStreamCount(n);
  return AVIW_OK;
}

int AVIWRITER::SetStreamHeader(int s, const void* header, int size) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size()) || bStarted) return AVIW_ERR_STREAM;
  if (!header || size < 56) return AVIW_ERR_ARG;
  STREAM& st = streams[size_t(s)];
  int type = TypeOf(static_cast<const uint8_t*>(header));
  if (type == 0) return AVIW_ERR_ARG;
  std::memcpy(st.header.data(), header, 56);
  st.type = type;
  static const char* const kCodes[] = {"", "dc", "wb", "tx"};
  st.id[2] = kCodes[type][0];
  st.id[3] = kCodes[type][1];
  return AVIW_OK;
}

int AVIWRITER::SetStreamFormat(int s, const void* format, int size) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size()) || bStarted) return AVIW_ERR_STREAM;
  if (size < 0 || (size && !format) || size > 65536) return AVIW_ERR_ARG;
  STREAM& st = streams[size_t(s)];
  const uint8_t* p = static_cast<const uint8_t*>(format);
  st.format.assign(p, p + size);
  if (st.type == AVIW_AUDIO && st.format.size() >= 18) {
    // 18 bytes for PCM, else 18 + cbSize (cut to what was given).
    size_t extra = Get16(&st.format[WF_EXTRA]);
    size_t want = Get16(&st.format[WF_TAG]) == 1 ? 18 : 18 + extra;
    if (want < st.format.size()) st.format.resize(want);
    if (s != 0) Put32(&st.format[WF_AVGBYTES], 0);
  }
  return AVIW_OK;
}

int AVIWRITER::SetStreamName(int s, const std::string& name) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size()) || bStarted) return AVIW_ERR_STREAM;
  streams[size_t(s)].name = name.substr(0, name.find('\0'));
  return AVIW_OK;
}

int AVIWRITER::SetStreamEnabled(int s, bool enabled) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size())) return AVIW_ERR_STREAM;
  streams[size_t(s)].enabled = enabled;
  return AVIW_OK;
}

void AVIWRITER::SetNanoSecPerFrame(int64_t ns) { qwNanoSecPerFrame = ns > 0 ? ns : 0; }

void AVIWRITER::SetChunkAlignment(int a) { iAlignment = a > 2 ? std::min(a, 1 << 20) : 2; }

void AVIWRITER::SetHaaliMode(bool on) {
  // Only for OpenDML files without a legacy index: readers of "idx1" expect a chunk per entry.
  bHaali = on && iKind == AVIKIND_OPENDML && !bLegacy;
}

void AVIWRITER::SetLegacyIndex(bool on) {
  bLegacy = on && iKind == AVIKIND_OPENDML;
  if (bLegacy) bHaali = false;
}

void AVIWRITER::SetRiffAviSizeLimit(uint64_t bytes) {
  qwRiffAviLimit = std::clamp<uint64_t>(bytes, 1, kPartHardCap - 64 * 1048576);
}

void AVIWRITER::SetAvixSizeLimit(uint64_t bytes) {
  qwAvixLimit = std::clamp<uint64_t>(bytes, 1, kPartHardCap - 64 * 1048576);
}

// ---------------------------------------------------------------------------------------
// Header list

uint32_t AVIWRITER::SuperDuration(int s, uint64_t bytes, uint32_t chunks) const {
  const STREAM& st = streams[size_t(s)];
  if (st.type == AVIW_VIDEO) return chunks;
  if (st.type != AVIW_AUDIO) return 1;
  int tag = st.format.size() >= 2 ? int(Get16(&st.format[WF_TAG])) : 0;
  if (tag == 0xFF || IsMp3Vbr(st.format)) return chunks;
  if (tag == 0x55) return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFF));  // scale 1 after Close
  uint32_t scale = Get32(&st.header[SH_SCALE]);
  if (scale == 0) return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFF));
  return uint32_t(std::min<uint64_t>((bytes + scale / 2) / scale, 0xFFFFFFFF));
}

std::vector<uint8_t> AVIWRITER::BuildHeaderList() const {
  LIST l;
  size_t hdrl = l.Begin("LIST", "hdrl");
  MainAVIHeader mh;
  mh.dwMicroSecPerFrame = uint32_t((qwNanoSecPerFrame + 500) / 1000);
  mh.dwFlags = iKind == AVIKIND_OPENDML ? AVIF_HASINDEX | AVIF_ISINTERLEAVED : AVIF_HASINDEX;
  if (bHaali) mh.dwFlags |= AVIF_MUSTUSEINDEX;
  for (const STREAM& st : streams)
    if (st.type == AVIW_VIDEO) mh.dwTotalFrames += iKind == AVIKIND_OPENDML ? st.videoChunksFirstRiff : st.chunks;
  mh.dwStreams = uint32_t(streams.size());
  if (!streams.empty() && streams[0].type == AVIW_VIDEO && streams[0].format.size() >= 12) {
    mh.dwWidth = Get32(&streams[0].format[4]);
    mh.dwHeight = Get32(&streams[0].format[8]);
  }
  uint8_t avih[MainAVIHeader::kSize];
  mh.Serialise(avih);
  l.Chunk("avih", avih, 56);
  for (size_t s = 0; s < streams.size(); s++) {
    const STREAM& st = streams[s];
    size_t strl = l.Begin("LIST", "strl");
    l.Chunk("strh", st.header.data(), 56);
    l.Chunk("strf", st.format.data(), st.format.size());
    if (!st.name.empty()) l.Chunk("strn", st.name.c_str(), st.name.size() + 1);
    if (iKind == AVIKIND_OPENDML) {
      AVISUPERINDEX sh;
      sh.wLongsPerEntry = 4;
      sh.bIndexType = AVI_INDEX_OF_INDEXES;
      sh.nEntriesInUse = uint32_t(index.Super(int(s)).size());
      sh.dwChunkId = GetLE32(reinterpret_cast<const uint8_t*>(st.id));
      std::vector<uint8_t> payload = SerialiseSuperIndex(sh, index.Super(int(s)));
      l.Chunk("indx", payload.data(), payload.size());
    }
    l.End(strl);
  }
  if (iKind == AVIKIND_OPENDML) {
    size_t odml = l.Begin("LIST", "odml");
    ODMLExtendedAVIHeader dh;
    dh.dwTotalFrames = dwTotalVideoChunks;
    uint8_t dmlh[ODMLExtendedAVIHeader::kSize];
    dh.Serialise(dmlh);
    l.Chunk("dmlh", dmlh, sizeof dmlh);
    l.End(odml);
  }
  l.End(hdrl);
  if (iKind == AVIKIND_OPENDML && (!sSoftware.empty() || !sTitle.empty())) {
    size_t info = l.Begin("LIST", "INFO");
    if (!sSoftware.empty()) l.Chunk("ISFT", sSoftware.data(), sSoftware.size());
    if (!sTitle.empty()) l.Chunk("INAM", sTitle.data(), sTitle.size());
    l.Chunk("JUNK", nullptr, 0);
    l.End(info);
  }
  return std::move(l.b);
}

int64_t AVIWRITER::GetHeaderListSize() const {
  if (!bStarted) return int64_t(BuildHeaderList().size());
  // Once data follows the header room, only super index entries and the texts change the
  // list's size: it is built again when one of them changed, not for every chunk.
  size_t entries = 0;
  for (size_t s = 0; s < streams.size(); s++) entries += index.Super(int(s)).size();
  HEADERLISTSIZE now{entries, sTitle.size(), sSoftware.size(), 0};
  if (headerListSize.qwBytes <= 0 || headerListSize.entries != now.entries || headerListSize.title != now.title ||
      headerListSize.software != now.software) {
    now.qwBytes = int64_t(BuildHeaderList().size());
    headerListSize = now;
  }
  return headerListSize.qwBytes;
}

int AVIWRITER::CheckHeaderRoom() {
  if (!stream) return AVIW_ERR_MODE;
  if (streams.empty()) return AVIW_ERR_STREAM;
  if (bStarted) return (GetHeaderListSize() + 8 <= iHeaderArea - 12) ? AVIW_OK : AVIW_ERR_HEADER;
  // Room for the list, the padding chunk and, with OpenDML, super index entries to come.
  int64_t need = GetHeaderListSize() + 8;
  int64_t reserve = iKind == AVIKIND_OPENDML ? int64_t(16) * int64_t(streams.size()) * kSuperReserveRounds : 0;
  int base = iKind == AVIKIND_OPENDML ? AVI_HEADER_AREA_OPENDML : AVI_HEADER_AREA_STANDARD;
  if (need + reserve <= base - 12) {
    iHeaderArea = base;
  } else {
    // Grows in steps that keep the first chunk where the default puts it modulo the step.
    int64_t step = iKind == AVIKIND_OPENDML ? 65536 : 4096;
    int64_t area = (need + reserve + 12 + 12 + step - 1) / step * step - 12;
    if (iKind == AVIKIND_STANDARD) area = (need + 12 + step - 1) / step * step;
    if (area > AVI_HEADER_AREA_MAX) return AVIW_ERR_HEADER;
    iHeaderArea = int(area);
  }
  qwMoviListPos = iHeaderArea;
  qwPos = iHeaderArea + 12;
  return AVIW_OK;
}

// ---------------------------------------------------------------------------------------
// Output

int AVIWRITER::Reserve(int64_t pos, int size, const char* what) {
  AVIRESERVATION r;
  r.qwPos = pos;
  r.iSize = size;
  r.lpWhat = what;
  reservations.push_back(r);
  return int(reservations.size() - 1);
}

int AVIWRITER::Fill(int i, const void* data, int size) {
  if (i < 0 || size_t(i) >= reservations.size()) return AVIW_ERR_ARG;
  AVIRESERVATION& r = reservations[size_t(i)];
  if (size != r.iSize) return AVIW_ERR_HEADER;
  int rc = WriteAt(r.qwPos, data, size);
  if (rc == AVIW_OK) r.bFilled = true;
  return rc;
}

int AVIWRITER::WriteAt(int64_t pos, const void* data, int size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int64_t end = pos + size;
  // The part that is still in the cache is patched there.
  if (end > qwCacheStart) {
    int64_t from = std::max(pos, qwCacheStart);
    if (end > qwCacheStart + int64_t(cacheUsed)) return AVIW_ERR_ARG;
    std::memcpy(cache.data() + (from - qwCacheStart), p + (from - pos), size_t(end - from));
    size = int(from - pos);
    if (size == 0) return AVIW_OK;
  }
  if (stream->Seek(pos) != 1 || stream->Write(p, size) != size || stream->Seek(qwCacheStart) != 1 ||
      stream->HasWriteError()) {
    Fail();
    return AVIW_ERR_WRITE;
  }
  return AVIW_OK;
}

int AVIWRITER::Spill() {
  if (cacheUsed == 0) return bWriteError ? AVIW_ERR_WRITE : AVIW_OK;
  if (bRecList && recListInCache) {
    // The open list's size is not known yet: it is filled in the file when the list ends.
    iRecListReservation = Reserve(qwRecListPos + 4, 4, "record list size");
    recListInCache = false;
  }
  int n = int(cacheUsed);
  // The stream may take the block itself and hand back another; nothing in it is needed now.
  int w = stream->WriteBlock(cache, n);
  qwCacheStart += int64_t(cacheUsed);
  cacheUsed = 0;
  lastChunk.valid = false;
  if (w != n || stream->HasWriteError()) {
    Fail();
    return AVIW_ERR_WRITE;
  }
  return AVIW_OK;
}

bool AVIWRITER::EnsureCache(size_t bytes) {
  if (cacheUsed + bytes <= kCacheSize) return true;
  if (Spill() != AVIW_OK) return false;
  return bytes <= kCacheSize;
}

int AVIWRITER::Emit(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size > kCacheSize / 2) {
    // Large pieces go straight to the stream behind what the cache holds.
    if (Spill() != AVIW_OK) return AVIW_ERR_WRITE;
    int w = stream->Write(p, int(size));
    qwCacheStart += int64_t(size);
    if (w != int(size) || stream->HasWriteError()) {
      Fail();
      return AVIW_ERR_WRITE;
    }
  } else {
    if (!EnsureCache(size)) return AVIW_ERR_WRITE;
    if (size) {
      if (p)
        std::memcpy(cache.data() + cacheUsed, p, size);
      else
        std::memset(cache.data() + cacheUsed, 0, size);
    }
    cacheUsed += size;
  }
  qwPos += int64_t(size);
  return AVIW_OK;
}

int AVIWRITER::AppendHeader(const char* id, uint32_t size) {
  uint8_t h[8];
  std::memcpy(h, id, 4);
  Put32(h + 4, size);
  return Emit(h, 8);
}

int AVIWRITER::WriteJunk(int64_t total) {
  if (total < 8) return AVIW_ERR_ARG;
  if (AppendHeader("JUNK", uint32_t(total - 8)) != AVIW_OK) return AVIW_ERR_WRITE;
  int64_t left = total - 8;
  while (left > 0) {
    size_t piece = size_t(std::min<int64_t>(left, int64_t(kCacheSize / 2)));
    if (Emit(nullptr, piece) != AVIW_OK) return AVIW_ERR_WRITE;
    left -= int64_t(piece);
  }
  return AVIW_OK;
}

int AVIWRITER::Start() {
  if (bStarted) return AVIW_OK;
  if (streams.empty()) return AVIW_ERR_STREAM;
  int rc = CheckHeaderRoom();
  if (rc != AVIW_OK) return rc;
  reservations.clear();
  Reserve(0, 12, "RIFF header");          // 0
  Reserve(12, iHeaderArea - 12, "header list");  // 1
  Reserve(qwMoviListPos, 12, "movi list header");  // 2
  bStarted = true;
  qwPos = 0;
  qwCacheStart = 0;
  for (int64_t left = int64_t(iHeaderArea) + 12; left > 0;) {
    size_t piece = size_t(std::min<int64_t>(left, int64_t(kCacheSize / 2)));
    if (Emit(nullptr, piece) != AVIW_OK) return AVIW_ERR_WRITE;
    left -= int64_t(piece);
  }
  index.StartPart();
  return AVIW_OK;
}

int64_t AVIWRITER::PartSize() const { return qwAvixStart ? qwPos - qwAvixStart : qwPos; }

bool AVIWRITER::SuperRoomFor(int rounds) const {
  if (iKind != AVIKIND_OPENDML) return true;
  int64_t used = GetHeaderListSize() + 8;
  int64_t more = int64_t(16) * int64_t(streams.size()) * rounds;
  return used + more <= iHeaderArea - 12;
}

int64_t AVIWRITER::GetRoomLeft() const {
  if (!stream) return 0;
  // Index bytes still to come for what is written, and for the next chunk.
  if (iKind == AVIKIND_STANDARD) {
    int64_t idx1 = 8 + 16 * (int64_t(index.LegacyCount()) + 2);
    int64_t room = int64_t(kStandardCap) - (bStarted ? qwPos : qwPos) - idx1;
    return std::max<int64_t>(0, room);
  }
  if (!bRecList && SuperRoomFor(2)) return INT64_MAX / 4;  // another part can follow
  int64_t pending = int64_t(index.Pending().size() + 2) * 8 + 32 * int64_t(streams.size());
  int64_t legacy = (bLegacy && !bFirstRiffDone) ? 8 + 16 * (int64_t(index.LegacyCount()) + 2) : 0;
  int64_t room = int64_t(kPartHardCap) - PartSize() - pending - legacy;
  return std::max<int64_t>(0, room);
}

int AVIWRITER::WriteChunk(int s, const void* data, int size, uint32_t flags) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < -1 || s >= int(streams.size())) return AVIW_ERR_STREAM;
  if (size < 0 || (size > 0 && !data)) return AVIW_ERR_ARG;
  if (!bStarted) {
    int rc = Start();
    if (rc != AVIW_OK) return rc;
  }
  if (bWriteError) return AVIW_ERR_WRITE;
  int64_t need = 8 + int64_t(size) + (size & 1) + (iAlignment > 2 ? 2 * iAlignment : 0);
  if (need > GetRoomLeft()) {
    // An OpenDML file starts its next part early rather than let a size wrap.
    if (iKind == AVIKIND_OPENDML && !bRecList && SuperRoomFor(2) == false) return AVIW_ERR_FULL;
    if (iKind == AVIKIND_OPENDML && !bRecList) {
      if (SwitchPart() != AVIW_OK) return AVIW_ERR_WRITE;
      if (need > GetRoomLeft()) return AVIW_ERR_FULL;
    } else {
      return AVIW_ERR_FULL;
    }
  }
  if (iKind == AVIKIND_OPENDML && !bRecList && s >= 0 && PartSize() + need + 1048576 > int64_t(kPartHardCap)) {
    if (!SuperRoomFor(2)) return AVIW_ERR_FULL;
    if (SwitchPart() != AVIW_OK) return AVIW_ERR_WRITE;
  }

  if (s < 0) {
    int rc = WriteJunk(8 + int64_t(size) + (size & 1));
    iLastStream = -3;
    lastChunk.valid = false;
    return rc;
  }

  STREAM& st = streams[size_t(s)];
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // An empty chunk stands alone, and nothing joins it: inside a merged run its index entry
  // would share a place with its neighbour's, and readers lose one of them.
  bool append = bHaali && size > 0 && s == iLastStream && lastChunk.valid &&
                uint64_t(lastChunk.size) + uint64_t(size) < 0x7FFFFFFF && cacheUsed + size_t(size) + 1 <= kCacheSize;
  int64_t entryPos;
  if (append) {
    if (lastChunk.size & 1) {  // the pad byte gives way to the data
      cacheUsed--;
      qwPos--;
    }
    entryPos = qwPos - 8;
    if (size > 0) std::memcpy(cache.data() + cacheUsed, p, size_t(size));  // an empty chunk may come without data
    cacheUsed += size_t(size);
    qwPos += size;
    lastChunk.size += uint32_t(size);
    Put32(cache.data() + lastChunk.cacheOffset + 4, lastChunk.size);
    if (lastChunk.size & 1) {
      cache.data()[cacheUsed++] = 0;
      qwPos++;
    }
  } else {
    entryPos = qwPos;
    bool small = size_t(size) + 9 <= kCacheSize / 2;
    if (small && !EnsureCache(size_t(size) + 9)) return AVIW_ERR_WRITE;
    size_t headerAt = cacheUsed;
    if (AppendHeader(st.id, uint32_t(size)) != AVIW_OK) return AVIW_ERR_WRITE;
    if (Emit(p, size_t(size)) != AVIW_OK) return AVIW_ERR_WRITE;
    if (size & 1) {
      uint8_t pad = 0;
      if (Emit(&pad, 1) != AVIW_OK) return AVIW_ERR_WRITE;
    }
    lastChunk.valid = small && size > 0;
    lastChunk.cacheOffset = headerAt;
    lastChunk.size = uint32_t(size);
  }

  AVIINDEXENTRY e;
  e.iStream = int16_t(s);
  e.bFlags = uint8_t(flags & 0xFF);
  e.dwSize = uint32_t(size);
  e.bType = uint8_t(st.type);
  if (iKind == AVIKIND_STANDARD) {
    e.qwPos = uint64_t(entryPos - qwMoviListPos - 8);
    index.AddLegacy(e);
  } else {
    e.qwPos = uint64_t(entryPos);
    index.AddPending(e);
    if (bLegacy && !bFirstRiffDone) index.AddLegacy(e);
  }
  st.bytes += uint64_t(size);
  st.chunks++;
  st.largest = std::max(st.largest, uint32_t(size));
  if (st.type == AVIW_VIDEO) {
    dwVideoSinceIndex++;
    dwTotalVideoChunks++;
    if (!bFirstRiffDone) st.videoChunksFirstRiff++;
  }

  iLastStream = s;
  if (iAlignment > 2 && qwPos % iAlignment != 0) {
    int64_t gap = iAlignment - qwPos % iAlignment;
    if (gap < 8) gap += iAlignment;
    if (WriteJunk(gap) != AVIW_OK) return AVIW_ERR_WRITE;
    iLastStream = -3;
    lastChunk.valid = false;
  }
  if (cacheUsed >= kFlushSize && !bRecList) return FlushCache();
  return AVIW_OK;
}

int AVIWRITER::BeginRecordList() {
  if (!stream) return AVIW_ERR_MODE;
  if (!bStarted) {
    int rc = Start();
    if (rc != AVIW_OK) return rc;
  }
  if (bRecList) return AVIW_OK;
  if (GetRoomLeft() < 64) {
    if (iKind == AVIKIND_OPENDML && SuperRoomFor(2)) {
      if (SwitchPart() != AVIW_OK) return AVIW_ERR_WRITE;
    } else {
      return AVIW_ERR_FULL;
    }
  }
  if (!EnsureCache(12)) return AVIW_ERR_WRITE;
  qwRecListPos = qwPos;
  recListCacheOffset = cacheUsed;
  recListInCache = true;
  iRecListReservation = -1;
  uint8_t h[12];
  std::memcpy(h, "LIST", 4);
  Put32(h + 4, 4);
  std::memcpy(h + 8, "rec ", 4);
  if (Emit(h, 12) != AVIW_OK) return AVIW_ERR_WRITE;
  if (iKind == AVIKIND_STANDARD) {
    AVIINDEXENTRY e;
    e.iStream = -1;
    e.bFlags = AVIIDX_LIST;
    e.qwPos = uint64_t(qwRecListPos - qwMoviListPos - 8);
    recListIndexEntry = index.LegacyCount();
    index.AddLegacy(e);
  }
  bRecList = true;
  iLastStream = -2;
  lastChunk.valid = false;
  return AVIW_OK;
}

int AVIWRITER::EndRecordList() {
  if (!stream) return AVIW_ERR_MODE;
  if (!bRecList) return AVIW_OK;
  uint32_t size = uint32_t(qwPos - qwRecListPos - 8);
  uint8_t b[4];
  Put32(b, size);
  int rc = AVIW_OK;
  if (recListInCache) {
    std::memcpy(cache.data() + recListCacheOffset + 4, b, 4);
  } else {
    rc = Fill(iRecListReservation, b, 4);
  }
  if (iKind == AVIKIND_STANDARD && recListIndexEntry < index.LegacyCount())
    index.Legacy()[recListIndexEntry].dwSize = size;
  bRecList = false;
  recListInCache = false;
  iRecLists++;
  iLastStream = -2;
  lastChunk.valid = false;
  if (rc != AVIW_OK) return rc;
  if (cacheUsed >= kFlushSize) return FlushCache();
  return AVIW_OK;
}

int AVIWRITER::SetStreamDuration(int s, int64_t us) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size())) return AVIW_ERR_STREAM;
  STREAM& st = streams[size_t(s)];
  if (st.type == AVIW_VIDEO) return AVIW_ERR_STREAM;
  if (st.type == AVIW_SUBTITLE) {
    st.subtitleDurationUs = std::max<int64_t>(0, us);
    return AVIW_OK;
  }
  if (st.format.size() >= 12 && us > 0) {
    uint64_t avg = (st.bytes * 1000000 + uint64_t(us) / 2) / uint64_t(us);
    Put32(&st.format[WF_AVGBYTES], uint32_t(std::min<uint64_t>(avg, 0xFFFFFFFF)));
  }
  return AVIW_OK;
}

int AVIWRITER::SetStreamStart(int s, uint32_t units) {
  if (!stream) return AVIW_ERR_MODE;
  if (s < 0 || s >= int(streams.size()) || streams[size_t(s)].type != AVIW_AUDIO) return AVIW_ERR_STREAM;
  Put32(&streams[size_t(s)].header[SH_START], units);
  return AVIW_OK;
}

int AVIWRITER::FlushCache() {
  if (!stream) return AVIW_ERR_MODE;
  if (!bStarted) {
    int rc = Start();
    if (rc != AVIW_OK) return rc;
  }
  if (Spill() != AVIW_OK) return AVIW_ERR_WRITE;
  if (iKind == AVIKIND_OPENDML && !bRecList) {
    if (dwVideoSinceIndex >= dwStdIndexInterval && SuperRoomFor(3)) {
      if (WriteStdIndexChunks() != AVIW_OK) return AVIW_ERR_WRITE;
      dwVideoSinceIndex -= dwStdIndexInterval;
    }
    bool over = qwAvixStart ? uint64_t(PartSize()) > qwAvixLimit : uint64_t(qwPos) > qwRiffAviLimit;
    if (over && SuperRoomFor(2)) {
      if (SwitchPart() != AVIW_OK) return AVIW_ERR_WRITE;
    }
    if (Spill() != AVIW_OK) return AVIW_ERR_WRITE;
  }
  return AVIW_OK;
}

int64_t AVIWRITER::TakeIndexOverhead() {
  int64_t v = qwIndexOverhead;
  qwIndexOverhead = 0;
  return v;
}

int AVIWRITER::WriteStdIndexChunks() {
  if (!index.HasPending()) return AVIW_OK;
  int64_t base = index.PartBase();
  const auto& pending = index.Pending();
  for (int s = 0; s < int(streams.size()); s++) {
    uint32_t n = 0;
    uint64_t bytes = 0;
    for (const AVIINDEXENTRY& e : pending)
      if (e.iStream == s) {
        n++;
        bytes += e.dwSize;
      }
    if (n == 0) continue;
    const STREAM& st = streams[size_t(s)];
    int64_t at = qwPos;
    AVISTDINDEX ih;
    ih.wLongsPerEntry = 2;
    ih.bIndexType = AVI_INDEX_OF_CHUNKS;
    ih.nEntriesInUse = n;
    ih.dwChunkId = GetLE32(reinterpret_cast<const uint8_t*>(st.id));
    ih.qwBaseOffset = uint64_t(base);
    std::vector<AVISTDINDEXENTRY> entries;
    entries.reserve(n);
    for (const AVIINDEXENTRY& e : pending) {
      if (e.iStream != s) continue;
      AVISTDINDEXENTRY x;
      x.dwOffset = uint32_t(int64_t(e.qwPos) - base + 8);
      x.dwSize = e.dwSize & AVISTDINDEX_SIZEMASK;
      // Only the video of stream 0 carries the delta bit.
      if (s == 0 && !(e.bFlags & AVIIDX_KEYFRAME)) x.dwSize |= AVISTDINDEX_DELTAFRAME;
      entries.push_back(x);
    }
    std::vector<uint8_t> payload = SerialiseStdIndex(ih, entries);
    const char ixId[4] = {'i', 'x', st.id[0], st.id[1]};
    LIST l;
    l.Chunk(ixId, payload.data(), payload.size());
    if (Emit(l.b.data(), l.b.size()) != AVIW_OK) return AVIW_ERR_WRITE;
    AVISUPERINDEXENTRY se;
    se.qwOffset = uint64_t(at);
    se.dwSize = uint32_t(l.b.size());
    se.dwDuration = SuperDuration(s, bytes, n);
    index.AddSuper(s, se);
    qwIndexOverhead += 32;
  }
  index.ClearPending();
  iLastStream = -2;
  lastChunk.valid = false;
  return AVIW_OK;
}

int AVIWRITER::FinishFirstRiff() {
  if (WriteStdIndexChunks() != AVIW_OK) return AVIW_ERR_WRITE;
  uint8_t movi[12];
  std::memcpy(movi, "LIST", 4);
  Put32(movi + 4, uint32_t(qwPos - qwMoviListPos - 8));
  std::memcpy(movi + 8, "movi", 4);
  if (Fill(2, movi, 12) != AVIW_OK) return AVIW_ERR_WRITE;
  if (bLegacy) {
    std::vector<AVIINDEXENTRY>& legacy = index.Legacy();
    int64_t total = int64_t(legacy.size());
    if (AppendHeader("idx1", uint32_t(16 * legacy.size())) != AVIW_OK) return AVIW_ERR_WRITE;
    uint8_t e16[16];
    for (int64_t i = 0; i < total; i++) {
      const AVIINDEXENTRY& e = legacy[size_t(i)];
      std::memcpy(e16, streams[size_t(e.iStream)].id, 4);
      Put32(e16 + 4, e.bFlags);
      Put32(e16 + 8, uint32_t(int64_t(e.qwPos) - qwMoviListPos - 8));
      Put32(e16 + 12, e.dwSize);
      if (Emit(e16, 16) != AVIW_OK) return AVIW_ERR_WRITE;
      if (progress && ((i + 1) % 4096 == 0)) progress(i + 1, total);
    }
    if (progress) progress(total, total);
  }
  uint8_t riff[12];
  std::memcpy(riff, "RIFF", 4);
  Put32(riff + 4, uint32_t(qwPos - 8));
  std::memcpy(riff + 8, "AVI ", 4);
  if (Fill(0, riff, 12) != AVIW_OK) return AVIW_ERR_WRITE;
  index.ClearLegacy();
  index.StartPart();
  bFirstRiffDone = true;
  return AVIW_OK;
}

int AVIWRITER::StartAvix() {
  qwAvixStart = qwPos;
  iAvixReservation = Reserve(qwPos, 24, "AVIX part header");
  if (Emit(nullptr, 24) != AVIW_OK) return AVIW_ERR_WRITE;
  qwIndexOverhead += 24;
  iParts++;
  index.StartPart();
  iLastStream = -2;
  lastChunk.valid = false;
  return AVIW_OK;
}

int AVIWRITER::FinishAvix() {
  if (WriteStdIndexChunks() != AVIW_OK) return AVIW_ERR_WRITE;
  uint8_t h[24];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, uint32_t(qwPos - qwAvixStart - 8));
  std::memcpy(h + 8, "AVIX", 4);
  std::memcpy(h + 12, "LIST", 4);
  Put32(h + 16, uint32_t(qwPos - qwAvixStart - 20));
  std::memcpy(h + 20, "movi", 4);
  if (Fill(iAvixReservation, h, 24) != AVIW_OK) return AVIW_ERR_WRITE;
  index.StartPart();
  return AVIW_OK;
}

int AVIWRITER::SwitchPart() {
  int rc = qwAvixStart ? FinishAvix() : FinishFirstRiff();
  if (rc != AVIW_OK) return rc;
  return StartAvix();
}

void AVIWRITER::FinishStreamHeaders() {
  int64_t usPerFrame = (qwNanoSecPerFrame + 500) / 1000;
  uint32_t videoChunks = 0;
  for (const STREAM& st : streams)
    if (st.type == AVIW_VIDEO) videoChunks = std::max(videoChunks, st.chunks);
  double playTime = double(videoChunks) * double(usPerFrame) / 1e6;
  for (size_t i = 0; i < streams.size(); i++) {
    STREAM& st = streams[i];
    uint8_t* h = st.header.data();
    if (st.type == AVIW_VIDEO) {
      if (i == 0) {
        int64_t v = std::max<int64_t>(1, qwNanoSecPerFrame / 100);
        int64_t g = std::gcd(v, int64_t(10000000));
        Put32(h + SH_SCALE, uint32_t(v / g));
        Put32(h + SH_RATE, uint32_t(10000000 / g));
      }
      Put32(h + SH_LENGTH, st.chunks);
      Put32(h + SH_BUFFER, uint32_t(std::min<uint64_t>(2ull * st.largest, 0xFFFFFFFF)));
    } else if (st.type == AVIW_AUDIO && st.format.size() >= 18) {
      uint8_t* f = st.format.data();
      int tag = int(Get16(f + WF_TAG));
      if (Get32(f + WF_AVGBYTES) == 0 && playTime > 0)
        Put32(f + WF_AVGBYTES, uint32_t(std::min<double>(double(st.bytes) / playTime + 0.5, 4294967295.0)));
      uint32_t avg = Get32(f + WF_AVGBYTES);
      if (tag == 0x55) {
        bool vbr = IsMp3Vbr(st.format);
        if (st.format.size() < 30) st.format.resize(30, 0);
        f = st.format.data();
        h = st.header.data();
        Put16(f + WF_EXTRA, 12);
        if (Get16(f + MP3_ID) == 0) Put16(f + MP3_ID, 1);
        Put32(f + MP3_FLAGS, 2);
        Put16(f + MP3_FRAMESPERBLOCK, 1);
        Put16(f + MP3_CODECDELAY, 0);
        if (vbr) {
          Put16(f + MP3_BLOCKSIZE, st.chunks ? uint32_t(std::min<uint64_t>(st.bytes / st.chunks, 0xFFFF)) : 0);
          std::memset(h + SH_HANDLER, 0, 4);
          Put32(h + SH_FLAGS, 0);
          Put32(h + SH_PRIORITY, 0);
          Put32(h + SH_INITIAL, 0);
          Put32(h + SH_START, 0);
          Put32(h + SH_LENGTH, st.chunks);
          Put32(h + SH_BUFFER, 0);
          Put32(h + SH_QUALITY, 0xFFFFFFFF);
          Put32(h + SH_SAMPLESIZE, 0);
        } else {
          Put32(h + SH_SCALE, 1);
          Put32(h + SH_RATE, avg);
          Put32(h + SH_LENGTH, uint32_t(std::min<uint64_t>(st.bytes, 0xFFFFFFFF)));
          Put32(h + SH_INITIAL, 1);
          Put32(h + SH_BUFFER, 0);
          Put32(h + SH_QUALITY, 0xFFFFFFFF);
          Put32(h + SH_SAMPLESIZE, 1);
        }
      } else {
        uint32_t scale = Get32(h + SH_SCALE);
        Put32(h + SH_LENGTH, scale ? uint32_t(std::min<uint64_t>(st.bytes / scale, 0xFFFFFFFF)) : 0);
        if (tag == 0x2000 || tag == 0x2001) {
          if (Get32(h + SH_SCALE) == 1 && Get32(h + SH_RATE) == 0) Put32(h + SH_RATE, avg);
          Put16(f + WF_EXTRA, 0);
          st.format.resize(18);
          f = st.format.data();
          if (iKind == AVIKIND_STANDARD) Put32(h + SH_INITIAL, 1);
        }
        if (tag == 1) {
          Put16(f + WF_EXTRA, 0);
          uint64_t bits = Get16(f + WF_BITS), rate = Get32(f + WF_RATE), ch = Get16(f + WF_CHANNELS);
          Put32(f + WF_AVGBYTES, uint32_t(bits * rate / 8 * ch));
        }
        if (tag == 0xFF) Put32(h + SH_LENGTH, st.chunks);
      }
      if (Get32(h + SH_BUFFER) == 0 && !(tag == 0x55 && IsMp3Vbr(st.format)))
        Put32(h + SH_BUFFER, uint32_t(std::min<uint64_t>(2ull * st.largest, 0xFFFFFFFF)));
    } else if (st.type == AVIW_SUBTITLE) {
      std::memcpy(h + SH_TYPE, "txts", 4);
      std::memset(h + SH_HANDLER, 0, 4);
      Put32(h + SH_FLAGS, 0);
      Put32(h + SH_PRIORITY, 0);
      Put32(h + SH_INITIAL, 0);
      Put32(h + SH_RATE, 1000);
      Put32(h + SH_SCALE, uint32_t(std::clamp<int64_t>(st.subtitleDurationUs / 1000, 1, 0xFFFFFFFF)));
      Put32(h + SH_START, 0);
      Put32(h + SH_LENGTH, 1);
      Put32(h + SH_BUFFER, st.largest);
      Put32(h + SH_QUALITY, 0);
      Put32(h + SH_SAMPLESIZE, 0);
      std::memset(h + SH_FRAME, 0, 8);
    }
    uint32_t flags = Get32(h + SH_FLAGS);
    flags = st.enabled ? (flags & ~1u) : (flags | 1u);
    Put32(h + SH_FLAGS, flags);
  }
}

int AVIWRITER::Close() {
  if (!stream) return AVIW_ERR_MODE;
  int rc = AVIW_OK;
  auto keep = [&rc](int r) {
    if (r != AVIW_OK && rc == AVIW_OK) rc = r;
  };
  if (!bStarted) keep(Start());
  if (bStarted) {
    if (bRecList) keep(EndRecordList());
    keep(Spill());
    FinishStreamHeaders();
    if (iKind == AVIKIND_STANDARD) {
      int64_t moviEnd = qwPos;
      std::vector<AVIINDEXENTRY>& legacy = index.Legacy();
      keep(AppendHeader("idx1", uint32_t(16 * legacy.size())));
      uint8_t e16[16];
      for (size_t i = 0; i < legacy.size() && rc == AVIW_OK; i++) {
        const AVIINDEXENTRY& e = legacy[i];
        if (e.iStream < 0)
          std::memcpy(e16, "rec ", 4);
        else
          std::memcpy(e16, streams[size_t(e.iStream)].id, 4);
        Put32(e16 + 4, e.bFlags);
        Put32(e16 + 8, uint32_t(e.qwPos));
        Put32(e16 + 12, e.dwSize);
        keep(Emit(e16, 16));
      }
      keep(Spill());
      uint8_t riff[12];
      std::memcpy(riff, "RIFF", 4);
      Put32(riff + 4, uint32_t(qwPos - 8));
      std::memcpy(riff + 8, "AVI ", 4);
      keep(Fill(0, riff, 12));
      uint8_t movi[12];
      std::memcpy(movi, "LIST", 4);
      Put32(movi + 4, uint32_t(moviEnd - qwMoviListPos - 8));
      std::memcpy(movi + 8, "movi", 4);
      keep(Fill(2, movi, 12));
    } else {
      keep(qwAvixStart ? FinishAvix() : FinishFirstRiff());
      keep(Spill());
    }
    std::vector<uint8_t> list = BuildHeaderList();
    int room = iHeaderArea - 12;
    if (int64_t(list.size()) + 8 > room) {
      keep(AVIW_ERR_HEADER);
    } else {
      size_t pad = size_t(room) - list.size() - 8;
      size_t at = list.size();
      list.resize(size_t(room), 0);
      std::memcpy(&list[at], "Zelk", 4);
      Put32(&list[at + 4], uint32_t(pad));
      keep(Fill(1, list.data(), int(list.size())));
    }
    for (const AVIRESERVATION& r : reservations)
      if (!r.bFilled) keep(AVIW_ERR_HEADER);
  }
  if (bWriteError || stream->HasWriteError()) rc = AVIW_ERR_WRITE;
  FreeAll();
  return rc;
}
