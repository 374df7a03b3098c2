// Matroska reader: finds the Segments of a file and their level-1 elements, parses
// SegmentInfo, Tracks, Cues, Chapters and Tags, and delivers the blocks of every track
// (BlockGroups and SimpleBlocks, laced or not, content encodings undone) with absolute
// timecodes. Only the current Cluster is held; memory does not grow with the file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/bytestream.h"
#include "matroska/ebml.h"
#include "sources/trackformat.h"

// Results of ReadBlock and the per-track pulls.
enum : int {
  MKVR_OK = 1,
  MKVR_END = 4,          // end of the Segment
  MKVR_UNUSABLE = 8,     // a block was found but cannot be used (skipped)
  MKVR_TRACKENDED = 16,  // the track has ended and its queue is empty
  MKVR_NOTFOUND = 32,    // no block of the track within the read-ahead limit
};

// Open flags.
enum : int {
  MKVOPEN_SEGMENTS_ONLY = 4,   // stop after finding the Segments
  MKVOPEN_FULL_PASS = 8,       // look at every level-1 element, not only those before the first Cluster
  MKVOPEN_RELATIVE_TIME = 16,  // timecodes relative to the first Cluster
};

// Reference flags of a block.
enum : int {
  MKVREF_FORWARD = 1,
  MKVREF_BACKWARD = 2,
  MKVREF_DURATION = 8,
};

// Track types.
enum : int {
  MKVTRACK_VIDEO = 1,
  MKVTRACK_AUDIO = 2,
  MKVTRACK_COMPLEX = 3,
  MKVTRACK_LOGO = 0x10,
  MKVTRACK_SUBTITLE = 0x11,
  MKVTRACK_BUTTONS = 0x12,
  MKVTRACK_CONTROL = 0x20,
};

// One block as delivered: the frames back to back in data, their sizes in frameSizes.
struct MKVBlock {
  ByteBuffer data;
  uint64_t trackNumber = 0;
  int trackIndex = -1;
  int refFlags = 0;            // MKVREF_*
  int64_t references[2] = {0, 0};
  int referenceCount = 0;
  int64_t duration = -1;       // BlockDuration in ticks when refFlags & MKVREF_DURATION
  int64_t discardPaddingNs = 0;  // DiscardPadding: what the decoder drops at the end (ns)
  std::vector<uint32_t> frameSizes;
  int64_t timecode = 0;        // absolute, ticks of the Segment's TimecodeScale
  bool keyframe = false;       // no references (BlockGroup) or key flag (SimpleBlock)
  bool simple = false;         // came from a SimpleBlock
  bool discardable = false;
  int64_t filePos = 0;         // position of the block element
  int FrameCount() const { return int(frameSizes.size()); }
};
using MKVBlockPtr = std::unique_ptr<MKVBlock>;

// FIFO of blocks (a vector with a moving head, so that tracks stay cheaply movable).
class MKVBlockQueue {
public:
  bool empty() const { return head == items.size(); }
  size_t size() const { return items.size() - head; }
  MKVBlockPtr& front() { return items[head]; }
  void push_back(MKVBlockPtr b) { items.push_back(std::move(b)); }
  void pop_front() {
    items[head++].reset();
    if (head == items.size()) clear();
    else if (head > 64 && head * 2 > items.size()) {
      items.erase(items.begin(), items.begin() + long(head));
      head = 0;
    }
  }
  void clear() {
    items.clear();
    head = 0;
  }

private:
  std::vector<MKVBlockPtr> items;
  size_t head = 0;
};

// ContentEncoding of a track.
enum : int {
  MKVENC_NONE = 0,
  MKVENC_ZLIB = 1,
  MKVENC_HEADERSTRIP = 3,
  MKVENC_UNSUPPORTED = -1,
};
struct MKVContentEncoding {
  uint64_t order = 0;
  uint64_t scope = 1;   // bit 0 frames, bit 1 codec private
  uint64_t type = 0;    // 0 compression, 1 encryption
  uint64_t compAlgo = 0;
  std::vector<uint8_t> compSettings;
  bool hasCompression = false;
  bool encrypted = false;
};

