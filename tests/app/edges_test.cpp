// Faults at the edges of ordinary use, each shown through the bramel program itself: time
// texts that do not fit, chapters past the end, what peers say of files written with the
// default settings, and Matroska audio whose source has no frame duration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class EdgeTest : public ProgramDirTest {
protected:
  bool Exists(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }
};

// What the peers say of a file: nothing from ffprobe -v error, no errors or warnings from
// mkvmerge -J, and mkvextract takes every track out with status 0 and no warning.
void ExpectPeersSilent(const std::string& file, int tracks) {
  peer::ExpectProbeAndMergeSilent(file, "-show_packets -show_chapters");
  peer::ExpectTracksExtract(file, size_t(tracks), file + ".t");
}

// Seconds of every frame of the first track, as ffprobe or mkvextract sees them.
std::vector<double> FrameTimes(const std::string& tool, const std::string& file) {
  const std::string ts = peer::TempPath("frames.ts");
  std::string out = tool == "ffprobe"
                        ? peer::Run("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time "
                                    "-of csv=p=0 " + peer::Quote(file))
                        : (peer::Run("mkvextract " + peer::Quote(file) + " timestamps_v2 0:" +
                                     peer::Quote(ts) + " >/dev/null"),
                           files::ReadText(ts));
  const double unit = tool == "ffprobe" ? 1.0 : 0.001;
  std::vector<double> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') list.push_back(std::atof(line.c_str()) * unit);
  std::remove(ts.c_str());
  std::sort(list.begin(), list.end());
  return list;
}

struct ProbedChapter {
  double start = 0, end = 0;
  std::string title;
};

std::vector<ProbedChapter> ChaptersOf(const std::string& file) {
  std::string out = peer::Run("ffprobe -v quiet -show_entries chapter=start_time,end_time:chapter_tags=title "
                              "-of csv=p=0 " + peer::Quote(file));
  std::vector<ProbedChapter> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ProbedChapter c;
    std::istringstream f(line);
    std::string field;
    std::getline(f, field, ',');
    c.start = std::atof(field.c_str());
    std::getline(f, field, ',');
    c.end = std::atof(field.c_str());
    std::getline(f, c.title);
    list.push_back(c);
  }
  return list;
}

// A time whose milliseconds do not fit is refused, never wrapped into a plausible time.
TEST_F(EdgeTest, TimeTextsThatDoNotFitAreRefused) {
  REQUIRE_PEER("ffprobe");
  const std::string ac3 = "Files " + kData + "/sources/ac3-48k.ac3\n";
  std::string huge;
  for (int i = 0; i < 6; i++) huge += "999999999999h";
  EXPECT_EQ(RunScript(ac3 + "SET OUTPUT OPTIONS\nSET OPTION CHAPTERS ADD " + huge +
                      " END eng 1 0 Far\nSTART o.mka\n"),
            2);
  EXPECT_NE(err.find("Error in option \"CHAPTERS ADD " + huge + " END eng 1 0 Far\" at \"" + huge + "\""),
            std::string::npos)
      << err;
  EXPECT_FALSE(Exists("o.mka"));

  // In chapter XML (no line limit) the same sum of hours wrapped to 00:05:07 before.
  std::string wraps;
  for (int i = 0; i < 640; i++) wraps += "999999999999h";
  wraps += "511947004443h3459s";
  Write("far.xml",
        "<?xml version=\"1.0\"?>\n<Chapters><EditionEntry>"
        "<ChapterAtom><ChapterTimeStart>0:00:00.000</ChapterTimeStart>"
        "<ChapterDisplay><ChapterString>One</ChapterString></ChapterDisplay></ChapterAtom>"
        "<ChapterAtom><ChapterTimeStart>" + wraps + "</ChapterTimeStart>"
        "<ChapterDisplay><ChapterString>Far</ChapterString></ChapterDisplay></ChapterAtom>"
        "</EditionEntry></Chapters>\n");
  ASSERT_EQ(RunScript(ac3 + "Files far.xml\nSTART x.mka\n"), 0) << err;
  std::vector<ProbedChapter> ch = ChaptersOf(Path("x.mka"));
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0].title, "One");
}

