#include "sources/vorbissource.h"

#include <cstring>

#include "sources/oggpage.h"

// Next packet of the stream into `packet`: its size, or -1 at the end.
int VORBISSOURCE::NextPacket() {
  if (ogg) {
    iPacketSize = ogg->ReadPacket(packet);
  } else {
    if (packet.size() < size_t(kMaxPacket)) packet.resize(kMaxPacket);
    iPacketSize = packets->Read(packet.data(), kMaxPacket);
  }
  if (iPacketSize < 0) iPacketSize = -1;
  return iPacketSize;
}

// Reads identification, comment and setup header in this order. 1 or 0.
int VORBISSOURCE::ReadHeaders() {
  for (int i = 0; i < 3; i++) {
    int n = NextPacket();
    if (n <= 0) return 0;
    if (VorbisPacketType(packet.data(), n) != 2 * i + 1) return 0;
    headers[i].assign(packet.data(), packet.data() + n);
  }
  const uint8_t* d[3] = {headers[0].data(), headers[1].data(), headers[2].data()};
  const int s[3] = {int(headers[0].size()), int(headers[1].size()), int(headers[2].size())};
  return ParseVorbisHeaders(d, s, &info);
}

int VORBISSOURCE::Open(BYTESTREAM* lpPacketStream) {
  if (!lpPacketStream) return -1;
  if (STREAMAUDIOSOURCE::Open(lpPacketStream) != 1) return -1;
  packets = lpPacketStream;
  ogg = dynamic_cast<OGGREADER*>(lpPacketStream);
  qwPendingGranule = -1;
  counter.Reset();
  bEnded = false;
  if (!ReadHeaders()) {
    packets = nullptr;
    ogg = nullptr;
    return 0;
  }
  if (ogg) {
    int64_t total = ogg->FindLastGranule();
    if (total > 0) qwDuration = int64_t(static_cast<__int128>(total) * 1000000000 / info.iSampleRate);
  }
  return 1;
}

int VORBISSOURCE::Close() {
  packets = nullptr;
  ogg = nullptr;
  packet.clear();
  packet.shrink_to_fit();
  return STREAMAUDIOSOURCE::Close();
}

int VORBISSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t, int64_t* lpqwMicroSecRead,
                             int64_t* lpqwNanoSecRead, READINFO* lpInfo) {
  if (!packets || bEnded) return 0;
  int n;
  for (;;) {
    n = NextPacket();
    if (n < 0) {
      bEnded = true;
      return 0;
    }
    // Empty packets and stray headers carry no audio.
    if (n > 0 && VorbisPacketType(packet.data(), n) == VORBIS_PACKET_AUDIO) break;
  }
  if (n > iBufferSize) return -1;
  int64_t samples = counter.Count(info, packet.data(), n);
  if (qwPendingGranule >= 0) {
    qwCurrentTimecode = int64_t(static_cast<__int128>(qwPendingGranule) * 1000000000 / info.iSampleRate);
    qwPendingGranule = -1;
  }
  std::memcpy(lpDest, packet.data(), size_t(n));
  if (lpqwNanoSecRead) *lpqwNanoSecRead = samples * 1000000000 / info.iSampleRate;
  if (lpqwMicroSecRead) *lpqwMicroSecRead = samples * 1000000 / info.iSampleRate;
  if (lpInfo) lpInfo->frameSizes.assign(1, n);
  return n;
}

int VORBISSOURCE::Seek(int64_t qwPos) {
  if (qwPos != 0 || !packets) return 0;
  if (packets->Seek(0) != 1) return 0;
  counter.Reset();
  qwPendingGranule = -1;
  qwCurrentTimecode = 0;
  bEnded = false;
  bEndOfStream = false;
  bFromStart = true;
  // Step over the headers again; they were checked when the source was opened.
  for (int i = 0; i < 3; i++) {
    if (NextPacket() <= 0) {
      bEnded = true;
      break;
    }
  }
  return 1;
}

bool VORBISSOURCE::IsEndOfStream() {
  return !packets || bEnded || bEndOfStream || packets->IsEndOfStream();
}

int64_t VORBISSOURCE::GetSize() {
  if (!packets) return 0;
  int64_t s = packets->GetSize();
  return s > 0 ? s : 0;
}

int64_t VORBISSOURCE::GetAvgBytesPerSec() {
  if (info.iBitrateNominal > 0) return info.iBitrateNominal / 8;
  int64_t size = GetSize();
  if (size > 0 && qwDuration > 0)
    return int64_t(static_cast<__int128>(size) * 1000000000 / qwDuration);
  return 0;
}

CODECINFO VORBISSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_AUDIO;
  c.codec = CODEC_VORBIS;
  c.formatId = info.GetFormatId();
  return c;
}

int VORBISSOURCE::GetVorbisHeaders(int sizes[3], const uint8_t* data[3]) {
  for (int i = 0; i < 3; i++) {
    sizes[i] = int(headers[i].size());
    data[i] = headers[i].data();
  }
  return 1;
}

int VORBISSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  const uint8_t* d[3] = {headers[0].data(), headers[1].data(), headers[2].data()};
  const int s[3] = {int(headers[0].size()), int(headers[1].size()), int(headers[2].size())};
  out = BuildVorbisCodecPrivate(d, s);
  return int(out.size());
}
