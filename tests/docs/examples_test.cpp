// The worked examples of docs/scripting.md: each script in docs/examples runs through the
// built program, and what it writes must be what the reference says, accepted by the peer
// tools without a word. The reference quotes every example as it stands, and the manual
// page is made from the reference.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/common/peer.h"

namespace {

const std::string kSource = BRAMEL_SOURCE_DIR;
const std::string kExamples = kSource + "/docs/examples";

using peer::FrameHashes;
using peer::Lines;
using peer::SrtOf;

// "codec|default|language|title" per stream, in file order; a missing tag is empty.
std::vector<std::string> StreamsOf(const std::string& file) {
  std::vector<std::string> list;
  for (const std::string& line : Lines(peer::Run(
           "ffprobe -v error -show_entries stream=codec_name:stream_disposition=default:"
           "stream_tags=language,title -of compact=p=0 " +
           peer::Quote(file)))) {
    std::string fields[4];
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '|')) {
      size_t eq = part.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
      if (key == "codec_name") fields[0] = value;
      else if (key == "disposition:default") fields[1] = value;
      else if (key == "tag:language") fields[2] = value;
      else if (key == "tag:title") fields[3] = value;
    }
    list.push_back(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3]);
  }
  return list;
}

// "start,end,title" per top-level chapter, times in seconds as ffprobe prints them.
std::vector<std::string> ChaptersOf(const std::string& file) {
  return Lines(peer::Run("ffprobe -v error -show_entries chapter=start_time,end_time:"
                         "chapter_tags=title -of csv=p=0 " +
                         peer::Quote(file)));
}

double FirstPts(const std::string& file) {
  return std::atof(peer::Run("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " +
                             peer::Quote(file) + " | head -n 1")
                       .c_str());
}

double Duration(const std::string& file) {
  return std::atof(peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                             peer::Quote(file))
                       .c_str());
}

