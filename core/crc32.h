// IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320), as zlib's crc32 computes it:
// 0 starts a new CRC, and a CRC can be continued with more data.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
inline uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }

// The ways of computing it: table-driven slicing, folding with carry-less multiplication
// over 128-bit registers, and over 512-bit ones. Crc32Update takes the widest this processor
// has; Crc32UpdateVia takes the one named, or the next narrower one the processor has.
enum class Crc32Way { Portable, Fold, WideFold };
bool Crc32Has(Crc32Way way);
uint32_t Crc32UpdateVia(Crc32Way way, uint32_t crc, const void* data, size_t length);
