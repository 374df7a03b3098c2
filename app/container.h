// Container files behind the source list: one small interface for a file whose streams
// become sources (elementary audio, subtitle text, Matroska, AVI) or are read back as the
// packets it stores, and the one table of file kinds that says how each is recognised,
// cached, described, joined and opened. AddFile, BuildAudioFile, joining and verification
// know containers only through these.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/audiosource.h"
#include "sources/codecinfo.h"
#include "sources/mediapacket.h"
#include "sources/mediasource.h"
#include "sources/videosource.h"
#include "subtitles/subtitlesource.h"

class BYTESTREAM;
class CHAPTERS;

// One stream of a container as the lists show it before a source is built.
struct STREAMDESCRIPTION {
  int type = 0;            // MEDIATYPE_AUDIO, MEDIATYPE_VIDEO or MEDIATYPE_SUBTITLE
  int index = -1;          // the stream's own number in its file (Matroska track index, AVI stream)
  CODECINFO codec;         // what the data is
  std::string name;
  std::string language;
  bool isDefault = false;
  int channels = 0;        // audio
  int frequency = 0;       // audio, Hz
  int compression = 0;     // 1 = zlib (Matroska content compression)
  int64_t delayMs = 0;     // AVI: the stream's start (dwStart), taken as a delay of its entry
};

// What a container is opened with.
struct ContainerOpen {
  std::string path;
  uint32_t openOptions = 0;  // OpenOptions bits of the window (chunk fixes, MPEG audio CBR test, ...)
  int maxChunkSize = 0;      // KiB: the largest plausible AVI chunk with OpenOptions bit 0; 0 = no limit
  std::function<void(int)> progress;  // per mille, for whole-file scans; may be empty
  // The container shows and logs nothing of its own, not even a failure: the caller reports
  // (verification reads its outputs back). What the reader mended is left in GetWarnings().
  bool quiet = false;
};

// A stream as the file stores it (see ContainerFile::DescribeStoredStream).
struct StoredStream {
  int type = 0;  // MEDIATYPE_AUDIO, MEDIATYPE_VIDEO, MEDIATYPE_SUBTITLE; 0: no stream, or another kind
  int64_t number = -1;  // the file's own number of the stream: Matroska TrackNumber, AVI stream number
  // The file's unit of time for the stream, ns: Matroska the Segment's timecode scale, AVI one
  // unit of the stream's rate (a frame of video). 0 when the file gives none.
  int64_t tickNs = 0;
};

// The packets a file stores, one after another as the file holds them, with nothing of the
// sources' work: no timing (delays, bias, stretch), no joining, no cutting into frames or
// merging of reads. Each packet as Next gives it:
// - data: the stored bytes (a Matroska block's frames with its content encoding undone, an
//   AVI chunk's data); empty for an empty chunk;
// - track: the stream's index in its file (STREAMDESCRIPTION::index);
// - frameSizes: the sizes of the frames the data holds, in order (a laced block several, a
//   single frame one entry);
// - key: the stored key flag;
// - ptsNs: the stored time in ns (Matroska: block timecode times the Segment's and the track's
//   scales; AVI: the chunk's place in the stream by the header's rate, plus its start);
//   kNoPacketTime when the file stores none;
// - durationNs: where the file stores one (Matroska BlockDuration), else -1;
// - number: the packet's place among the stored packets of its stream, from 0.
class PacketReader {
public:
  virtual ~PacketReader() = default;
  // The next packet: 1, 0 after the last, negative when the file cannot be read further
  // (damage, a packet larger than any frame).
  [[nodiscard]] virtual int Next(MediaPacket& out) = 0;
};

// One opened container file. The source list owns it (in SourceListFile) and keeps the byte
// stream it reads alive longer than it; sources built from it read through it and are freed
// before it.
class ContainerFile {
public:
  virtual ~ContainerFile() = default;

  // Opens the reader over the stream (not owned). 1, or negative when the file cannot be
  // used; the container has shown its own message then, if it has one.
  [[nodiscard]] virtual int Open(BYTESTREAM* stream, const ContainerOpen& options) = 0;
  // What the streams need before they enter the stream list at once, when they do (the MPEG
  // audio CBR question, the whole-file AAC scan); nothing for most kinds.
  virtual void PrepareStreams() {}
  // The file list text when the content decides it ("Open-DML"); empty: the kind's text.
  virtual std::string GetDescription() { return std::string(); }

