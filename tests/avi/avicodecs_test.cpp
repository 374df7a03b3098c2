// The AVI headers an audio track is written with, made from its track format alone: the
// initial headers of a stream described from its frames, and the form a container's track
// (an AVI, Matroska or MP4 track) gets from what its container said.
#include <gtest/gtest.h>

#include <vector>

#include "avi/avicodecs.h"

namespace {

TrackFormat Audio(int codec, int from, int rate, int channels) {
  TrackFormat f;
  f.codec.codec = codec;
  f.codec.elementary = from == TRACKFROM_FRAMES;
  f.codec.formatTag = WaveFormatTagOf(codec);
  f.from = from;
  f.sampleRate = rate;
  f.channels = channels;
  return f;
}

}  // namespace

TEST(AviCodecs, AudioHeadersFollowTheTrackFormat) {
  struct Case {
    const char* what;
    TrackFormat format;
    uint32_t scale, rate, suggested;
    int32_t quality;
    uint16_t tag, blockAlign, cbSize;
    std::vector<uint8_t> extra;
    bool cbrLayout;
  };
  TrackFormat aacTrack = Audio(CODEC_AAC, TRACKFROM_CONTAINER, 24000, 2);
  aacTrack.codecPrivate = {0x13, 0x10, 0x56, 0xE5, 0x98};  // the track's own config, explicit SBR
  TrackFormat aacSbr = Audio(CODEC_AAC, TRACKFROM_FRAMES, 24000, 2);
  aacSbr.codec.aacProfile = 1;
  aacSbr.codec.aacSbr = true;
  TrackFormat aacLc = aacSbr;
  aacLc.codec.aacSbr = false;
  TrackFormat mp3Track = Audio(CODEC_MPA, TRACKFROM_CONTAINER, 44100, 2);
  mp3Track.codec.mpaLayer = 3;
  mp3Track.codec.mpaVersion = 1;
  mp3Track.codec.frameSize = 418;
  mp3Track.cbr = true;
  TrackFormat mp3Unsized = mp3Track;
  mp3Unsized.codec.frameSize = 0;  // read as CBR, but no frame size to lay the chunks out by
  TrackFormat mp2File = Audio(CODEC_MPA, TRACKFROM_FRAMES, 48000, 2);
  mp2File.codec.samplesPerFrame = 1152;
  TrackFormat pcmTrack = Audio(CODEC_PCM, TRACKFROM_CONTAINER, 8000, 1);  // no bits given: 16
  TrackFormat dtsFile = Audio(CODEC_DTS, TRACKFROM_FRAMES, 48000, 6);
  dtsFile.avgBytesPerSec = 188625;
  dtsFile.codec.frameSize = 2013;
  // clang-format off
  const Case cases[] = {
      {"AAC track: its own config",  aacTrack,   1024, 24000, 0,    -1, 0xFF,   4096, 5,  {0x13, 0x10, 0x56, 0xE5, 0x98}, false},
      {"AAC file with SBR",          aacSbr,     1024, 24000, 8192, -1, 0xFF,   4096, 5,  {0x13, 0x10, 0x56, 0xE5, 0x98}, false},
      {"AAC file: room for SBR",     aacLc,      1024, 24000, 8192, -1, 0xFF,   4096, 2,  {0x13, 0x10, 0, 0, 0},          false},
      {"MP3 track read as CBR",      mp3Track,   1152, 44100, 0,    -1, 0x55,   1,    12, {1, 0, 0, 0, 0, 0, 0xA2, 1, 0, 0, 0, 0}, true},
      {"MP3 track without size",     mp3Unsized, 1152, 44100, 0,    -1, 0x55,   1152, 12, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"MP2 file",                   mp2File,    1152, 48000, 0,    0,  0x55,   1152, 12, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"PCM track",                  pcmTrack,   2,    16000, 0,    -1, 0x01,   2,    0,  {},                             false},
      {"DTS file",                   dtsFile,    1,    188625, 4026, -1, 0x2001, 1,   0,  {},                             false},
  };
  // clang-format on
  for (const Case& c : cases) {
    AVIAUDIOHEADERS h;
    ASSERT_TRUE(AviAudioHeadersOf(c.format, h)) << c.what;
    EXPECT_EQ(h.header.fccType, fcc::auds) << c.what;
    EXPECT_EQ(h.header.dwScale, c.scale) << c.what;
    EXPECT_EQ(h.header.dwRate, c.rate) << c.what;
    EXPECT_EQ(h.header.dwSuggestedBufferSize, c.suggested) << c.what;
    EXPECT_EQ(h.header.dwQuality, c.quality) << c.what;
    EXPECT_EQ(h.wave.wFormatTag, c.tag) << c.what;
    EXPECT_EQ(h.wave.nChannels, uint16_t(c.format.channels)) << c.what;
    EXPECT_EQ(h.wave.nSamplesPerSec, uint32_t(c.format.sampleRate)) << c.what;
    EXPECT_EQ(h.wave.nBlockAlign, c.blockAlign) << c.what;
    EXPECT_EQ(h.wave.cbSize, c.cbSize) << c.what;
    EXPECT_EQ(h.extra, c.extra) << c.what;
    EXPECT_EQ(h.cbrLayout, c.cbrLayout) << c.what;
    // 'strf' is the wave format and the bytes after it, as long as they are.
    EXPECT_EQ(h.Format().size(), 18 + c.extra.size()) << c.what;
    EXPECT_EQ(h.Header().size(), 56u) << c.what;
  }
}

TEST(AviCodecs, TracksAviCannotCarryAreRefused) {
  TrackFormat noChannels = Audio(CODEC_AC3, TRACKFROM_CONTAINER, 48000, 0);
  TrackFormat vorbisFile = Audio(CODEC_VORBIS, TRACKFROM_FRAMES, 44100, 2);
  for (const TrackFormat& f :
       {Audio(CODEC_VORBIS, TRACKFROM_CONTAINER, 44100, 2), vorbisFile, Audio(CODEC_WMA, TRACKFROM_CONTAINER, 44100, 2),
        Audio(CODEC_UNKNOWN, TRACKFROM_CONTAINER, 44100, 2), noChannels}) {
    AVIAUDIOHEADERS h;
    EXPECT_FALSE(AviAudioHeadersOf(f, h)) << f.codec.codec;
  }
}

TEST(AviCodecs, VideoHeaderComesFromTheBitmapInfoHeader) {
  TrackFormat f;
  BITMAPINFOHEADER bih;
  bih.biSize = 40;
  bih.biWidth = 720;
  bih.biHeight = -576;  // top-down
  bih.biCompression = MakeFourCC("H264");
  bih.AppendTo(f.codecPrivate);
  AVIStreamHeader h;
  ASSERT_TRUE(AviVideoHeaderOf(f, h));
  EXPECT_EQ(h.fccType, fcc::vids);
  EXPECT_EQ(h.fccHandler, MakeFourCC("H264"));
  EXPECT_EQ(h.rcFrameRight, 720);
  EXPECT_EQ(h.rcFrameBottom, 576);
  f.codecPrivate.resize(39);
  EXPECT_FALSE(AviVideoHeaderOf(f, h));
}
