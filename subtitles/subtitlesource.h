// Subtitle sources: text subtitles (SRT, and SSA/ASS in the program's own "Dialogue: XSU"
// dialect) read from files, from GAB2 chunks of AVI files or from Matroska tracks, and
// delivered as Matroska blocks, as GAB2 chunks for AVI or as plain subtitle files.
// Timecode scale 1000000 ns (milliseconds).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/mediasource.h"

class BYTESTREAM;
struct MediaPacket;

// Encoding of the file a subtitle came from.
enum : int {
  SUBENC_ANSI = 1,
  SUBENC_UTF8 = 2,
};

// Answered by QueryFeature(SUBFEATURE_FROM_FILE, 0): 1 for a source read from a subtitle file.
constexpr int SUBFEATURE_FROM_FILE = 16;

// The kind of an SSA/ASS source: the program's own "Dialogue: XSU" events (under V4+
// styles), or a standard file with plain "Dialogue:" events under V4+ styles (ASS) or V4
// styles (SSA). Each keeps its own header, CodecID and block layout.
enum : int {
  SSAFORM_DIALECT = 0,
  SSAFORM_ASS = 1,
  SSAFORM_SSA = 2,
};

constexpr int SSA_INFO_KEYS = 29;
constexpr int SSA_STYLE_FIELDS = 23;
constexpr int SSA_EVENT_FIELDS = 10;
constexpr int SSA_MAX_STYLES = 1024;

extern const char* const kSSAInfoKeys[SSA_INFO_KEYS];
extern const char* const kSSAStyleFields[SSA_STYLE_FIELDS];
extern const char* const kSSAEventFields[SSA_EVENT_FIELDS];

enum : int {
  SSAEV_LAYER = 0,
  SSAEV_START,
  SSAEV_END,
  SSAEV_STYLE,
  SSAEV_NAME,
  SSAEV_MARGINL,
  SSAEV_MARGINR,
  SSAEV_MARGINV,
  SSAEV_EFFECT,
  SSAEV_TEXT,
};

struct SSASTYLE {
  std::string field[SSA_STYLE_FIELDS];  // [0] = Name; fields the Format line does not name stay empty
};
// Two styles are equal when all fields but the Name are equal.
bool SSAStylesEqual(const SSASTYLE& a, const SSASTYLE& b);

struct SSAINFO {
  bool present[SSA_INFO_KEYS] = {};
  std::string value[SSA_INFO_KEYS];  // the rest of the line after the key, leading blank included
};

struct SUBTITLEENTRY {
  // Position of an SRT subtitle. X2 = 0 marks an entry the file renderings leave out.
  int32_t x1 = 0, y1 = 0, x2 = 1, y2 = 0;
  int encoding = SUBENC_UTF8;
  bool noPosition = true;
  int64_t begin = 0;  // ns
  int64_t end = 0;    // ns
  std::string text;   // SRT: lines joined by CR LF; VobSub: the block
  // SSA: the ten event fields (the Style field as read); empty for other formats.
  std::vector<std::string> ssa;
  int style = -1;            // SSA: index of the style record, -1 = none matched
  bool blockText = false;    // SSA from a Matroska block: text is the rest after the style
};

// SSA block of a Matroska track: "ReadOrder,Layer,Style,rest".
// Splits off the style name and the rest; 1, or 0 when the block has fewer than three commas.
int SplitMatroskaSSABlock(const std::string& block, std::string& style, std::string& rest);

class SUBTITLESOURCE : public MEDIASOURCE {
public:
  SUBTITLESOURCE() { qwTimecodeScale = 1000000; }

