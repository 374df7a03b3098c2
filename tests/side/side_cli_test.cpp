// The console's extract, info and tree, checked against the peers: every extracted stream
// equals what mkvextract writes (or, for Ogg, what ffprobe sees in the source track), and
// the JSON report agrees with mkvmerge -J.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../app/run_fixture.h"
#include "../common/peer.h"
#include "../matroska_read/ebmlbuilder.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class SideCliTest : public ProgramDirTest {
protected:
  // The report conforms to the schema shipped in docs/.
  void ExpectSchemaValid(const std::string& json) {
    int st = 0;
    std::string msg = peer::Run("python3 -c 'import json,sys,jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                                "json.load(open(sys.argv[2])))' " + peer::Quote(json) + " '" +
                                    std::string(BRAMEL_SOURCE_DIR) + "/docs/info-schema.json' 2>&1",
                                &st);
    if (st != 0 && msg.find("No module named") != std::string::npos && !peer::InCI()) return;
    EXPECT_EQ(st, 0) << msg;
  }
  // env: more variables for the program ("NAME=value ...").
  int Run(const std::string& args, const std::string& env = "") {
    std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' " + env + " '" + std::string(BRAMEL_BIN_DIR) +
                      "/bramel' " + args + " </dev/null >'" + dir + "/stdout' 2>'" + dir + "/stderr'";
    return RunShell(cmd, "stdout", "stderr");
  }
};

struct ExtractCase {
  const char* file;  // under tests/data
  int id;
  const char* ext;
};

// Every kind from files of both peers and from our own fixtures.
const ExtractCase kExtract[] = {
    {"matroska/mkvmerge_laced.mkv", 0, "mp3"},   {"matroska/mkvmerge_laced.mkv", 1, "ac3"},
    {"matroska/mkvmerge_laced.mkv", 2, "aac"},   {"matroska/mkvmerge_laced.mkv", 3, "ogg"},
    {"matroska/mkvmerge_laced.mkv", 4, "srt"},   {"matroska/mkvmerge_unlaced.mkv", 2, "aac"},
    {"matroska/mkvmerge_unlaced.mkv", 3, "ogg"}, {"matroska/ffmpeg_aac_vorbis.mkv", 0, "aac"},
    {"matroska/ffmpeg_aac_vorbis.mkv", 1, "ogg"}, {"matroska/ffmpeg_mp3_ac3_srt.mkv", 0, "mp3"},
    {"matroska/ffmpeg_mp3_ac3_srt.mkv", 1, "ac3"}, {"matroska/ffmpeg_mp3_ac3_srt.mkv", 2, "srt"},
    {"matroska/hdrstrip_mp3_ac3.mkv", 0, "mp3"}, {"matroska/hdrstrip_mp3_ac3.mkv", 1, "ac3"},
    {"matroska/mkvmerge_dts.mkv", 0, "dts"},     {"matroska/mkvmerge_zlib_sub.mkv", 1, "srt"},
    {"side/all_kinds.mkv", 1, "mp3"},            {"side/all_kinds.mkv", 2, "aac"},
    {"side/all_kinds.mkv", 3, "ac3"},            {"side/all_kinds.mkv", 4, "srt"},
    {"side/all_kinds.mkv", 5, "ass"},            {"side/ffmpeg_vorbis_ass.mkv", 1, "ogg"},
    {"side/ffmpeg_vorbis_ass.mkv", 2, "ac3"},    {"side/ffmpeg_vorbis_ass.mkv", 3, "ass"},
    {"side/pcm_s16le.mkv", 0, "wav"},            {"side/pcm_s24be.mkv", 0, "wav"},
};

// The printed text as a saved tree holds it: each line ended by CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Packets as ffprobe sees them: size and data hash (times differ by container rounding).
std::vector<std::string> PacketBytes(const std::string& file, const std::string& select) {
  std::vector<std::string> out;
  for (const peer::Packet& p : peer::ProbePackets(file, select))
    out.push_back(std::to_string(p.size) + " " + p.hash);
  return out;
}

TEST_F(SideCliTest, ExtractedStreamsEqualWhatThePeersExtract) {
  REQUIRE_PEER("mkvextract");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  for (const ExtractCase& c : kExtract) {
    SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.id));
    const std::string src = kData + "/" + c.file;
    const std::string ours = Path("ours." + std::string(c.ext));
    const std::string theirs = Path("theirs." + std::string(c.ext));
    ASSERT_EQ(Run("extract " + peer::Quote(src) + " " + std::to_string(c.id) + ":" + peer::Quote(ours)), 0) << err;
    EXPECT_NE(out.find("Extraction finished"), std::string::npos) << out;
    int st = 0;
    peer::Run("mkvextract tracks " + peer::Quote(src) + " " + std::to_string(c.id) + ":" + peer::Quote(theirs) +
                  " >/dev/null 2>&1",
              &st);
    ASSERT_EQ(st, 0);
    const std::string ext = c.ext;
    if (ext == "ogg") {
      // Page layout and serial numbers are the writer's own; the packets must be the track's.
      const std::vector<std::string> want = PacketBytes(src, std::to_string(c.id));
      const std::vector<std::string> got = PacketBytes(ours, "a:0");
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(got, want);
      EXPECT_EQ(PacketBytes(theirs, "a:0"), want);
    } else {
      EXPECT_EQ(files::ReadText(ours), files::ReadText(theirs)) << "differs from mkvextract";
    }
    if (ext == "ogg" || ext == "aac" || ext == "wav") {
      EXPECT_EQ(peer::Run("ffprobe -v error -show_entries packet=size " + peer::Quote(ours) + " 2>&1 >/dev/null"), "");
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
  }
}

