#include "matroska/ebmlwriter.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/bytestream.h"
#include "core/crc32.h"
#include "core/messages.h"
#include "core/strutil.h"

namespace {
constexpr uint8_t kZeros[4096] = {};

// Big-endian IEEE 754 double extended (x87 layout: sign+exponent in 16 bits, 64-bit
// mantissa with explicit integer bit).
void PutExtended(double v, uint8_t* out) {
  std::memset(out, 0, 10);
  if (v == 0.0) {
    if (std::signbit(v)) out[0] = 0x80;
    return;
  }
  uint16_t sign = std::signbit(v) ? 0x8000 : 0;
  double a = std::fabs(v);
  uint16_t exp;
  uint64_t mant;
  if (std::isinf(a)) {
    exp = 0x7FFF;
    mant = uint64_t(1) << 63;
  } else if (std::isnan(a)) {
    exp = 0x7FFF;
    mant = uint64_t(3) << 62;
  } else {
    int e = 0;
    double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    exp = uint16_t(e - 1 + 16383);
    mant = uint64_t(std::ldexp(m, 64));
  }
  uint16_t se = uint16_t(sign | exp);
  out[0] = uint8_t(se >> 8);
  out[1] = uint8_t(se);
  for (int i = 0; i < 8; i++) out[2 + i] = uint8_t(mant >> (8 * (7 - i)));
}

bool PutZeros(EBMLSink& sink, uint64_t n) {
  while (n > 0) {
    size_t k = n < sizeof(kZeros) ? size_t(n) : sizeof(kZeros);
    if (!sink.Put(kZeros, k)) return false;
    n -= k;
  }
  return true;
}
}  // namespace

// ---- sinks ----

bool EBMLStreamSink::Put(const void* p, size_t n) {
  if (failed) return false;
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    int k = n > size_t(1 << 30) ? (1 << 30) : int(n);
    int w = stream->Write(c, k);
    if (w != k || stream->HasWriteError()) {
      failed = true;
      return false;
    }
    c += k;
    n -= size_t(k);
    count += uint64_t(k);
  }
  return true;
}

bool EBMLBufferSink::Put(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  buf.insert(buf.end(), b, b + n);
  count += n;
  return true;
}

bool EBMLCrcSink::Put(const void* p, size_t n) {
  crc = Crc32Update(crc, p, n);
  count += n;
  return true;
}

uint32_t EBMLCrc32(const void* p, size_t n) {
  EBMLCrcSink s;
  s.Put(p, n);
  return s.Value();
}

// ---- element ----

EBMLWriterElement::EBMLWriterElement(const EBMLID& id, const EBMLWriteOptions* options)
    : idCode(id), opts(options) {
  static const EBMLWriteOptions kDefaults;
  if (!opts) opts = &kDefaults;
}

EBMLWriterElement::~EBMLWriterElement() = default;

void EBMLWriterElement::SetPayload(std::shared_ptr<const ByteBuffer> buffer) { refBuffer = std::move(buffer); }

void EBMLWriterElement::SetPayloadBytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  ownBytes.assign(b, b + n);
}

