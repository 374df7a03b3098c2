// IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320), as zlib's crc32 computes it:
// 0 starts a new CRC, and a CRC can be continued with more data.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
inline uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }

// The portable table-driven form alone (the one used without carry-less multiplication).
uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t length);
// Whether Crc32Update folds with carry-less multiplication on this processor.
bool Crc32IsAccelerated();
