#include "app/endcheck.h"

#include <memory>

#include "app/container.h"
#include "app/probe.h"
#include "core/diskfilestream.h"
#include "sources/framescanner.h"
#include "sources/streamreader.h"
#include "sources/wavfile.h"

namespace {

// Far enough back to find several whole frames of any of these codecs.
constexpr int64_t kTail = 262144;
constexpr int kMaxFrames = 100000;

// WAV: the samples come in whole blocks of nBlockAlign bytes; a cut one is left out.
int64_t FindIncompleteWavBlock(const std::string& path, int64_t* fileSize) {
  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) != 1) return -1;
  if (fileSize) *fileSize = file.GetSize();
  WAVFILE wav;
  if (wav.Open(&file, STREAM_READ) != 1) return -1;
  const int64_t block = wav.GetBlockAlign();
  const int64_t data = wav.GetSize();
  if (block <= 1 || data % block == 0) return -1;
  return wav.GetDataStart() + data - data % block;
}

}  // namespace

int64_t FindIncompleteLastFrame(const std::string& path, int kind, int64_t* fileSize) {
  if (kind == SFK_WAV) return FindIncompleteWavBlock(path, fileSize);
  const ContainerKind* row = ContainerKindOf(kind);
  std::unique_ptr<FRAMECODEC> codec = NewFrameCodec(row ? row->codec : CODEC_UNKNOWN);
  if (!codec) return -1;
  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) != 1) return -1;
  STREAMREADER reader;
  reader.Attach(&file);
  int64_t size = reader.GetSize();
  if (fileSize) *fileSize = size;
  if (size <= 0 || reader.Seek(size > kTail ? size - kTail : 0) != 1) return -1;
  FRAMESCANNER scanner(&reader, codec.get());
  FRAMEHEADER h;
  int64_t skipped = 0;
  if (scanner.Find(size, 2, &h, &skipped) != 1) return -1;
  for (int n = 0; n < kMaxFrames; n++) {
    int64_t pos = reader.GetPos();
    if (pos >= size) return -1;
    if (scanner.PeekHeader(&h) != 1) {
      // A header cut short at the very end is a frame cut short; other bytes are tags.
      const uint8_t* p = nullptr;
      int left = reader.Peek(codec->GetHeaderSize(), &p);
      return left > 0 && left < codec->GetHeaderSize() && p && p[0] == codec->GetSyncByte() ? pos : -1;
    }
    if (h.iFrameSize <= 0) return -1;
    if (pos + h.iFrameSize > size) return pos;
    if (reader.Seek(pos + h.iFrameSize) != 1) return -1;
  }
  return -1;
}