  // The codec of the subtitles: CODEC_SUB_SRT, CODEC_SUB_SSA, CODEC_SUB_VOBSUB, or
  // CODEC_UNKNOWN for none yet.
  virtual int GetFormat() = 0;
  CODECINFO GetCodecInfo() override {
    CODECINFO c;
    c.type = MEDIATYPE_SUBTITLE;
    c.codec = GetFormat();
    return c;
  }
  // 1 = zlib (content compression of a Matroska track), else 0.
  virtual int GetCompression() { return 0; }
  // (begin of the current subtitle - bias) in units; 0 when there is none.
  virtual int64_t GetNextTimecode() = 0;
  // The next subtitle as a Matroska block; timecode (begin - bias) and duration in ms.
  // 1, or -1 when no subtitle is left.
  virtual int ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) = 0;
  // Time range (ns) of RenderRange.
  virtual void SetRange(int64_t qwBegin, int64_t qwEnd) {
    qwRangeBegin = qwBegin;
    qwRangeEnd = qwEnd;
  }
  // Renders the subtitles of the range as an SRT or SSA file, optionally as a GAB2 chunk;
  // returns the length (0 when the format has no file form).
  virtual int RenderRange(std::string& out, bool bGAB2) { out.clear(); return 0; }
  // Appends another source of the same format shifted by an offset (ns). On success (1)
  // the source has been taken; on refusal (0) it stays with the caller.
  virtual int Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t qwOffset) = 0;

  // Entries the source's subtitle file holds, counted line by line apart from the reader
  // (what a complete output must hold); -1 when the source is no file of its own.
  virtual int64_t GetFileEntryCount() { return -1; }
  // SSA format: the program's dialect, or a standard ASS or SSA header (SSAFORM_...).
  virtual int GetSSAForm() { return SSAFORM_DIALECT; }
  // Whether the entry ReadSubtitle gave last goes into the files RenderRange makes.
  virtual bool LastReadIsRendered() { return true; }
  // A source over a container's track whose entries it can give as the track stores them
  // (ReadStoredEntry): the track's own codec private data as stored, and true. False for
  // every other source.
  virtual bool GetStoredCodecPrivate(std::vector<uint8_t>& out) {
    out.clear();
    return false;
  }
  // The next entry as the track stores it (a Matroska block unchanged), its time (less the
  // bias) and duration in ns: 1, 0 when none is left.
  virtual int ReadStoredEntry(MediaPacket& out) {
    (void)out;
    return 0;
  }

  int IsCompatible(MEDIASOURCE* other) override;
  int SetActive(int active) override { bActive = active != 0; return 0; }
  bool IsActive() const { return bActive; }

protected:
  int64_t qwRangeBegin = 0;
  int64_t qwRangeEnd = INT64_MAX;
  bool bActive = false;
};

// Wraps a rendered subtitle file as a GAB2 chunk for AVI.
std::string MakeGAB2Chunk(const std::string& streamName, const std::string& file);

// A source whose subtitles are all held in memory: read from an SRT or SSA file (possibly
// inside a GAB2 chunk) or filled entry by entry; joining merges the lists.
class SUBTITLES : public SUBTITLESOURCE {
public:
  SUBTITLES();
  ~SUBTITLES() override;

  // Reads the file; the stream is kept, not owned. 1, or 0 when it is neither SRT nor SSA.
  int Open(BYTESTREAM* stream);
  // An empty source of the given format, for filling with AddEntry.
  void Create(int format);
  int Close() override;

  int GetFormat() override { return format; }
  int GetCompression() override { return compression; }
  void SetCompression(int c) { compression = c; }
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  void SetCodecPrivate(const std::vector<uint8_t>& data) { codecPrivate = data; }
  std::string GetCodecID() override;
  int64_t GetNextTimecode() override;
  int ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) override;
  int Seek(int64_t qwTime) override;  // first subtitle whose end is at or after the time (ns)
  bool IsEndOfStream() override { return current >= entries.size(); }
  int RenderRange(std::string& out, bool bGAB2) override;
  int Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t qwOffset) override;
  int QueryFeature(int id, int arg) override { return id == SUBFEATURE_FROM_FILE && fromFile; }
  // Bytes of all subtitles as Matroska blocks would carry them (SSA: near enough).
  int64_t GetSize() override;
  int64_t GetFileEntryCount() override { return fromFile ? fileEntries : -1; }

  // The SSA parts of the codec private data ("[Script Info]" and the styles block). A
  // header of a standard file is kept as it stands. 1, or 0 when the text has no
  // "[Script Info]" block.
  int ParseSSAHeader(const std::string& text);
  // The header blocks: as read for a standard file, else rendered from the records. For a
  // track (forTrack) the columns have their ASS names, in a file of the dialect its own.
  std::string RenderSSAHeader(bool forTrack = false) const;
  int GetSSAForm() override { return ssaForm; }
  // An SRT entry whose X2 is 0 is left out of rendered files.
  bool LastReadIsRendered() override { return current == 0 || entries[current - 1].x2 != 0; }

  // A subtitle of a Matroska block of this source's format (SSA blocks are split at
  // their style, VobSub kept as it is).
  void AddBlock(const uint8_t* data, size_t size, int64_t qwBegin, int64_t qwDuration);
  void AddEntry(SUBTITLEENTRY entry);
  int GetEntryCount() const { return static_cast<int>(entries.size()); }
  // SRT entries left out because their time line could not be read: line number (from 1)
  // and the line as it stands.
  struct SKIPPEDENTRY {
    int64_t line = 0;
    std::string text;
  };
  const std::vector<SKIPPEDENTRY>& GetSkippedEntries() const { return skipped; }
  const SUBTITLEENTRY& GetEntry(int i) const { return entries[static_cast<size_t>(i)]; }
  int GetStyleCount() const { return static_cast<int>(styles.size()); }
  const SSASTYLE& GetStyle(int i) const { return styles[static_cast<size_t>(i)]; }
  int AddStyle(const SSASTYLE& style);  // index, or -1 when the source holds the maximum
  const SSAINFO& GetInfo() const { return info; }
  int GetEncoding() const { return encoding; }

  // Bounds of what one source holds, so that a hostile file cannot take all memory.
  static constexpr size_t kMaxEntries = 4000000;
  static constexpr size_t kMaxEntryText = 256 * 1024;

