// AVI reader: opens a RIFF "AVI " file (standard, or OpenDML with "AVIX" parts), parses
// its header list, loads one chunk table per stream (from the OpenDML super and standard
// indices, from "idx1", or, when neither is usable, by walking the "movi" lists) and
// serves chunks: video frames by number, audio and subtitle data by chunk or as a byte
// stream with byte-exact seeking.
//
// Bounds (what a call may cost, what is held):
// - Open reads the header list (at most kMaxHeaderListSize bytes), then the index in
//   pieces of at most 64 KiB; a movi walk reads each chunk header (and the first bytes of
//   video chunks, to tell key frames). Nothing else of the file is read at Open.
// - Held: the headers, and the chunk tables packed (AVICHUNKTABLE, a few bytes per chunk);
//   a table loaded from OpenDML standard indices keeps only its last pieces in memory and
//   reads the others again from their index chunks when they are asked for. Entries are
//   bounded by what the file can hold (one chunk header per 8 bytes) and by
//   kMaxChunksPerStream; past that the table is cut with a warning.
// - Access: ReadChunk is one Seek and one Read of the chunk's data; nothing is cached.
//   The byte-stream view copies from one chunk or more, one Seek+Read per chunk touched.
// - Every size, count and offset from the file is checked before it is used; damage is
//   reported through GetWarnings() and reading goes on with what can be trusted.
//
// One object is used by one thread at a time; sources that share a file share the object
// and each access seeks first, so their reads can be interleaved freely.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/avichunktable.h"
#include "avi/aviformat.h"
#include "core/bytestream.h"

// Results.
enum : int {
  AVI_OK = 1,
  AVI_BADHEADER = 0,      // Open: not an AVI file, or its header list is unusable
  AVIERR_RANGE = -2,      // a chunk or byte position beyond the stream
  AVIERR_NOTOPEN = -3,    // not open for reading
  AVIERR_READ = -4,       // nothing could be read
  AVIERR_BUFFER = -5,     // the caller's buffer cannot hold the chunk
  AVIERR_STREAM = -6,     // no such stream
  AVIERR_NOMOVI = -7,     // Open: no "movi" list
};

// File kinds (GetKind).
enum : int { AVI_KIND_STANDARD = 1, AVI_KIND_OPENDML = 2 };
// Open mode and kind arguments.
enum : int { AVI_OPEN_READ = 1, AVI_DETECT_KIND = 3 };

// Stream types (GetStreamType).
enum : int { AVISTREAM_OTHER = 0, AVISTREAM_VIDEO = 1, AVISTREAM_AUDIO = 2, AVISTREAM_TEXT = 3 };

// Where the chunk tables came from (GetIndexSource).
enum : int { AVIINDEX_NONE = 0, AVIINDEX_IDX1 = 1, AVIINDEX_OPENDML = 2, AVIINDEX_WALK = 3 };

// Special chunk numbers of GetVideoChunk.
enum : int64_t {
  AVIFRAME_NEXT = -1,
  AVIFRAME_CURRENT = 2147483647,
  AVIFRAME_PREVIOUS = 2147483646,
};

// One chunk as the pull interface reports it.
struct AVICHUNKINFO {
  int64_t qwIndex = -1;        // chunk number in its stream
  int64_t qwPos = 0;           // position of the chunk header in the file
  uint32_t dwSize = 0;         // bytes of data
  int iKind = 0;               // AVICHUNK_*
  int64_t qwBytesBefore = 0;   // bytes of this stream before the chunk
};

// Where and why reading ended early.
struct AVITRUNCATION {
  bool bTruncated = false;
  int64_t qwFileSize = 0;      // bytes the file holds
  int64_t qwExpectedSize = 0;  // what its RIFF headers announce
  int64_t qwLastGoodPos = 0;   // end of the last whole chunk
  int64_t qwVideoFrames = 0;   // video frames that can be read
  int64_t qwTimeReached = 0;   // ns: video frames × frame duration (or the audio reached)
};