struct MKVTrack {
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  int trackType = 0;
  bool flagEnabled = true;
  bool flagDefault = true;
  bool flagForced = false;
  bool flagLacing = true;
  uint64_t minCache = 0;
  uint64_t maxCache = 0;
  uint64_t defaultDuration = 0;  // ns, 0 = none written
  double trackTimecodeScale = 1.0;
  std::string name;
  bool hasName = false;  // a Name element was there, perhaps empty
  std::string language = "eng";
  std::string codecID;
  std::vector<uint8_t> codecPrivate;  // with codec-private encodings undone
  std::string codecName;
  uint64_t codecDelay = 0;
  uint64_t seekPreRoll = 0;
  // What the track says that no field here holds and a remux keeps (sources/trackformat.h).
  std::vector<KeptTrackElement> kept;
  std::vector<MKVContentEncoding> encodings;  // in decoding order
  int compression = MKVENC_NONE;              // summary of the frame encodings
  std::string encodingProblem;                // why the blocks cannot be delivered
  // video
  uint64_t pixelWidth = 0, pixelHeight = 0, displayWidth = 0, displayHeight = 0, displayUnit = 0;
  uint64_t interlaced = 0;
  std::string colourSpace;
  double gammaValue = 0.0;
  // audio
  double samplingFrequency = 8000.0;
  double outputSamplingFrequency = -1.0;  // -1: same as samplingFrequency
  uint64_t channels = 1;
  uint64_t bitDepth = 0;
  // cues and tags
  int cuePoints = 0;
  int64_t tagBitrate = 0;  // bits per second from a "BITSPS"/"BPS" tag; 0 = not known
  // delivery state
  bool active = true;
  bool ended = false;  // nothing found within the last read-ahead
  MKVBlockQueue queue;
  int64_t queuedBytes = 0;
  int64_t blocksRead = 0;
  int64_t bytesRead = 0;
  int64_t framesRead = 0;
  int64_t blocksSinceLast = 0;
  int64_t firstTimecode = INT64_MIN;  // of the delivered blocks, for bit-rate estimates
  int64_t lastTimecode = INT64_MIN;
  bool encodingReported = false;
};

struct MKVCuePosition {
  int trackIndex = -1;
  uint64_t track = 0;
  uint64_t clusterPosition = 0;  // relative to the Segment's data start
  uint64_t relativePosition = 0;
  uint64_t blockNumber = 1;
};
struct MKVCuePoint {
  uint64_t time = 0;  // ticks
  std::vector<MKVCuePosition> positions;
};

struct MKVChapterDisplay {
  std::string text;
  std::string language;
};
struct MKVChapterAtom {
  uint64_t uid = 0;
  int64_t start = 0;   // ns
  int64_t end = -1;    // ns, -1 = not written
  bool enabled = true;
  bool hidden = false;
  std::vector<uint64_t> tracks;
  std::vector<MKVChapterDisplay> displays;
  std::vector<MKVChapterAtom> children;
};
struct MKVEdition {
  std::vector<MKVChapterAtom> atoms;
};

struct MKVClusterIndexEntry {
  uint64_t position = 0;   // relative to the Segment's data start
  int64_t timecode = -1;   // ticks, -1 = not loaded
};

