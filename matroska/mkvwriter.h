// Matroska output file: reserves the header elements at the start of the Segment,
// assembles Clusters in memory and writes them front to back, and at Close writes the
// index elements and fills the reserved places.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bytebuffer.h"
#include "matroska/ebmlwriter.h"
#include "matroska/mkvwritequeue.h"
#include "sources/trackformat.h"

class BYTESTREAM;
class CAttribs;

// Result codes of the writer (besides EBMLW_ERR_WRITE and EBMLW_ERR_LAYOUT).
enum : int {
  MKVW_OK = 1,
  MKVW_ERR_WRITE = EBMLW_ERR_WRITE,
  MKVW_ERR_STATE = -2,     // operation out of order (e.g. AddBlock before BeginWrite)
  MKVW_ERR_ARG = -3,       // bad block descriptor or track index
  MKVW_ERR_LAYOUT = EBMLW_ERR_LAYOUT,
  MKVW_ERR_TIMECODE = -5,  // block timecode not representable in any Cluster
};

// MatroskaBlockInfo flags.
enum : int {
  MBI_TRACKNUMBER = 1,  // track holds the track number, not the index
  MBI_NANOSECONDS = 2,  // timecode and duration are in ns
};

enum : int { MKVW_VIDEO = 1, MKVW_AUDIO = 2, MKVW_SUBTITLES = 0x11 };
enum : int { MKVCUE_VIDEO = 1, MKVCUE_AUDIO = 2 };
// Lacing types as reported in the statistics.
enum : int { MKVLACE_NONE = 0, MKVLACE_XIPH = 1, MKVLACE_EBML = 2, MKVLACE_FIXED = 4 };

struct MatroskaBlockInfo {
  std::shared_ptr<const ByteBuffer> data;  // frames back to back; referenced until written
  int track = 0;
  int flags = 0;
  int referenceCount = 0;  // 0, 1 or 2
  int64_t timecode = 0;    // ticks (or ns with MBI_NANOSECONDS), absolute
  int64_t duration = 0;    // 0 when unknown
  int64_t references[2] = {0, 0};  // relative timecodes (ticks) of referenced blocks
  int frameCount = 0;      // 0 or 1: one frame
  std::vector<int32_t> frameSizes;
  int64_t tag = -1;        // the caller's number for the block's first frame; -1 none
  int64_t discardPaddingNs = 0;  // DiscardPadding of the block; 0 none
};

struct MatroskaLaceStats {
  int64_t blocks = 0;
  int64_t frames = 0;
  int64_t headerBytes = 0;
};

struct MatroskaTrackInfo {
  int flagLacing = 0;  // becomes 1 with the first laced block
  int flagEnabled = 1;
  int flagDefault = 1;
  int flagForced = 0;  // written only when set
  int trackNumber = 0;
  uint32_t trackUID = 0;  // 0: random
  int trackType = 0;
  int minCache = 1;
  int maxCache = 1;
  MatroskaLaceStats lace[4];  // by lacing type none, Xiph, EBML, fixed
  int64_t blocksWritten = 0;
  int64_t bytesWritten = 0;
  int64_t framesWritten = 0;
  int64_t framesDropped = 0;  // in blocks whose timecode no Cluster could hold
  int64_t firstDroppedTick = 0;  // the timecode (ticks) of the first of them
  // The dropped blocks' tags with their frame counts (a run of them as one), so that a caller
  // can tell which of its frames are missing; at most kMaxDroppedKept runs are kept.
  std::vector<std::pair<int64_t, int64_t>> droppedTags;
  static constexpr size_t kMaxDroppedKept = 4096;
  int64_t defaultDuration = 0;  // ns
  int64_t codecDelay = 0;  // ns, written when set
  int64_t seekPreRoll = 0;  // ns, written when set
  int durationPolicy = 2;       // 3 keep BlockDuration, 2 only for a track's last queued block
  int pending = 0;
  double trackTimecodeScale = 1.0;
  std::string codecID;
  std::vector<uint8_t> codecPrivate;
  bool hasCodecPrivate = false;
  std::string name;
  std::string language;
  int compression = 0;
  int pixelWidth = 0, pixelHeight = 0, displayWidth = 0, displayHeight = 0, displayUnit = 0;
  uint64_t colourSpace = 0;
  double gammaValue = 0.0;
  float samplingFrequency = 0.0f;
  float outputSamplingFrequency = 0.0f;  // 0: same as samplingFrequency
  int channels = 0;
  int bitDepth = 0;
  std::vector<int64_t> channelPositions;
  // The source's own track elements, written as they came (sources/trackformat.h).
  std::vector<KeptTrackElement> keptElements;

  void SetType(int type);  // also sets the BlockDuration policy
  void SetCodecPrivate(const void* p, size_t n);
};