struct AVISTREAMRECORD {
  AVIStreamHeader header;
  std::vector<uint8_t> formatChunk;  // "strf" as stored
  AVIVideoFormat video;              // when fccType is "vids"
  AVIAudioFormat audio;              // when fccType is "auds"
  WAVEFORMATEX pcmOutput;            // audio: 16-bit PCM form of the stream's format
  bool bCompressed = false;          // audio: format tag is not 1
  std::string name;                  // "strn" as stored (text up to the first NUL)
  std::vector<uint8_t> superIndex;   // "indx" payload, when present
  int64_t qwSuperIndexPos = 0;       // file position of that payload
  int64_t qwHeaderPos = 0;           // file position of the "strh" data (for in-place header editors)
  // chunk table
  AVICHUNKTABLE chunks;
  int64_t qwTotalBytes = 0;
  // super-index info: dwDuration of each entry and the file position of that field
  std::vector<uint32_t> superDurations;
  std::vector<int64_t> superDurationPos;
  int64_t qwLength = 0;              // stream length in the units of its header (computed)
  // byte-stream position
  int64_t qwCurChunk = 0;
  uint32_t dwCurOffset = 0;
};

class AVIFILEEX {
public:
  static constexpr uint32_t kMaxHeaderListSize = 16u << 20;
  static constexpr size_t kMaxStreams = 100;
  static constexpr size_t kMaxChunksPerStream = size_t(1) << 25;
  static constexpr size_t kMaxWarnings = 64;

  AVIFILEEX();
  ~AVIFILEEX();
  AVIFILEEX(const AVIFILEEX&) = delete;
  AVIFILEEX& operator=(const AVIFILEEX&) = delete;

  // Reader options, set before Open.
  void SetHeaderOnly(bool b) { bHeaderOnly = b; }
  // A chunk size at or above the limit (0 = none) is implausible; with bReread the size is
  // taken from the chunk's own header when it belongs to the same stream, else it becomes 0.
  void SetOversizeLimit(uint32_t dwLimit, bool bReread) {
    dwOversize = dwLimit;
    bOversizeReread = bReread;
  }
  void SetNanoSecPerFrameOverride(int64_t ns) { qwNsOverride = ns; }
  void SetFieldMode(int iMode) { iFieldMode = iMode; }
  // Keeps the debug-log lines in memory (GetDebugLog); off by default.
  void EnableDebugLog(bool b) { bDebugLog = b; }

  // Open (stream, AVI_OPEN_READ, AVI_DETECT_KIND): AVI_OK, AVI_BADHEADER, AVIERR_NOMOVI.
  // The stream stays the caller's. A file without a usable index is read by walking its
  // movi lists (with a warning); a cut file reads as far as it goes (GetTruncation).
  [[nodiscard]] int Open(BYTESTREAM* lpStream, int iMode = AVI_OPEN_READ, int iKind = AVI_DETECT_KIND);
  int Close();
  bool IsOpen() const { return stream != nullptr; }

  // ---- file ----
  int GetKind() const { return iKind; }
  int GetIndexSource() const { return iIndexSource; }
  const MainAVIHeader& GetMainHeader() const { return mainHeader; }
  bool HasDmlh() const { return bHasDmlh; }
  const ODMLExtendedAVIHeader& GetDmlh() const { return dmlh; }
  int64_t GetMainHeaderPos() const { return qwMainHeaderPos; }
  int64_t GetRiffAviSize() const { return qwRiffSize; }
  int64_t GetMoviPos() const { return qwMoviPos; }
  int64_t GetFirstChunkPos() const { return qwFirstChunkPos; }
  int GetRiffCount() const { return iRiffCount; }
  const std::string& GetSoftware() const { return sSoftware; }
  const std::string& GetTitle() const { return sTitle; }
  BYTESTREAM* GetStream() const { return stream; }
  std::string GetFileName() const;

  // Everything that was wrong with the file and how it was read anyway (at most
  // kMaxWarnings lines, the last saying how many were left out).
  const std::vector<std::string>& GetWarnings() const { return warnings; }
  const AVITRUNCATION& GetTruncation() const { return truncation; }
  const std::vector<std::string>& GetDebugLog() const { return debugLog; }

