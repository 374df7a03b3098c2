// Builds EBML byte vectors for tests: one call per element, so every field of an invalid
// input can be named where the case is written.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "matroska/ebmlcoding.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes IdBytes(uint32_t id) {
  EBMLID e = EBMLID::FromValue(id);
  return Bytes(e.bytes, e.bytes + e.length);
}
inline Bytes SizeBytes(uint64_t v, int forced = 0) {
  uint8_t b[8];
  int n = EncodeVInt(v, b, forced);
  return Bytes(b, b + n);
}
// Element with its real size.
inline Bytes El(uint32_t id, const Bytes& payload) { return Cat({IdBytes(id), SizeBytes(payload.size()), payload}); }
// Element whose size field says something else than the payload length.
inline Bytes ElSized(uint32_t id, uint64_t claimed, const Bytes& payload, int forced = 0) {
  return Cat({IdBytes(id), SizeBytes(claimed, forced), payload});
}
// Element of unknown size (8-byte all-ones pattern).
inline Bytes ElUnknown(uint32_t id, const Bytes& payload) {
  return Cat({IdBytes(id), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, payload});
}
inline Bytes UInt(uint32_t id, uint64_t v) {
  Bytes p;
  do {
    p.insert(p.begin(), uint8_t(v));
    v >>= 8;
  } while (v);
  return El(id, p);
}
inline Bytes SInt(uint32_t id, int64_t v) {
  Bytes p;
  for (int i = 7; i >= 0; i--) p.push_back(uint8_t(uint64_t(v) >> (8 * i)));
  while (p.size() > 1 && ((p[0] == 0x00 && !(p[1] & 0x80)) || (p[0] == 0xFF && (p[1] & 0x80)))) p.erase(p.begin());
  return El(id, p);
}
// Unsigned value in exactly `width` payload bytes.
inline Bytes UIntFixed(uint32_t id, uint64_t v, int width) {
  Bytes p;
  for (int i = width - 1; i >= 0; i--) p.push_back(uint8_t(v >> (8 * i)));
  return El(id, p);
}
inline Bytes Str(uint32_t id, const std::string& s) { return El(id, Bytes(s.begin(), s.end())); }
inline Bytes Float8(uint32_t id, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  Bytes p;
  for (int i = 7; i >= 0; i--) p.push_back(uint8_t(v >> (8 * i)));
  return El(id, p);
}
inline Bytes Filler(size_t n, uint8_t v) { return Bytes(n, v); }

// Common pieces of a small Matroska file.
inline Bytes EbmlHeader(const std::string& docType = "matroska") {
  return El(0x1A45DFA3, Cat({UInt(0x4286, 1), UInt(0x42F7, 1), UInt(0x42F2, 4), UInt(0x42F3, 8),
                             Str(0x4282, docType), UInt(0x4287, 4), UInt(0x4285, 2)}));
}
inline Bytes Info(uint64_t scale = 1000000) { return El(0x1549A966, Cat({UInt(0x2AD7B1, scale), Str(0x4D80, "test")})); }
inline Bytes AudioTrack(uint64_t number, const std::string& codec, const Bytes& extra = {}) {
  return El(0xAE, Cat({UInt(0xD7, number), UInt(0x73C5, 1000 + number), UInt(0x83, 2), Str(0x86, codec),
                       El(0xE1, Cat({Float8(0xB5, 48000.0), UInt(0x9F, 2)})), extra}));
}
inline Bytes Tracks(const Bytes& entries) { return El(0x1654AE6B, entries); }
// SimpleBlock payload: track number (1 byte), relative timecode, flags, then data.
inline Bytes BlockBody(uint8_t track, int16_t rel, uint8_t flags, const Bytes& data) {
  return Cat({Bytes{uint8_t(0x80 | track), uint8_t(uint16_t(rel) >> 8), uint8_t(rel), flags}, data});
}
inline Bytes Simple(uint8_t track, int16_t rel, const Bytes& data, uint8_t flags = 0x80) {
  return El(0xA3, BlockBody(track, rel, flags, data));
}
inline Bytes Cluster(uint64_t tc, const Bytes& children) { return El(0x1F43B675, Cat({UInt(0xE7, tc), children})); }
inline Bytes Segment(const Bytes& children) { return El(0x18538067, children); }
inline Bytes File(const Bytes& segmentChildren) { return Cat({EbmlHeader(), Segment(segmentChildren)}); }