TEST_F(SideCliTest, ExtractFromElementaryFilesAndSrtFiles) {
  REQUIRE_PEER("ffprobe");
  // An elementary file's one stream is stream 0; raw frames are what ffmpeg -c copy sees.
  const std::string mp3 = kData + "/sources/cbr128-44k.mp3";
  ASSERT_EQ(Run("extract " + peer::Quote(mp3) + " 0:a.mp3"), 0) << err;
  EXPECT_EQ(PacketBytes(Path("a.mp3"), "a:0"), PacketBytes(mp3, "a:0"));
  const std::string aac = kData + "/audio2/sine44k-stereo.aac";
  ASSERT_EQ(Run("extract " + peer::Quote(aac) + " 0:a.aac"), 0) << err;
  EXPECT_EQ(files::ReadText(Path("a.aac")), files::ReadText(aac));
  const std::string ogg = kData + "/audio2/sine44k-stereo.ogg";
  ASSERT_EQ(Run("extract " + peer::Quote(ogg) + " 0:a.ogg"), 0) << err;
  EXPECT_EQ(PacketBytes(Path("a.ogg"), "a:0"), PacketBytes(ogg, "a:0"));
  // PCM from a WAV file and from AVI: a WAV file with the same samples and format.
  for (const std::string& pcm : {kData + "/sources/chunks.wav", kData + "/avi/mpeg4_pcm.avi"}) {
    SCOPED_TRACE(pcm);
    const std::string id = pcm.find(".avi") != std::string::npos ? "1" : "0";
    ASSERT_EQ(Run("extract --yes " + peer::Quote(pcm) + " " + id + ":p.wav"), 0) << err;
    const std::string format = "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 ";
    EXPECT_EQ(peer::Run(format + peer::Quote(Path("p.wav")) + " 2>&1"),
              peer::Run(format + "-select_streams a " + peer::Quote(pcm) + " 2>&1"));
    const std::string samples = "ffmpeg -v error -i ";
    EXPECT_EQ(peer::Run(samples + peer::Quote(Path("p.wav")) + " -f s16le - | md5sum"),
              peer::Run(samples + peer::Quote(pcm) + " -map 0:a -f s16le - | md5sum"));
  }
  Write("s.srt", "1\n00:00:01,000 --> 00:00:02,500\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\nlines\n\n");
  ASSERT_EQ(Run("extract s.srt 0:o.srt"), 0) << err;
  std::string cmd = "ffprobe -v error -show_entries packet=pts,duration -of csv ";
  EXPECT_EQ(peer::Run(cmd + peer::Quote(Path("o.srt"))), peer::Run(cmd + peer::Quote(Path("s.srt"))));
}