  // Streams by type (MEDIATYPE_AUDIO, MEDIATYPE_VIDEO, MEDIATYPE_SUBTITLE), n from 0.
  virtual int GetStreamCount(int type) = 0;
  virtual STREAMDESCRIPTION DescribeStream(int type, int n) = 0;
  // A new source for stream n, owned by the caller; null when it cannot be built. An
  // elementary file has one source, built when it was opened, and hands it over once.
  virtual std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) = 0;
  virtual std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) = 0;
  // Null when the file has no such video stream or its frames cannot be delivered (the
  // container has shown why).
  virtual std::unique_ptr<VIDEOSOURCE> OpenVideo(int n) { return nullptr; }

  // ns; -1 when not known.
  virtual int64_t GetDurationNs() { return -1; }
  // The file's own title (a Matroska segment's); empty when it has none.
  virtual std::string GetTitle() { return std::string(); }
  // First byte at which the file was found damaged so far (opening and reading), -1 none.
  virtual int64_t GetDamagePosition() { return -1; }
  // Adds the file's own chapters to the list; the number of top-level chapters added.
  virtual int ImportChapters(CHAPTERS& into) { return 0; }
  // Joining: whether the file next (of the same kind) can follow this one stream by stream.
  // 1, or -1 after its message was shown.
  [[nodiscard]] virtual int CheckJoin(ContainerFile& next) { return 1; }
  // The file holds fewer bytes than its headers announce (a cut download): its streams end
  // early, and a job warns about it.
  virtual bool IsTruncated() { return false; }
  // What the reader had to mend or work around when it opened the file, in order; empty for a
  // sound file (a file this program wrote reads without any).
  virtual std::vector<std::string> GetWarnings() { return {}; }

  // Stored packets (verification reads its outputs back through these). Streams are named by
  // their index in the file (STREAMDESCRIPTION::index) and include those no source is built
  // for. Kinds whose files are not read back give none.
  //
  // The stream with that index; type 0 when the file has none.
  virtual StoredStream DescribeStoredStream(int index) { return StoredStream(); }
  // A reader of the stored packets of stream index, or of every stream in file order with -1,
  // from the first; null when the container gives none so. Readers may share the position of
  // the container's own reader (Matroska): read with the one opened last, on a container
  // whose sources are not reading.
  virtual std::unique_ptr<PacketReader> OpenPackets(int index) { return nullptr; }
  virtual void Close() {}
};

// How the files of a kind are joined.
enum : int {
  JOIN_NONE = 0,        // never
  JOIN_ELEMENTARY = 1,  // elementary audio files: their sources end to end into one stream
  JOIN_TRACKS = 2,      // containers: stream n of every file into stream n of the join
};

// One row per file kind, in the order the kinds are tried on a new file.
struct ContainerKind {
  int kind;                 // SFK_ bit (app/probe.h)
  const char* description;  // file list text
  int typeText;             // text of the kind list's type column: 410 container, 411 audio, 412 subtitles
  int cacheLines;           // lines of the read cache when SETTING_INPUT_USE_CACHE is on; 0 = none
  bool readAhead;           // the cache reads ahead
  int join;                 // JOIN_
  int joinMax;              // most files one join takes; 0 = any number
  // The content test; null for the frame-based audio kinds, which are tried together by
  // range after all tests (see ProbeStreamKind).
  bool (*probe)(BYTESTREAM* stream);
  // A new container of the kind; null when this build cannot read the kind.
  std::unique_ptr<ContainerFile> (*create)(int kind);
  // The codec of the frames an elementary file of the kind is made of (the frame-based audio
  // kinds); CODEC_UNKNOWN for every other kind.
  int codec = CODEC_UNKNOWN;
};

const std::vector<ContainerKind>& ContainerKinds();
// A file opened by its content: probed, and opened by its kind's row over the stream (not
// owned; it must outlive the container). Null when no kind takes the file, this build cannot
// read its kind, or opening fails.
std::unique_ptr<ContainerFile> OpenByContent(BYTESTREAM* stream, const ContainerOpen& options);
// The row of a kind (SFK_M2F2 ignored); null for SFK_NONE or an unknown kind.
const ContainerKind* ContainerKindOf(int kind);
