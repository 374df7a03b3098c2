// The elementary rows of the output table, through the output interface alone.
#include <gtest/gtest.h>

#include <string>

#include "core/attribs.h"
#include "core/memblockstream.h"
#include "mux/elementaryoutput.h"
#include "mux/muxjob.h"

namespace {

OutputTrack Track(int kind, int codec) {
  OutputTrack t;
  t.kind = kind;
  t.format.codec.codec = codec;
  t.format.codec.aacProfile = 1;
  t.format.codec.aacMpegVersion = 4;
  t.format.sampleRate = 48000;
  t.format.channels = 2;
  t.format.bitsPerSample = 16;
  return t;
}

MediaPacket Packet(const std::string& bytes, int64_t ptsNs = 0, int64_t durationNs = 0) {
  MediaPacket p;
  p.data = std::make_shared<ByteBuffer>(bytes.data(), bytes.size());
  p.ptsNs = ptsNs;
  p.durationNs = durationNs;
  return p;
}

// What was written so far: the block is larger.
std::string Written(MEMBLOCKSTREAM& s) {
  return s.GetPos() > 0 ? std::string(reinterpret_cast<char*>(s.GetData()), size_t(s.GetPos())) : std::string();
}

class ElementaryOutputs : public ::testing::Test {
protected:
  void SetUp() override { SetDefaultAttribs(settings); }
  CAttribs settings;
};

}  // namespace

TEST_F(ElementaryOutputs, EachRowTakesOneTrackItCanCarry) {
  struct Case {
    const char* row;
    int kind, codec;
    bool takes;
  } cases[] = {
      {"raw", TRACK_AUDIO, CODEC_AC3, true},
      {"wav", TRACK_AUDIO, CODEC_PCM, true},
      {"wav", TRACK_AUDIO, CODEC_AC3, false},
      {"adts", TRACK_AUDIO, CODEC_AAC, true},
      {"adts", TRACK_AUDIO, CODEC_MPA, false},
      {"ogg", TRACK_AUDIO, CODEC_VORBIS, false},  // no headers in its codec private data
      {"srt", TRACK_SUBTITLE, CODEC_SUB_SRT, true},
      {"srt", TRACK_SUBTITLE, CODEC_SUB_SSA, false},
      {"ssa", TRACK_SUBTITLE, CODEC_SUB_SSA, true},
      {"ssa-entries", TRACK_SUBTITLE, CODEC_SUB_VOBSUB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.codec));
    ASSERT_NE(FindOutputKind(c.row), nullptr);
    EXPECT_FALSE(FindOutputKind(c.row)->multiTrack);
    std::unique_ptr<ElementaryOutput> out = CreateElementaryOutput(c.row, settings);
    ASSERT_NE(out, nullptr);
    const OutputTrack t = Track(c.kind, c.codec);
    EXPECT_EQ(out->AddTrack(t), c.takes ? 0 : -1);
    EXPECT_EQ(out->AddTrack(t), -1) << "a second track";
    EXPECT_FALSE(out->LastError().empty());
  }
  EXPECT_EQ(CreateElementaryOutput("none", settings), nullptr);
}

// An ADTS header counts a frame in 13 bits: the file ends, whole, before a longer frame.
TEST_F(ElementaryOutputs, AdtsFileEndsBeforeAFrameItCannotFrame) {
  std::unique_ptr<ElementaryOutput> out = CreateElementaryOutput("adts", settings);
  MEMBLOCKSTREAM file(1 << 16, false);
  ASSERT_EQ(out->AddTrack(Track(TRACK_AUDIO, CODEC_AAC)), 0);
  ASSERT_EQ(out->BeginFile(&file), 1);
  EXPECT_EQ(out->WritePacket(Packet(std::string(100, 'a'))), 1);
  EXPECT_EQ(out->WritePacket(Packet(std::string(8185, 'b'))), 0);
  EXPECT_EQ(out->EndFile(true), 1);
  const std::string bytes = Written(file);
  ASSERT_EQ(bytes.size(), 107u);
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
  EXPECT_EQ(bytes.substr(7), std::string(100, 'a'));
}

// Stored entries keep their times in ns until they are written, so an entry's end is its
// begin and duration added up before they become milliseconds.
TEST_F(ElementaryOutputs, SrtOfStoredEntries) {
  for (bool entries : {true, false}) {
    SCOPED_TRACE(entries);
    std::unique_ptr<ElementaryOutput> out = CreateElementaryOutput("srt", settings);
    MEMBLOCKSTREAM file(1 << 16, false);
    ASSERT_EQ(out->AddTrack(Track(TRACK_SUBTITLE, CODEC_SUB_SRT)), 0);
    ASSERT_EQ(out->BeginFile(&file), 1);
    if (entries) {
      ASSERT_EQ(out->WritePacket(Packet("one\r\ntwo\r\n", 1500600000, 1234400000)), 1);
      ASSERT_EQ(out->WritePacket(Packet("three", 4000000000, 0)), 1);
    }
    ASSERT_EQ(out->EndFile(true), 1);
    EXPECT_EQ(out->Frames(), entries ? 2 : 0);
    // A byte-order mark alone is no SRT file: nothing is written without an entry.
    EXPECT_EQ(Written(file), entries ? "\xEF\xBB\xBF"
                                       "1\n00:00:01,500 --> 00:00:02,735\none\ntwo\n\n"
                                       "2\n00:00:04,000 --> 00:00:04,000\nthree\n\n"
                                     : "");
    EXPECT_EQ(out->FileSize(), int64_t(Written(file).size()));
  }
}
