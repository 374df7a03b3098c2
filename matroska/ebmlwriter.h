// Write side of EBML: an element tree built in memory, sized in one pass (GetTotalSize)
// and serialised in a second (Write) into a sink (a stream, a buffer, a CRC, or nothing
// when only measuring). Space kept for later (SetFixedSize) is padded with a Void.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "matroska/ebmlcoding.h"

class BYTESTREAM;

// Result codes of the write side.
enum : int {
  EBMLW_OK = 1,
  EBMLW_ERR_WRITE = -1,   // the stream refused bytes or a seek
  EBMLW_ERR_LAYOUT = -4,  // an element does not fit its reservation, or sizes disagree
};

// Where serialised bytes go. Put returns false once the destination failed.
class EBMLSink {
public:
  virtual ~EBMLSink() = default;
  virtual bool Put(const void* p, size_t n) = 0;
  uint64_t Count() const { return count; }

protected:
  uint64_t count = 0;
};

// Bytes go to a stream; every write result is checked.
class EBMLStreamSink : public EBMLSink {
public:
  explicit EBMLStreamSink(BYTESTREAM* s) : stream(s) {}
  bool Put(const void* p, size_t n) override;
  bool Failed() const { return failed; }

private:
  BYTESTREAM* stream;
  bool failed = false;
};

// Bytes are appended to a vector (tests, small elements).
class EBMLBufferSink : public EBMLSink {
public:
  explicit EBMLBufferSink(std::vector<uint8_t>& b) : buf(b) {}
  bool Put(const void* p, size_t n) override;
  std::vector<uint8_t>& Buffer() { return buf; }

private:
  std::vector<uint8_t>& buf;
};

// Only counts.
class EBMLMeasureSink : public EBMLSink {
public:
  bool Put(const void*, size_t n) override { count += n; return true; }
};

// IEEE 802.3 CRC-32 of everything put.
class EBMLCrcSink : public EBMLSink {
public:
  bool Put(const void* p, size_t n) override;
  uint32_t Value() const { return crc; }

private:
  uint32_t crc = 0;  // zlib convention: 0 starts a new CRC
};

uint32_t EBMLCrc32(const void* p, size_t n);

// Per-tree options: the float width (32, 64 or 80) and, when rng is set, the random
// placement of children added without ADD_KEEP.
struct EBMLWriteOptions {
  int floatWidth = 32;
  std::minstd_rand* rng = nullptr;
};

class EBMLWriterElement {
public:
  // AddChild positions: bit 1 appends (else the child goes to the front), bit 2 keeps the
  // place even when the order is randomised.
  enum : int { ADD_FRONT = 0, ADD_END = 2, ADD_KEEP = 4, ADD_END_KEEP = 6 };

  explicit EBMLWriterElement(const EBMLID& id, const EBMLWriteOptions* options = nullptr);
  explicit EBMLWriterElement(uint32_t id, const EBMLWriteOptions* options = nullptr)
      : EBMLWriterElement(EBMLID::FromValue(id), options) {}
  EBMLWriterElement(const EBMLWriterElement&) = delete;
  EBMLWriterElement& operator=(const EBMLWriterElement&) = delete;
  ~EBMLWriterElement();

  void SetID(const EBMLID& id) { idCode = id; }
  const EBMLID& GetID() const { return idCode; }
  const EBMLWriteOptions* GetOptions() const { return opts; }
  // A master without children yet (an empty Cues, a Cluster being filled).
  void SetMaster() { master = true; }

  // Leaf payload: the owned bytes first, then the referenced buffer (both optional).
  void SetPayload(std::shared_ptr<const ByteBuffer> buffer);
  void SetPayloadBytes(const void* p, size_t n);
  void SetUIntPayload(uint64_t v);
  void SetSIntPayload(int64_t v);
  void SetFloatPayload(double v);

  // Children. Every Add* returns the element added, or null when it was skipped.
  EBMLWriterElement* AddChild(std::unique_ptr<EBMLWriterElement> child, int position = ADD_END);
  EBMLWriterElement* AddMaster(uint32_t id, int position = ADD_END);
  EBMLWriterElement* AddUInt(uint32_t id, uint64_t value, int position = ADD_END);
  EBMLWriterElement* AddUIntDef(uint32_t id, uint64_t value, uint64_t def, int position = ADD_END);
  EBMLWriterElement* AddSInt(uint32_t id, int64_t value, int position = ADD_END);
  EBMLWriterElement* AddSIntDef(uint32_t id, int64_t value, int64_t def, int position = ADD_END);
  EBMLWriterElement* AddFloat(uint32_t id, double value, int position = ADD_END);
  // Skipped when |value - def| <= 1e-6.
  EBMLWriterElement* AddFloatDef(uint32_t id, double value, double def, int position = ADD_END);
  // Skipped when the text is empty.
  EBMLWriterElement* AddString(uint32_t id, const std::string& text, int position = ADD_END);
  // Skipped when p is null.
  EBMLWriterElement* AddBinary(uint32_t id, const void* p, size_t n, int position = ADD_END);
  EBMLWriterElement* AddBinaryRef(uint32_t id, std::shared_ptr<const ByteBuffer> buffer,
                                  int position = ADD_END);