// A chapter that starts after the end of the file is left out, and an open end reaches
// the file's end only (ffprobe warned "Chapter end time ... before start" when a chapter
// past the end ended at the file's end).
TEST_F(EdgeTest, ChapterPastTheEndIsLeftOut) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  ASSERT_EQ(RunScript("Files " + kData + "/sources/ac3-48k.ac3\nSET OUTPUT OPTIONS\n"
                      "WITH SET OPTION CHAPTERS\nADD 0:00:00.000 END eng 1 0 Start\n"
                      "ADD 0:00:10.000 END eng 1 0 Later\nEND WITH\nSTART c.mka\n"),
            0)
      << err;
  ExpectPeersSilent(Path("c.mka"), 1);
  std::vector<ProbedChapter> ch = ChaptersOf(Path("c.mka"));
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0].title, "Start");
  const double duration = std::atof(
      peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + peer::Quote(Path("c.mka"))).c_str());
  ASSERT_GT(duration, 0.5);
  ASSERT_LT(duration, 10.0);
  EXPECT_NEAR(ch[0].end, duration, 0.001);  // the next chapter's begin lies past the end
}

// With the default settings every kind of source gives a file that ffprobe, mkvmerge and
// mkvextract take without a word.
TEST_F(EdgeTest, DefaultSettingsGiveFilesPeersTakeWithoutAWarning) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  ASSERT_EQ(RunScript("Files " + kData + "/sources/cbr128-44k.mp3\nFiles " + kData +
                      "/audio2/sine44k-stereo.aac\nFiles " + kData + "/subtitles/basic.srt\n"
                      "START d.mka\n"),
            0)
      << err;
  ExpectPeersSilent(Path("d.mka"), 3);
  ASSERT_EQ(RunScript("Files " + kData + "/matroska/ffmpeg_mp3_ac3_srt.mkv\nSELECT FILE 1\n"
                      "ADD VIDEOSOURCE\nSTART m.mka\n"),
            0)
      << err;
  ExpectPeersSilent(Path("m.mka"), 3);
}

// Audio from a Matroska file without DefaultDuration (as ffmpeg writes it) is laced; the
// output carries the frame duration of the codec, so every frame keeps its time.
TEST_F(EdgeTest, LacedMatroskaAudioWithoutFrameDurationKeepsItsTimes) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  const std::string src = kData + "/matroska/ffmpeg_aac_vorbis.mkv";
  ASSERT_EQ(RunScript("Files " + src + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSTART l.mka\n"), 0) << err;
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("l.mka")));
  // 1024 samples at 44.1 kHz
  EXPECT_NE(json.find("\"default_duration\": 23219955"), std::string::npos) << json;
  std::vector<peer::Packet> a = peer::ProbePackets(src, "a:0");
  std::vector<peer::Packet> b = peer::ProbePackets(Path("l.mka"), "a:0");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 20u);
  for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i].hash, b[i].hash) << i;
  // Frame times as ffprobe and as mkvextract place them (mkvextract put every frame of a
  // lace at the lace's time). The source has 1 ms ticks, the output 10 us ones.
  for (const char* tool : {"ffprobe", "mkvextract"}) {
    SCOPED_TRACE(tool);
    std::vector<double> ta = FrameTimes(tool, src), tb = FrameTimes(tool, Path("l.mka"));
    ASSERT_GE(ta.size(), a.size());
    ASSERT_EQ(tb.size(), ta.size());
    size_t wrong = 0;
    for (size_t i = 0; i < a.size(); i++)  // mkvextract adds the end of the last frame
      if (std::abs(ta[i] - tb[i]) > 0.0011) wrong++;
    EXPECT_EQ(wrong, 0u);
  }
}

