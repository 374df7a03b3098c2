#include "avi/aviaudio.h"

#include <algorithm>
#include <cstring>

#include "avi/avicodecs.h"
#include "platform/codepage.h"
#include "sources/ac3source.h"
#include "sources/cbraudiosource.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/vorbisheaders.h"

namespace {

const AVIAUDIOREADER kReaders[] = {
    {CODEC_PCM, AVIAUDIO_CBR}, {CODEC_WMA, AVIAUDIO_CBR}, {CODEC_MPA, AVIAUDIO_MPA},
    {CODEC_AC3, AVIAUDIO_AC3}, {CODEC_DTS, AVIAUDIO_DTS}, {CODEC_AAC, AVIAUDIO_AAC},
    {CODEC_VORBIS, AVIAUDIO_VORBIS},
};

// An elementary parser over the bytes of one AVI stream; owns the adapter it reads.
template <class SOURCE>
class AVIPARSEDAUDIO final : public SOURCE {
public:
  ~AVIPARSEDAUDIO() override { SOURCE::Close(); }
  int OpenStream(AVIFILEEX* file, int stream) {
    if (bytes.Open(file, stream) != 1) return -1;
    return SOURCE::Open(&bytes);
  }
  AVISTREAMADAPTER& Bytes() { return bytes; }

private:
  AVISTREAMADAPTER bytes;
};

int AacSampleRate(int index) {
  static const int rates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                16000, 12000, 11025, 8000,  7350,  0,     0,     0};
  return rates[index & 15];
}

}  // namespace

const AVIAUDIOREADER* AviAudioReaderOf(int codec) {
  for (const AVIAUDIOREADER& r : kReaders)
    if (r.codec == codec) return &r;
  return nullptr;
}


// The three Vorbis header packets of a stream's format, Xiph-laced in its extra bytes.
static bool SplitVorbisFormat(const AVIFILEEX* file, int s, std::vector<uint8_t> headers[3]) {
  const AVIAudioFormat* fmt = file ? file->GetAudioFormat(s) : nullptr;
  if (!fmt || fmt->extra.size() > size_t(INT32_MAX)) return false;
  return SplitVorbisCodecPrivate(fmt->extra.data(), int(fmt->extra.size()), headers) == 1;
}

bool CanOpenAviAudio(const AVIFILEEX* file, int s) {
  if (!file || file->GetStreamType(s) != AVISTREAM_AUDIO) return false;
  const int codec = CodecOfAviFormatTag(file->GetAudioFormatTag(s));
  if (!AviAudioReaderOf(codec)) return false;
  std::vector<uint8_t> headers[3];
  return codec != CODEC_VORBIS || SplitVorbisFormat(file, s, headers);
}

std::unique_ptr<AUDIOSOURCE> OpenAviAudioSource(AVIFILEEX* file, int s, const AVIAUDIOOPTIONS& o) {
  if (!file || file->GetStreamType(s) != AVISTREAM_AUDIO) return nullptr;
  const AVIAUDIOREADER* row = AviAudioReaderOf(CodecOfAviFormatTag(file->GetAudioFormatTag(s)));
  if (!row) return nullptr;
  std::unique_ptr<AUDIOSOURCE> src;
  switch (row->how) {
    case AVIAUDIO_CBR: {
      auto p = std::make_unique<AVIPARSEDAUDIO<CBRAUDIOSOURCE>>();
      if (p->OpenStream(file, s) != 1 || p->GetAvgBytesPerSec() <= 0 || p->GetBlockSize() <= 0) return nullptr;
      src = std::move(p);
      break;
    }
    case AVIAUDIO_MPA: {
      auto p = std::make_unique<AVIPARSEDAUDIO<MPEGAUDIOSOURCE>>();
      p->SetMaxFrameSize(o.maxFrameSize);
      if (p->OpenStream(file, s) != 1) return nullptr;
      // A stream laid out as constant-bit-rate is read in CBR mode only when its frames
      // agree; a wrong header must not cost the frames their times.
      if (!o.forceVbr && !file->IsMPEGAudioVBR(s) && p->CheckCBR(1000)) p->SetCBR(true);
      src = std::move(p);
      break;
    }
    case AVIAUDIO_AC3: {
      auto p = std::make_unique<AVIPARSEDAUDIO<AC3SOURCE>>();
      p->SetMaxFrameSize(o.maxFrameSize);
      if (p->OpenStream(file, s) != 1) return nullptr;
      src = std::move(p);
      break;
    }
    case AVIAUDIO_DTS: {
      auto p = std::make_unique<AVIPARSEDAUDIO<DTSSOURCE>>();
      if (p->OpenStream(file, s) != 1) return nullptr;
      src = std::move(p);
      break;
    }
    case AVIAUDIO_AAC: {
      auto p = std::make_unique<AVIAACSOURCE>();
      if (p->Open(file, s) != 1) return nullptr;
      src = std::move(p);
      break;
    }
    case AVIAUDIO_VORBIS: {
      auto p = std::make_unique<AVIVORBISSOURCE>();
      if (p->OpenStream(file, s) != 1) return nullptr;
      src = std::move(p);
      break;
    }
    default:
      return nullptr;
  }
  src->SetName(AnsiToUtf8(file->GetStreamName(s)));
  src->SetDefault(file->IsDefault(s));
  if (src->GetDuration() <= 0 && file->GetVideoStream() >= 0)
    src->SetDuration(file->GetVideoDurationNs(), TIMECODE_NS);
  return src;
}

// ---------------------------------------------------------------- AAC