struct MatroskaWriterSettings {
  int64_t timecodeScale = 1000000;
  int64_t maxClusterSize = 524288;
  int64_t maxClusterTime = 30000;
  bool limitFirstCluster = false;
  bool writePosition = false;
  bool writePrevSize = false;
  bool indexClusters = true;
  int cueTargets = MKVCUE_VIDEO;
  int64_t minCueDistance = 1995000000;  // ns
  bool cueBlockNumber = true;
  bool secondTracks = false;
  bool displaySizeAlways = true;
  int lacingStyle = 1;  // 0 none, 1 Xiph, 2 EBML or fixed, 3 automatic
  bool randomize = false;
  int floatWidth = 32;
  bool writeFlagDefault = true;
  bool writeFlagEnabled = false;
  bool writeFlagLacing = true;
  double duration = -1.0;  // ticks; estimate, replaced at Close
  std::string title;
  std::string writingApp = "<not indicated>";
  // Finished Clusters that may wait for the write thread; 0 writes them on the caller's
  // thread.
  int writeQueueDepth = 1;
};

// Chapters as the writer takes them (ns, already in the file's timeline).
struct MatroskaChapterDisplay {
  std::string text;
  std::string language;  // empty: "und"
};
struct MatroskaChapter {
  uint32_t uid = 0;
  int64_t begin = 0;
  int64_t end = -1;  // -1: open
  bool enabled = true;
  bool hidden = false;
  std::vector<MatroskaChapterDisplay> displays;
  std::vector<MatroskaChapter> children;
};

class MatroskaWriter {
public:
  MatroskaWriter();
  ~MatroskaWriter();
  MatroskaWriter(const MatroskaWriter&) = delete;
  MatroskaWriter& operator=(const MatroskaWriter&) = delete;

  // Attaches the output stream (not owned) and resets every setting to its default.
  [[nodiscard]] int Open(BYTESTREAM* stream);
  MatroskaWriterSettings& Settings() { return settings; }
  // Takes the SETTING_MKV_ settings of a job's settings copy.
  void ApplySettings(CAttribs& attribs, bool hasVideo);

  void SetTrackCount(int n);
  int GetTrackCount() const { return int(tracks.size()); }
  MatroskaTrackInfo* Track(int index);

  // Writes the file head. Track fields that change the size of CodecID, CodecPrivate,
  // Name or Language must be set before.
  [[nodiscard]] int BeginWrite();
  void SetWritingApp(const std::string& text) { settings.writingApp = text; }
  // Chapters for this file; endNs is the file's end time (-1: unknown).
  void SetChapters(std::vector<MatroskaChapter> chapterList, int64_t endNs);

  // Queues a block; returns MKVW_OK or a failure code (a write failure is sticky).
  // MKVW_ERR_TIMECODE means an earlier block was dropped; this one was queued.
  [[nodiscard]] int AddBlock(MatroskaBlockInfo block);
  // Flushes the queue, writes the index elements and fills the reserved places. The
  // stream is left open; its own Close may still report a deferred write error.
  [[nodiscard]] int Close();

  int64_t TakeOverhead();
  int64_t GetClusterCount() const { return clusterCount; }
  int64_t GetClusterHeaderBytes() const { return clusterHeaderBytes; }
  int64_t GetCuePointCount() const { return cuePointCount; }
  const MatroskaLaceStats& GetLaceStats(int track, int laceType);
  int GetFailure() const { return failure; }
  // Blocks whose timecode no Cluster could hold (before 0 by more than 32768 ticks).
  int64_t GetDroppedBlocks() const { return droppedBlocks; }

private:
  struct SeekRecord {
    uint32_t id;
    uint64_t pos;
  };
  struct SeekTable {
    std::vector<SeekRecord> entries;
    int64_t room = 0;
  };
  struct CueTrackRecord {
    int track;
    uint64_t clusterPos;
    int64_t blockNumber;
  };
  struct CueRecord {
    int64_t time;
    std::vector<CueTrackRecord> positions;
  };

  int Fail(int code);
  int64_t SeekEntrySize(uint32_t id, uint64_t pos);
  bool AddSeek(SeekTable& table, uint32_t id, uint64_t pos, bool forced);
  void AddClusterSeek(uint64_t pos);
  std::unique_ptr<EBMLWriterElement> BuildSeekHead(const SeekTable& table);
  std::unique_ptr<EBMLWriterElement> BuildTracks();
  std::unique_ptr<EBMLWriterElement> BuildInfo(bool withTitle, bool withDuration);
  std::unique_ptr<EBMLWriterElement> BuildCues();
  std::unique_ptr<EBMLWriterElement> BuildChapters(int64_t endNs);
  std::unique_ptr<EBMLWriterElement> BuildTags();
  void AddChapterAtoms(EBMLWriterElement* parent, const std::vector<MatroskaChapter>& list, int64_t parentEnd,
                       int64_t segEnd);
  int WriteAtEnd(EBMLWriterElement& e, bool countOverhead);
  int PlaceInAreaOrEnd(EBMLWriterElement& e, uint32_t id);
  int FillReserved(EBMLReservation& r, std::unique_ptr<EBMLWriterElement> e, uint32_t id);
  int ResolveTrack(const MatroskaBlockInfo& b);
  int WriteOneQueued();
  int WriteBlock(MatroskaBlockInfo& b, int trackIndex);
  void NewCluster(int64_t timecode);
  int FlushCluster(bool forcedSeek);
  bool BlockFits(int64_t timecode, int64_t dataSize) const;
  int AddToCluster(MatroskaBlockInfo& b, int trackIndex, int64_t timecode, int64_t duration);
  void AddCue(int trackIndex, int64_t timecode);
  void AbandonReservations();

