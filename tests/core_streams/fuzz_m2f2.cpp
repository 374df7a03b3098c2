// Any bytes as a CDXA file over a memory block: every result stays within its range and
// the position never passes what was read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/m2f2sectorstream.h"
#include "core/memblockstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  MEMBLOCKSTREAM mem;
  if (mem.Fill(data, static_cast<int>(size)) != 1) std::abort();
  M2F2SECTORSTREAM s;
  s.SetVerifyEDC(size > 0 && (data[size - 1] & 1));
  int r = s.Open(&mem);
  if (r != 1 && r != -1) std::abort();
  if (r != 1) return 0;
  int64_t total = s.GetSize();
  if (total < 0 || total != s.GetSectorCount() * M2F2_USER_SIZE) std::abort();
  std::vector<uint8_t> buf(8192);
  // Read lengths and seek targets come from the input's first bytes.
  for (size_t i = 0; i < 16 && i + 2 < size; ++i) {
    int len = (data[i] << 5) | (data[i + 1] & 31);
    int64_t at = static_cast<int64_t>(data[i + 2]) * 997;
    if (s.Seek(at) != 1) std::abort();
    int n = s.Read(buf.data(), len);
    if (n < 0 || n > len) std::abort();
    if (s.GetPos() != at + n) std::abort();
    if (n > 0 && at + n > total) std::abort();
  }
  return 0;
}