// Hashes of every packet of the first audio stream, in order.
std::vector<std::string> AudioHashes(const std::string& file) {
  std::vector<std::string> list;
  for (const peer::Packet& p : peer::ProbePackets(file, "a:0")) list.push_back(p.hash);
  return list;
}

// A Matroska source cut short, or with random bytes after a valid head, is muxed as far as
// it can be read and named in a warning (status 1); no frame comes from the garbage.
TEST_F(EdgeTest, DamagedMatroskaSourcesAreReported) {
  REQUIRE_PEER("ffprobe");
  const std::string whole = files::ReadText(kData + "/matroska/mkvmerge_clusters.mkv");
  std::string garbage = whole.substr(0, 13707);  // the head and four Clusters
  uint32_t x = 12345;
  while (garbage.size() < whole.size()) {
    x = x * 1103515245u + 12345u;
    garbage.push_back(char(x >> 24));
  }
  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {
      {"cut.mkv", whole.substr(0, whole.size() * 3 / 10)},
      {"garbage.mkv", garbage},
  };
  const std::vector<std::string> all = AudioHashes(kData + "/matroska/mkvmerge_clusters.mkv");
  ASSERT_GT(all.size(), 50u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.bytes);
    std::filesystem::remove(Path("d.mka"));
    ASSERT_EQ(RunScript("Files " + c.name + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSTART d.mka\n"), 1)
        << err << out;
    EXPECT_NE(err.find("Warning: ./" + c.name + " is damaged from byte "), std::string::npos) << err;
    EXPECT_NE(err.find("up to 00:00:0"), std::string::npos) << err;
    std::vector<std::string> got = AudioHashes(Path("d.mka"));
    ASSERT_FALSE(got.empty());
    ASSERT_LT(got.size(), all.size());
    EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + long(got.size())));
  }
}

// In a join, each damaged file is named with the time its own part reached; a whole file
// beside it draws no warning.
TEST_F(EdgeTest, DamageInEveryFileOfAJoinIsReported) {
  REQUIRE_PEER("ffprobe");
  const std::string whole = files::ReadText(kData + "/matroska/mkvmerge_clusters.mkv");
  const std::string cut = whole.substr(0, whole.size() * 3 / 10);
  Write("whole.mka", whole);
  Write("cut.mka", cut);
  Write("cut2.mka", cut);
  const std::vector<std::string> all = AudioHashes(kData + "/matroska/mkvmerge_clusters.mkv");
  struct Case {
    std::vector<std::string> files, damaged;
    size_t firstFrames;  // frames expected before the second file's (0: the whole file's)
  } cases[] = {
      {{"whole.mka", "cut.mka"}, {"cut.mka"}, 0},
      {{"cut.mka", "whole.mka"}, {"cut.mka"}, 1},
      {{"cut.mka", "whole.mka", "cut2.mka"}, {"cut.mka", "cut2.mka"}, 1},
  };
  for (const Case& c : cases) {
    std::string script, names;
    for (size_t i = 0; i < c.files.size(); i++) {
      script += "Files " + c.files[i] + "\n";
      names += c.files[i] + " ";
    }
    SCOPED_TRACE(names);
    for (size_t i = 0; i < c.files.size(); i++) script += "SELECT FILE " + std::to_string(i + 1) + "\n";
    std::filesystem::remove(Path("j.mka"));
    ASSERT_EQ(RunScript(script + "ADD VIDEOSOURCE\nSTART j.mka\n"), 1) << err << out;
    for (const std::string& f : c.files) {
      const bool damaged = std::find(c.damaged.begin(), c.damaged.end(), f) != c.damaged.end();
      EXPECT_EQ(err.find("Warning: ./" + f + " is damaged from byte ") != std::string::npos, damaged) << f << "\n" << err;
    }
    std::vector<std::string> got = AudioHashes(Path("j.mka"));
    ASSERT_GT(got.size(), all.size());
    // The whole file's frames arrive in full, after what the cut one gave.
    EXPECT_TRUE(std::search(got.begin(), got.end(), all.begin(), all.end()) != got.end());
    if (c.firstFrames) {
      // A cut first file's part ends where its frames end: its time is not the join's.
      size_t at = err.find("Warning: ./cut.mka is damaged");
      ASSERT_NE(at, std::string::npos);
      size_t upTo = err.find("up to ", at);
      ASSERT_NE(upTo, std::string::npos);
      EXPECT_EQ(err.substr(upTo, 13), "up to 00:00:0") << err;
    }
  }
}

