#include "avi/avistream.h"

#include <algorithm>

#include "platform/codepage.h"

int AVISTREAMADAPTER::Open(AVIFILEEX* lpFile, int iNumber, int64_t qwStartOffset) {
  file = nullptr;
  if (!lpFile || !lpFile->IsOpen() || iNumber < 0 || iNumber >= lpFile->GetStreamCount()) return AVIERR_STREAM;
  file = lpFile;
  iStream = iNumber;
  qwStart = std::clamp<int64_t>(qwStartOffset, 0, file->GetStreamSize(iStream));
  qwBytePos = qwStart;
  qwFrame = 0;
  iMode = STREAM_READ;
  return 1;
}

int AVISTREAMADAPTER::Close() {
  file = nullptr;
  iMode = 0;
  return 1;
}

int AVISTREAMADAPTER::Read(void* lpBuffer, int dwLength) {
  if (!file || dwLength <= 0) return 0;
  // Chunks of one stream lie between those of the others: a read stops at a chunk that lies
  // far from the first one it took, so that parsers reading ahead do not pull the file's
  // reads (and its cache) away from where the other streams are read.
  uint8_t* d = static_cast<uint8_t*>(lpBuffer);
  int64_t firstPos = -1;
  int done = 0;
  while (done < dwLength) {
    if (file->SeekStreamByte(iStream, qwBytePos) != 1) break;
    AVICHUNKINFO info;
    if (file->GetChunkInfo(iStream, file->GetStreamChunkPos(iStream), &info) != 1) break;
    if (firstPos < 0) firstPos = info.qwPos;
    else if (info.qwPos - firstPos > kReadSpan) break;
    int64_t left = info.qwBytesBefore + info.dwSize - qwBytePos;
    int want = int(std::min<int64_t>(left, dwLength - done));
    int r = want > 0 ? file->ReadStream(iStream, d ? d + done : nullptr, want) : 0;
    if (r <= 0) break;
    done += r;
    qwBytePos += r;
    if (r < want) break;
  }
  return done;
}

int64_t AVISTREAMADAPTER::GetPos() { return file ? qwBytePos - qwStart : -1; }
int64_t AVISTREAMADAPTER::GetSize() { return file ? file->GetStreamSize(iStream) - qwStart : -1; }

int AVISTREAMADAPTER::Seek(int64_t qwPos) {
  if (!file || qwPos < 0 || qwPos + qwStart > file->GetStreamSize(iStream)) return 0;
  qwBytePos = qwPos + qwStart;
  return 1;
}

bool AVISTREAMADAPTER::IsEndOfStream() { return !file || qwBytePos >= file->GetStreamSize(iStream); }

std::string AVISTREAMADAPTER::GetName() { return file ? file->GetFileName() : std::string(); }

int AVISTREAMADAPTER::ReadFrame(void* lpDest, int iBufferSize, AVICHUNKINFO* lpInfo) {
  if (!file) return AVIERR_NOTOPEN;
  if (qwFrame >= GetFrameCount()) return -1;
  int r = file->ReadChunk(iStream, qwFrame, lpDest, iBufferSize, lpInfo);
  if (r == AVIERR_BUFFER) return r;
  qwFrame++;
  return r;
}

int AVISTREAMADAPTER::SeekFrame(int64_t qwNumber) {
  if (!file) return AVIERR_NOTOPEN;
  if (qwNumber < 0 || qwNumber > GetFrameCount()) return AVIERR_RANGE;
  qwFrame = qwNumber;
  return 1;
}

int64_t AVISTREAMADAPTER::GetFrameCount() { return file ? file->GetChunkCount(iStream) : 0; }

int64_t AVISTREAMADAPTER::GetNanoSecPerFrame() {
  if (!file) return 0;
  if (iStream == file->GetVideoStream()) return file->GetNanoSecPerFrame();
  const AVIStreamHeader* h = file->GetStreamHeader(iStream);
  return h && h->dwScale && h->dwRate ? int64_t(1000000000.0 * h->dwScale / h->dwRate + 0.5) : 0;
}

int64_t AVISTREAMADAPTER::GetFrameSize(int64_t n) {
  AVICHUNKINFO info;
  if (!file || file->GetChunkInfo(iStream, n, &info) != 1) return -1;
  return info.dwSize;
}

int AVISTREAMADAPTER::ReadFrame(int64_t n, void* lpDest, int iBufferSize) {
  if (!file) return AVIERR_NOTOPEN;
  return file->ReadChunk(iStream, n, lpDest, iBufferSize);
}

bool AVISTREAMADAPTER::IsKeyFrame(int64_t n) {
  AVICHUNKINFO info;
  return file && file->GetChunkInfo(iStream, n, &info) == 1 && info.iKind == AVICHUNK_KEY;
}

const std::vector<uint8_t>& AVISTREAMADAPTER::GetFormat() {
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t>* f = file ? file->GetFormatChunk(iStream) : nullptr;
  return f ? *f : none;
}

std::string AVISTREAMADAPTER::GetStreamName() { return file ? AnsiToUtf8(file->GetStreamName(iStream)) : std::string(); }

int AVISTREAMADAPTER::GetFormatTag() { return file ? file->GetAudioFormatTag(iStream) : 0; }
int AVISTREAMADAPTER::GetChannels() { return file ? file->GetChannels(iStream) : 0; }
int AVISTREAMADAPTER::GetFrequency() { return file ? file->GetSampleRate(iStream) : 0; }
int64_t AVISTREAMADAPTER::GetAvgBytesPerSec() { return file ? file->GetAvgBytesPerSec(iStream) : 0; }
int AVISTREAMADAPTER::GetBlockAlign() { return file ? file->GetBlockAlign(iStream) : 0; }
int AVISTREAMADAPTER::GetBitsPerSample() { return file ? file->GetBitsPerSample(iStream) : 0; }
