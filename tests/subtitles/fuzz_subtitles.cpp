// SRT and SSA reading from any bytes: every result code in range, no negative durations,
// and what was read renders and reads back as the same format.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memblockstream.h"
#include "core/messages.h"
#include "subtitles/subtitlesource.h"
#include "tests/common/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::QuietSink sink;
  SetMessageSink(&sink);
  if (size > (1 << 20)) return 0;
  MEMBLOCKSTREAM stream;
  stream.Fill(data, static_cast<int>(size));
  auto s = std::make_unique<SUBTITLES>();
  const int r = s->Open(&stream);
  if (r != 0 && r != 1) abort();
  if (r == 0) {
    if (s->GetFormat() != CODEC_UNKNOWN || s->GetEntryCount() != 0) abort();
    return 0;
  }
  const int format = s->GetFormat();
  if (format != CODEC_SUB_SRT && format != CODEC_SUB_SSA) abort();

  std::vector<uint8_t> block;
  int64_t tc = 0, dur = 0;
  int n = 0;
  while (s->ReadSubtitle(block, tc, dur) == 1) {
    if (dur < 0) abort();
    ++n;
  }
  if (n != s->GetEntryCount() || !s->IsEndOfStream()) abort();
  if (s->ReadSubtitle(block, tc, dur) != -1) abort();

  std::string file, chunk;
  s->SetRange(0, INT64_MAX);
  if (s->RenderRange(file, false) != static_cast<int>(file.size())) abort();
  if (s->RenderRange(chunk, true) != static_cast<int>(chunk.size()) || chunk.size() < file.size() + 20) abort();
  std::vector<uint8_t> cp;
  s->GetCodecPrivate(cp);

  // SSA always renders a complete file; SRT only when some entry was written.
  MEMBLOCKSTREAM again;
  again.Fill(chunk.data(), static_cast<int>(chunk.size()));
  SUBTITLES back;
  const int rb = back.Open(&again);
  if (format == CODEC_SUB_SSA && (rb != 1 || back.GetFormat() != CODEC_SUB_SSA)) abort();
  if (rb == 1 && back.GetFormat() != format) abort();

  // Joining a second reading of the input to the first.
  MEMBLOCKSTREAM stream2;
  stream2.Fill(data, static_cast<int>(size));
  auto s2 = std::make_unique<SUBTITLES>();
  if (s2->Open(&stream2) != 1) abort();
  std::unique_ptr<SUBTITLESOURCE> other(s2.release());
  const int before = s->GetEntryCount();
  if (s->Append(other, 1000000000) != 1) abort();
  if (s->GetEntryCount() < before || s->GetStyleCount() > 2 * SSA_MAX_STYLES) abort();
  return 0;
}
