#include "sources/mediapacket.h"

#include "sources/audiosource.h"
#include "sources/videosource.h"

namespace {

// A buffer of the packet's own that nobody else holds.
ByteBuffer& OwnBuffer(MediaPacket& p) {
  if (!p.data || p.data.use_count() > 1) p.data = std::make_shared<ByteBuffer>();
  return *p.data;
}

}  // namespace

int ReadVideoPacket(VIDEOSOURCE& source, MediaPacket& out) {
  int64_t tc = 0;
  VIDEOFRAMEINFO info;
  const int n = source.GetFrameBuffer(out.data, &tc, &info);
  if (n < 0) return n;
  // The buffer holds the frame exactly; it may be shared with the source, so it is not touched.
  if (!out.data) out.data = std::make_shared<ByteBuffer>();
  const int64_t scale = source.GetTimecodeScale();
  out.ptsNs = tc * scale;
  out.dtsNs = kNoPacketTime;
  out.durationNs = info.qwDuration >= 0 ? info.qwDuration * scale : -1;
  out.key = info.bKeyFrame;
  out.referenceCount = info.iReferenceCount;
  out.referencesNs[0] = info.qwReferences[0] * scale;
  out.referencesNs[1] = info.qwReferences[1] * scale;
  out.frameSizes.clear();
  out.lastPtsNs = kNoPacketTime;
  out.afterNs = out.endNs = kNoPacketTime;
  return 1;
}

int ReadAudioPacket(AUDIOSOURCE& source, int64_t microSecDesired, size_t room, MediaPacket& out) {
  if (source.IsEndOfStream()) return 0;
  if (room > size_t(INT32_MAX)) room = size_t(INT32_MAX);
  ByteBuffer& buffer = OwnBuffer(out);
  buffer.ResizeForOverwrite(room);
  int64_t us = 0, ns = 0, after = 0, before = 0;
  READINFO ri;
  const int n = source.Read(buffer.Data(), int(room), microSecDesired, &us, &ns, &after, &before, &ri);
  buffer.ResizeForOverwrite(n > 0 ? size_t(n) : 0);
  if (n <= 0) return n;
  out.ptsNs = before * source.GetTimecodeScale();
  out.dtsNs = out.ptsNs;
  out.durationNs = ns;
  out.key = true;
  out.referenceCount = 0;
  out.frameSizes = std::move(ri.frameSizes);
  out.lastPtsNs = kNoPacketTime;
  out.afterNs = after * source.GetTimecodeScale();
  out.endNs = ri.qwEndTimecode >= 0 ? ri.qwEndTimecode * source.GetTimecodeScale() : kNoPacketTime;
  out.discardPaddingNs = ri.discardPaddingNs;
  return 1;
}