// ffprobe reads every packet without a word; mkvmerge identifies the file without errors
// or warnings; mkvextract takes every track (and the chapters) out without a warning.
void ExpectPeersAccept(const std::string& file, const std::string& tmp) {
  SCOPED_TRACE(file);
  peer::ExpectProbeAndMergeSilent(file);
  size_t tracks = StreamsOf(file).size();
  ASSERT_GT(tracks, 0u);
  peer::ExpectTracksExtract(file, tracks, tmp + "/track");
  int st = -1;
  std::string out = peer::Run("mkvextract " + peer::Quote(file) + " chapters - 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

// One stream of an output file and where its frames come from: the sources' frames, one
// after the other, make the stream's frames.
struct SameFrames {
  std::vector<std::pair<std::string, std::string>> sources;  // file (in the source tree), map
  std::string output, map, bsf;
};

struct Example {
  const char* script;  // in docs/examples
  std::vector<std::string> outputs;
  // Per output: "codec|default|language|title" lines; a language of "?" is not checked (a
  // track whose language the script leaves unset).
  std::vector<std::vector<std::string>> streams;
  std::vector<std::vector<std::string>> chapters;  // per output, as ChaptersOf gives them
  std::vector<SameFrames> frames;
  std::vector<std::string> chapterTexts;  // in mkvextract's chapter XML of the first output
};

const std::vector<Example>& Examples() {
  static const std::vector<Example> list = {
      {"mux-audio-subtitles.x3s",
       {"concert.mka"},
       {{"mp3|1|eng|Music", "aac|0|ger|Commentary", "subrip|0|eng|English subtitles"}},
       {{}},
       {{{{"data/demo/music.mp3", "a:0"}}, "concert.mka", "a:0", ""},
        {{{"data/demo/commentary.aac", "a:0"}}, "concert.mka", "a:1", "aac_adtstoasc"}},
       {}},
      {"matroska-tracks.x3s",
       {"tracks.mkv"},
       {{"mpeg4|1|?|", "mp3|1|eng|Stereo mix", "subrip|1|fre|Sous-titres"}},
       {{"0.000000,1.600000,Start", "1.600000,3.040000,Middle"}},
       {{{{"tests/data/video/mkvmerge_vfw.mkv", "v:0"}}, "tracks.mkv", "v:0", ""},
        {{{"tests/data/video/mkvmerge_vfw.mkv", "a:0"}}, "tracks.mkv", "a:0", ""}},
       {}},
      {"mp4-into-matroska.x3s",
       {"movie.mkv"},
       {{"h264|1|?|", "aac|1|fre|Commentary"}},
       {{}},
       {{{{"tests/data/mp4/h264_aac.mp4", "v:0"}}, "movie.mkv", "v:0", ""},
        {{{"tests/data/mp4/h264_aac.mp4", "a:0"}}, "movie.mkv", "a:0", ""}},
       {}},
      {"split-every-minute.x3s",
       {"talk-1.mka", "talk-2.mka", "talk-3.mka"},
       {{"aac|0|?|talk"}, {"aac|0|?|talk"}, {"aac|0|?|talk"}},
       {{}, {}, {}},
       {},
       {}},
      {"chapters-from-file.x3s",
       {"music-chapters.mka"},
       {{"mp3|0|?|music"}},
       {{"0.000000,3.000000,Theme", "3.000000,6.500000,Variation", "6.500000,8.045700,Coda"}},
       {{{{"data/demo/music.mp3", "a:0"}}, "music-chapters.mka", "a:0", ""}},
       {}},
      {"chapters-from-statements.x3s",
       {"music-parts.mka"},
       {{"mp3|0|?|music"}},
       {{"0.000000,3.000000,Opening", "3.000000,7.000000,Main part", "7.000000,8.045700,Closing"}},
       {},
       {"<ChapterTimeStart>00:00:03.000000000</ChapterTimeStart>", "<ChapterString>First theme</ChapterString>",
        "<ChapterTimeStart>00:00:05.000000000</ChapterTimeStart>", "<ChapterString>Second theme</ChapterString>"}},
      {"join-audio.x3s",
       {"joined.mka"},
       {{"mp3|0|?|Both parts"}},
       {{"0.000000,1.044898,join1", "1.044898,2.089780,join2"}},
       {{{{"tests/data/sources/join1.mp3", "a:0"}, {"tests/data/sources/join2.mp3", "a:0"}}, "joined.mka", "a:0", ""}},
       {}},
      {"join-matroska.x3s",
       {"joined-parts.mka"},
       {{"mp3|1|ger|Musik", "subrip|1|eng|Subtitle 1"}},
       {{"0.000000,1.000000,Opening", "1.000000,4.075090,Later"}},
       {{{{"tests/data/sourcelist/join-a.mkv", "a:0"}, {"tests/data/sourcelist/join-b.mkv", "a:0"}},
         "joined-parts.mka",
         "a:0",
         ""}},
       {}},
  };
  return list;
}

std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

// codec|default|language|title, where a language of "?" matches any.
bool StreamMatches(const std::string& want, const std::string& got) {
  std::vector<std::string> w = SplitBars(want), g = SplitBars(got);
  if (w.size() != 4 || g.size() != 4) return false;
  return w[0] == g[0] && w[1] == g[1] && (w[2] == "?" || w[2] == g[2]) && w[3] == g[3];
}

class ExamplesTest : public ProgramDirTest {
protected:
  int RunExample(const std::string& script) {
    std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" +
                      std::string(BRAMEL_BIN_DIR) + "/bramel' " +
                      peer::Quote(kExamples + "/" + script) + " </dev/null >'" + dir +
                      "/out' 2>'" + dir + "/err'";
    return RunShell(cmd, "out", "err");
  }
};

TEST_F(ExamplesTest, EveryExampleWritesWhatTheReferenceSays) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  for (const Example& ex : Examples()) {
    SCOPED_TRACE(ex.script);
    ASSERT_EQ(RunExample(ex.script), 0) << err << out;
    // The examples switch the end-of-job note off: nothing but progress on stderr.
    for (const std::string& line : Lines(err))
      EXPECT_EQ(line.compare(0, 10, "progress: "), 0) << line;
    for (size_t i = 0; i < ex.outputs.size(); i++) {
      const std::string file = Path(ex.outputs[i]);
      ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
      ExpectPeersAccept(file, dir);
      std::vector<std::string> got = StreamsOf(file);
      ASSERT_EQ(got.size(), ex.streams[i].size()) << file;
      for (size_t k = 0; k < got.size(); k++)
        EXPECT_TRUE(StreamMatches(ex.streams[i][k], got[k]))
            << file << ": " << got[k] << " vs " << ex.streams[i][k];
      EXPECT_EQ(ChaptersOf(file), ex.chapters[i]) << file;
    }
    for (const SameFrames& f : ex.frames) {
      std::vector<std::string> want;
      for (const auto& [src, map] : f.sources) {
        std::vector<std::string> part = FrameHashes(kSource + "/" + src, map, f.bsf);
        ASSERT_FALSE(part.empty()) << src;
        want.insert(want.end(), part.begin(), part.end());
      }
      EXPECT_EQ(FrameHashes(Path(f.output), f.map), want) << f.output << " " << f.map;
    }
    if (!ex.chapterTexts.empty()) {
      std::string xml = peer::Run("mkvextract " + peer::Quote(Path(ex.outputs[0])) + " chapters -");
      for (const std::string& t : ex.chapterTexts) EXPECT_NE(xml.find(t), std::string::npos) << t;
    }
  }
}

// What the split and the Matroska examples promise beyond their streams.
TEST_F(ExamplesTest, SplitFilesStartAtZeroAndHoldEveryFrame) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  ASSERT_EQ(RunExample("split-every-minute.x3s"), 0) << err;
  const std::vector<double> lengths = {60.0, 60.0, 30.0};
  std::vector<std::string> all;
  for (int n = 1; n <= 3; n++) {
    const std::string file = Path("talk-" + std::to_string(n) + ".mka");
    EXPECT_NEAR(FirstPts(file), 0.0, 0.001) << file;
    // A file ends at the first frame at or after its split point (frames of 128 ms).
    EXPECT_NEAR(Duration(file), lengths[size_t(n - 1)], 0.13) << file;
    std::vector<std::string> part = FrameHashes(file, "a:0");
    all.insert(all.end(), part.begin(), part.end());
  }
  EXPECT_FALSE(std::filesystem::exists(Path("talk-4.mka")));
  EXPECT_EQ(all, FrameHashes(kSource + "/tests/data/docs/talk.aac", "a:0", "aac_adtstoasc"));

  ASSERT_EQ(RunExample("matroska-tracks.x3s"), 0) << err;
  const std::string mkv = kSource + "/tests/data/video/mkvmerge_vfw.mkv";
  EXPECT_EQ(SrtOf(Path("tracks.mkv"), "s:0"), SrtOf(mkv, "s:0"));
  std::string tracks = peer::Run("mkvmerge -J " + peer::Quote(Path("tracks.mkv")));
  EXPECT_NE(tracks.find("\"title\": \"Test card\""), std::string::npos) << tracks;
  EXPECT_NE(tracks.find("\"pixel_dimensions\": \"128x96\""), std::string::npos) << tracks;
  ASSERT_EQ(RunExample("mux-audio-subtitles.x3s"), 0) << err;
  EXPECT_EQ(SrtOf(Path("concert.mka"), "s:0"), SrtOf(kSource + "/data/demo/subtitles.srt", "s:0"));
  std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("concert.mka")));
  EXPECT_NE(json.find("\"title\": \"Evening concert\""), std::string::npos) << json;
}