// Everything known about one Segment.
struct MKVSegment {
  EBMLElementPtr element;
  // level-1 elements (positions of their IDs)
  std::vector<int64_t> seekHeads, infos, tracksElements, cuesElements, chaptersElements, tagsElements, attachments;
  std::vector<MKVClusterIndexEntry> clusterIndex;
  int64_t firstClusterPos = -1;  // absolute
  uint64_t timecodeScale = 1000000;
  double duration = -1.0;        // ticks as written; -1 = none
  std::string title, muxingApp, writingApp, segmentFilename, prevFilename, nextFilename;
  std::vector<uint8_t> segmentUID, prevUID, nextUID;
  int seekMode = 2;              // 1 cues present, 2 none
  std::vector<MKVCuePoint> cueTable;
  std::vector<MKVTrack> tracks;
  std::vector<std::vector<int>> tracksByType;  // 256 lists of track indices
  std::vector<std::pair<std::string, std::string>> tagPairs;  // of Tags without a track target
  std::vector<MKVEdition> editions;
  bool relativeTime = false;
  int64_t firstClusterTimecode = 0;
  bool finished = false;
};

class MatroskaReader {
public:
  MatroskaReader();
  ~MatroskaReader();
  MatroskaReader(const MatroskaReader&) = delete;
  MatroskaReader& operator=(const MatroskaReader&) = delete;

  // 1 on success, -1 on failure (reported). The stream is not owned; it is read through a
  // read cache.
  [[nodiscard]] int Open(BYTESTREAM* stream, int flags = 0);
  void Close();
  // First byte position at which the file was found damaged (cut, garbage, broken blocks),
  // at opening or while reading blocks; -1 while nothing was found.
  int64_t GetDamagePosition() const { return damagePos; }

  int GetSegmentCount() const { return int(segments.size()); }
  int SelectSegment(int n);
  int GetSelectedSegment() const { return current; }
  // Any Segment, for lists of them; null for a wrong n.
  const MKVSegment* GetSegment(int n) const {
    return n >= 0 && n < GetSegmentCount() ? segments[size_t(n)].get() : nullptr;
  }
  MKVSegment& Segment() { return *segments[size_t(current)]; }
  const MKVSegment& Segment() const { return *segments[size_t(current)]; }

  // Tracks of the selected Segment.
  int GetTrackCount() const;
  int GetTrackCount(int type) const;
  // Index of the n-th track of a type, -1 when there is none.
  int GetTrackIndex(int type, int n) const;
  int SelectTrack(int index);
  int GetSelectedTrack() const { return selectedTrack; }
  MKVTrack& Track(int index) { return Segment().tracks[size_t(index)]; }
  const MKVTrack& Track(int index) const { return Segment().tracks[size_t(index)]; }
  // Marks the listed tracks active and all others inactive; the list ends with -1.
  void SetActiveTracks(const int* list);
  void SetTrackActive(int index, bool active);
  // Only blocks of this track are kept (-1: all).
  void RestrictToTrack(int index) { restrictTrack = index; }

  uint64_t GetTimecodeScale() const { return Segment().timecodeScale; }
  // Duration of the selected Segment in ns (from Duration, or the longest track estimate); -1 when unknown.
  int64_t GetSegmentDurationNs() const;
  int64_t GetTotalDurationNs() const { return totalDurationNs; }
  // DefaultDuration of a track in ns, with the codec defaults when none was written.
  int64_t GetDefaultDuration(int index) const;
  // Average block size and bit rate estimates of the blocks read so far (or from tags).
  int64_t GetAverageFrameSize(int index) const;
  int64_t GetAverageBitrate(int index) const;

  // Reads the next block of the Segment into its track's queue: MKVR_OK, MKVR_END, or
  // MKVR_UNUSABLE for a block that was skipped. With out set the block goes there instead of
  // the queue (filters still apply; *out stays empty when the block was dropped).
  int ReadBlock(MKVBlockPtr* out = nullptr);
  // Reads until the track has a block queued: MKVR_OK; MKVR_END at the end of the Segment;
  // MKVR_TRACKENDED for an inactive track; MKVR_NOTFOUND when the blocks queued meanwhile for
  // the other tracks exceed the read-ahead budget (nothing is lost: ask again once they have
  // been taken).
  int FillQueue(int index);
  // Takes the first queued block of the track (filling the queue first).
  int PullBlock(int index, MKVBlockPtr& out);
  // Next block of the track without taking it; null when none could be found.
  const MKVBlock* PeekBlock(int index);