// Valid Matroska files draw no parser messages: ffmpeg writes empty elements and mkvmerge
// chapters without an end, which the format allows. The report tools print none, on stderr
// or as problems of the file.
TEST_F(EdgeTest, ValidMatroskaFilesDrawNoParserMessages) {
  for (const char* name : {"ffmpeg_mp3_ac3_srt.mkv", "ffmpeg_aac_vorbis.mkv", "mkvmerge_clusters.mkv",
                           "mkvmerge_chapters_tags.mkv"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunScript("Files " + kData + "/matroska/" + name + "\n"), 0) << err;
    EXPECT_EQ(out.find("(mkv parser)"), std::string::npos) << out;
    for (const char* tool : {"info --json", "info", "tree"}) {
      ASSERT_EQ(RunShell(BramelCommand(std::string(tool) + " " + kData + "/matroska/" + name), "out", "err"), 0)
          << tool;
      EXPECT_EQ(err, "") << tool;
      EXPECT_EQ(out.find("(mkv parser)"), std::string::npos) << tool << "\n" << out;
    }
  }
  // With --debug the notes are there, one row each, without blank rows after them.
  ASSERT_EQ(RunShell(BramelCommand("--debug " + Path("job.x3s")), "out", "err"), 0) << err;
  size_t note = out.find("(mkv parser) note:");
  ASSERT_NE(note, std::string::npos) << out;
  EXPECT_EQ(out.find("\n\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n              \n"), std::string::npos) << out;
}

// A damaged Matroska file is called so, in plain words.
TEST_F(EdgeTest, DamagedMatroskaIsCalledDamaged) {
  RunScript("Files " + kData + "/sourcelist/truncated.mkv\n");
  EXPECT_EQ((out + err).find("b0rk"), std::string::npos) << out << err;
  EXPECT_NE(out.find("(mkv parser) file is damaged:"), std::string::npos) << out;
}

// UTF-16 text with its mark, either byte order, from UTF-8 (the code points of the fixtures
// are all below U+10000).
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) cp = c & (more == 2 ? 0x0F : 0x1F);
    for (int k = 1; k <= more; k++) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
    i += size_t(more) + 1;
    const char hi = char(cp >> 8), lo = char(cp & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

// A UTF-16 SRT is read as text (it was muxed as raw bytes with NULs); an entry whose time
// cannot be read is left out with a warning naming its line (it was moved to 00:00:00).
TEST_F(EdgeTest, SubtitleTextsAndTimes) {
  REQUIRE_PEER("ffmpeg");
  const std::string mp3 = "Files " + kData + "/sources/cbr128-44k.mp3\n";
  const std::string srt = files::ReadText(kData + "/subtitles/basic.srt");
  const std::string expected = peer::Run("ffmpeg -v error -i " + peer::Quote(kData + "/subtitles/basic.srt") +
                                         " -f srt - 2>/dev/null");
  ASSERT_NE(expected.find("Hello"), std::string::npos);
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "UTF-16 BE" : "UTF-16 LE");
    Write("wide.srt", Utf16(srt, be));
    std::filesystem::remove(Path("w.mka"));
    ASSERT_EQ(RunScript(mp3 + "Files wide.srt\nSTART w.mka\n"), 0) << err;
    EXPECT_EQ(peer::SrtOf(Path("w.mka"), "s:0"),
              expected);
  }

  std::string bad = srt;
  bad.replace(bad.find("00:00:03,000"), 12, "00:00:0x,000");
  Write("bad.srt", bad);
  ASSERT_EQ(RunScript(mp3 + "Files bad.srt\nSTART b.mka\n"), 1) << err;
  EXPECT_NE(err.find("Warning: ./bad.srt: 1 subtitles were left out, their time cannot be read; the first at "
                     "line 6: \"00:00:0x,000 --> 00:00:04,000\"."),
            std::string::npos)
      << err;
  const std::string got =
      peer::SrtOf(Path("b.mka"), "s:0");
  EXPECT_EQ(got.find("Two"), std::string::npos) << got;
  EXPECT_EQ(got.find("00:00:00,000"), std::string::npos) << got;
  EXPECT_NE(got.find("Hello"), std::string::npos) << got;
  EXPECT_NE(got.find("Last"), std::string::npos) << got;
}