// A cut source is extracted as far as it goes and named in a warning (status 1), as a job
// names it; an SRT track without an entry there is an error, not a byte-order mark alone.
TEST_F(SideCliTest, ExtractFromCutFilesWarnsAsJobsDo) {
  REQUIRE_PEER("mkvextract");
  REQUIRE_PEER("ffprobe");
  const std::string all = files::ReadText(kData + "/side/all_kinds.mkv");
  Write("cut.mkv", all.substr(0, all.find("\x1F\x43\xB6\x75") + 4000));  // inside the first Cluster
  Write("cut.mp3", files::ReadText(kData + "/sources/cbr128-44k.mp3").substr(0, 30000));
  Write("cut.aac", files::ReadText(kData + "/audio2/sine44k-stereo.aac").substr(0, 12000));
  Write("cut.wav", files::ReadText(kData + "/sources/chunks.wav").substr(0, 30003));
  struct Case {
    const char* file;
    int id;
    const char* out;
    const char* warning;
    bool sameAsMkvextract;
  } cases[] = {
      {"cut.mkv", 1, "o.mp3", "cut.mkv is damaged from byte ", true},
      {"cut.mkv", 5, "o.ass", "cut.mkv is damaged from byte ", true},
      {"cut.mp3", 0, "o.mp3", "cut.mp3 ends early: its last frame, at byte ", false},
      {"cut.aac", 0, "o.aac", "cut.aac ends early: its last frame, at byte ", false},
      {"cut.wav", 0, "o.wav", "cut.wav ends early: its last frame, at byte ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.out);
    ASSERT_EQ(Run("extract --yes " + std::string(c.file) + " " + std::to_string(c.id) + ":" + c.out), 1) << err;
    EXPECT_NE(err.find(std::string("Warning: ") + c.warning), std::string::npos) << err;
    EXPECT_NE(err.find("extracted as far as"), std::string::npos) << err;
    EXPECT_EQ(peer::Run("ffprobe -v error -show_entries packet=size " + peer::Quote(Path(c.out)) + " 2>&1 >/dev/null"),
              "");
    EXPECT_GT(files::ReadText(Path(c.out)).size(), 400u);
    if (c.sameAsMkvextract) {
      peer::Run("mkvextract tracks " + peer::Quote(Path(c.file)) + " " + std::to_string(c.id) + ":" +
                peer::Quote(Path("theirs")) + " >/dev/null 2>&1");
      EXPECT_EQ(files::ReadText(Path(c.out)), files::ReadText(Path("theirs")));
    }
  }
  ASSERT_EQ(Run("extract cut.mkv 4:o.srt"), 2) << err;
  EXPECT_NE(err.find("Stream 4 of cut.mkv holds no subtitle entry"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(Path("o.srt")) || std::filesystem::exists(Path("o.srt.incomplete")));
  // The whole files give no warning.
  ASSERT_EQ(Run("extract " + peer::Quote(kData + "/sources/chunks.wav") + " 0:w.wav"), 0) << err;
  EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
}

// A read of the source that fails part way ends an extraction or a job as an error naming
// the source, never as a finished or stopped file: the output keeps its NAME.incomplete.
TEST_F(SideCliTest, ExtractionOrJobWhoseSourceCannotBeReadFails) {
  struct Case {
    const char* from;  // under tests/data
    const char* file;
    int id;
    const char* out;
  } cases[] = {
      {"side/all_kinds.mkv", "src.mkv", 1, "o.mp3"},       {"side/all_kinds.mkv", "src.mkv", 4, "o.srt"},
      {"side/all_kinds.mkv", "src.mkv", 5, "o.ass"},       {"matroska/ffmpeg_aac_vorbis.mkv", "src.mkv", 0, "o.aac"},
      {"matroska/ffmpeg_aac_vorbis.mkv", "src.mkv", 1, "o.ogg"}, {"sources/chunks.wav", "src.wav", 0, "o.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.out);
    const std::string bytes = files::ReadText(kData + "/" + c.from);
    Write(c.file, bytes);
    const std::string fault = std::string("/") + c.file + ":" + std::to_string(bytes.size() * 3 / 5);
    const std::string args = "extract " + std::string(c.file) + " " + std::to_string(c.id) + ":" + c.out;
    ASSERT_EQ(Run(args, "BRAMEL_READ_FAULT=" + peer::Quote(fault) + " LD_PRELOAD=" + peer::Quote(BRAMEL_READFAULT_LIB) +
                            " ASAN_OPTIONS=verify_asan_link_order=0"),
              2)
        << err;
    EXPECT_NE(err.find(std::string("Error: Reading ") + c.file + " failed at byte "), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path(c.out)));
    EXPECT_TRUE(std::filesystem::exists(Path(c.out) + ".incomplete"));
    std::filesystem::remove(Path(c.out) + ".incomplete");
    // Read whole, the same source is extracted as usual.
    EXPECT_EQ(Run(args), 0) << err;
    EXPECT_TRUE(std::filesystem::exists(Path(c.out)));
  }
  // A job fails the same way: its file is not given its name.
  const Case jobs[] = {
      {"side/all_kinds.mkv", "job.mkv", 0, "o.mkv"}, {"avi/mpeg4_pcm.avi", "job.avi", 0, "o.avi"},
      {"avi/mpeg4_pcm.avi", "job.avi", 0, "o2.mkv"}, {"sources/chunks.wav", "job.wav", 0, "o.mka"},
  };
  for (const Case& c : jobs) {
    SCOPED_TRACE(std::string(c.from) + " " + c.out);
    const std::string bytes = files::ReadText(kData + "/" + c.from);
    Write(c.file, bytes);
    const std::string fault = std::string("/") + c.file + ":" + std::to_string(bytes.size() * 3 / 5);
    ASSERT_EQ(Run(std::string("mux -o ") + c.out + " " + c.file, "BRAMEL_READ_FAULT=" + peer::Quote(fault) +
                  " LD_PRELOAD=" + peer::Quote(BRAMEL_READFAULT_LIB) + " ASAN_OPTIONS=verify_asan_link_order=0"),
              2)
        << err;
    EXPECT_NE(err.find(std::string("Error: Reading ./") + c.file + " failed at byte "), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path(c.out)));
    EXPECT_TRUE(std::filesystem::exists(Path(c.out) + ".incomplete"));
  }
  // A file that cannot be read from its start is said to be so, not to be of an unknown kind.
  for (const char* file : {"job.wav", "job.avi"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Run(std::string("extract ") + file + " 0:early.bin", "BRAMEL_READ_FAULT=" + peer::Quote(std::string("/") + file + ":100") +
                  " LD_PRELOAD=" + peer::Quote(BRAMEL_READFAULT_LIB) + " ASAN_OPTIONS=verify_asan_link_order=0"),
              2);
    EXPECT_NE(err.find(std::string("Error: The file ") + file + " cannot be read: reading failed at byte 100 of "),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("not supported"), std::string::npos) << err;
  }
}

// Without a terminal, progress comes as lines; no two of them give the same figures (the
// end of a job or an extraction is shown once), and the last one gives the end.
TEST_F(SideCliTest, ProgressLinesGiveEachStateOnce) {
  const std::string all = peer::Quote(kData + "/side/all_kinds.mkv");
  for (const std::string& args : {"mux -o o.mkv " + all, "extract " + all + " 1:o.mp3",
                                  "extract " + peer::Quote(kData + "/sources/chunks.wav") + " 0:o.wav"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(Run(args), 0) << err;
    std::vector<std::string> figures;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);) {
      if (l.compare(0, 10, "progress: ") != 0) continue;
      const size_t total = l.find("  total ");
      ASSERT_NE(total, std::string::npos) << l;
      figures.push_back(l.substr(0, l.find("  ", total + 8)));  // without the rates
    }
    ASSERT_FALSE(figures.empty()) << err;
    for (size_t i = 1; i < figures.size(); ++i) EXPECT_NE(figures[i - 1], figures[i]) << err;
  }
}

