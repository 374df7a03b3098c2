// Read side of EBML: element objects that walk a byte stream lazily, the message channel
// through which the parser reports structure problems, and a read cache that makes the
// many small reads of EBML parsing cheap.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/bytestream.h"
#include "matroska/ebmlcoding.h"
#include "matroska/elements.h"

// ---------------------------------------------------------------------------------------
// Parser messages. Levels, in the order of their texts.
enum : int {
  MKVMSG_NOTE = 0,
  MKVMSG_WARNING = 1,
  MKVMSG_FATAL = 2,
  MKVMSG_BORKED = 3,      // structural error
  MKVMSG_OBFUSCATED = 4,  // legal but pointless construct
};

// Switch (on by default) and style flag (on by default: the long form with the position).
void MKVSetParserMessages(bool on);
bool MKVGetParserMessages();
void MKVSetParserMessageStyle(bool longForm);

// "(mkv parser) <level>: \n  pos. <p>: <text>\n\n" (without "pos." when p is 0), given
// to the log. Every message also counts in a per-level counter, also when switched off.
void MKVParserMessage(int level, int64_t pos, const std::string& text);
std::string MKVFormatParserMessage(int level, int64_t pos, const std::string& text);
// Messages reported since the counters were last reset, per level (MKVMSG_*).
int64_t MKVParserMessageCount(int level);
void MKVResetParserMessageCounts();

// ---------------------------------------------------------------------------------------
// A read window over another stream: small reads and short seeks are served from memory.
// The window is fixed in size, so memory does not depend on what the file says.
class EBMLREADCACHE final : public BYTESTREAM {
public:
  explicit EBMLREADCACHE(BYTESTREAM* source, int windowSize = 1 << 20);
  int Read(void* lpBuffer, int dwLength) override;
  // A payload read: what the window holds is copied, a rest of kDirectMin bytes or more goes
  // from the stream below straight into the caller's buffer (and the window refills small
  // after it), a shorter one through the window.
  int ReadDirect(void* lpBuffer, int dwLength);
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return size; }
  int Seek(int64_t qwPos) override;
  bool IsEndOfStream() override { return pos >= size; }
  std::string GetName() override { return source ? source->GetName() : std::string(); }
  int Close() override { return 1; }
  BYTESTREAM* GetSource() { return source; }

private:
  static constexpr int kDirectRead = 32768;
  static constexpr int kDirectMin = 8192;  // ReadDirect: shorter rests go through the window
  static constexpr int kSmallFill = 128;  // after a frame: the next headers only
  BYTESTREAM* source;
  std::vector<uint8_t> window;
  int nextFill = 0;      // bytes the next refill reads
  int64_t winStart = 0;  // stream position of window[0]
  int winLen = 0;
  int64_t pos = 0;
  int64_t size = 0;
};

// ---------------------------------------------------------------------------------------
// Largest payload GetData() loads into memory; bigger payloads are reported and left unread.
constexpr uint64_t EBML_MAX_PAYLOAD = 256ull << 20;

class EBMLElement;
using EBMLElementPtr = std::unique_ptr<EBMLElement>;
using EBMLElementList = std::vector<EBMLElementPtr>;

// One element of an EBML document. Created by its parent's factory (the element table),
// which reads the size at the current stream position. Payloads are read on request and
// cached. Sizes are checked against the parent and the stream when the element is read:
// an element that claims more than its parent holds is reported and cut at the parent's
// end; an element of unknown size extends to where an ID that does not belong to it
// appears (found lazily, as the walk reaches it).
class EBMLElement {
public:
  // The root of a tree: the whole stream, type code ETC_ROOT, master.
  static EBMLElementPtr CreateRoot(BYTESTREAM* stream);

  EBMLElement(const EBMLElement&) = delete;
  EBMLElement& operator=(const EBMLElement&) = delete;
  virtual ~EBMLElement() = default;

  // Identity.
  int GetTypeCode() const { return info ? info->typeCode : typeCode; }
  const char* GetTypeString() const;
  int GetDataType() const { return info ? info->dataType : dataType; }
  bool GetMultiFlag() const { return info && info->multi; }
  bool IsMaster() const { return GetDataType() == EBMLTYPE_MASTER; }
  const EBMLID& GetID() const { return id; }
  const MKVElementInfo* GetInfo() const { return info; }