// An empty file named on the command line is refused with a word (it ran as an empty script).
TEST_F(EdgeTest, EmptyFileIsNamed) {
  Write("empty.mka", "");
  const std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) +
                          "/bramel' empty.mka </dev/null >out 2>err";
  EXPECT_EQ(RunShell(cmd, "out", "err"), 2);
  EXPECT_NE(err.find("Error: The file empty.mka is empty."), std::string::npos) << err;
}

// A full disk fails the job in the log and on the console; the cut file does not keep the
// output's name. Both output formats.
TEST_F(EdgeTest, FullDiskFailsTheJobAndMarksTheFileIncomplete) {
  const std::string audio = "Files " + kData + "/sources/cbr128-44k.mp3\nFiles " + kData + "/sources/ac3-48k.ac3\n";
  const std::string video = "Files " + kData + "/video/mkvmerge_vfw.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\n";
  struct Case {
    std::string script, name;
  };
  const Case cases[] = {
      {audio + "START full.mka\n", "full.mka"},
      {video + "START full.avi\n", "full.avi"},
      {video + "SET OUTPUT OPTIONS\nSET OPTION OPENDML 1\nSTART odml.avi\n", "odml.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 blocks (of 512 or 1024 bytes, by the shell): the outputs need more.
    EXPECT_EQ(RunScript(c.script, "trap '' XFSZ; ulimit -f 40"), 2) << err;
    EXPECT_NE(out.find("Job failed: the output could not be written."), std::string::npos) << out;
    EXPECT_EQ(out.find("Job finished."), std::string::npos) << out;
    EXPECT_NE(err.find("Writing the output file failed; the job was stopped:\n" + c.name), std::string::npos) << err;
    EXPECT_NE(err.find("The incomplete output was kept as " + c.name + ".incomplete."), std::string::npos) << err;
    EXPECT_FALSE(Exists(c.name));
    EXPECT_TRUE(Exists(c.name + ".incomplete"));
    EXPECT_EQ(err.find("100.0%"), std::string::npos) << err;
  }
}

// The last progress line of a finished job shows 100 % and the size of the file written,
// also when a source promised more time than it had (a Matroska file cut short), and for
// AVI output, whose video ends before the length its source gave.
TEST_F(EdgeTest, LastProgressLineShowsTheWholeJob) {
  const std::string whole = files::ReadText(kData + "/matroska/mkvmerge_clusters.mkv");
  Write("short.mkv", whole.substr(0, whole.size() * 3 / 10));
  struct Case {
    std::string script, name;
    int status;
  };
  const Case cases[] = {
      {"Files short.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\nSTART p.mka\n", "p.mka", 1},
      {"Files " + kData + "/video/mkvmerge_vfw.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\nSTART p.avi\n", "p.avi", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunScript(c.script), c.status) << err;
    const size_t last = err.rfind("progress: ");
    ASSERT_NE(last, std::string::npos) << err;
    const std::string line = err.substr(last, err.find('\n', last) - last);
    EXPECT_EQ(line.compare(0, 17, "progress: 100.0% "), 0) << line;
    struct stat st;
    ASSERT_EQ(stat(Path(c.name).c_str(), &st), 0);
    // Grouped by thousands, as the line shows it.
    const std::string digits = std::to_string(st.st_size);
    std::string size;
    for (size_t k = 0; k < digits.size(); k++) {
      if (k > 0 && (digits.size() - k) % 3 == 0) size += ',';
      size += digits[k];
    }
    EXPECT_NE(line.find("  file " + size + "  total " + size + "  "), std::string::npos) << line << " " << size;
  }
}

// Values outside their meaning are refused with the option error and the token; before,
// they were taken (a hidden ".mka", 32-bit floats logged as 33, a scale of 0 made 1000000,
// the OpenDML question for a size of -5 MB, a cluster size no buffer could hold).
TEST_F(EdgeTest, OptionValuesOutsideTheirMeaningAreRefused) {
  const std::string mp3 = "Files " + kData + "/sources/cbr128-44k.mp3\nSET OUTPUT OPTIONS\n";
  struct Case {
    const char* option;
    const char* token;
  };
  const Case cases[] = {
      {"MAXFILESIZE -5", "-5"},
      {"MAXFILESIZE 0", "0"},
      {"MKV FLOAT_WIDTH 33", "33"},
      {"MKV TIMECODESCALE MKA 0", "0"},
      {"MKV TIMECODESCALE MKV 0", "0"},
      {"MKV CLUSTERSIZE 100000000", "100000000"},
      {"MKV CLUSTERSIZE 0", "0"},
      {"NUMBERING ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(RunScript(mp3 + "SET OPTION " + c.option + "\nSTART x.mka\n"), 2) << err;
    EXPECT_NE(err.find(std::string("Error in option \"") + c.option + "\" at \"" + c.token + "\""), std::string::npos) << err;
    EXPECT_EQ(err.find("OpenDML"), std::string::npos) << err;
    EXPECT_FALSE(Exists("x.mka"));
    EXPECT_FALSE(Exists(".mka"));
  }
  // The values they mean are taken.
  ASSERT_EQ(RunScript(mp3 + "SET OPTION MKV FLOAT_WIDTH 64\nSET OPTION MKV CLUSTERSIZE 65536\n"
                            "SET OPTION MKV TIMECODESCALE MKA 1000000\nSET OPTION NUMBERING %s-%d\nSTART y.mka\n"),
            0)
      << err;
  EXPECT_NE(out.find("size of floats: 64 bits"), std::string::npos) << out;
}

// With split points on, a job that makes one file only (the point lies past the end) does
// not ask about a pattern without "%d"; one that makes two does.
TEST_F(EdgeTest, NumberingQuestionOnlyWhenMoreThanOneFileCanFollow) {
  const std::string head = "Files " + kData + "/sources/ac3-48k.ac3\nSET OUTPUT OPTIONS\n"
                           "SET OPTION NUMBERING %s.mkv\nSET OPTION SPLIT POINTS ON\n";
  EXPECT_EQ(RunScript(head + "SET OPTION SPLIT POINTS ADD 0:10:00.000\nSTART one.mka\n"), 0) << err;
  EXPECT_EQ(err.find("has no \"%d\""), std::string::npos) << err;
  EXPECT_TRUE(Exists("one.mka"));
  EXPECT_EQ(RunScript(head + "SET OPTION SPLIT POINTS ADD 0:00:01.000\nSTART two.mka\n"), 2) << err;
  EXPECT_NE(err.find("has no \"%d\""), std::string::npos) << err;
  EXPECT_FALSE(Exists("two.mka"));
  // Answered yes, no file replaces another: the files after the first get numbers of their
  // own, and the log says so. The question says why more files come: a split point (the AC3
  // file lasts 3 s), or the size limit, and how that is lifted.
  REQUIRE_PEER("ffprobe", "mkvmerge");
  WriteSilentWav("silence.wav", 2621440);  // 2.5 MiB: three files of at most 1 MiB
  const std::string video = kData + "/video/mkvmerge_vfw.mkv";
  struct Case {
    std::string script, why;
    std::vector<std::string> names;
    std::string source, select;  // every frame of the source's stream is in one of the files
  };
  const Case cases[] = {
      {head + "SET OPTION SPLIT POINTS ADD 0:00:01.000\nSTART two.mka\n", "a new file begins at each split point",
       {"two.mka", "two-2.mka"}, kData + "/sources/ac3-48k.ac3", "a:0"},
      {"Files " + video + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s.avi\n"
       "SET OPTION SPLIT POINTS ON\nSET OPTION SPLIT POINTS ADD 0:00:01.500\nSTART v.avi\n",
       "a new file begins at each split point", {"v.avi", "v-2.avi"}, video, "v:0"},
      {"Files silence.wav\nSET OUTPUT OPTIONS\nSET OPTION NUMBERING %s.mka\nSET OPTION MAXFILESIZE 1\nSTART big.mka\n",
       "the size limit of 1 MiB (MAXFILESIZE OFF lifts the limit)", {"big.mka", "big-2.mka", "big-3.mka"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0]);
    Write("job.x3s", c.script);
    EXPECT_EQ(RunShell(BramelCommand("--yes job.x3s"), "out", "err"), 0) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("get a number of their own: " + c.names[1]), std::string::npos) << err;
    EXPECT_NE(out.find("the first file is " + c.names[0] + ", the next ones are numbered as " + c.names[1]),
              std::string::npos)
        << out;
    int64_t bytes = 0;
    std::vector<std::string> frames;
    for (const std::string& name : c.names) {
      ASSERT_TRUE(Exists(name));
      peer::ExpectProbeAndMergeSilent(Path(name));
      for (const peer::Packet& p : peer::ProbePackets(Path(name))) bytes += p.size;
      if (!c.select.empty())
        for (const std::string& f : peer::FrameHashes(Path(name), c.select)) frames.push_back(f);
    }
    const std::string& last = c.names.back();
    const size_t dot = last.rfind('.');
    EXPECT_FALSE(Exists(last.substr(0, dot - 1) + std::to_string(c.names.size() + 1) + last.substr(dot)));
    if (!c.select.empty()) {
      EXPECT_EQ(frames, peer::FrameHashes(c.source, c.select));
    } else {
      EXPECT_EQ(bytes, 2621440);
    }
  }
}

// Without a size limit a file may pass 4096 MB: the OpenDML question is asked for AVI output
// only; a Matroska job, with or without video, has nothing to answer about it.
TEST_F(EdgeTest, OpenDmlQuestionOnlyForAviOutput) {
  const std::string audio = "Files " + kData + "/sources/ac3-48k.ac3\n";
  const std::string video = "Files " + kData + "/video/mkvmerge_vfw.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\n";
  struct Case {
    std::string open, name;
    bool asked;
  };
  const Case cases[] = {
      {audio, "a.mka", false},
      {video, "v.mkv", false},
      {video, "v.avi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunScript(c.open + "SET OUTPUT OPTIONS\nSET OPTION MAXFILESIZE OFF\nSTART " + c.name + "\n"), 0)
        << err;
    EXPECT_EQ(err.find("need OpenDML") != std::string::npos, c.asked) << err;
    EXPECT_TRUE(Exists(c.name));
  }
  // The answer (yes, the default) makes the AVI an OpenDML file.
  EXPECT_NE(out.find("AVI kind: Open-DML"), std::string::npos) << out;
}

// A file that cannot be opened as AVI is reported in the user's language (it was a fixed
// German text without caption).
TEST_F(EdgeTest, FailedOpenSpeaksTheUsersLanguage) {
  const char head[] = "RIFF\x20\0\0\0AVI LIST\x10\0\0\0hdrlavih";
  Write("bad.avi", std::string(head, sizeof head - 1));
  EXPECT_EQ(RunScript("Files bad.avi\n"), 2) << err;
  EXPECT_NE(err.find("Error: Error opening the file."), std::string::npos) << err;
  EXPECT_EQ(err.find("Fehler"), std::string::npos) << err;
}

// Per-user files have plain names in the configuration folder; the old "TEMP:" files are
// taken over once. Each Start writes a project of its own, with absolute paths, that loads
// from any folder.
TEST_F(EdgeTest, PerUserFilesHavePlainNamesAndProjectsPerJob) {
  Write("home/TEMP:", "[config]\n");
  Write("home/TEMP:.vek", "SET OUTPUT OPTIONS\nSET OPTION TITLE from the old start-up script\n");
  Write("home/TEMP:.dll", "old");
  Write("a.ac3", files::ReadText(kData + "/sources/ac3-48k.ac3"));
  ASSERT_EQ(RunScript("Files ./a.ac3\nSTART one.mka\nSTART two.mka\n"), 0) << err;
  EXPECT_NE(out.find("TITLE from the old start-up script"), std::string::npos) << out;
  for (const char* gone : {"home/TEMP:", "home/TEMP:.vek", "home/TEMP:.dll"}) EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_TRUE(Exists("home/settings.ini"));
  EXPECT_TRUE(Exists("home/startup.x3s"));
  EXPECT_TRUE(Exists("home/last-session.x3P"));
  std::vector<std::string> projects;
  for (const auto& e : std::filesystem::directory_iterator(Path("home/jobs"))) projects.push_back(e.path());
  ASSERT_EQ(projects.size(), 2u);
  for (const std::string& p : projects) {
    EXPECT_EQ(p.substr(p.size() - 4), ".x3P");
    EXPECT_NE(files::ReadText(p).find("Files " + std::filesystem::canonical(Path("a.ac3")).string() + "\n"),
              std::string::npos)
        << files::ReadText(p);
  }
  // A project from the configuration folder runs there.
  Write("start.x3s", "START " + Path("again.mka") + "\n");
  const std::string cmd = "cd '" + home + "/jobs' && BRAMEL_HOME='" + home + "' '" + std::string(BRAMEL_BIN_DIR) +
                          "/bramel' '" + projects[0] + "' '" + Path("start.x3s") + "' </dev/null >'" + dir +
                          "/out' 2>'" + dir + "/err'";
  EXPECT_EQ(RunShell(cmd, "out", "err"), 0) << err;
  EXPECT_TRUE(Exists("again.mka"));
}

// The configuration folder keeps the projects of the newest 50 jobs; files of other names
// there are the user's and stay.
TEST_F(EdgeTest, OnlyTheNewestJobProjectsAreKept) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::create_directories(Path("home/jobs")));
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Written in an order other than their age: the age decides, not the name.
  for (int n = 60; n >= 1; --n) {
    const std::string p = Path("home/jobs/20200101-000000-1-" + std::to_string(n) + ".x3P");
    Write("home/jobs/20200101-000000-1-" + std::to_string(n) + ".x3P", "Bramel\n");
    fs::last_write_time(p, past + std::chrono::seconds(n));
  }
  for (const char* mine : {"home/jobs/mine.x3P", "home/jobs/notes.txt", "home/jobs/2020-old.x3P"}) {
    Write(mine, "mine\n");
    fs::last_write_time(Path(mine), past - std::chrono::hours(1));
  }
  Write("a.ac3", files::ReadText(kData + "/sources/ac3-48k.ac3"));
  ASSERT_EQ(RunScript("Files ./a.ac3\nSTART one.mka\n"), 0) << err;
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(Path("home/jobs"))) kept.push_back(e.path().filename());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept.size(), 53u);
  for (int n = 1; n <= 11; ++n)
    EXPECT_FALSE(Exists("home/jobs/20200101-000000-1-" + std::to_string(n) + ".x3P")) << n;
  for (int n = 12; n <= 60; ++n)
    EXPECT_TRUE(Exists("home/jobs/20200101-000000-1-" + std::to_string(n) + ".x3P")) << n;
  for (const char* mine : {"home/jobs/mine.x3P", "home/jobs/notes.txt", "home/jobs/2020-old.x3P"})
    EXPECT_TRUE(Exists(mine)) << mine;
  // The 53rd is the new job's project.
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const std::string& k) { return k.compare(0, 9, "20200101-") != 0; }),
            4);
}

}  // namespace