  size_t ChildCount() const { return children.size(); }
  EBMLWriterElement* Child(size_t i) { return children[i].get(); }

  // Reserve exactly total bytes for the whole element; what the children leave over is
  // filled with a Void. 0 clears the reservation.
  void SetFixedSize(uint64_t total);
  bool IsFixedSize() const { return fixedTotal != 0; }
  // Force the size field to n bytes (1..8); 0 returns to minimal coding.
  void SetForcedSizeLength(int n) { forcedSizeLength = n; }
  // A CRC-32 element is written in front of the children, over all of them.
  void EnableCRC() { crc = true; }

  // Size pass: computes every payload size below this element and returns the element's
  // whole size (ID + size field + payload). The one place where sizes are computed.
  uint64_t GetTotalSize();
  uint64_t GetPayloadSize() const { return payloadSize; }
  // False when the last GetTotalSize found children larger than a reservation or a
  // one-byte gap that no Void can fill.
  bool LayoutOK() const { return layoutOK; }

  // Serialises the element (after a size pass of its own); EBMLW_OK or a failure code.
  // The bytes put are checked against the measured size.
  [[nodiscard]] int Write(EBMLSink& sink);

private:
  uint64_t ComputeSizes();
  bool Emit(EBMLSink& sink) const;
  bool EmitChildren(EBMLSink& sink) const;
  bool EmitHeader(EBMLSink& sink) const;
  uint64_t ChildrenSum() const;

  EBMLID idCode;
  const EBMLWriteOptions* opts;
  std::vector<std::unique_ptr<EBMLWriterElement>> children;
  std::vector<uint8_t> ownBytes;
  std::shared_ptr<const ByteBuffer> refBuffer;
  uint64_t fixedTotal = 0;
  uint64_t payloadSize = 0;
  uint64_t voidGap = 0;  // padding written after the children of a fixed element
  int forcedSizeLength = 0;
  int sizeLength = 1;
  uint8_t sizeField[8] = {0};
  bool crc = false;
  bool master = false;
  bool layoutOK = true;
};

// Bytes of a Void element that fills exactly gap bytes (gap >= 2): one-byte size fields
// with a one-byte payload below 10 bytes, an 8-byte size field from 10 on.
std::vector<uint8_t> EBMLVoidHeader(uint64_t gap, uint64_t* payload);

// Writes a Void of exactly gap bytes to the sink (gap 0 writes nothing, 1 fails).
bool EBMLPutVoid(EBMLSink& sink, uint64_t gap);

// Space in a stream that is written now and filled in later. Whoever reserves gets this
// object and must fill it, or abandon it on a failure path; an unfilled reservation is
// reported when it goes away.
class EBMLReservation {
public:
  EBMLReservation() = default;
  EBMLReservation(const EBMLReservation&) = delete;
  EBMLReservation& operator=(const EBMLReservation&) = delete;
  ~EBMLReservation();

  void Reserve(const char* what, int64_t absPos, uint64_t size);
  bool IsPending() const { return pending; }
  int64_t GetPos() const { return pos; }
  uint64_t GetSize() const { return size; }

  // Writes element (whose total size must equal the reserved size) at the reserved place
  // and returns the stream to where it was. EBMLW_OK or a failure code.
  [[nodiscard]] int Fill(BYTESTREAM* stream, EBMLWriterElement& element);
  [[nodiscard]] int FillBytes(BYTESTREAM* stream, const void* p, size_t n);
  // For an area shared by several elements: writes element at the start of what is left
  // and keeps the rest reserved. FillVoid closes the area with a Void over the rest.
  [[nodiscard]] int FillFront(BYTESTREAM* stream, EBMLWriterElement& element);
  [[nodiscard]] int FillVoid(BYTESTREAM* stream);
  void Abandon() { pending = false; }

private:
  const char* name = "";
  int64_t pos = 0;
  uint64_t size = 0;
  bool pending = false;
};
