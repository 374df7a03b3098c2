// AddFile on arbitrary bytes: the result code is one of the defined ones, a recognised file
// has its line and streams, reading each stream a little and joining what waits never
// fails an invariant, and ClearAll leaves nothing behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/joining.h"
#include "app/sourcelist.h"
#include "app/streamtree.h"
#include "core/attribs.h"
#include "core/messages.h"
#include "sources/audiosource.h"
#include "subtitles/chapters.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/fuzz.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
  }
}

std::string TempPath() {
  static std::string path = [] {
    char name[] = "/tmp/fuzz_probe_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::QuietSink sink(true);
  SetMessageSink(&sink);
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  {
    FILE* f = std::fopen(TempPath().c_str(), "wb");
    if (!f) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  CAttribs settings;
  SetDefaultAttribs(settings);
  settings.Set("input/use cache", mode & 1);
  settings.Set("input/unbuffered", (mode >> 1) & 1);
  CHAPTERS chapters;
  AddFileOptions o;
  o.addImmediately = (mode & 4) != 0;
  o.openMatroskaTracks = (mode & 8) != 0;
  o.openOptions = ((mode & 0x30) << 4) | ((mode & 0x40) ? 0x30000u : 0u);
  o.chapters = (mode & 0x80) ? &chapters : nullptr;

  SourceList list;
  AddFileResult r = list.AddFile(TempPath(), settings, o);
  Check(r.code >= ADDFILE_SOURCE_FAILED && r.code <= ADDFILE_CHAPTERS, "result code");
  if (r.code == ADDFILE_MEDIA) {
    Check(list.File(r.fileIndex) != nullptr, "file index");
    Check(!r.line.empty() && r.line == list.File(r.fileIndex)->line, "line text");
  } else {
    Check(list.FileCount() == 0, "no line without media");
    Check(r.audio.empty() && r.subtitles.empty(), "no streams without media");
  }
  if (r.code == ADDFILE_CHAPTERS) Check(o.chapters != nullptr && r.chaptersAdded >= 0, "chapters");
  if (r.code == ADDFILE_MEDIA && !list.File(r.fileIndex)->inUse) {
    JoinOptions jo;
    jo.openOptions = o.openOptions;
    jo.chapters = o.chapters;
    JoinResult jr;
    int j = JoinFiles(list, {r.fileIndex}, jo, &jr);
    Check(j == 1 || j == -1, "join code");
  }

  std::vector<uint8_t> buf(1 << 16);
  for (int i = 0; i < list.AudioCount(); i++) {
    SourceListAudio* a = list.Audio(i);
    Check(a->entry.source == a->source.get(), "entry source");
    (void)list.AudioText(i, true, "x", "y");
    for (int n = 0; n < 64; n++) {
      int got = a->source->Read(buf.data(), int(buf.size()), 20000, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
      Check(got <= int(buf.size()), "read size");
      if (got <= 0) break;
    }
  }
  for (int i = 0; i < list.SubtitleCount(); i++) {
    (void)list.SubtitleText(i, true, "x", "y");
    std::vector<uint8_t> block;
    int64_t tc = 0, dur = 0;
    for (int n = 0; n < 64 && list.Subtitle(i)->source->ReadSubtitle(block, tc, dur) == 1; n++) {
    }
  }
  StreamTree tree;
  int added = FillStreamTree(tree, list);
  Check(added == list.AudioCount() + list.SubtitleCount() && tree.Count() == added, "tree");
  list.ClearAll();
  Check(list.FileCount() == 0 && list.AudioCount() == 0 && list.SubtitleCount() == 0, "clear");
  return 0;
}