// WAV files in the layouts ffmpeg writes past 16 bits or two channels (WAVE_FORMAT_EXTENSIBLE)
// and of float samples go into Matroska as the tracks mkvmerge makes of them, every sample
// kept; the integer ones also come back out as WAV files with the same samples.
TEST_F(SideCliTest, WavFilesOfEveryLayoutKeepTheirSamples) {
  REQUIRE_PEER("ffprobe", "mkvmerge", "mkvextract");
  struct Case {
    const char* file;  // under tests/data/side
    const char* codecId;
    const char* probed;  // ffprobe's codec, channels
    bool extracts;
  } cases[] = {
      {"wav_s24.wav", "A_PCM/INT/LIT", "pcm_s24le,2", true},
      {"wav_6ch.wav", "A_PCM/INT/LIT", "pcm_s16le,6", true},
      {"wav_f32.wav", "A_PCM/FLOAT/IEEE", "pcm_f32le,1", false},  // mkvextract takes no float track
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string wav = kData + "/side/" + c.file;
    const std::string mka = Path(std::string(c.file) + ".mka"), back = std::string(c.file) + ".back.wav";
    ASSERT_EQ(Run("mux -o " + peer::Quote(mka) + " " + peer::Quote(wav)), 0) << err;
    peer::ExpectProbeAndMergeSilent(mka);
    EXPECT_NE(peer::Run("mkvmerge -J " + peer::Quote(mka)).find(std::string("\"codec_id\": \"") + c.codecId + "\""),
              std::string::npos);
    EXPECT_EQ(peer::Run("ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 " + peer::Quote(mka)),
              std::string(c.probed) + "\n");
    EXPECT_EQ(peer::StreamMd5(mka, "a:0"), peer::StreamMd5(wav, "a:0"));
    if (c.extracts) {
      peer::ExpectTracksExtract(mka, 1, Path(std::string(c.file) + ".t"));
      ASSERT_EQ(Run("extract " + peer::Quote(wav) + " 0:" + back), 0) << err;
      EXPECT_EQ(peer::StreamMd5(Path(back), "a:0"), peer::StreamMd5(wav, "a:0"));
    }
  }
}

// An MP3 file whose frames begin after an ID3 tag is read to its end, also where its frames
// vary in size and it is longer than the reader's 64 KiB window.
TEST_F(SideCliTest, VbrMp3AfterAnId3TagIsReadToItsEnd) {
  REQUIRE_PEER("ffmpeg");
  const std::string frames = files::ReadText(kData + "/sources/vbr-44k.mp3");
  const std::string all = frames + frames + frames;
  ASSERT_GT(all.size(), 70000u);
  Write("tagged.mp3", std::string("ID3\x04\x00\x00\x00\x00\x00\x64", 10) + std::string(100, '\0') + all);
  ASSERT_EQ(Run("extract tagged.mp3 0:o.mp3"), 0) << err;
  EXPECT_TRUE(files::ReadText(Path("o.mp3")) == all) << files::ReadText(Path("o.mp3")).size() << " of " << all.size();
  ASSERT_EQ(Run("mux -o o.mka tagged.mp3"), 0) << err;
  const std::vector<std::string> theirs = peer::FrameHashes(Path("tagged.mp3"), "a:0");
  EXPECT_GT(theirs.size(), 300u);
  EXPECT_EQ(peer::FrameHashes(Path("o.mka"), "a:0"), theirs);
}