void EBMLWriterElement::SetUIntPayload(uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) n++;
  ownBytes.resize(size_t(n));
  for (int i = 0; i < n; i++) ownBytes[size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

void EBMLWriterElement::SetSIntPayload(int64_t v) {
  // Enough bytes for 2*|v|, so the sign bit always fits.
  uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  int n = 1;
  while (n < 8 && (mag >> (8 * n - 1)) != 0) n++;
  ownBytes.resize(size_t(n));
  uint64_t u = uint64_t(v);
  for (int i = 0; i < n; i++) ownBytes[size_t(i)] = uint8_t(u >> (8 * (n - 1 - i)));
}

void EBMLWriterElement::SetFloatPayload(double v) {
  int width = opts->floatWidth;
  if (width == 64) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    ownBytes.resize(8);
    for (int i = 0; i < 8; i++) ownBytes[size_t(i)] = uint8_t(u >> (8 * (7 - i)));
  } else if (width == 80) {
    ownBytes.resize(10);
    PutExtended(v, ownBytes.data());
  } else {
    float f = float(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    ownBytes.resize(4);
    for (int i = 0; i < 4; i++) ownBytes[size_t(i)] = uint8_t(u >> (8 * (3 - i)));
  }
}

EBMLWriterElement* EBMLWriterElement::AddChild(std::unique_ptr<EBMLWriterElement> child, int position) {
  master = true;
  bool atEnd = (position & ADD_END) != 0;
  if (!(position & ADD_KEEP) && opts->rng) atEnd = ((*opts->rng)() & 1) == 0;
  EBMLWriterElement* raw = child.get();
  if (atEnd) children.push_back(std::move(child));
  else children.insert(children.begin(), std::move(child));
  return raw;
}

EBMLWriterElement* EBMLWriterElement::AddMaster(uint32_t id, int position) {
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->master = true;
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddUInt(uint32_t id, uint64_t value, int position) {
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetUIntPayload(value);
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddUIntDef(uint32_t id, uint64_t value, uint64_t def, int position) {
  return value == def ? nullptr : AddUInt(id, value, position);
}

EBMLWriterElement* EBMLWriterElement::AddSInt(uint32_t id, int64_t value, int position) {
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetSIntPayload(value);
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddSIntDef(uint32_t id, int64_t value, int64_t def, int position) {
  return value == def ? nullptr : AddSInt(id, value, position);
}

EBMLWriterElement* EBMLWriterElement::AddFloat(uint32_t id, double value, int position) {
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetFloatPayload(value);
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddFloatDef(uint32_t id, double value, double def, int position) {
  return std::fabs(value - def) <= 1e-6 ? nullptr : AddFloat(id, value, position);
}

EBMLWriterElement* EBMLWriterElement::AddString(uint32_t id, const std::string& text, int position) {
  if (text.empty()) return nullptr;
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetPayloadBytes(text.data(), text.size());
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddBinary(uint32_t id, const void* p, size_t n, int position) {
  if (!p) return nullptr;
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetPayloadBytes(p, n);
  return AddChild(std::move(e), position);
}

EBMLWriterElement* EBMLWriterElement::AddBinaryRef(uint32_t id, std::shared_ptr<const ByteBuffer> buffer,
                                                int position) {
  if (!buffer) return nullptr;
  auto e = std::make_unique<EBMLWriterElement>(id, opts);
  e->SetPayload(std::move(buffer));
  return AddChild(std::move(e), position);
}

void EBMLWriterElement::SetFixedSize(uint64_t total) {
  fixedTotal = total;
  if (total == 0) forcedSizeLength = 0;
}

uint64_t EBMLWriterElement::ChildrenSum() const {
  uint64_t sum = crc ? 6 : 0;
  for (const auto& c : children) sum += uint64_t(c->idCode.length) + uint64_t(c->sizeLength) + c->payloadSize;
  return sum;
}

uint64_t EBMLWriterElement::ComputeSizes() {
  layoutOK = true;
  voidGap = 0;
  if (master || !children.empty()) {
    for (auto& c : children) {
      c->ComputeSizes();
      if (!c->layoutOK) layoutOK = false;
    }
  }
  uint64_t content = (master || !children.empty()) ? ChildrenSum()
                                                  : uint64_t(ownBytes.size()) + (refBuffer ? refBuffer->Length() : 0);
  if (fixedTotal != 0) {
    uint64_t idLen = idCode.length;
    int len = forcedSizeLength;
    if (len == 0) len = fixedTotal > idLen ? VIntMinLength(fixedTotal - idLen) : 1;
    if (len == 0 || fixedTotal < idLen + uint64_t(len)) {
      layoutOK = false;
      len = 1;
    }
    sizeLength = len;
    payloadSize = fixedTotal >= idLen + uint64_t(len) ? fixedTotal - idLen - uint64_t(len) : 0;
    if (content > payloadSize) {
      layoutOK = false;
    } else if (master || !children.empty()) {
      uint64_t gap = payloadSize - content;
      if (gap == 1) {
        // A Void needs two bytes: let one child take the byte with a longer size field.
        for (auto& c : children) {
          if (c->fixedTotal == 0 && c->sizeLength < 8) {
            c->forcedSizeLength = c->sizeLength + 1;
            c->ComputeSizes();
            gap = 0;
            break;
          }
        }
        if (gap == 1) layoutOK = false;
      }
      voidGap = gap;
    }
    EncodeVInt(payloadSize, sizeField, sizeLength);
  } else {
    payloadSize = content;
    sizeLength = EncodeVInt(payloadSize, sizeField, forcedSizeLength);
    if (sizeLength == 0) {
      layoutOK = false;
      sizeLength = 8;
    }
  }
  return uint64_t(idCode.length) + uint64_t(sizeLength) + payloadSize;
}

uint64_t EBMLWriterElement::GetTotalSize() { return ComputeSizes(); }

bool EBMLWriterElement::EmitHeader(EBMLSink& sink) const {
  return sink.Put(idCode.bytes, idCode.length) && sink.Put(sizeField, size_t(sizeLength));
}

bool EBMLWriterElement::EmitChildren(EBMLSink& sink) const {
  for (const auto& c : children)
    if (!c->Emit(sink)) return false;
  return EBMLPutVoid(sink, voidGap);
}

bool EBMLWriterElement::Emit(EBMLSink& sink) const {
  if (!EmitHeader(sink)) return false;
  if (master || !children.empty()) {
    if (crc) {
      if (auto* bs = dynamic_cast<EBMLBufferSink*>(&sink)) {
        // In memory the children are checksummed where they were written, while hot.
        static const uint8_t kPlaceholder[6] = {0xBF, 0x84, 0, 0, 0, 0};
        size_t at = bs->Buffer().size();
        if (!sink.Put(kPlaceholder, 6) || !EmitChildren(sink)) return false;
        std::vector<uint8_t>& b = bs->Buffer();
        uint32_t v = EBMLCrc32(b.data() + at + 6, b.size() - at - 6);
        for (int i = 0; i < 4; i++) b[at + 2 + size_t(i)] = uint8_t(v >> (8 * i));
        return true;
      }
      EBMLCrcSink c;
      EmitChildren(c);
      uint32_t v = c.Value();
      uint8_t crcElement[6] = {0xBF, 0x84, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      if (!sink.Put(crcElement, 6)) return false;
    }
    return EmitChildren(sink);
  }
  uint64_t done = 0;
  if (!ownBytes.empty()) {
    if (!sink.Put(ownBytes.data(), ownBytes.size())) return false;
    done += ownBytes.size();
  }
  if (refBuffer && refBuffer->Length()) {
    if (!sink.Put(refBuffer->Data(), refBuffer->Length())) return false;
    done += refBuffer->Length();
  }
  return done >= payloadSize || PutZeros(sink, payloadSize - done);
}

int EBMLWriterElement::Write(EBMLSink& sink) {
  uint64_t total = ComputeSizes();
  if (!layoutOK) return EBMLW_ERR_LAYOUT;
  uint64_t start = sink.Count();
  if (!Emit(sink)) return EBMLW_ERR_WRITE;
  uint64_t written = sink.Count() - start;
  assert(written == total);
  return written == total ? EBMLW_OK : EBMLW_ERR_LAYOUT;
}

// ---- Void ----

std::vector<uint8_t> EBMLVoidHeader(uint64_t gap, uint64_t* payload) {
  std::vector<uint8_t> h(9);
  h[0] = 0xEC;
  int len;
  uint64_t pay;
  if (gap < 2) {
    *payload = 0;
    return {};
  } else if (gap == 2) {
    len = 1;
    pay = 0;
  } else if (gap < 10) {
    len = int(gap - 2);
    pay = 1;
  } else {
    len = 8;
    pay = gap - 9;
  }
  EncodeVInt(pay, h.data() + 1, len);
  h.resize(size_t(1 + len));
  *payload = pay;
  return h;
}

bool EBMLPutVoid(EBMLSink& sink, uint64_t gap) {
  if (gap == 0) return true;
  if (gap == 1) return false;
  uint64_t pay = 0;
  std::vector<uint8_t> h = EBMLVoidHeader(gap, &pay);
  return sink.Put(h.data(), h.size()) && PutZeros(sink, pay);
}

// ---- reservations ----

EBMLReservation::~EBMLReservation() {
  if (pending) {
    LogLine(5, StrFormat("(mkv writer) reserved %s at %lld (%llu bytes) was never filled", name,
                         static_cast<long long>(pos), static_cast<unsigned long long>(size)));
    assert(!"reservation left unfilled");
  }
}

void EBMLReservation::Reserve(const char* what, int64_t absPos, uint64_t bytes) {
  name = what;
  pos = absPos;
  size = bytes;
  pending = true;
}

int EBMLReservation::Fill(BYTESTREAM* stream, EBMLWriterElement& element) {
  if (!pending) return EBMLW_ERR_LAYOUT;
  if (element.GetTotalSize() != size || !element.LayoutOK()) return EBMLW_ERR_LAYOUT;
  int64_t back = stream->GetPos();
  if (back < 0 || stream->Seek(pos) < 0) return EBMLW_ERR_WRITE;
  EBMLStreamSink sink(stream);
  int r = element.Write(sink);
  if (stream->Seek(back) < 0 && r == EBMLW_OK) r = EBMLW_ERR_WRITE;
  if (r == EBMLW_OK) pending = false;
  return r;
}

int EBMLReservation::FillBytes(BYTESTREAM* stream, const void* p, size_t n) {
  if (!pending || n != size) return EBMLW_ERR_LAYOUT;
  int64_t back = stream->GetPos();
  if (back < 0 || stream->Seek(pos) < 0) return EBMLW_ERR_WRITE;
  EBMLStreamSink sink(stream);
  bool ok = sink.Put(p, n);
  if (stream->Seek(back) < 0) ok = false;
  if (!ok) return EBMLW_ERR_WRITE;
  pending = false;
  return EBMLW_OK;
}

int EBMLReservation::FillFront(BYTESTREAM* stream, EBMLWriterElement& element) {
  uint64_t total = element.GetTotalSize();
  if (!pending || !element.LayoutOK() || total > size || size - total == 1) return EBMLW_ERR_LAYOUT;
  int64_t back = stream->GetPos();
  if (back < 0 || stream->Seek(pos) < 0) return EBMLW_ERR_WRITE;
  EBMLStreamSink sink(stream);
  int r = element.Write(sink);
  if (stream->Seek(back) < 0 && r == EBMLW_OK) r = EBMLW_ERR_WRITE;
  if (r != EBMLW_OK) return r;
  pos += int64_t(total);
  size -= total;
  if (size == 0) pending = false;
  return EBMLW_OK;
}

int EBMLReservation::FillVoid(BYTESTREAM* stream) {
  if (!pending) return size == 0 ? EBMLW_OK : EBMLW_ERR_LAYOUT;
  if (size == 1) return EBMLW_ERR_LAYOUT;
  int64_t back = stream->GetPos();
  if (back < 0 || stream->Seek(pos) < 0) return EBMLW_ERR_WRITE;
  EBMLStreamSink sink(stream);
  bool ok = EBMLPutVoid(sink, size);
  if (stream->Seek(back) < 0) ok = false;
  if (!ok) return EBMLW_ERR_WRITE;
  pending = false;
  return EBMLW_OK;
}