std::vector<std::string> ExampleFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kExamples))
    if (e.path().extension() == ".x3s") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The reference quotes each example exactly, and no example is left without its checks.
TEST(ReferenceText, QuotesEveryExampleAndEachIsChecked) {
  const std::string reference = files::ReadText(kSource + "/docs/scripting.md");
  ASSERT_FALSE(reference.empty());
  std::vector<std::string> names = ExampleFiles();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string text = files::ReadText(kExamples + "/" + name);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(reference.find("```\n" + text + "```\n"), std::string::npos)
        << "docs/scripting.md does not quote docs/examples/" << name << " as it stands";
    EXPECT_NE(reference.find("docs/examples/" + name), std::string::npos);
    bool checked = false;
    for (const Example& ex : Examples()) checked |= name == ex.script;
    EXPECT_TRUE(checked) << name << " has no checks in this test";
  }
}

// The manual page is made from the reference at build time: every section and every
// statement of the reference is in it, and groff (where present) reads it without a warning.
TEST(ReferenceText, ManualPageIsMadeFromTheReference) {
  const std::string page = files::ReadText(BRAMEL_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << BRAMEL_MAN_PAGE;
  EXPECT_EQ(page.compare(0, 12, ".TH \"BRAMEL\""), 0) << page.substr(0, 80);
  const std::string reference = files::ReadText(kSource + "/docs/scripting.md");
  for (const std::string& line : Lines(reference)) {
    if (line.compare(0, 3, "## ") == 0) {
      std::string title = line.substr(3);
      for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_NE(page.find(".SH \"" + title + "\""), std::string::npos) << title;
    } else if (line.compare(0, 4, "### ") == 0) {
      EXPECT_NE(page.find(".SS \"" + line.substr(4) + "\""), std::string::npos) << line;
    }
  }
  for (const std::string& name : ExampleFiles()) {
    // Code keeps its lines; only roff's own characters are escaped.
    std::string first = Lines(files::ReadText(kExamples + "/" + name))[1];
    EXPECT_NE(page.find(first), std::string::npos) << first;
  }
  // mandb finds the page's one-line description (what whatis and apropos show).
  if (peer::HaveTool("lexgrog")) {
    std::string whatis = peer::Run("lexgrog " + peer::Quote(BRAMEL_MAN_PAGE) + " 2>&1");
    EXPECT_NE(whatis.find("\"bramel - a lossless media multiplexer"), std::string::npos) << whatis;
  }
  if (peer::HaveTool("groff")) {
    int st = -1;
    std::string warnings = peer::Run("groff -man -Tutf8 -ww -z " +
                                         peer::Quote(BRAMEL_MAN_PAGE) + " 2>&1",
                                     &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(warnings, "");
  }
}

// The option forms of the reference's tables, in `code`: a form that does not start with the
// first word of its row's first form is an alternative for the last word of the form before it
// ("`MP3 VERIFY CBR ASK`, `ALWAYS`"). Placeholders become sample values.
std::vector<std::string> DocumentedOptions(const std::string& reference, const std::string& from,
                                           const std::string& to) {
  static const std::vector<std::pair<std::string, std::string>> kSamples = {
      {"u k1 ... ku", "2 1 0"}, {"start", "0:00:01"}, {"end", "END"}, {"lang", "eng"},
      {"enabled", "1"},         {"hidden", "0"},      {"title", "x"},  {"rest", "x"},
      {"text", "0:00:01"},      {"time", "0:00:01"},  {"pattern", "%s-%d.mka"},
      {"kind", "mp3"},          {"use", "1"},         {"length", "100"}, {"token", "640x480"},
      {"u", "64"},              {"s", "1"},           {"n", "1"},
  };
  std::vector<std::string> forms;
  size_t begin = reference.find("\n## " + from + "\n");
  size_t end = reference.find("\n## " + to + "\n");
  if (begin == std::string::npos || end == std::string::npos) return forms;
  bool storedOnly = false;  // the paragraph of options that are only stored
  for (const std::string& line : Lines(reference.substr(begin, end - begin))) {
    if (line.compare(0, 4, "### ") == 0) storedOnly = line == "### AVI output";
    bool row = line[0] == '|' && line.compare(0, 3, "|--") != 0;
    // Table rows give forms in their first cell; that paragraph in every code span.
    if (!row && !storedOnly) continue;
    std::string cell = row ? line.substr(1, line.find('|', 1) - 1) : line;
    std::vector<std::string> spans;
    for (size_t p = cell.find('`'); p != std::string::npos; p = cell.find('`', p)) {
      size_t q = cell.find('`', p + 1);
      if (q == std::string::npos) break;
      spans.push_back(cell.substr(p + 1, q - p - 1));
      p = q + 1;
    }
    if (spans.empty() || (row && spans[0] == "Option")) continue;
    if (!row && spans[0].find(' ') == std::string::npos) continue;
    std::string lead = spans[0].substr(0, spans[0].find(' ')), full;
    for (const std::string& span : spans) {
      std::string form = span;
      if (row && span.compare(0, lead.size(), lead) != 0 && !full.empty())
        form = full.substr(0, full.rfind(' ') + 1) + span;
      else
        full = span;
      std::string out;
      std::istringstream words(form);
      std::string w, sample = form;
      for (const auto& [name, value] : kSamples) {
        if (name.find(' ') == std::string::npos) continue;
        if (size_t at = sample.find(name); at != std::string::npos) sample.replace(at, name.size(), value);
      }
      std::istringstream in(sample);
      while (in >> w) {
        for (const auto& [name, value] : kSamples)
          if (w == name) w = value;
        out += (out.empty() ? "" : " ") + w;
      }
      forms.push_back(out);
    }
  }
  return forms;
}

// Every option form the reference lists is taken by the program without an option error.
TEST_F(ExamplesTest, EveryDocumentedOptionIsTaken) {
  const std::string reference = files::ReadText(kSource + "/docs/scripting.md");
  std::vector<std::string> input = DocumentedOptions(reference, "Input options", "Output options");
  std::vector<std::string> output = DocumentedOptions(reference, "Output options", "Chapters");
  ASSERT_GT(input.size(), 10u);
  ASSERT_GT(output.size(), 60u);
  std::string script = "SET INPUT OPTIONS\n";
  for (const std::string& f : input) script += "SET OPTION " + f + "\n";
  script += "SET OUTPUT OPTIONS\n";
  for (const std::string& f : output) script += "SET OPTION " + f + "\n";
  Write("options.x3s", script);
  std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home + "' '" +
                    std::string(BRAMEL_BIN_DIR) + "/bramel' options.x3s </dev/null >'" + dir +
                    "/out' 2>'" + dir + "/err'";
  EXPECT_EQ(RunShell(cmd, "out", "err"), 0) << err << script;
  EXPECT_EQ(err, "") << script;
  // Each form was logged as taken.
  for (const std::string& f : input) EXPECT_NE(out.find("input option: " + f + "\n"), std::string::npos) << f;
  for (const std::string& f : output)
    EXPECT_NE(out.find("output option: " + f + "\n"), std::string::npos) << f;
}

// ------------------------------------------------------------ docs/mux.md

// The one-line examples of docs/mux.md: each "bramel mux" block and the script block after it.
struct QuotedLine {
  std::string line, script;
};
std::vector<QuotedLine> QuotedLines() {
  const std::string page = files::ReadText(kSource + "/docs/mux.md");
  std::vector<QuotedLine> list;
  const std::string open = "```\nbramel mux ";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    QuotedLine q;
    const size_t lineEnd = page.find('\n', at + 4);
    q.line = page.substr(at + 4, lineEnd - at - 4);
    if (q.line.find('[') != std::string::npos) continue;  // the synopsis
    const size_t scriptAt = page.find("```\n", page.find("```\n", lineEnd) + 4);
    if (scriptAt != std::string::npos) {
      const size_t scriptEnd = page.find("```\n", scriptAt + 4);
      q.script = page.substr(scriptAt + 4, scriptEnd == std::string::npos ? 0 : scriptEnd - scriptAt - 4);
    }
    list.push_back(q);
  }
  return list;
}

// What each line writes; an example is found by its -o name.
struct LineExample {
  const char* output;
  std::vector<std::string> files;
  std::vector<std::vector<std::string>> streams;  // as StreamsOf gives them, "?" language unchecked
  std::vector<std::vector<std::string>> chapters;
  std::vector<SameFrames> frames;
};

const std::vector<LineExample>& LineExamples() {
  static const std::vector<LineExample> list = {
      {"film.mkv", {"film.mkv"}, {{"mpeg4|1|?|", "mp3|1|?|"}}, {{}},
       {{{{"data/demo/video.avi", "v:0"}}, "film.mkv", "v:0", ""},
        {{{"data/demo/video.avi", "a:0"}}, "film.mkv", "a:0", ""}}},
      {"card.avi", {"card.avi"}, {{"mpeg4|0|?|", "mp3|0|?|", "ac3|0|?|Effects", "subrip|0|?|Subtitle 1"}}, {{}},
       {{{{"tests/data/video/mkvmerge_vfw.mkv", "v:0"}}, "card.avi", "v:0", ""},
        {{{"tests/data/video/mkvmerge_vfw.mkv", "a:1"}}, "card.avi", "a:1", ""}}},
      {"film-de.mkv", {"film-de.mkv"},
       {{"mpeg4|1|?|", "mp3|1|eng|", "aac|0|ger|Kommentar", "subrip|0|eng|subtitles"}}, {{}},
       {{{{"data/demo/commentary.aac", "a:0"}}, "film-de.mkv", "a:1", "aac_adtstoasc"}}},
      {"concert.mka", {"concert.mka"}, {{"mp3|0|?|music"}}, {{}}, {}},
      {"film.mkv --split", {"film-001.mkv"}, {{"mpeg4|1|?|", "mp3|1|?|"}}, {{}},
       {{{{"data/demo/video.avi", "v:0"}}, "film-001.mkv", "v:0", ""}}},
      {"talk.mka", {"talk-001.mka", "talk-002.mka", "talk-003.mka"},
       {{"aac|0|?|talk"}, {"aac|0|?|talk"}, {"aac|0|?|talk"}}, {{}, {}, {}}, {}},
      {"joined.mkv", {"joined.mkv"}, {{"mpeg4|1|?|", "mp3|1|?|"}},
       {{"0.000000,1.600000,Start", "1.600000,3.685500,Middle"}},
       {{{{"tests/data/video/join-1.mkv", "v:0"}, {"tests/data/video/join-2.mkv", "v:0"}}, "joined.mkv", "v:0", ""}}},
      {"music.mka", {"music.mka"}, {{"mp3|0|?|music"}},
       {{"0.000000,3.000000,Theme", "3.000000,6.500000,Variation", "6.500000,8.045700,Coda"}},
       {{{{"data/demo/music.mp3", "a:0"}}, "music.mka", "a:0", ""}}},
      {"film-late.mkv", {"film-late.mkv"}, {{"mpeg4|1|?|", "mp3|1|?|", "aac|0|?|commentary"}}, {{}},
       {{{{"data/demo/commentary.aac", "a:0"}}, "film-late.mkv", "a:1", "aac_adtstoasc"}}},
      {"card.mkv", {"card.mkv"}, {{"mpeg4|1|?|", "mp3|1|?|", "subrip|1|fre|Subtitle 1"}},
       {{"0.000000,1.600000,Start", "1.600000,3.040000,Middle"}},
       {{{{"tests/data/video/mkvmerge_vfw.mkv", "a:0"}}, "card.mkv", "a:0", ""}}},
      {"soundtrack.mka", {"soundtrack.mka"}, {{"mp3|1|?|", "subrip|0|?|subtitles"}}, {{}},
       {{{{"data/demo/video.avi", "a:0"}}, "soundtrack.mka", "a:0", ""}}},
  };
  return list;
}

const LineExample* LineExampleFor(const std::string& line) {
  const LineExample* found = nullptr;
  for (const LineExample& ex : LineExamples()) {
    const std::string key = ex.output;
    const std::string out = key.substr(0, key.find(' '));
    const std::string extra = key.find(' ') == std::string::npos ? "" : key.substr(key.find(' ') + 1);
    if (line.find("-o " + out + " ") != std::string::npos &&
        (extra.empty() ? line.find("--split") == std::string::npos || out == "talk.mka"
                       : line.find(extra) != std::string::npos))
      found = &ex;
  }
  return found;
}

class MuxLineExamplesTest : public ProgramDirTest {
protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    // The lines name their inputs from the top of the source tree.
    ASSERT_EQ(symlink((kSource + "/data").c_str(), Path("data").c_str()), 0);
    ASSERT_EQ(symlink((kSource + "/tests").c_str(), Path("tests").c_str()), 0);
  }
  // Runs a shell line whose first word is "bramel", with a fixed seed.
  int RunLine(const std::string& line) {
    const std::string cmd = "cd '" + dir + "' && BRAMEL_HOME='" + home +
                            "' BRAMEL_RANDOM_SEED=7 '" + std::string(BRAMEL_BIN_DIR) + "/bramel'" +
                            line.substr(6) + " </dev/null >'" + dir + "/out' 2>'" + dir + "/err'";
    return RunShell(cmd, "out", "err");
  }
};