TEST_F(SideCliTest, ExtractRefusesWhatItCannotDo) {
  const std::string all = peer::Quote(kData + "/side/all_kinds.mkv");
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"extract " + all + " 0:v.bin", "video stream"},
      {"extract " + all + " 9:x.bin", "no such audio or subtitle stream"},
      {"extract " + all, "Usage"},
      {"extract " + all + " x:y", "Usage"},
      {"extract missing.mkv 1:y", "missing.mkv"},
      {"extract " + all + " 1:/nonexistent/dir/x.mp3", "/nonexistent/dir/x.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A track's own time scale (TrackTimecodeScale) is applied once, where the file is read, as
// a job takes the track: a block at 1 s of a track scaled by 2 begins at 2 s in the
// extracted file, not at 4 s.
TEST_F(SideCliTest, ExtractedSubtitlesTakeTheTrackScaleOnce) {
  const Bytes track = El(0xAE, Cat({UInt(0xD7, 1), UInt(0x73C5, 7), UInt(0x83, 0x11), Str(0x86, "S_TEXT/UTF8"),
                                    Float8(0x23314F, 2.0)}));
  const std::string text = "scaled";
  const Bytes group = El(0xA0, Cat({El(0xA1, BlockBody(1, 0, 0, Bytes(text.begin(), text.end()))), UInt(0x9B, 500)}));
  const Bytes file = File(Cat({Info(), Tracks(track), Cluster(1000, group)}));
  Write("scaled.mkv", std::string(file.begin(), file.end()));
  ASSERT_EQ(Run("extract scaled.mkv 0:s.srt"), 0) << err;
  EXPECT_EQ(files::ReadText(Path("s.srt")),
            "\xEF\xBB\xBF"
            "1\n00:00:02,000 --> 00:00:03,000\nscaled\n\n");
}

// No tool writes over a file it reads, by whatever name reaches it (the same name, a
// symbolic link, a hard link), before anything is opened for writing: the file stays whole.
TEST_F(SideCliTest, NoToolWritesOverTheFileItReads) {
  const std::string original = files::ReadText(kData + "/side/all_kinds.mkv");
  Write("movie.mkv", original);
  ASSERT_EQ(symlink("movie.mkv", Path("link.mkv").c_str()), 0);
  ASSERT_EQ(link(Path("movie.mkv").c_str(), Path("hard.mkv").c_str()), 0);
  Write("job.x3s", "Files movie.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                   "SET OPTION OVERWRITEDLG 0\nSTART hard.mkv\n");
  for (const char* args : {"extract movie.mkv 1:movie.mkv", "extract movie.mkv 4:link.mkv",
                           "extract movie.mkv 2:hard.mkv", "extract link.mkv 3:movie.mkv",
                           "info -o movie.mkv movie.mkv", "info --json -o hard.mkv movie.mkv",
                           "tree -o link.mkv movie.mkv", "--yes job.x3s"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args), 2) << err;
    EXPECT_NE(err.find("is one of the source files"), std::string::npos) << err;
    EXPECT_EQ(files::ReadText(Path("movie.mkv")), original);
    EXPECT_FALSE(std::filesystem::exists(Path("movie.mkv.incomplete")));
  }
}

// A tool replaces a file already there only when the question is answered yes (--yes);
// without a terminal it takes the default answer, no, and the file stays as it was.
TEST_F(SideCliTest, ToolsReplaceAFileOnlyWhenAskedToo) {
  const std::string all = peer::Quote(kData + "/side/all_kinds.mkv");
  for (const std::string& tool : {"extract " + all + " 1:old.txt", "info -o old.txt " + all,
                                  "info --json -o old.txt " + all, "tree -o old.txt " + all}) {
    SCOPED_TRACE(tool);
    Write("old.txt", "the user's own file\n");
    EXPECT_EQ(Run(tool), 2) << err;
    EXPECT_NE(err.find("Question: These output files exist already:\nold.txt\n"), std::string::npos) << err;
    EXPECT_EQ(files::ReadText(Path("old.txt")), "the user's own file\n");
    EXPECT_FALSE(std::filesystem::exists(Path("old.txt.incomplete")));
    const size_t space = tool.find(' ');
    EXPECT_EQ(Run(tool.substr(0, space) + " --yes" + tool.substr(space)), 0) << err;
    EXPECT_NE(files::ReadText(Path("old.txt")), "the user's own file\n");
  }
}

TEST_F(SideCliTest, JsonReportAgreesWithMkvmerge) {
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("python3");
  // A file our own muxer makes, with names, languages, flags and chapters.
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo";
  Write("job.x3s", "Files " + demo + "/music.mp3\nFiles " + demo + "/commentary.aac\nFiles " + demo +
                       "/subtitles.srt\nSET OUTPUT OPTIONS\nSET OPTION AUDIO NAME 1 Musik \"laut\"\n"
                       "SET OPTION AUDIO LNGCODE 1 ger\nSET OPTION AUDIO DEFAULT 2 0\n"
                       "SET OPTION SUBTITLE NAME 1 Wörter\nWITH SET OPTION CHAPTERS\n"
                       "ADD 0:00:00.000 END eng 1 0 Opening\nAPPEND 0:00:04 Main\nEND WITH\n"
                       "SET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART ours.mka\n");
  ASSERT_EQ(Run("--yes job.x3s"), 0) << err;
  std::vector<std::string> files = {Path("ours.mka")};
  for (const char* f : {"matroska/ffmpeg_aac_vorbis.mkv", "matroska/ffmpeg_mp3_ac3_srt.mkv",
                        "matroska/hdrstrip_mp3_ac3.mkv", "matroska/live_unknown_sizes.mkv",
                        "matroska/mkvmerge_chapters_tags.mkv", "matroska/mkvmerge_clusters.mkv",
                        "matroska/mkvmerge_clusters_nocues.mkv", "matroska/mkvmerge_dts.mkv",
                        "matroska/mkvmerge_laced.mkv", "matroska/mkvmerge_unlaced.mkv",
                        "matroska/mkvmerge_zlib_sub.mkv", "sourcelist/join-a.mkv", "sourcelist/join-b.mkv",
                        "side/all_kinds.mkv", "side/ffmpeg_vorbis_ass.mkv", "avi/h264_aac.avi", "avi/h264_ac3.avi",
                        "avi/mpeg4_dts.avi", "avi/mpeg4_mp3cbr.avi", "avi/mpeg4_mp3vbr_mp2.avi", "avi/mpeg4_pcm.avi"})
    files.push_back(kData + "/" + f);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ASSERT_EQ(Run("info --json --yes " + peer::Quote(f) + " -o ours.json"), 0) << err;
    int st = 0;
    peer::Run("mkvmerge -J " + peer::Quote(f) + " >" + peer::Quote(Path("theirs.json")), &st);
    ASSERT_EQ(st, 0);
    std::string diff = peer::Run("python3 '" + std::string(BRAMEL_SOURCE_DIR) + "/tests/side/compare_mkvmerge.py' " +
                                     peer::Quote(Path("ours.json")) + " " + peer::Quote(Path("theirs.json")) + " 2>&1",
                                 &st);
    EXPECT_EQ(st, 0) << diff;
    ExpectSchemaValid(Path("ours.json"));
  }
  // The names with quotes and non-ASCII letters came through the escaping intact.
  ASSERT_EQ(Run("info --json ours.mka"), 0) << err;
  std::string names = peer::Run("python3 -c 'import json,sys; d=json.load(sys.stdin); "
                                "print([t[\"name\"] for t in d[\"tracks\"]])' <" + peer::Quote(Path("stdout")));
  EXPECT_EQ(names, "['Musik \"laut\"', 'commentary', 'Wörter']\n");
}