  // ---- streams ----
  int GetStreamCount() const { return int(streams.size()); }
  int GetStreamType(int iStream) const;
  const AVISTREAMRECORD* GetStreamRecord(int iStream) const;
  const AVIStreamHeader* GetStreamHeader(int iStream) const;
  const AVIVideoFormat* GetVideoFormat(int iStream) const;
  const AVIAudioFormat* GetAudioFormat(int iStream) const;
  const std::vector<uint8_t>* GetFormatChunk(int iStream) const;
  std::string GetStreamName(int iStream) const;
  int64_t GetChunkCount(int iStream) const;
  int64_t GetStreamSize(int iStream) const;  // total data bytes
  bool IsDefault(int iStream) const;         // AVISF_DISABLED clear
  // Replaces the handler FourCC of a stream's header copy (what writers take from it).
  void SetStreamHandler(int iStream, uint32_t fcc);
  // Audio: format tag (extensible resolved), channels, rate, bits, block align, bytes/s.
  int GetAudioFormatTag(int iStream) const;
  int GetChannels(int iStream) const;
  int GetSampleRate(int iStream) const;
  int GetBitsPerSample(int iStream) const;
  int GetBlockAlign(int iStream) const;
  int64_t GetAvgBytesPerSec(int iStream) const;
  // MPEG audio with a variable bit rate (one frame per chunk): tag 0x55/0x50 and a dwScale
  // that is a multiple of 384 or 576, or a sample size of 0, or such a block alignment.
  bool IsMPEGAudioVBR(int iStream) const;

  // ---- chunks (the pull interface every source reads through) ----
  // Fills the chunk's information: 1, or AVIERR_RANGE / AVIERR_STREAM.
  int GetChunkInfo(int iStream, int64_t qwIndex, AVICHUNKINFO* lpInfo) const;
  // Reads chunk qwIndex of a stream into lpDest (iBufferSize bytes): the byte count (0 for
  // an empty chunk), AVIERR_BUFFER when it does not fit, AVIERR_READ when the file gives
  // fewer bytes than the chunk holds (the bytes read are still in lpDest).
  int ReadChunk(int iStream, int64_t qwIndex, void* lpDest, int iBufferSize, AVICHUNKINFO* lpInfo = nullptr);
  // Largest chunk of a stream (for buffer sizes).
  uint32_t GetLargestChunk(int iStream) const;

  // ---- timing ----
  int64_t GetNanoSecPerFrame() const;
  int64_t GetMicroSecPerFrame() const { return (GetNanoSecPerFrame() + 500) / 1000; }

  // ---- video (the current video stream: the first "vids" stream) ----
  int GetVideoStream() const { return iVideoStream; }
  int64_t GetVideoFrameCount() const;  // doubled in field mode
  // Frame count times frame duration, held at INT64_MAX when a header makes it absurd.
  int64_t GetVideoDurationNs() const;
  int64_t GetKeyFrameCount() const { return qwKeyFrames; }
  int64_t GetDeltaFrameCount() const { return qwDeltaFrames; }
  int64_t GetEmptyFrameCount() const { return qwEmptyFrames; }
  int64_t GetFirstRiffFrameCount() const { return qwFirstRiffFrames; }
  // Reads frame qwNumber (or AVIFRAME_NEXT / _CURRENT / _PREVIOUS) of the video stream:
  // bytes, with the kind in *lpiKind; AVIERR_RANGE beyond the table, AVIERR_READ.
  int GetVideoChunk(int64_t qwNumber, void* lpDest, int iBufferSize, int* lpiKind);
  bool IsKeyFrame(int64_t qwNumber) const;
  // Last key frame at or before n (n itself beyond the table, 0 when there is none).
  int64_t GetPreviousKeyFrame(int64_t qwNumber) const;
  // Positions the video stream so that the next AVIFRAME_NEXT read is frame n.
  int SeekVideo(int64_t qwNumber);
  int64_t GetCurrentVideoFrame() const { return qwVideoPos; }