TEST_F(MuxLineExamplesTest, EveryLineWritesWhatThePageSaysAndItsScriptTheSameBytes) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  const std::vector<QuotedLine> lines = QuotedLines();
  ASSERT_EQ(lines.size(), LineExamples().size());
  for (const QuotedLine& q : lines) {
    SCOPED_TRACE(q.line);
    const LineExample* ex = LineExampleFor(q.line);
    ASSERT_NE(ex, nullptr) << "no checks for this line";
    ASSERT_EQ(RunLine(q.line), 0) << err << out;
    for (const std::string& l : Lines(err)) EXPECT_EQ(l.compare(0, 10, "progress: "), 0) << l;
    for (size_t i = 0; i < ex->files.size(); i++) {
      const std::string file = Path(ex->files[i]);
      ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".avi") == 0)
        peer::ExpectProbeAndMergeSilent(file);
      else
        ExpectPeersAccept(file, dir);
      std::vector<std::string> got = StreamsOf(file);
      ASSERT_EQ(got.size(), ex->streams[i].size()) << file;
      for (size_t k = 0; k < got.size(); k++)
        EXPECT_TRUE(StreamMatches(ex->streams[i][k], got[k])) << file << ": " << got[k] << " vs " << ex->streams[i][k];
      EXPECT_EQ(ChaptersOf(file), ex->chapters[i]) << file;
    }
    for (const SameFrames& f : ex->frames) {
      std::vector<std::string> want;
      for (const auto& [src, map] : f.sources) {
        std::vector<std::string> part = FrameHashes(kSource + "/" + src, map, f.bsf);
        ASSERT_FALSE(part.empty()) << src;
        want.insert(want.end(), part.begin(), part.end());
      }
      EXPECT_EQ(FrameHashes(Path(f.output), f.map), want) << f.output << " " << f.map;
    }
    // The page shows the script that --print-script prints, and that script writes the
    // same bytes.
    ASSERT_EQ(RunLine(q.line + " --print-script"), 0) << err;
    EXPECT_EQ(out, q.script);
    Write("job.x3s", out);
    for (const std::string& name : ex->files) std::filesystem::rename(Path(name), Path("line-" + name));
    ASSERT_EQ(RunLine("bramel job.x3s"), 0) << err;
    for (const std::string& name : ex->files) {
      EXPECT_EQ(files::ReadText(Path(name)), files::ReadText(Path("line-" + name))) << name;
      std::filesystem::remove(Path(name));
      std::filesystem::remove(Path("line-" + name));
    }
  }
}