int AVIAACSOURCE::Open(AVIFILEEX* f, int s) {
  if (!f || (f->GetAudioFormatTag(s) != 0xFF && f->GetAudioFormatTag(s) != 0x706D)) return 0;
  if (frames.Open(f, s) != 1) return 0;
  const AVIAudioFormat* fmt = f->GetAudioFormat(s);
  const AVIStreamHeader* h = f->GetStreamHeader(s);
  iSampleRate = int(std::min<uint32_t>(fmt->wfx.nSamplesPerSec, 1000000));
  iChannels = fmt->wfx.nChannels;
  config = fmt->extra;
  if (config.size() >= 2) {
    int object = config[0] >> 3;
    int sfi = ((config[0] & 7) << 1) | (config[1] >> 7);
    int channels = (config[1] >> 3) & 15;
    if (object == 5) {
      bSBR = true;  // explicit HE-AAC: the core is LC
      object = 2;
    }
    if (object >= 1 && object <= 4) iProfile = object - 1;
    if (AacSampleRate(sfi) > 0 && iSampleRate == 0) iSampleRate = AacSampleRate(sfi);
    if (channels > 0 && iChannels == 0) iChannels = channels;
  }
  // One chunk is one frame: its duration from the header's scale and rate, else 1024 samples.
  // AAC frames last about 10 to 260 ms; a header outside 1 ms to 1 s is not believed.
  qwFrameNs = 0;
  if (h && h->dwScale && h->dwRate && h->dwSampleSize == 0) {
    const double ns = 1000000000.0 * h->dwScale / h->dwRate;
    if (ns >= 1000000.0 && ns <= 1000000000.0) qwFrameNs = int64_t(ns + 0.5);
  }
  if (qwFrameNs == 0 && iSampleRate > 0) qwFrameNs = int64_t(1024) * 1000000000 / iSampleRate;
  if (__builtin_mul_overflow(qwFrameNs, frames.GetFrameCount(), &qwDuration)) qwDuration = INT64_MAX;
  qwCurrentTimecode = 0;
  return iSampleRate > 0 ? 1 : 0;
}

int AVIAACSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t, int64_t* us, int64_t* ns, READINFO* info) {
  // Empty chunks carry no frame.
  for (;;) {
    AVICHUNKINFO c;
    int r = frames.ReadFrame(lpDest, iBufferSize, &c);
    if (r < 0) return r == -1 ? 0 : -1;
    if (r == 0) continue;
    if (us) *us = (qwFrameNs + 500) / 1000;
    if (ns) *ns = qwFrameNs;
    if (info) info->frameSizes.assign(1, r);
    return r;
  }
}

int AVIAACSOURCE::Seek(int64_t qwPos) {
  AVIFILEEX* f = frames.GetFile();
  int s = frames.GetStreamNumber();
  if (!f) return 0;
  if (qwPos <= 0) {
    frames.SeekFrame(0);
    qwCurrentTimecode = 0;
    return 1;
  }
  if (f->SeekStreamByte(s, qwPos) != 1) return 0;
  int64_t chunk = f->GetStreamChunkPos(s);
  frames.SeekFrame(chunk);
  qwCurrentTimecode = chunk * qwFrameNs;
  return 1;
}

CODECINFO AVIAACSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_AAC;
  c.formatTag = 0xFF;
  c.aacProfile = iProfile;
  c.aacMpegVersion = 4;
  c.aacSbr = bSBR;
  c.samplesPerFrame = 1024;
  return c;
}

std::string AVIAACSOURCE::GetCodecID() {
  static const char* const kProfiles[4] = {"MAIN", "LC", "SSR", "LTP"};
  std::string id = std::string("A_AAC/MPEG4/") + kProfiles[iProfile & 3];
  if (bSBR && iProfile == 1) id += "/SBR";
  return id;
}

int64_t AVIAACSOURCE::GetAvgBytesPerSec() {
  int64_t d = qwFrameNs * frames.GetFrameCount();
  if (d > 0) return int64_t(double(frames.GetSize()) * 1e9 / double(d));
  const AVIFILEEX* f = frames.GetFile();
  return f ? f->GetAvgBytesPerSec(frames.GetStreamNumber()) : 0;
}

int AVIAACSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = config;
  return int(out.size());
}

// ---------------------------------------------------------------- Vorbis

int AVIVORBISPACKETS::Open(AVIFILEEX* f, int s) {
  file = nullptr;
  if (!SplitVorbisFormat(f, s, headers)) return 0;
  file = f;
  stream = s;
  qwPacket = 0;
  iMode = STREAM_READ;
  return 1;
}

int AVIVORBISPACKETS::Read(void* lpBuffer, int iLength) {
  if (!file || iLength < 0) return -1;
  if (qwPacket < 3) {
    const std::vector<uint8_t>& h = headers[qwPacket];
    if (h.size() > size_t(iLength)) return -1;
    if (!h.empty()) std::memcpy(lpBuffer, h.data(), h.size());
    qwPacket++;
    return int(h.size());
  }
  // An empty chunk is no packet (a drop frame's place); a read of 0 would be one.
  while (qwPacket - 3 < file->GetChunkCount(stream)) {
    int n = file->ReadChunk(stream, qwPacket - 3, lpBuffer, iLength);
    qwPacket++;
    if (n > 0) return n;
    if (n < 0) return -1;
  }
  return -1;
}

int64_t AVIVORBISPACKETS::GetSize() { return file ? file->GetStreamSize(stream) : 0; }

int AVIVORBISPACKETS::Seek(int64_t qwPos) {
  if (!file || qwPos != 0) return -1;
  qwPacket = 0;
  return 1;
}

bool AVIVORBISPACKETS::IsEndOfStream() { return !file || (qwPacket >= 3 && qwPacket - 3 >= file->GetChunkCount(stream)); }
