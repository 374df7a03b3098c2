#include "matroska/mkvwritetrack.h"

#include "matroska/mkvreader.h"

void CopyMatroskaTrackInfo(const MKVTrack& s, MatroskaTrackInfo& d) {
  d.SetType(s.trackType);
  d.flagEnabled = s.flagEnabled ? 1 : 0;
  d.flagDefault = s.flagDefault ? 1 : 0;
  d.defaultDuration = int64_t(s.defaultDuration);
  d.trackTimecodeScale = s.trackTimecodeScale;
  d.codecID = s.codecID;
  d.codecPrivate = s.codecPrivate;
  d.hasCodecPrivate = !s.codecPrivate.empty();
  d.name = s.name;
  d.language = s.language;
  d.compression = 0;
  d.pixelWidth = int(s.pixelWidth);
  d.pixelHeight = int(s.pixelHeight);
  d.displayWidth = int(s.displayWidth);
  d.displayHeight = int(s.displayHeight);
  d.displayUnit = int(s.displayUnit);
  // The colour space is carried as the number its (at most 8) bytes spell.
  d.colourSpace = 0;
  if (s.colourSpace.size() <= 8)
    for (unsigned char c : s.colourSpace) d.colourSpace = (d.colourSpace << 8) | c;
  d.gammaValue = s.gammaValue;
  d.samplingFrequency = float(s.samplingFrequency);
  d.outputSamplingFrequency = s.outputSamplingFrequency > 0 ? float(s.outputSamplingFrequency) : 0.0f;
  d.channels = int(s.channels);
  d.bitDepth = int(s.bitDepth);
}