private:
  int format = CODEC_UNKNOWN;
  int compression = 0;
  int encoding = SUBENC_UTF8;
  bool fromFile = false;
  BYTESTREAM* stream = nullptr;
  std::vector<SUBTITLEENTRY> entries;
  std::vector<SKIPPEDENTRY> skipped;
  std::vector<SSASTYLE> styles;
  SSAINFO info;
  std::vector<uint8_t> codecPrivate;  // VobSub
  int ssaForm = SSAFORM_DIALECT;
  std::string ssaHeader;    // standard SSA/ASS: the header blocks as read, CR LF line ends
  int64_t fileEntries = 0;  // entry lines of the file, less those the reader said it left out
  size_t current = 0;
  int readOrder = 1;

  struct Impl;
  int ReadSRT(class TextFileReader& reader);
  int ReadSSA(class TextFileReader& reader);
  int64_t CountEntryLines(class TextFileReader& reader);
  std::string EventsHeader() const;
  std::string BlockLayer(const SUBTITLEENTRY& e) const;
  void CheckTimes(SUBTITLEENTRY& e, size_t number);
  std::string StyleName(const SUBTITLEENTRY& e) const;
  void RenumberStyles();
  void UpdateDuration();
};

// Several subtitle sources that play one after another as one stream, each shifted by
// its offset. SSA blocks are re-emitted with the list's own ReadOrder.
class SUBTITLESOURCELIST : public SUBTITLESOURCE {
public:
  // The first part decides the format; later parts must have the same one.
  int Append(std::unique_ptr<SUBTITLESOURCE>& other, int64_t qwOffset) override;
  int GetFormat() override;
  int GetCompression() override;
  int GetCodecPrivate(std::vector<uint8_t>& out) override;
  std::string GetCodecID() override;
  int GetSSAForm() override;
  bool LastReadIsRendered() override { return !lastRead || lastRead->LastReadIsRendered(); }
  bool GetStoredCodecPrivate(std::vector<uint8_t>& out) override;
  int ReadStoredEntry(MediaPacket& out) override;
  int64_t GetNextTimecode() override;
  int ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) override;
  int Seek(int64_t qwTime) override;
  bool IsEndOfStream() override;
  int RenderRange(std::string& out, bool bGAB2) override;
  int SetActive(int active) override;
  int GetPartCount() const { return static_cast<int>(parts.size()); }
  // With the first part's own track elements.
  TrackFormat GetTrackFormat() override {
    TrackFormat f = SUBTITLESOURCE::GetTrackFormat();
    if (!parts.empty()) f.keptElements = parts.front().source->GetTrackFormat().keptElements;
    return f;
  }
  bool HasStoredTimes() override { return !parts.empty() && parts[0].source->HasStoredTimes(); }

private:
  struct PART {
    std::unique_ptr<SUBTITLESOURCE> source;
    int64_t offset = 0;  // ns
  };
  std::vector<PART> parts;
  size_t current = 0;
  int readOrder = 1;
  SUBTITLESOURCE* lastRead = nullptr;  // the part ReadSubtitle read from last
  // The part that delivers next; skips parts that have ended.
  PART* CurrentPart();
};