// The README's first example is one of the page's lines, so it runs too.
TEST(ReferenceText, ReadmeShowsALineOfThePage) {
  // Continued lines joined into one.
  std::string readme;
  for (const std::string& l : Lines(files::ReadText(kSource + "/README.md"))) {
    if (!readme.empty() && readme.back() == '\\') {
      readme.pop_back();
      readme += l.substr(l.find_first_not_of(' '));
    } else {
      readme += "\n" + l;
    }
  }
  const size_t at = readme.find("    bramel mux ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = readme.substr(at + 4, readme.find('\n', at) - at - 4);
  bool found = false;
  for (const QuotedLine& q : QuotedLines()) found |= q.line == line;
  EXPECT_TRUE(found) << line;
}

// What the split, the delay and the forced flag lines promise beyond their streams.
TEST_F(MuxLineExamplesTest, SplitFilesStartAtZeroTheDelayMovesTheTrackAndTheFlagIsWritten) {
  REQUIRE_PEER("ffmpeg");
  REQUIRE_PEER("ffprobe");
  ASSERT_EQ(RunLine("bramel mux -o talk.mka --split duration:00:01:00 tests/data/docs/talk.aac"), 0) << err;
  std::vector<std::string> all;
  for (int n = 1; n <= 3; n++) {
    const std::string file = Path("talk-00" + std::to_string(n) + ".mka");
    EXPECT_NEAR(FirstPts(file), 0.0, 0.001) << file;
    std::vector<std::string> part = FrameHashes(file, "a:0");
    all.insert(all.end(), part.begin(), part.end());
  }
  EXPECT_NEAR(Duration(Path("talk-001.mka")), 60.0, 0.13);
  EXPECT_FALSE(std::filesystem::exists(Path("talk-004.mka")));
  EXPECT_EQ(all, FrameHashes(kSource + "/tests/data/docs/talk.aac", "a:0", "aac_adtstoasc"));

  ASSERT_EQ(RunLine("bramel mux -o late.mkv data/demo/video.avi --sync 0:200 data/demo/commentary.aac"), 0) << err;
  const std::string first = peer::Run("ffprobe -v error -select_streams a:1 -show_entries packet=pts_time -of csv=p=0 " +
                                      peer::Quote(Path("late.mkv")) + " | head -n 1");
  EXPECT_NEAR(std::atof(first.c_str()), 0.2, 0.001) << first;

  ASSERT_EQ(RunLine("bramel mux -o soundtrack.mka -D data/demo/video.avi --forced-display-flag 0 data/demo/subtitles.srt"), 0) << err;
  const std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("soundtrack.mka")));
  EXPECT_NE(json.find("\"forced_track\": true"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"type\": \"video\""), std::string::npos) << json;
}