  // Geometry.
  uint64_t GetSize() const { return size; }
  int64_t GetStart() const { return start; }
  int64_t GetDataStart() const { return dataStart; }
  int64_t GetEnd() const { return dataStart + int64_t(size); }
  int GetHeaderLength() const { return int(dataStart - start); }
  int64_t GetRelativeStart() const { return parent ? start - parent->dataStart : start; }
  int64_t GetRelativeDataStart() const { return parent ? dataStart - parent->dataStart : dataStart; }
  // Unknown size as written; while true, GetSize() is the room up to the parent's end.
  bool IsSizeUnknown() const { return sizeUnknown; }
  // Size as written in the file (before any cut); differs from GetSize() when cut.
  uint64_t GetWrittenSize() const { return writtenSize; }
  bool WasCut() const { return cut; }
  int GetLevel() const;
  EBMLElement* GetParent() const { return parent; }
  BYTESTREAM* GetStream() const { return stream; }
  uint64_t GetContainerSize() const;
  int SeekInside(int64_t offset) { return stream->Seek(dataStart + offset); }

  // Walking. Every returned element is owned by the caller; parents must outlive it.
  // The element found at the current stream position, as a child of this one; null at
  // the end of this element's data or when no valid ID can be read there.
  EBMLElementPtr ReadElement();
  EBMLElementPtr GetFirstChild();
  bool HasNextSibling();
  EBMLElementPtr GetNextSibling();
  // Next following sibling with this ID (others are skipped by their sizes).
  EBMLElementPtr FindNextSibling(const EBMLID& wanted);
  // One pass over the children collecting those with the ID; stops after an element with
  // stopId (when valid) or at maxChildren. Returns whether anything was found.
  bool Search(EBMLElementList& list, const EBMLID& wanted, const EBMLID& stopId = EBMLID());
  // One pass sorting the children with one of ids[0..count) into lists[0..count).
  // Returns whether any list is non-empty.
  bool SearchMulti(EBMLElementList* lists, const EBMLID* ids, int count, const EBMLID& stopId = EBMLID());
  void SetMaxChildren(int n) { maxChildren = n; }
  int GetMaxChildren() const { return maxChildren; }

  // Reads the element at segment data start + the SeekPosition's value; returns it when its
  // ID equals wanted, else null (the element is dropped).
  static EBMLElementPtr FollowPosition(EBMLElement* segment, const EBMLID& wanted, uint64_t relativePosition);

  // Moves an element of unknown size to its real end by walking its children. Returns the
  // resolved size. Elements of known size return their size at once.
  uint64_t ResolveSize();
  static constexpr int kMaxUnknownNesting = 16;
  // The walk found this element's end (used by children of unknown-size parents).
  void SetResolvedSize(uint64_t s);

  // Payload (cached). Null when the payload is larger than EBML_MAX_PAYLOAD or cannot be
  // read completely (reported).
  const ByteBuffer* GetData();
  uint64_t AsUInt();
  int64_t AsSInt();
  double AsFloat();
  std::string AsString();
  void Release() { payload.reset(); }

  // The stream position right after this element.
  int SkipPast() { return stream->Seek(GetEnd()); }

  // Reads an ID at the stream's current position. Returns its length (1..4), 0 when no byte
  // can be read, -1 when the bytes are no valid ID (reported with the position).
  static int ReadID(BYTESTREAM* s, EBMLID& out);
  // Reads a coded size; returns its length (1..8) and sets unknown for the all-ones
  // pattern; 0 on end of data, -1 for a first byte of 0.
  static int ReadSize(BYTESTREAM* s, uint64_t& value, bool& unknown);

protected:
  EBMLElement() = default;
  // Creates the child with this ID (just read at idStart) from the table, or an unknown
  // element, reading its size; null when no size can be read.
  EBMLElementPtr CreateChild(const EBMLID& childId, int64_t idStart);
  // True when an ID ends this (unknown-size) element: it belongs to an ancestor.
  bool EndsUnknownSize(const EBMLID& childId) const;
  uint64_t ResolveSize(int depth);
  // End of the room the children may use: own end, for unknown sizes the parent's end.
  int64_t ChildLimit() const { return GetEnd(); }

  EBMLElement* parent = nullptr;
  uint64_t size = 0;
  uint64_t writtenSize = 0;
  int64_t dataStart = 0;
  int64_t start = 0;
  BYTESTREAM* stream = nullptr;
  const MKVElementInfo* info = nullptr;  // null for the root and unknown elements
  int typeCode = ETC_UNKNOWN;
  int dataType = EBMLTYPE_BINARY;
  int maxChildren = 100000;
  EBMLID id;
  bool sizeUnknown = false;
  bool cut = false;
  std::unique_ptr<ByteBuffer> payload;
};

// Big-endian float of 4, 8 or 10 (x87 extended) bytes; 0.0 for any other length.
double EBMLDecodeFloat(const uint8_t* p, size_t n);