  // Positions the Segment so that the next block read is the first at or after t
  // (ticks); earlier blocks of the Cluster found are dropped. 1, or 0 when nothing was
  // found to seek to (the Segment then restarts at its first Cluster).
  int Seek(int64_t ticks);

  // Byte budget of the blocks queued for tracks other than the one being pulled.
  void SetReadAheadLimit(int64_t bytes) { readAheadBytes = bytes; }
  BYTESTREAM* GetStream() { return cache.get(); }
  int64_t GetTotalBlocksRead() const { return totalBlocks; }
  // The first Segment declares more bytes than the file holds (a cut file).
  bool IsCut() const { return firstSegmentCut; }

private:
  struct ChildHeader {
    EBMLID id;
    int64_t start = 0;
    int64_t dataStart = 0;
    uint64_t size = 0;
    bool unknown = false;
    int64_t End() const { return dataStart + int64_t(size); }
  };
  // Cluster walk state.
  struct ClusterState {
    bool open = false;
    int64_t start = 0;
    int64_t dataStart = 0;
    int64_t end = 0;        // known end, or the Segment's end while unknown
    bool unknown = false;
    int64_t pos = 0;        // next child
    int64_t timecode = 0;
    bool haveTimecode = false;
    int timecodeCount = 0;
  };

  int DiscoverSegment(MKVSegment& seg, int flags);
  void ParseSeekHeads(MKVSegment& seg);
  int ParseInfo(MKVSegment& seg);
  int ParseTracks(MKVSegment& seg);
  void ParseTrackEntry(MKVSegment& seg, EBMLElement& entry, int runningIndex);
  void ParseEncodings(MKVTrack& t, EBMLElement& encs);
  void ParseCues(MKVSegment& seg);
  void ParseTags(MKVSegment& seg);
  void ParseChapters(MKVSegment& seg);
  void ParseAtom(EBMLElement& atom, MKVChapterAtom& out, int depth);
  EBMLElementPtr ElementAt(MKVSegment& seg, int64_t absPos);

  int ReadChildHeader(int64_t pos, int64_t limit, ChildHeader& h);
  bool IsLevel1OrAbove(const EBMLID& id) const;
  int EnterCluster(int64_t pos);
  int NextClusterFrom(int64_t pos);
  int ResyncToCluster(int64_t from);
  int ReadClusterTimecode(ClusterState& c);
  int ReadNextRawBlock(MKVBlockPtr& out);
  int ParseBlockGroup(const ChildHeader& group, MKVBlockPtr& out);
  int ParseBlockPayload(int64_t dataStart, uint64_t size, bool simple, MKVBlockPtr& out);
  int DecodeFrames(MKVTrack& t, MKVBlock& b);
  int TrackIndexOfNumber(uint64_t number) const;
  int64_t ClusterTimecodeAt(int64_t absPos, int64_t* clusterEnd);
  int SeekToCluster(int64_t absPos);

  BYTESTREAM* source = nullptr;
  std::unique_ptr<EBMLREADCACHE> cache;
  EBMLElementPtr root;
  std::vector<std::unique_ptr<MKVSegment>> segments;
  int current = 0;
  int selectedTrack = 0;
  int restrictTrack = -1;
  int64_t totalDurationNs = 0;
  int64_t seekTarget = INT64_MIN;
  int64_t readAheadBytes = 32ll << 20;
  int64_t totalBlocks = 0;
  ClusterState cluster;
  int64_t lastCutCluster = -1;
  bool firstSegmentCut = false;
  int64_t damagePos = -1;
  // Reports a structural error that costs frames, and notes where it is.
  void Damage(int64_t pos, const std::string& text);
};