// A Matroska report reads the headers and Cues; --full reads every block and counts the
// frames as ffprobe sees the packets. Blocks that cannot be used behind sound headers show the
// difference: only the counting pass comes upon them. An AVI report counts from its index
// either way.
TEST_F(SideCliTest, InfoCountsFramesOnlyWhenAskedFor) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("python3");
  const std::string f = peer::Quote(kData + "/matroska/mkvmerge_unlaced.mkv");
  ASSERT_EQ(Run("info " + f), 0) << err;
  EXPECT_NE(out.find("data                : not counted (bramel info --full counts the frames)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find(" frames in "), std::string::npos) << out;
  ASSERT_EQ(Run("info --full " + f), 0) << err;
  EXPECT_NE(out.find(" frames in "), std::string::npos) << out;
  EXPECT_EQ(out.find("not counted"), std::string::npos) << out;
  const std::string frames =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); "
      "print(d[\"blocks_counted\"], [t[\"frames\"] for t in d[\"tracks\"]])' <";
  ASSERT_EQ(Run("info --json " + f), 0) << err;
  Write("head.json", out);
  ExpectSchemaValid(Path("head.json"));
  EXPECT_EQ(peer::Run(frames + peer::Quote(Path("head.json"))), "False [None, None, None, None, None]\n");
  ASSERT_EQ(Run("info --json --full " + f), 0) << err;
  Write("full.json", out);
  ExpectSchemaValid(Path("full.json"));
  std::string want = "True [";
  for (int i = 0; i < 5; i++)
    want += (i ? ", " : "") +
            std::to_string(peer::ProbePackets(kData + "/matroska/mkvmerge_unlaced.mkv", std::to_string(i)).size());
  EXPECT_EQ(peer::Run(frames + peer::Quote(Path("full.json"))), want + "]\n");

  const Bytes track = Tracks(AudioTrack(1, "A_AC3"));
  const Bytes frame = {0x0B, 0x77, 1, 2, 3, 4, 5, 6};
  const Bytes file = File(Cat({Info(), track, Cluster(0, Cat({Simple(1, 0, frame), Simple(5, 32, frame)}))}));
  Write("stray.mkv", std::string(file.begin(), file.end()));
  ASSERT_EQ(Run("info stray.mkv"), 0) << err;
  EXPECT_EQ(out.find("not described in 'Tracks'"), std::string::npos) << out;
  ASSERT_EQ(Run("info --full stray.mkv"), 0) << err;
  EXPECT_NE(out.find("not described in 'Tracks'"), std::string::npos) << out;
  EXPECT_NE(out.find("data                : 1 frames in 1 blocks, 8 bytes"), std::string::npos) << out;

  const std::string avi = peer::Quote(kData + "/avi/mpeg4_pcm.avi");
  ASSERT_EQ(Run("info " + avi), 0) << err;
  const std::string head = out;
  ASSERT_EQ(Run("info --full " + avi), 0) << err;
  EXPECT_EQ(out, head);
}

TEST_F(SideCliTest, ReportsPrintOrSaveAndSurviveDamage) {
  REQUIRE_PEER("python3");
  const std::string all = peer::Quote(kData + "/side/all_kinds.mkv");
  const std::string bad = peer::Quote(kData + "/side/damaged.mkv");
  for (const char* tool : {"info", "info --json", "tree"}) {
    SCOPED_TRACE(tool);
    ASSERT_EQ(Run(std::string(tool) + " " + all), 0) << err;
    const std::string printed = out;
    EXPECT_FALSE(printed.empty());
    ASSERT_EQ(Run(std::string(tool) + " --yes -o saved.txt " + all), 0) << err;
    // A saved tree ends its lines with CR LF, as the window's Save writes it.
    EXPECT_EQ(files::ReadText(Path("saved.txt")), std::string(tool) == "tree" ? WithCrLf(printed) : printed);
    // Damaged: still a report, ending with what the parser found.
    ASSERT_EQ(Run(std::string(tool) + " " + bad), 0) << err;
    EXPECT_NE(out.find("beyond the end"), std::string::npos) << out;
  }
  ASSERT_EQ(Run("info --json " + bad), 0);
  Write("bad.json", out);
  ExpectSchemaValid(Path("bad.json"));
  ASSERT_EQ(Run("info " + all), 0);
  for (const char* want : {"Musik \"laut\"", "V_MS/VFW/FOURCC", "Resolution (Pixels) : 96x64", "S_TEXT/ASS",
                           "chapters          : 2 (3 with the nested ones)", "attachments       : 1",
                           "COMMENT = made for the tests", "language            : jpn"})
    EXPECT_NE(out.find(want), std::string::npos) << want;
  ASSERT_EQ(Run("tree " + all), 0);
  for (const char* want : {"Segment, ", "SimpleBlock, ", "stream: 2", "absolute time code: ", "AttachedFile, "})
    EXPECT_NE(out.find(want), std::string::npos) << want;
  EXPECT_EQ(Run("info " + peer::Quote(kData + "/sources/cbr128-44k.mp3")), 2);
  EXPECT_NE(err.find("is no Matroska, AVI or MP4 file"), std::string::npos) << err;
  // An EBML header and no Segment: the report, printed or saved, says what the parser
  // found, and the command fails naming the file.
  Write("head.mkv", files::ReadText(kData + "/side/all_kinds.mkv").substr(0, 50));
  for (const char* tool : {"info", "info -o head.txt", "info --json"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(Run(std::string(tool) + " head.mkv"), 2);
    EXPECT_NE(err.find("head.mkv cannot be read as Matroska"), std::string::npos) << err;
  }
  EXPECT_NE(files::ReadText(Path("head.txt")).find("No Segment found"), std::string::npos);
  EXPECT_EQ(files::ReadText(Path("head.txt")).find("%s"), std::string::npos);
}

// The AVI report and RIFF tree of the ffmpeg fixtures: the frames they count are the video
// packets ffprobe reads (plus the empty drop frames it skips), the streams are its streams.
TEST_F(SideCliTest, AviReportAndTreeAgreeWithFfprobe) {
  REQUIRE_PEER("ffprobe");
  auto number = [](const std::string& text, const std::string& label) -> long {
    size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    at = text.find(':', at + label.size());
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 1, nullptr, 10);
  };
  auto count = [](const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* name : {"h264_aac.avi", "h264_ac3.avi", "mpeg4_dts.avi", "mpeg4_mp3cbr.avi",
                           "mpeg4_mp3vbr_mp2.avi", "mpeg4_pcm.avi"}) {
    SCOPED_TRACE(name);
    const std::string f = kData + "/avi/" + name;
    ASSERT_EQ(Run("info " + peer::Quote(f)), 0) << err;
    const std::string report = out;
    const long frames = number(report, "Number of frames"), dropped = number(report, "Dropped frames");
    const long packets = long(peer::ProbePackets(f, "v:0").size());
    ASSERT_GT(packets, 0);
    EXPECT_EQ(frames - dropped, packets) << report;
    const std::string types = peer::Run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + peer::Quote(f));
    EXPECT_EQ(number(report, "Number of audio streams"), count(types, "audio")) << report;
    EXPECT_EQ(count(report, "Audio stream: "), count(types, "audio"));
    EXPECT_NE(report.find("AVI kind: standard AVI"), std::string::npos) << report;
    EXPECT_EQ(report.find("the parser reported"), std::string::npos) << report;
    ASSERT_EQ(Run("tree " + peer::Quote(f)), 0) << err;
    const std::string tree = out;
    EXPECT_EQ(tree.rfind("RIFF AVI ", 0), 0u) << tree.substr(0, 200);
    EXPECT_EQ(count(tree, "\n    00dc "), frames);
    for (const char* want : {"\n  LIST hdrl ", "\n    avih ", "dwMicroSecPerFrame   :            40,000",
                             "fccType              :              vids", "\n  LIST movi ", "\n  idx1 "})
      EXPECT_NE(tree.find(want), std::string::npos) << want;
    ASSERT_EQ(Run("tree --yes -o saved.txt " + peer::Quote(f)), 0) << err;
    EXPECT_EQ(files::ReadText(Path("saved.txt")), WithCrLf(tree));
  }
  // A cut AVI: every view still ends with what the reader found; the JSON keeps its schema.
  // The reports fail (status 2) as a job that cannot read its source does; the tree shows
  // the chunks of any file.
  Write("cut.avi", files::ReadText(kData + "/avi/h264_ac3.avi").substr(0, 3000));
  for (const char* tool : {"info", "tree", "info --json"}) {
    SCOPED_TRACE(tool);
    const bool report = std::string(tool) != "tree";
    ASSERT_EQ(Run(std::string(tool) + " cut.avi"), report ? 2 : 0) << err;
    EXPECT_NE(out.find("past the end of the file"), std::string::npos) << out;
    EXPECT_EQ(err.find("cut.avi cannot be read as AVI") != std::string::npos, report) << err;
  }
  Write("cut.json", out);
  ExpectSchemaValid(Path("cut.json"));
  // A CD image is read through its sectors: the same tree as the AVI file it holds, and the
  // zeros that fill its last sector.
  ASSERT_EQ(Run("tree " + peer::Quote(kData + "/avi/mpeg4_mp3cbr.avi")), 0) << err;
  const std::string plain = out;
  ASSERT_EQ(Run("tree " + peer::Quote(kData + "/avi/mpeg4_mp3cbr_m2f2.dat")), 0) << err;
  EXPECT_EQ(out.substr(0, plain.size()), plain);
  EXPECT_EQ(out.substr(plain.size()).rfind("(", 0), 0u) << out.substr(plain.size());
  EXPECT_NE(out.find("bytes of zeros at", plain.size()), std::string::npos) << out.substr(plain.size());
  ASSERT_EQ(Run("info " + peer::Quote(kData + "/avi/mpeg4_mp3cbr_m2f2.dat")), 0) << err;
  EXPECT_NE(out.find("AVI kind: standard AVI"), std::string::npos) << out;
  // A file that is neither is refused with a message.
  Write("neither.txt", "RIFF....WAVEfmt \n");
  EXPECT_EQ(Run("tree neither.txt"), 2);
  EXPECT_NE(err.find("is no Matroska, AVI or MP4 file"), std::string::npos) << err;
}

