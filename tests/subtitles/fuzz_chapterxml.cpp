// Chapter XML import from any bytes: result codes in range; whatever was imported exports,
// reads back with the same shape, and yields chapters for a file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "subtitles/chapterfiles.h"

namespace {
int CountAll(CHAPTERS& c, int depth = 0) {
  int n = c.GetChapterCount();
  for (int i = 0; i < c.GetChapterCount() && depth < 80; ++i)
    if (c.HasChildren(i)) n += CountAll(*c.GetChildren(i), depth + 1);
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CHAPTERS c;
  const int r = ImportChapterXML(c, reinterpret_cast<const char*>(data), size);
  if (r < -1 || r > 1) abort();
  if (r != 1) {
    if (c.GetChapterCount() != 0 && r == -1) abort();
    return 0;
  }
  const std::string xml = BuildChapterXML(c);
  CHAPTERS back;
  if (ImportChapterXML(back, xml.data(), xml.size()) != 1) abort();
  if (back.GetChapterCount() != c.GetChapterCount() || CountAll(back) != CountAll(c)) abort();
  for (int i = 0; i < c.GetChapterCount(); ++i)
    if (back.GetChapterBegin(i) / 1000000 != c.GetChapterBegin(i) / 1000000) abort();
  BuildChapterScript(c);
  return 0;
}
