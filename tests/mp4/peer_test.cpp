// MP4 and QuickTime files into Matroska through the console program, checked against what
// the peers read from the source: every packet's bytes, key flag and presentation time
// (one shift for the whole file at most), the codec private data, languages, names and
// chapters; the output is read by ffprobe without a word, recognised by mkvmerge without
// a warning and taken apart by mkvextract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/peer.h"

namespace {

struct Fixture {
  const char* file;
  int video, audio, subtitles;  // streams the output holds
  // Audio packets cut anywhere (PCM): the stream is compared whole.
  bool pcm;
  // mkvextract takes the video track out (it has no output for MPEG-4 ASP video).
  bool extractVideo;
};

std::string Bramel() { return std::string(BRAMEL_BIN_DIR) + "/bramel"; }

// "key=value" of a stream's entry as ffprobe prints it; empty when absent.
std::string StreamEntry(const std::string& file, const std::string& select, const std::string& entry) {
  std::string out = peer::Run("ffprobe -v error -select_streams " + select + " -show_entries " + entry +
                              " -of default=nw=1:nk=1 " + peer::Quote(file));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Extradata(const std::string& file, const std::string& select) {
  std::string out = peer::Run("ffprobe -v error -show_streams -show_data -select_streams " + select + " " +
                              peer::Quote(file));
  // The hex dump runs to the first blank line.
  const size_t a = out.find("extradata=");
  if (a == std::string::npos) return std::string();
  const size_t b = out.find("\n\n", a);
  return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Packets of one stream with their presentation times in µs (side data does not hide a
// packet, as it would from a CSV line).
std::vector<peer::Frame> Frames(const std::string& file, const std::string& select) {
  const std::string tb = StreamEntry(file, select, "stream=time_base");
  const size_t slash = tb.find('/');
  const int64_t num = std::atoll(tb.c_str()), den = slash == std::string::npos ? 0 : std::atoll(tb.c_str() + slash + 1);
  std::vector<peer::Frame> list;
  for (const peer::Packet& p : peer::ProbePackets(file, select)) {
    peer::Frame f;
    const int64_t t = p.hasPts ? p.pts : p.dts;
    f.ptsUs = den > 0 ? static_cast<int64_t>(static_cast<__int128>(t) * num * 1000000 / den) : 0;
    f.key = p.key;
    f.size = p.size;
    f.hash = p.hash;
    list.push_back(f);
  }
  return list;
}

// A language both files state: Matroska leaves "und" unsaid.
std::string Language(const std::string& file, const std::string& select) {
  const std::string l = StreamEntry(file, select, "stream_tags=language");
  return l.empty() ? "und" : l;
}

class Mp4Peer : public testing::TestWithParam<Fixture> {};

}  // namespace

TEST_P(Mp4Peer, IntoMatroskaAsThePeersReadTheSource) {
  REQUIRE_PEER("ffprobe", "mkvmerge", "mkvextract", "ffmpeg");
  const Fixture& fx = GetParam();
  files::TempDir dir("mp4peer");
  const std::string src = files::Fixture(std::string("mp4/") + fx.file);
  const std::string out = dir / (fx.video ? "out.mkv" : "out.mka");
  // The mux line's script with lacing off, so that every frame carries its own time (the
  // peers interpolate the times of laced frames); the job verifies its output against the
  // source with the program's own readers.
  int st = -1;
  std::string script = peer::Run(Bramel() + " mux --print-script -o " + peer::Quote(out) + " " + peer::Quote(src) +
                                     " 2>&1",
                                 &st);
  ASSERT_EQ(st, 0) << script;
  const size_t outputOptions = script.find("SET OUTPUT OPTIONS\n");
  ASSERT_NE(outputOptions, std::string::npos) << script;
  script.insert(outputOptions + 19, "SET OPTION MKV LACE 0\n");
  files::WriteText(dir / "job.bms", script);
  const std::string log = peer::Run(Bramel() + " --yes --verify " + peer::Quote(dir / "job.bms") + " 2>&1", &st);
  ASSERT_EQ(st, 0) << log;
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  EXPECT_NE(log.find("Verification: every frame of the output equals its source."), std::string::npos) << log;

  // The streams compared packet by packet, with what ffprobe reads from the source.
  std::vector<std::pair<std::string, bool>> streams;  // selector, text
  if (fx.video) streams.push_back({"v:0", false});
  if (fx.audio && !fx.pcm) streams.push_back({"a:0", false});
  if (fx.subtitles) streams.push_back({"s:0", true});
  std::vector<std::vector<peer::Frame>> source;
  for (const auto& [select, text] : streams) {
    std::vector<peer::Frame> a = Frames(src, select);
    if (text) {
      // Empty text samples are gaps; the text loses its length word and style records.
      std::vector<peer::Frame> kept;
      for (const peer::Frame& f : a)
        if (f.size > 2) kept.push_back(f);
      a = kept;
    }
    source.push_back(a);
  }
  // One shift for the whole file, the first stream's (on average over its packets, which
  // Matroska keeps in milliseconds): the other streams keep their places against it.
  const std::vector<peer::Frame> firstOut = Frames(out, streams.empty() ? "v:0" : streams[0].first);
  int64_t shift = 0;
  if (!streams.empty() && !source[0].empty() && firstOut.size() == source[0].size()) {
    int64_t sum = 0;
    for (size_t i = 0; i < firstOut.size(); i++) sum += firstOut[i].ptsUs - source[0][i].ptsUs;
    shift = sum / int64_t(firstOut.size());
  }
  for (size_t k = 0; k < streams.size(); k++) {
    const std::string& select = streams[k].first;
    const std::vector<peer::Frame>& a = source[k];
    const std::vector<peer::Frame> b = Frames(out, select);
    ASSERT_EQ(a.size(), b.size()) << select;
    ASSERT_FALSE(a.empty()) << select;
    for (size_t i = 0; i < a.size(); i++) {
      // Matroska keeps milliseconds here: half of one, what the average shift may be off by,
      // and the microseconds ffprobe rounds.
      EXPECT_LE(std::llabs(b[i].ptsUs - a[i].ptsUs - shift), 700)
          << select << " packet " << i << ": " << a[i] << " / " << b[i];
      if (streams[k].second) continue;
      EXPECT_EQ(b[i].key, a[i].key) << select << " packet " << i;
      EXPECT_EQ(b[i].size, a[i].size) << select << " packet " << i;
      EXPECT_EQ(b[i].hash, a[i].hash) << select << " packet " << i;
    }
  }
  if (fx.audio && fx.pcm) {
    EXPECT_EQ(peer::StreamMd5(out, "a:0"), peer::StreamMd5(src, "a:0"));
  }
  if (fx.subtitles) {
    EXPECT_EQ(Language(out, "s:0"), Language(src, "s:0"));
  }
  for (int i = 0; i < fx.video; i++) {
    EXPECT_EQ(Extradata(out, "v:" + std::to_string(i)), Extradata(src, "v:" + std::to_string(i))) << "video";
  }
  for (int i = 0; i < fx.audio; i++) {
    const std::string sel = "a:" + std::to_string(i);
    EXPECT_EQ(Extradata(out, sel), Extradata(src, sel)) << sel;
    EXPECT_EQ(StreamEntry(out, sel, "stream=codec_name,sample_rate,channels"),
              StreamEntry(src, sel, "stream=codec_name,sample_rate,channels"))
        << sel;
    EXPECT_EQ(Language(out, sel), Language(src, sel)) << sel;
  }
  if (fx.video) {
    EXPECT_EQ(StreamEntry(out, "v:0", "stream=codec_name,width,height"),
              StreamEntry(src, "v:0", "stream=codec_name,width,height"));
  }
  peer::ExpectProbeAndMergeSilent(out);
  if (fx.extractVideo || !fx.video) {
    peer::ExpectTracksExtract(out, size_t(fx.video + fx.audio + fx.subtitles), dir / "track");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4Peer, testing::Values(
    Fixture{"h264_aac.mp4",           1, 1, 0, false, true},
    Fixture{"hevc_ac3.mp4",           1, 1, 0, false, true},
    Fixture{"av1_opus.mp4",           1, 1, 0, false, true},
    Fixture{"frag_h264_aac.mp4",      1, 1, 0, false, true},
    Fixture{"frag_sidx_h264_aac.mp4", 1, 1, 0, false, true},
    Fixture{"edit_delay.mp4",         1, 1, 0, false, true},
    Fixture{"mov_text.mp4",           1, 0, 1, false, true},
    Fixture{"chapters.mp4",           1, 0, 0, false, true},
    Fixture{"aac.m4a",                0, 1, 0, false, true},
    Fixture{"mpeg4_mp3.mp4",          1, 1, 0, false, false},
    Fixture{"pcm.mov",                1, 1, 0, true,  false},
    Fixture{"pcm_be.mov",             0, 1, 0, true,  true},
    Fixture{"alac.m4a",               0, 1, 0, false, true},
    Fixture{"flac.mp4",               0, 1, 0, false, true}),
    [](const testing::TestParamInfo<Fixture>& i) {
      std::string n = i.param.file;
      for (char& c : n) if (c == '.') c = '_';
      return n;
    });
// clang-format on

// The file's title, the audio track's name, the chapters (a QuickTime chapter track) and an
// Opus track's codec delay and seek pre-roll
// reach the output.
TEST(Mp4PeerMeta, TitleNamesAndChaptersKept) {
  REQUIRE_PEER("ffprobe");
  files::TempDir dir("mp4meta");
  int st = -1;
  const std::string chapters = files::Fixture("mp4/chapters.mp4");
  std::string log = peer::Run(Bramel() + " mux -o " + peer::Quote(dir / "c.mkv") + " " + peer::Quote(chapters) +
                                  " 2>&1",
                              &st);
  ASSERT_EQ(st, 0) << log;
  // Starts and titles; the last chapter ends where the output does.
  const std::string want = peer::Run(
      "ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 " + peer::Quote(chapters));
  EXPECT_EQ(peer::Run("ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 " +
                      peer::Quote(dir / "c.mkv")),
            want);
  EXPECT_NE(want.find("Second part"), std::string::npos) << want;

  // Opus: the pre-skip of dOps as CodecDelay, and the pre-roll Opus needs.
  const std::string opus = files::Fixture("mp4/av1_opus.mp4");
  log = peer::Run(Bramel() + " mux -o " + peer::Quote(dir / "o.mkv") + " " + peer::Quote(opus) + " 2>&1", &st);
  ASSERT_EQ(st, 0) << log;
  if (peer::HaveTool("mkvinfo") || peer::InCI()) {
    const std::string info = peer::Run("mkvinfo " + peer::Quote(dir / "o.mkv") + " 2>&1");
    EXPECT_NE(info.find("Codec-inherent delay: 00:00:00.006500000"), std::string::npos) << info;
    EXPECT_NE(info.find("Seek pre-roll: 00:00:00.080000000"), std::string::npos) << info;
  }

  const std::string named = files::Fixture("mp4/h264_aac.mp4");
  log = peer::Run(Bramel() + " mux -o " + peer::Quote(dir / "n.mkv") + " " + peer::Quote(named) + " 2>&1", &st);
  ASSERT_EQ(st, 0) << log;
  EXPECT_EQ(StreamEntry(dir / "n.mkv", "a:0", "stream_tags=title"), "Commentary");
}

// Damaged files: a clear message naming the file; what is sound is muxed with a warning
// (exit status 1), a file without its movie cannot be used (2). The output holds the
// source's packets as far as they go.
TEST(Mp4PeerDamaged, MuxedAsFarAsTheDataAreSound) {
  REQUIRE_PEER("ffprobe");
  files::TempDir dir("mp4damaged");
  const std::vector<uint8_t> frag = files::ReadBytes(files::Fixture("mp4/frag_h264_aac.mp4"));
  const std::vector<uint8_t> plain = files::ReadBytes(files::Fixture("mp4/h264_aac.mp4"));
  ASSERT_GT(frag.size(), 12000u);
  // The sample sizes of the plain file's video say there are more samples than its other
  // tables describe.
  std::vector<uint8_t> disagree = plain;
  bool patched = false;
  for (size_t i = 0; i + 16 < disagree.size() && !patched; i++)
    if (std::memcmp(&disagree[i], "stsz", 4) == 0) {
      disagree[i + 12 + 3] = uint8_t(disagree[i + 12 + 3] + 5);  // the count, below 256 here
      patched = true;
    }
  ASSERT_TRUE(patched);
  // A top-level box whose size runs far past the end, after the movie.
  std::vector<uint8_t> pastEnd = plain;
  const uint8_t huge[] = {0x7F, 0xFF, 0xFF, 0xFF, 'f', 'r', 'e', 'e'};
  pastEnd.insert(pastEnd.end(), huge, huge + 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"fragments cut", std::vector<uint8_t>(frag.begin(), frag.begin() + 12000), 1, "runs past the end of the file"},
      {"movie box missing", std::vector<uint8_t>(plain.begin(), plain.end() - 300), 2, "it has no movie box (moov)"},
      {"tables disagree", disagree, 1, "its sample tables disagree"},
      {"box past the end", pastEnd, 1, "box 'free' at byte"},
  };
  for (const Case& c : cases) {
    const std::string in = dir / "in.mp4", out = dir / "out.mkv";
    files::WriteBytes(in, c.bytes);
    std::remove(out.c_str());
    int st = -1;
    const std::string log = peer::Run(Bramel() + " mux -o " + peer::Quote(out) + " " + peer::Quote(in) + " 2>&1", &st);
    EXPECT_EQ(st, c.status) << c.name << "\n" << log;
    EXPECT_NE(log.find(in), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    if (c.status != 1) continue;
    // What was written is the start of the source, packet for packet.
    const std::vector<peer::Frame> a = Frames(in, "v:0"), b = Frames(out, "v:0");
    ASSERT_FALSE(b.empty()) << c.name;
    ASSERT_LE(b.size(), a.size()) << c.name;
    for (size_t i = 0; i < b.size(); i++) EXPECT_EQ(b[i].hash, a[i].hash) << c.name << " packet " << i;
  }
}

// The views of an MP4 file: the report names each track's codec and what it becomes, the
// JSON report follows the schema, the tree shows the boxes inside the movie and the
// fragments. A file without its movie has a report that says so, and the command fails.
TEST(Mp4PeerViews, InfoJsonAndTree) {
  files::TempDir dir("mp4views");
  int st = -1;
  const std::string plain = files::Fixture("mp4/h264_aac.mp4");
  std::string out = peer::Run(Bramel() + " info " + peer::Quote(plain) + " 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  for (const char* want : {"Container: MP4", "Title: Fixture", "Track 1: video, avc1 -> V_MPEG4/ISO/AVC",
                           "Track 2: audio, mp4a -> A_AAC", "88 samples, language fre", "name: Commentary"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  const std::string json = dir / "report.json";
  out = peer::Run(Bramel() + " info --json -o " + peer::Quote(json) + " " +
                      peer::Quote(files::Fixture("mp4/chapters.mp4")) + " 2>&1",
                  &st);
  EXPECT_EQ(st, 0) << out;
  const std::string text = files::ReadText(json);
  EXPECT_NE(text.find("\"title\": \"Second part\""), std::string::npos) << text;
  const std::string valid = peer::Run(
      "python3 -c 'import json,sys,jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
      "json.load(open(sys.argv[2])))' " +
          peer::Quote(json) + " '" + std::string(BRAMEL_SOURCE_DIR) + "/docs/info-schema.json' 2>&1",
      &st);
  if (peer::InCI() || valid.find("No module named") == std::string::npos) {
    EXPECT_EQ(st, 0) << valid;
  }

  out = peer::Run(Bramel() + " tree " + peer::Quote(files::Fixture("mp4/frag_sidx_h264_aac.mp4")) + " 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  for (const char* want :
       {"ftyp  28 at 0", "\n  trak  ", "\n          stsd  ", "\nsidx  ", "\nmoof  ", "\n  traf  ", "\n    trun  "})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  const std::vector<uint8_t> whole = files::ReadBytes(plain);
  files::WriteBytes(dir / "cut.mp4", std::vector<uint8_t>(whole.begin(), whole.end() - 300));
  out = peer::Run(Bramel() + " info " + peer::Quote(dir / "cut.mp4") + " 2>&1", &st);
  EXPECT_NE(st, 0) << out;
  EXPECT_NE(out.find("it has no movie box (moov)"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot be read as MP4"), std::string::npos) << out;
}

// A track of an MP4 file extracted as the elementary file its codec has: AAC gets ADTS
// headers, and ffmpeg reads the same frames from it as from the MP4 file.
TEST(Mp4PeerViews, ExtractAacAsAdts) {
  REQUIRE_PEER("ffmpeg");
  files::TempDir dir("mp4extract");
  int st = -1;
  const std::string src = files::Fixture("mp4/aac.m4a");
  const std::string out = peer::Run(Bramel() + " extract --yes " + peer::Quote(src) +
                                        " 0:" + peer::Quote(dir / "a.aac") + " 2>&1",
                                    &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_EQ(peer::FrameHashes(dir / "a.aac", "a:0", "aac_adtstoasc"), peer::FrameHashes(src, "a:0"));
}
