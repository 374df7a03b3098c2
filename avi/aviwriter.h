// The write mode of AVIFILEEX: builds a standard AVI (one RIFF "AVI ", legacy "idx1") or
// an OpenDML AVI (RIFF "AVI " and RIFF "AVIX" parts, a standard index chunk per stream and
// part, super indices in the stream headers, optionally "idx1" for the first part) from
// chunks the mux loop hands over. The header list is written last, into room reserved at
// the start of the file; every field written after the fact is a reservation that Close
// checks off.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avi/aviindex.h"
#include "platform/alignedbuffer.h"

class BYTESTREAM;

enum : int {
  AVIKIND_STANDARD = 1,
  AVIKIND_OPENDML = 2,
};

// Stream kinds by fccType.
enum : int {
  AVIW_VIDEO = 1,
  AVIW_AUDIO = 2,
  AVIW_SUBTITLE = 3,
};

// Results of the writer's operations.
enum : int {
  AVIW_OK = 1,
  AVIW_ERR_STREAM = -1,   // stream number out of range, or the operation does not apply to it
  AVIW_ERR_MODE = -3,     // not open for writing
  AVIW_ERR_HEADER = -4,   // the header list does not fit into any room the file can have
  AVIW_ERR_WRITE = -5,    // the output refused a write (sticky)
  AVIW_ERR_FULL = -6,     // the chunk would make a 32-bit size of the file wrap
  AVIW_ERR_ARG = -7,      // a bad value (negative size, null data)
};

constexpr uint32_t AVIW_CHUNK_KEYFRAME = 0x10;

// Default room for the header list after the 12-byte RIFF header.
constexpr int AVI_HEADER_AREA_STANDARD = 4096;
constexpr int AVI_HEADER_AREA_OPENDML = 65524;
// The largest room the writer grows it to (readers look for "movi" within 1000000 bytes).
constexpr int AVI_HEADER_AREA_MAX = 983040 - 12;

// A field written after the data behind it: where it is and how long. Close fails the
// file when a reservation has not been filled.
struct AVIRESERVATION {
  int64_t qwPos = 0;
  int iSize = 0;
  bool bFilled = false;
  const char* lpWhat = "";
};

class AVIWRITER {
public:
  AVIWRITER();
  ~AVIWRITER();
  AVIWRITER(const AVIWRITER&) = delete;
  AVIWRITER& operator=(const AVIWRITER&) = delete;

  // Write mode (2) of the given kind on a stream that stays the caller's. Nothing is
  // written before the first chunk, so that the header room can be sized from the setup.
  int Open(BYTESTREAM* stream, int mode, int kind);
  bool IsOpen() const { return stream != nullptr; }
  int GetKind() const { return iKind; }

  // Header setup, before the first chunk.
  int SetStreamCount(int n);
  int GetStreamCount() const { return int(streams.size()); }
  // 56 bytes in the AVIStreamHeader layout; the type comes from fccType.
  int SetStreamHeader(int s, const void* header, int size);
  // Video: a BITMAPINFOHEADER (biSize bytes); audio: a WAVEFORMATEX (18 + cbSize).
  int SetStreamFormat(int s, const void* format, int size);
  int SetStreamName(int s, const std::string& name);
  int SetStreamEnabled(int s, bool enabled);
  void SetNanoSecPerFrame(int64_t ns);
  void SetMicroSecPerFrame(int64_t us) { SetNanoSecPerFrame(us * 1000); }
  int64_t GetNanoSecPerFrame() const { return qwNanoSecPerFrame; }
  void SetChunkAlignment(int a);
  // Low-overhead mode: successive chunks of one stream share one chunk header.
  void SetHaaliMode(bool on);
  bool GetHaaliMode() const { return bHaali; }
  void SetTitle(const std::string& t) { sTitle = t; }
  void SetSoftwareText(const std::string& t) { sSoftware = t; }
  void SetStdIndexInterval(uint32_t frames) { dwStdIndexInterval = frames ? frames : 1; }
  void SetRiffAviSizeLimit(uint64_t bytes);
  void SetAvixSizeLimit(uint64_t bytes);
  void SetLegacyIndex(bool on);
  // Called while the legacy index is built: (entries done, entries in all).
  void SetProgressCallback(std::function<void(int64_t, int64_t)> cb) { progress = std::move(cb); }

  // Bytes the header list needs with the setup as it is (and the super index entries so far).
  int64_t GetHeaderListSize() const;
  // Sizes the header room from the setup: 1, or AVIW_ERR_HEADER when it cannot fit.
  [[nodiscard]] int CheckHeaderRoom();
  int GetHeaderSize() const { return iHeaderArea; }

