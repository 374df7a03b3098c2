// The H.264 and MPEG-4 visual parsers on any bytes: as start-code and length-prefixed units,
// as an avcC, as parameter sets and slices, and as MPEG-4 frames.
#include <cstdlib>

#include "sources/videobitstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units = SplitAnnexB(data, size);
  for (const NalUnit& u : units)
    if (u.data < data || u.data + u.size > data + size || u.size == 0) std::abort();
  std::vector<uint8_t> prefixed;
  AppendLengthPrefixed(units, prefixed);
  std::vector<NalUnit> back;
  if (!SplitLengthPrefixed(prefixed.data(), prefixed.size(), 4, back) || back.size() != units.size()) std::abort();
  for (int len : {1, 2, 4}) (void)SplitLengthPrefixed(data, size, len, back);

  AvcConfig config;
  H264PictureOrder order;
  if (ParseAvcConfig(data, size, config)) {
    order.AddConfig(config);
    std::vector<uint8_t> rebuilt = BuildAvcConfig(config.sps, config.pps);
    AvcConfig again;
    if (!rebuilt.empty() && (!ParseAvcConfig(rebuilt.data(), rebuilt.size(), again) || again.sps != config.sps))
      std::abort();
  }
  int64_t poc = 0;
  bool idr = false;
  for (const NalUnit& u : units) (void)order.Next({u}, poc, idr);

  const int bits = Mpeg4TimeIncrementBits(data, size);
  if (bits < 0 || bits > 16) std::abort();
  std::vector<uint8_t> vol = Mpeg4VolHeaders(data, size);
  if (vol.size() > size) std::abort();
  for (const Mpeg4Vop& v : Mpeg4Vops(data, size, bits))
    if (v.offset >= size || v.type > 3) std::abort();
  return 0;
}