  BYTESTREAM* stream = nullptr;
  MatroskaWriteQueue writeQueue;
  MatroskaWriterSettings settings;
  std::vector<MatroskaTrackInfo> tracks;
  std::vector<std::deque<MatroskaBlockInfo>> queues;
  std::minstd_rand rng;
  EBMLWriteOptions opts;
  int state = 0;  // 0 closed, 1 open, 2 writing
  int failure = 0;

  int64_t segmentStart = 0;
  int64_t segmentDataStart = 0;
  uint64_t relPos = 0;
  EBMLReservation segmentSize, seekHeadSpace, tracksSpace, infoSpace, area;
  uint8_t segmentUID[16] = {0};

  SeekTable primary, secondary;
  bool hasSecondary = false;
  std::vector<CueRecord> cues;
  std::vector<int64_t> lastCueNs;
  std::vector<bool> hasCue;

  // The open Cluster is kept as plain records, sized as it grows and serialised straight
  // into the batch (the bytes an element tree of it would give).
  enum : uint8_t {
    kChildBlock = 0,
    kChildDuration = 1,
    kChildReference0 = 2,
    kChildReference1 = 3,
    kChildDiscardPadding = 4
  };
  struct FastBlock {
    std::shared_ptr<const ByteBuffer> data;
    std::vector<uint8_t> header;  // Block header: track, timecode, flags, lacing
    uint64_t duration = 0;        // 0: no BlockDuration
    int64_t references[2] = {0, 0};  // 0: none
    int64_t discardPadding = 0;  // ns; 0: no DiscardPadding
    uint8_t order[5] = {0, 0, 0, 0, 0};  // BlockGroup children as placed
    int childCount = 0;
    uint64_t blockPayload = 0;    // header + data
    uint64_t groupPayload = 0;    // children of the BlockGroup
  };
  // Where AddChild puts a child that may move: the end, unless the order is random.
  bool AppendsAtEnd() { return !opts.rng || ((*opts.rng)() & 1) == 0; }
  int SerialiseCluster(uint64_t total);
  bool clusterOpen = false;
  std::vector<uint8_t> scratchHeader, scratchXiph, scratchEbml;  // lacing candidates
  std::vector<uint8_t> clusterHead;  // Timecode, PrevSize, Position elements
  std::vector<FastBlock> fastBlocks;  // entries are reused from Cluster to Cluster
  size_t fastBlockCount = 0;
  WriteBytes batch;  // written Clusters not yet handed to the write queue: their own bytes,
  std::vector<BatchPiece> batchPieces;  // those and their large frames in output order,
  std::vector<PendingCrc> batchCrcs;    // their CRC-32 elements, filled in by the queue
  size_t batchBytes = 0;                // and the bytes of all pieces
  bool PushBatch();
  uint64_t clusterPos = 0;
  int64_t clusterTimecode = 0;
  int64_t clusterSize = 0;
  int64_t clusterFrameBytes = 0;
  int64_t blockNumber = 1;
  uint64_t prevClusterSize = 0;
  int64_t maxEndTime = -1;

  std::vector<MatroskaChapter> chapters;
  int64_t chapterEnd = -1;
  bool hasChapters = false;

  int64_t overhead = 0;
  int64_t clusterCount = 0;
  int64_t clusterHeaderBytes = 0;
  int64_t cuePointCount = 0;
  int64_t droppedBlocks = 0;
};

// Prediction of the overhead of a planned file, for the mux loop's log.
struct MatroskaOverheadTrack {
  int flags = 0;  // 1 lacing, 2 frame size known, 4 frame duration known, 8 frames per lace
                  // known, 16 lace by duration, 32 no size coding needed
  int lacingType = 1;  // 1 Xiph, 3 EBML
  double frameSize = 1000.0;      // B, bytes
  double frameDuration = 24.0;    // F, ms
  double framesPerLace = 8.0;     // N
  double laceDuration = 0.0;      // M, ms
};
struct MatroskaOverheadQuery {
  int flags = 0;  // 1 size-limited clusters, 2 time-limited, 4 PrevSize, 8 Position, 16 no index
  int64_t duration = 0;   // D, seconds
  float cueFactor = 1.0f;  // q
  int64_t totalSize = 0;  // S, KiB
  int64_t clusterSize = 512;   // C, KiB
  int64_t clusterTime = 30000;  // L, ms
  int64_t divisor = 50;   // K
  std::vector<MatroskaOverheadTrack> tracks;
};
int64_t EstimateMatroskaOverhead(const MatroskaOverheadQuery& query);