  // Stream -1 writes a JUNK chunk. flags: AVIW_CHUNK_KEYFRAME.
  [[nodiscard]] int WriteChunk(int s, const void* data, int size, uint32_t flags);
  [[nodiscard]] int BeginRecordList();
  [[nodiscard]] int EndRecordList();
  bool IsRecordListOpen() const { return bRecList; }
  int SetStreamDuration(int s, int64_t us);
  // The audio stream's start (dwStart, in its own units), until the file is closed: the part
  // of a delay that whole frames cannot give.
  int SetStreamStart(int s, uint32_t units);
  [[nodiscard]] int FlushCache();
  int64_t TakeIndexOverhead();
  // Bytes of chunk data (with their headers) the file can still take before a 32-bit size
  // would wrap; large when another part can always follow.
  int64_t GetRoomLeft() const;
  [[nodiscard]] int Close();

  // Read back for the next file and for reports.
  const std::vector<uint8_t>& GetStreamHeader(int s) const { return streams[size_t(s)].header; }
  const std::vector<uint8_t>& GetStreamFormat(int s) const { return streams[size_t(s)].format; }
  const std::string& GetStreamName(int s) const { return streams[size_t(s)].name; }
  bool GetStreamEnabled(int s) const { return streams[size_t(s)].enabled; }
  uint32_t GetChunkCount(int s) const { return streams[size_t(s)].chunks; }
  uint64_t GetStreamBytes(int s) const { return streams[size_t(s)].bytes; }
  int64_t GetPosition() const { return qwPos; }
  int GetRecordListCount() const { return iRecLists; }
  int GetPartCount() const { return iParts; }
  bool HasWriteError() const { return bWriteError; }

private:
  struct STREAM {
    std::vector<uint8_t> header = std::vector<uint8_t>(56, 0);
    std::vector<uint8_t> format;
    std::string name;
    bool enabled = true;
    int type = 0;
    uint32_t chunks = 0;
    uint64_t bytes = 0;
    uint32_t largest = 0;
    uint32_t videoChunksFirstRiff = 0;
    int64_t subtitleDurationUs = 0;
    char id[4] = {};
  };
  struct CHUNKREF {  // the previous chunk in the cache, for the low-overhead mode
    size_t cacheOffset = 0;
    uint32_t size = 0;
    bool valid = false;
  };

  BYTESTREAM* stream = nullptr;
  int iKind = AVIKIND_STANDARD;
  int iHeaderArea = AVI_HEADER_AREA_STANDARD;
  bool bStarted = false;       // the header room is reserved and data follows it
  int64_t qwPos = 0;           // position of the next chunk
  int64_t qwMoviListPos = 0;
  int64_t qwNanoSecPerFrame = 40000000;
  std::vector<STREAM> streams;
  AVIINDEX index;
  std::vector<AVIRESERVATION> reservations;

  // Write cache: whole chunks and list headers, written in pieces of about 1 MiB.
  AlignedBuffer cache;
  size_t cacheUsed = 0;
  int64_t qwCacheStart = 0;    // file position of the cache's first byte
  CHUNKREF lastChunk;

  bool bRecList = false;
  int64_t qwRecListPos = 0;    // position of the open list's "LIST"
  int iRecListReservation = -1;
  size_t recListCacheOffset = 0;
  bool recListInCache = false;
  size_t recListIndexEntry = 0;
  int iRecLists = 0;

  int iLastStream = -2;
  int iAlignment = 2;
  bool bHaali = false;
  bool bLegacy = false;
  uint32_t dwStdIndexInterval = 1073741824;
  uint64_t qwRiffAviLimit = 1048576000;
  uint64_t qwAvixLimit = 1048576000;
  int64_t qwAvixStart = 0;     // 0 = still in the first RIFF
  int iAvixReservation = -1;
  uint32_t dwVideoSinceIndex = 0;
  int64_t qwIndexOverhead = 0;
  int iParts = 1;
  bool bFirstRiffDone = false;
  uint32_t dwTotalVideoChunks = 0;
  std::string sTitle, sSoftware;
  std::function<void(int64_t, int64_t)> progress;
  bool bWriteError = false;
  // The header list's size as last built, and what it depends on once the file is started.
  struct HEADERLISTSIZE {
    size_t entries = 0;  // super index entries of all streams
    size_t title = 0, software = 0;
    int64_t qwBytes = 0;  // 0 = not built yet
  };
  mutable HEADERLISTSIZE headerListSize;

  int Start();
  int Reserve(int64_t pos, int size, const char* what);
  int Fill(int reservation, const void* data, int size);
  int WriteAt(int64_t pos, const void* data, int size);
  int Emit(const void* data, size_t size);       // through the cache
  int Spill();                                   // cache to the stream, no part logic
  bool EnsureCache(size_t bytes);
  int AppendHeader(const char* id, uint32_t size);
  int WriteJunk(int64_t total);
  int WriteStdIndexChunks();
  int FinishFirstRiff();
  int FinishAvix();
  int StartAvix();
  int SwitchPart();
  bool SuperRoomFor(int rounds) const;
  int64_t PartSize() const;
  void FinishStreamHeaders();
  std::vector<uint8_t> BuildHeaderList() const;
  uint32_t SuperDuration(int s, uint64_t bytes, uint32_t chunks) const;
  void Fail() { bWriteError = true; }
  void FreeAll();
};