  // ---- audio and subtitles as byte streams ----
  int SeekStreamByte(int iStream, int64_t qwByte);       // 1, AVIERR_RANGE
  int SeekStreamTime(int iStream, int64_t qwMilliSec);   // through nAvgBytesPerSec, whole blocks
  int SeekStreamToVideoFrame(int iStream, int64_t qwFrame);
  int ReadStream(int iStream, void* lpDest, int iLength);  // bytes copied, 0 at the end
  int64_t GetStreamBytePos(int iStream) const;
  bool IsStreamEnd(int iStream) const;
  // Chunk the byte position is in (the next whole chunk when at a border).
  int64_t GetStreamChunkPos(int iStream) const;

private:
  int ParseHeaderList(const uint8_t* p, size_t n, int64_t qwListPos);
  int ParseStreamList(const uint8_t* p, size_t n, int64_t qwFilePos, AVISTREAMRECORD& rec, int iNumber);
  void ParseInfoList(const uint8_t* p, size_t n);
  int FindMovi(int64_t qwFrom);
  int LoadIdx1(int64_t qwPos, uint32_t dwSize);
  int LoadOpenDMLIndex(int iStream);
  int LoadStdIndexChunk(int iStream, int64_t qwPos, uint32_t dwSizeHint, int iDepth);
  static AVICHUNKENTRY ChunkEntry(int64_t qwPos, uint32_t dwSize, int iKind, uint32_t dwField2);
  bool AddChunk(int iStream, int64_t qwPos, uint32_t dwSize, int iKind, uint32_t dwField2);  // false: table full
  bool CheckIndex(std::string& why);
  void WalkMovi();
  int WalkList(int64_t qwStart, int64_t qwEnd, int iDepth, int64_t& qwLastGood);
  int SniffVideoKind(int iStream, int64_t qwDataPos, uint32_t dwSize);
  uint32_t RereadSize(int iStream, int64_t qwPos, bool bVideoDelta);
  void FinishTables();
  void ResetTables();
  void Warn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int ReadAt(int64_t qwPos, void* lpDest, int iLength);
  // For headers checked in passing far apart: they bring no cache line in.
  int ReadAsideAt(int64_t qwPos, void* lpDest, int iLength);
  AVISTREAMRECORD* Rec(int iStream);
  const AVISTREAMRECORD* Rec(int iStream) const;

  BYTESTREAM* stream = nullptr;
  int64_t qwFileSize = 0;
  int iKind = 0;
  int iIndexSource = AVIINDEX_NONE;
  bool bHeaderOnly = false;
  uint32_t dwOversize = 0;
  bool bOversizeReread = false;
  int64_t qwNsOverride = 0;
  int iFieldMode = 0;
  bool bDebugLog = false;

  MainAVIHeader mainHeader;
  int64_t qwMainHeaderPos = 0;
  bool bHasDmlh = false;
  ODMLExtendedAVIHeader dmlh;
  int64_t qwRiffSize = 0;
  int64_t qwHdrlEnd = 0;
  int64_t qwMoviPos = 0;
  int64_t qwMoviEnd = 0;
  int64_t qwFirstChunkPos = 0;
  int iRiffCount = 0;
  std::string sSoftware, sTitle;
  std::vector<AVISTREAMRECORD> streams;
  int iVideoStream = -1;
  int64_t qwKeyFrames = 0, qwDeltaFrames = 0, qwEmptyFrames = 0, qwFirstRiffFrames = 0;
  int64_t qwVideoPos = 0;
  size_t iTotalChunks = 0;
  size_t iChunkBudget = 0;
  bool bBudgetWarned = false;
  // Set while a standard index chunk is read again for its table: entries go here.
  const AVICHUNKTABLE::Sink* reloadInto = nullptr;
  int iResyncs = 0;
  std::vector<std::string> warnings;
  size_t iWarningsDropped = 0;
  std::vector<std::string> debugLog;
  AVITRUNCATION truncation;
};
