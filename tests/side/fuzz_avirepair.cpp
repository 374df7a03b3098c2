// The repairs on arbitrary bytes: every patch lies inside the file, and the checked write
// changes nothing but the patched bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/avirepair.h"
#include "avi/aviformat.h"
#include "core/memblockstream.h"
#include "tests/common/fuzz.h"

namespace {

std::vector<uint8_t> ReadBack(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_avirepair-" + std::to_string(getpid()) + ".avi";
  static const int removeAtExit = std::atexit([] { ::unlink(path.c_str()); });
  (void)removeAtExit;
  MEMBLOCKSTREAM s;
  if (size > 0 && (s.Open(int(size), true) != 1 || s.Fill(data, int(size)) != 1)) return 0;
  AVIREPAIR repair;
  if (repair.Load(&s) != 1) return 0;
  (void)repair.RepairDurations();
  (void)repair.RepairMicroSecPerFrame();
  (void)repair.RepairTotalFrames();
  (void)repair.SetFrameDuration(size % 2 ? 40000000 : 33366700);
  (void)repair.SetFlags(uint32_t(size * 2654435761u));
  (void)repair.PatchLines();
  for (const AVIPATCH& p : repair.Patches())
    CHECK(p.qwPosition >= 0 && p.qwPosition + p.iSize <= int64_t(size) && p.iSize == 4);

  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const AVIPATCHRESULT r = WriteAviPatches(path, int64_t(size), repair.Patches());
  const std::vector<uint8_t> after = ReadBack(path);
  CHECK(after.size() == size);
  for (size_t i = 0; i < size; ++i) {
    if (after[i] == data[i]) continue;
    bool patched = false;
    for (const AVIPATCH& p : repair.Patches())
      patched |= p.bValid && int64_t(i) >= p.qwPosition && int64_t(i) < p.qwPosition + 4;
    CHECK(patched && r.code == AVIPATCH_DONE);
  }
  return 0;
}
