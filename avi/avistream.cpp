#include "avi/avistream.h"

#include <algorithm>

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
  if (file->SeekStreamByte(iStream, qwBytePos) != 1) return 0;
  int r = file->ReadStream(iStream, lpBuffer, dwLength);
  if (r > 0) qwBytePos += r;
  return std::max(r, 0);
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

int64_t AVISTREAMADAPTER::GetFrameCount() const { return file ? file->GetChunkCount(iStream) : 0; }

int AVISTREAMADAPTER::GetFormatTag() { return file ? file->GetAudioFormatTag(iStream) : 0; }
int AVISTREAMADAPTER::GetChannels() { return file ? file->GetChannels(iStream) : 0; }
int AVISTREAMADAPTER::GetFrequency() { return file ? file->GetSampleRate(iStream) : 0; }
int64_t AVISTREAMADAPTER::GetAvgBytesPerSec() { return file ? file->GetAvgBytesPerSec(iStream) : 0; }
int AVISTREAMADAPTER::GetBlockAlign() { return file ? file->GetBlockAlign(iStream) : 0; }
int AVISTREAMADAPTER::GetBitsPerSample() { return file ? file->GetBitsPerSample(iStream) : 0; }