TEST_F(SideCliTest, VerifyAndTheFrameAccount) {
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo";
  const std::string files = "Files " + demo + "/music.mp3\nFiles " + demo + "/commentary.aac\nFiles " + demo +
                            "/effects.ac3\nFiles " + demo + "/subtitles.srt\nSET OUTPUT OPTIONS\n"
                            "SET OPTION DELAY 2 120\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\n";
  struct Case {
    const char* how;       // --verify on the command line, or the script option
    std::string script;
    int outputs;
  } cases[] = {
      {"--verify", files + "START one.mka\n", 1},
      {"", files + "SET OPTION VERIFY 1\nSET OPTION NUMBERING %s-%d.mka\nSET OPTION SPLIT POINTS ADD 0:00:03.000\n"
               "SET OPTION SPLIT POINTS ADD 0:00:05.500\nSET OPTION SPLIT POINTS ON\nSTART parts.mka\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Write("job.x3s", c.script);
    ASSERT_EQ(Run(std::string(c.how) + " job.x3s"), 0) << err << out;
    // The account of every stream, then one verification line each.
    for (const char* want : {"audio 1: 308 frames read, 308 written, 0 dropped",
                             "audio 2: 346 frames read, 346 written, 0 dropped",
                             "audio 3: 250 frames read, 250 written, 0 dropped",
                             "subtitles 1: 3 frames read, 3 written, 0 dropped", "verified audio 1: 308 frames, ",
                             "verified audio 2: 346 frames, ", "verified subtitles 1: 3 frames, 82 bytes",
                             "Verification: every frame of the output equals its source."})
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    size_t fileCount = 0;
    for (size_t at = 0; (at = out.find("File closed", at)) != std::string::npos; ++at) ++fileCount;
    EXPECT_EQ(fileCount, size_t(c.outputs));
  }
  // Video jobs: Matroska's B-frames in storage order, a VFW track into AVI and Matroska split
  // parts, an AVI with its drop frame; each output is read back stream by stream.
  const std::string split = "SET OPTION SPLIT POINTS ADD 0:00:00.800\nSET OPTION SPLIT POINTS ON\n";
  struct VideoCase {
    std::string input, options, output;
    int status;
    std::vector<std::string> want;
  } videoCases[] = {
      {kData + "/video/ffmpeg_avc_bframes.mkv", "", "b.mkv", 0, {"verified video 1: "}},
      {kData + "/video/mkvmerge_vfw.mkv", split, "vfw.mkv", 0, {"verified video 1: ", "verified audio 1: "}},
      {kData + "/avi/mpeg4_mp3cbr.avi", split, "cbr.avi", 0,
       {"verified video 1: 40 frames, 6335 bytes", "verified audio 1: 63 frames, 6583 bytes"}},
      {kData + "/avi/mpeg4_mp3vbr_mp2.avi", "SET OPTION DELAY 2 -100\n", "vbr.avi", 0,
       {"video 1: 41 frames read, 41 written, 0 dropped", "verified video 1: 41 frames, 6335 bytes",
        "verified audio 1: 64 frames, 2341 bytes", "verified audio 2: "}},
      // The Matroska track left its drop frame out as a gap in time; the AVI keeps its place
      // as an empty chunk, so every later frame shows at its source's time.
      {kData + "/video/mkvmerge_vfw.mkv", "", "gap.avi", 0,
       {"video 1: 75 frames read, 75 written, 0 dropped", "verified video 1: 75 frames, 14736 bytes",
        "Verification: every frame of the output equals its source."}},
  };
  for (const VideoCase& c : videoCases) {
    SCOPED_TRACE(c.output);
    Write("video.x3s", "Files " + c.input + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                       "SET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSET OPTION NUMBERING %s-%d\n" + c.options +
                       "START " + c.output + "\n");
    ASSERT_EQ(Run("--yes --verify video.x3s"), c.status) << err << out;
    for (const std::string& want : c.want)
      EXPECT_NE((out + err).find(want), std::string::npos) << want << "\n" << out << err;
    if (c.status == 0) {
      EXPECT_NE(out.find("Verification: every frame of the output equals its source."), std::string::npos) << out;
    }
  }
  // Subtitles in AVI (GAB2, SRT and SSA) are read back too; split at 0.5 s, the entries
  // that cross the split are in both parts, cut there.
  for (const char* options : {"", "SET OPTION NUMBERING %s-%d\nSET OPTION SPLIT POINTS ADD 0:00:00.500\n"
                                  "SET OPTION SPLIT POINTS ON\n"}) {
    SCOPED_TRACE(options);
    const bool splitting = *options != 0;
    Write("avi.x3s", "Files " + kData + "/side/all_kinds.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                     "SET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\n" + std::string(options) + "START x.avi\n");
    EXPECT_EQ(Run("--yes --verify avi.x3s"), 0) << err << out;
    EXPECT_EQ(err.find("not read back"), std::string::npos) << err;
    for (const std::string want :
         {"verified video 1: 10 frames, 2092 bytes", splitting ? "subtitles 1: 3 frames read, 3 written, 0 dropped"
                                                           : "subtitles 1: 2 frames read, 2 written, 0 dropped",
          splitting ? "verified subtitles 1: 3 frames, 48 bytes" : "verified subtitles 1: 2 frames, 34 bytes",
          splitting ? "verified subtitles 2: 3 frames, 111 bytes" : "verified subtitles 2: 2 frames, 71 bytes",
          "Verification: every frame"})
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
  // Without verification the account is there, the verification lines are not.
  Write("job.x3s", files + "START plain.mka\n");
  ASSERT_EQ(Run("job.x3s"), 0) << err;
  EXPECT_NE(out.find("audio 3: 250 frames read, 250 written, 0 dropped"), std::string::npos) << out;
  EXPECT_EQ(out.find("verified"), std::string::npos) << out;
}

// A project saved at Start, loaded over another state, gives the same job byte for byte.
TEST_F(SideCliTest, ProjectRestoresFilesAndChapters) {
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo";
  // Files named relative to the job's folder come back from a project in another folder.
  ASSERT_EQ(std::system(("cp '" + demo + "/music.mp3' '" + demo + "/subtitles.srt' '" + dir + "'").c_str()), 0);
  Write("job.x3s", "Files music.mp3\nFiles " + demo + "/effects.ac3\nFiles subtitles.srt\nSET OUTPUT OPTIONS\n"
                   "WITH SET OPTION CHAPTERS\nADD 0:00:00.000 END eng 1 0 Opening\nAPPEND 0:00:04 Main\nSUB BEGIN\n"
                   "ADD 0:00:04.5 0:00:05 eng 1 0 Inner\nSUB END\nEND WITH\n"
                   "SET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART a.mka\n");
  Write("other.x3s", "Files " + kData + "/sources/ac3-48k.ac3\nSET OUTPUT OPTIONS\n"
                     "WITH SET OPTION CHAPTERS\nADD 0:00:01.000 END eng 1 0 Other\nEND WITH\n");
  Write("start.x3s", "SET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART b.mka\n");
  // The same random numbers, so that UIDs agree and the files can be compared whole.
  const std::string run = "BRAMEL_RANDOM_SEED=7 BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) + "/bramel' ";
  ASSERT_EQ(RunShell("cd '" + dir + "' && " + run + "job.x3s >stdout 2>stderr", "stdout", "stderr"), 0) << err;
  const std::string saved = files::ReadText(home + "/Project.x3P");
  EXPECT_NE(saved.find("Files " + dir + "/music.mp3\n"), std::string::npos) << saved;
  ASSERT_EQ(RunShell("cd '" + dir + "' && " + run + "other.x3s '" + home + "/Project.x3P' start.x3s >stdout 2>stderr",
                     "stdout", "stderr"),
            0)
      << err;
  const std::string a = files::ReadText(Path("a.mka")), b = files::ReadText(Path("b.mka"));
  ASSERT_GT(a.size(), 10000u);
  EXPECT_TRUE(a == b) << "the job from the project differs";
}

}  // namespace