// `cmake --install` puts the page where man finds it, and --help names the reference.
TEST(ReferenceText, InstalledAndNamedByHelp) {
  char tmpl[] = "/tmp/bramel-install-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string prefix = tmpl;
  int st = -1;
  std::string log = peer::Run(std::string(BRAMEL_CMAKE) + " --install " +
                                  peer::Quote(BRAMEL_BUILD_DIR) + " --prefix " +
                                  peer::Quote(prefix) + " 2>&1",
                              &st);
  EXPECT_EQ(st, 0) << log;
  EXPECT_EQ(files::ReadText(prefix + "/share/man/man1/bramel.1"), files::ReadText(BRAMEL_MAN_PAGE));
  EXPECT_EQ(files::ReadText(prefix + "/share/doc/bramel/scripting.md"), files::ReadText(kSource + "/docs/scripting.md"));
  EXPECT_EQ(files::ReadText(prefix + "/share/doc/bramel/mux.md"), files::ReadText(kSource + "/docs/mux.md"));
  EXPECT_EQ(files::ReadText(prefix + "/share/bash-completion/completions/bramel"),
            files::ReadText(kSource + "/frontends/console/bramel.bash"));
  if (peer::HaveTool("man")) {
    std::string text = peer::Run("MANWIDTH=80 man -l " +
                                 peer::Quote(prefix + "/share/man/man1/bramel.1") + " 2>&1");
    EXPECT_NE(text.find("SET OUTPUT OPTIONS"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("MUXING IN ONE LINE"), std::string::npos);
    // Every code span became roff: a backtick left over is markup the page could not take.
    EXPECT_EQ(text.find('`'), std::string::npos) << text.substr(text.find('`') == std::string::npos ? 0 : text.find('`'), 200);
  }
  std::error_code ec;
  std::filesystem::remove_all(prefix, ec);

  std::string help = peer::Run(std::string(BRAMEL_BIN_DIR) + "/bramel --help", &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(help.find("man bramel"), std::string::npos) << help;
  EXPECT_NE(help.find("docs/scripting.md"), std::string::npos) << help;
}

}  // namespace
