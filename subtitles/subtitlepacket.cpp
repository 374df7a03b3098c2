#include "subtitles/subtitlepacket.h"

#include "subtitles/subtitlesource.h"

int ReadSubtitlePacket(SUBTITLESOURCE& source, MediaPacket& out) {
  if (source.IsEndOfStream()) return 0;
  std::vector<uint8_t> data;
  int64_t tc = 0, dur = 0;
  if (source.ReadSubtitle(data, tc, dur) != 1) return 0;
  if (!out.data || out.data.use_count() > 1) out.data = std::make_shared<ByteBuffer>();
  out.data->Assign(data.data(), data.size());
  const int64_t scale = source.GetTimecodeScale();
  out.ptsNs = tc * scale;
  out.dtsNs = out.ptsNs;
  out.durationNs = dur * scale;
  out.key = true;
  out.referenceCount = 0;
  out.frameSizes.clear();
  out.lastPtsNs = kNoPacketTime;
  out.afterNs = out.endNs = kNoPacketTime;
  return 1;
}

bool KeepsStoredEntries(SUBTITLESOURCE& source) {
  const auto* list = dynamic_cast<SUBTITLESOURCELIST*>(&source);
  std::vector<uint8_t> header;
  return source.GetFormat() == CODEC_SUB_SSA && list && list->GetPartCount() == 1 && source.HasStoredTimes() &&
         source.GetStoredCodecPrivate(header);
}
