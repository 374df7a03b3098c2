// The one-line mux's translation into script statements, over files described by hand.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/muxline.h"
#include "sources/mediasource.h"

namespace {

MuxFileFacts Container(std::vector<MuxTrack> tracks, int64_t ms = 10000) {
  MuxFileFacts f;
  f.exists = f.media = f.container = true;
  f.tracks = std::move(tracks);
  f.durationMs = ms;
  return f;
}
MuxFileFacts Elementary(int type, int64_t ms = 10000) {
  MuxFileFacts f;
  f.exists = f.media = true;
  f.tracks = {{0, type}};
  f.durationMs = ms;
  return f;
}

// Tracks are listed as the probe gives them: audio, then subtitles, then video.
const std::map<std::string, MuxFileFacts>& Files() {
  static const std::map<std::string, MuxFileFacts> files = {
      {"film.avi", Container({{1, MEDIATYPE_AUDIO}, {0, MEDIATYPE_VIDEO}}, 150000)},
      {"card.mkv",
       Container({{1, MEDIATYPE_AUDIO}, {2, MEDIATYPE_AUDIO}, {3, MEDIATYPE_SUBTITLE}, {0, MEDIATYPE_VIDEO}})},
      {"more.mkv", Container({{0, MEDIATYPE_AUDIO}, {1, MEDIATYPE_SUBTITLE}})},
      {"talk.aac", Elementary(MEDIATYPE_AUDIO, 150000)},
      {"part2.aac", Elementary(MEDIATYPE_AUDIO, 20000)},
      {"subs.srt", Elementary(MEDIATYPE_SUBTITLE, -1)},
      {"chapters.xml",
       [] {
         MuxFileFacts f;
         f.exists = f.chapters = true;
         return f;
       }()},
      {"notes.txt",
       [] {
         MuxFileFacts f;
         f.exists = true;
         return f;
       }()},
  };
  return files;
}

MuxFileFacts Probe(const std::string& path) {
  auto it = Files().find(path);
  return it == Files().end() ? MuxFileFacts() : it->second;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The statements between the fixed head and the tail (DONEDLG 0, START) that every line has.
std::vector<std::string> Body(const std::string& script) {
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  static const std::vector<std::string> head = {"Bramel", "SET INPUT OPTIONS", "SET OPTION ADD_IMMED 1",
                                                "SET OPTION CHAPTERS IMPORT 1",
                                                "SET OPTION CHAPTERS FROMFILENAMES 0"};
  EXPECT_GE(lines.size(), head.size() + 3);
  for (size_t i = 0; i < head.size() && i < lines.size(); i++) EXPECT_EQ(lines[i], head[i]);
  EXPECT_EQ(lines.back().compare(0, 6, "START "), 0);
  EXPECT_EQ(lines[lines.size() - 2], "SET OPTION DONEDLG 0");
  return std::vector<std::string>(lines.begin() + long(head.size()), lines.end() - 2);
}

struct Case {
  const char* name;
  const char* args;
  std::vector<std::string> body;  // statements after the head, before DONEDLG and START
};

TEST(MuxLine, TranslatesTheCommonJobs) {
  const std::vector<Case> cases = {
      {"container, tracks named and chosen",
       "-o out.mkv --language 1:eng --track-name 2:Director -a 2 -S card.mkv",
       {"Files card.mkv", "DESELECT FILE 0", "SELECT FILE 1", "ADD VIDEOSOURCE", "SET OUTPUT OPTIONS",
        "SET OPTION ALL AUDIO 1", "SET OPTION ALL AUDIO 0", "SET OPTION ALL SUBTITLES 1",
        "SET OPTION ALL SUBTITLES 0", "SET OPTION NO VIDEO 0", "DESELECT AUDIO 1", "DESELECT SUBTITLE 1",
        "SET OPTION AUDIO LNGCODE 1 eng", "SET OPTION AUDIO NAME 2 Director", "SET OPTION MAXFILESIZE OFF",
        "SET OPTION SPLIT POINTS OFF", "SET OPTION NUMBERING %s.mkv", "SET OPTION NUMBERING ON",
        "SET OPTION MAXFILES OFF"}},
      // Streams are numbered across files in the order their files come; DELAY counts audio
      // and subtitles together.
      {"streams counted across files",
       "-o out.mkv film.avi --language 0:eng subs.srt --default-track-flag 0:0 --sync 0:-120 talk.aac "
       "-a !0 --track-name 1:Extra more.mkv",
       {"Files film.avi", "DESELECT FILE 0", "SELECT FILE 1", "ADD VIDEOSOURCE", "Files subs.srt",
        "Files talk.aac", "Files more.mkv", "DESELECT FILE 0", "SELECT FILE 4", "ADD VIDEOSOURCE",
        "SET OUTPUT OPTIONS", "SET OPTION ALL AUDIO 1", "SET OPTION ALL AUDIO 0",
        "SET OPTION ALL SUBTITLES 1", "SET OPTION NO VIDEO 0", "DESELECT AUDIO 3", "SET OPTION SUBTITLE LNGCODE 1 eng",
        "SET OPTION AUDIO DEFAULT 2 0", "SET OPTION DELAY 3 -120", "SET OPTION SUBTITLE NAME 2 Extra",
        "SET OPTION MAXFILESIZE OFF", "SET OPTION SPLIT POINTS OFF", "SET OPTION NUMBERING %s.mkv",
        "SET OPTION NUMBERING ON", "SET OPTION MAXFILES OFF"}},
      // The video of the first file with video left out: the job has none (a later file's
      // video is never taken instead); flags of audio and subtitle tracks.
      {"video left out, forced and default flags",
       "-o out.mka -D --forced-display-flag 3 --default-track-flag 1:no card.mkv -D film.avi",
       {"Files card.mkv", "DESELECT FILE 0", "SELECT FILE 1", "ADD VIDEOSOURCE", "Files film.avi",
        "DESELECT FILE 0", "SELECT FILE 2", "ADD VIDEOSOURCE", "SET OUTPUT OPTIONS", "SET OPTION ALL AUDIO 1",
        "SET OPTION ALL SUBTITLES 1", "SET OPTION NO VIDEO 1", "SET OPTION AUDIO DEFAULT 1 0",
        "SET OPTION SUBTITLE FORCED 1 1", "SET OPTION MAXFILESIZE OFF", "SET OPTION SPLIT POINTS OFF",
        "SET OPTION NUMBERING %s.mka", "SET OPTION NUMBERING ON", "SET OPTION MAXFILES OFF"}},
      // The job's video takes a name and a language.
      {"video named", "-o out.mkv --track-name 0:Main --language 0:de film.avi",
       {"Files film.avi", "DESELECT FILE 0", "SELECT FILE 1", "ADD VIDEOSOURCE", "SET OUTPUT OPTIONS",
        "SET OPTION ALL AUDIO 1", "SET OPTION ALL SUBTITLES 1", "SET OPTION NO VIDEO 0",
        "SET OPTION VIDEO NAME Main", "SET OPTION VIDEO LNGCODE ger", "SET OPTION MAXFILESIZE OFF",
        "SET OPTION SPLIT POINTS OFF", "SET OPTION NUMBERING %s.mkv", "SET OPTION NUMBERING ON",
        "SET OPTION MAXFILES OFF"}},
      {"join of containers, chapters left out, chapter file, verify",
       "--verify -o out.mka --no-chapters card.mkv + more.mkv --chapters chapters.xml --split size:1G",
       {"SET OPTION CHAPTERS IMPORT 0", "Files card.mkv", "Files more.mkv", "DESELECT FILE 0",
        "SELECT FILE 1", "SELECT FILE 2", "ADD VIDEOSOURCE", "SET OPTION CHAPTERS IMPORT 1",
        "Files chapters.xml", "SET OUTPUT OPTIONS", "SET OPTION ALL AUDIO 1", "SET OPTION ALL SUBTITLES 1",
        "SET OPTION NO VIDEO 0",
        "SET OPTION MAXFILESIZE 1024", "SET OPTION MAXFILESIZE ON", "SET OPTION SPLIT POINTS OFF",
        "SET OPTION NUMBERING %s-%03d.mka", "SET OPTION NUMBERING ON", "SET OPTION MAXFILES OFF",
        "SET OPTION VERIFY 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MuxLine line;
    ASSERT_EQ(BuildMuxLine(Words(c.args), Probe, line), 1) << line.error;
    EXPECT_EQ(Body(line.script), c.body) << line.script;
  }
  MuxLine line;
  ASSERT_EQ(BuildMuxLine({"-o", "out.avi", "--title", "A film", "--split", "duration:60s", "--split-max-files",
                          "2", "film.avi", "talk.aac", "+part2.aac"},
                         Probe, line),
            1);
  EXPECT_EQ(Body(line.script),
            (std::vector<std::string>{
                "Files film.avi", "DESELECT FILE 0", "SELECT FILE 1", "ADD VIDEOSOURCE",
                "SET OPTION ADD_IMMED 0", "Files talk.aac", "Files part2.aac", "DESELECT FILE 0",
                "SELECT FILE 2", "SELECT FILE 3", "ADD VIDEOSOURCE", "SET OPTION ADD_IMMED 1",
                "SET OUTPUT OPTIONS", "SET OPTION ALL AUDIO 1", "SET OPTION ALL SUBTITLES 1",
                "SET OPTION NO VIDEO 0", "SET OPTION TITLE A film", "SET OPTION MAXFILESIZE OFF", "WITH SET OPTION SPLIT POINTS ADD",
                // The longest input (150 s + 20 s joined) gives two points; two files take one.
                "0:01:00.000", "END WITH", "SET OPTION SPLIT POINTS ON",
                "SET OPTION OPENDML 1", "SET OPTION NUMBERING %s-%03d.avi", "SET OPTION NUMBERING ON",
                "SET OPTION MAXFILES 2", "SET OPTION MAXFILES ON"}));
}

TEST(MuxLine, SplitFormsAndSwitches) {
  struct Split {
    const char* form;
    std::vector<std::string> statements;  // that must appear, in this order
  };
  const std::vector<Split> splits = {
      {"size:700M", {"SET OPTION MAXFILESIZE 700", "SET OPTION MAXFILESIZE ON"}},
      {"size:2048k", {"SET OPTION MAXFILESIZE 2"}},
      {"4G", {"SET OPTION MAXFILESIZE 4096"}},
      {"0:01:00", {"0:01:00.000", "0:02:00.000", "END WITH"}},
      {"timestamps:90s,0:05:00.5", {"WITH SET OPTION SPLIT POINTS ADD", "0:01:30.000", "0:05:00.005", "END WITH"}},
      {"chapters:all", {"chapter *", "SET OPTION SPLIT POINTS ON"}},
      {"chapters:2,4", {"chapter 2", "chapter 4"}},
      {"frames:250,500", {"frame 250", "frame 500"}},
      // At most three files: the first two points, in time order.
      {"timestamps:0:03:00,90s,0:01:00 --split-max-files 3", {"0:01:00.000", "0:01:30.000", "END WITH"}},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.form);
    MuxLine line;
    std::vector<std::string> args = {"-o", "out.mkv", "--split"};
    for (const std::string& w : Words(s.form)) args.push_back(w);
    args.push_back("film.avi");
    ASSERT_EQ(BuildMuxLine(args, Probe, line), 1) << line.error;
    EXPECT_EQ(line.script.find("0:03:00.000"), std::string::npos);
    size_t at = 0;
    for (const std::string& st : s.statements) {
      at = line.script.find("\n" + st + "\n", at);
      ASSERT_NE(at, std::string::npos) << st << "\n" << line.script;
    }
  }
  MuxLine line;
  ASSERT_EQ(BuildMuxLine({"--yes", "--print-script", "--progress=machine", "-o", "o.mkv", "film.avi"}, Probe, line), 1);
  EXPECT_TRUE(line.assumeYes);
  EXPECT_TRUE(line.printScript);
  EXPECT_EQ(line.progress, MUXPROGRESS_MACHINE);
  EXPECT_EQ(BuildMuxLine({"--help"}, Probe, line), 0);
  // A file the job cannot open is still named, so that the job says so.
  ASSERT_EQ(BuildMuxLine({"-o", "o.mkv", "missing.avi"}, Probe, line), 1);
  EXPECT_NE(line.script.find("\nFiles missing.avi\n"), std::string::npos);
}

TEST(MuxLine, UsageErrorsNameTheArgument) {
  struct Bad {
    std::vector<std::string> args;
    const char* names;  // in the error
  };
  const std::vector<Bad> cases = {
      {{"film.avi"}, "-o OUT"},
      {{"-o", "out.mkv"}, "no input file"},
      {{"-o", "out.mp4", "film.avi"}, "-o out.mp4"},
      {{"-o", "out.mkv", "--frobnicate", "film.avi"}, "--frobnicate"},
      {{"-o", "out.mkv", "--language", "7:eng", "card.mkv"}, "card.mkv has no track 7"},
      {{"-o", "out.mkv", "--language", "1:english", "card.mkv"}, "--language 1:english"},
      {{"-o", "out.mkv", "--language", "eng", "card.mkv"}, "--language eng"},
      {{"-o", "out.avi", "--track-name", "0:Video", "card.mkv"}, "is the video"},
      {{"-o", "out.mkv", "--sync", "0:100", "card.mkv"},
       "track 0 of card.mkv is no audio track; only audio tracks can be delayed"},
      {{"-o", "out.mkv", "film.avi", "--language", "0:eng", "card.mkv"}, "is a video the job does not take"},
      {{"-o", "out.mkv", "-D", "--language", "0:eng", "card.mkv"}, "is a video the job does not take"},
      {{"-o", "out.mkv", "--sync", "3:100", "card.mkv"}, "--sync 3:100"},
      {{"-o", "out.mkv", "--sync", "1:soon", "card.mkv"}, "--sync 1:soon"},
      {{"-o", "out.mkv", "-a", "3", "card.mkv"}, "track 3 of card.mkv is no audio track"},
      {{"-o", "out.mkv", "-s", "1,x", "card.mkv"}, "-s 1,x"},
      {{"-o", "out.avi", "--forced-display-flag", "3", "card.mkv"}, "--forced-display-flag 3: AVI output"},
      {{"-o", "out.mkv", "--forced-display-flag", "0", "card.mkv"}, "is the video"},
      {{"-o", "out.mkv", "-D", "card.mkv", "-d", "0", "film.avi"}, "-D card.mkv: the video comes from the first file"},
      {{"-o", "out.mkv", "-d", "1", "card.mkv"}, "track 1 of card.mkv is no video track"},
      {{"-o", "out.mkv", "--default-track-flag", "1:maybe", "card.mkv"}, "--default-track-flag 1:maybe"},
      {{"-o", "out.mkv", "card.mkv", "--language", "1:eng"}, "apply to no file"},
      {{"-o", "out.mkv", "+card.mkv"}, "nothing to append to"},
      {{"-o", "out.mkv", "card.mkv", "--language", "1:eng", "+more.mkv"}, "first file of a join"},
      {{"-o", "out.mkv", "notes.txt"}, "notes.txt: not a media file"},
      {{"-o", "out.mkv", "--chapters", "talk.aac", "film.avi"}, "--chapters talk.aac"},
      {{"-o", "out.mkv", "--split", "size:500K", "film.avi"}, "--split size:500K"},
      {{"-o", "out.mkv", "--split", "duration:5", "film.avi"}, "--split duration:5"},
      {{"-o", "out.mkv", "--split", "duration:10s", "subs.srt"}, "not known"},
      {{"-o", "out.mkv", "--split", "parts:1-2", "film.avi"}, "--split parts:1-2"},
      {{"-o", "out.mkv", "--split-max-files", "0", "film.avi"}, "--split-max-files 0"},
      {{"-o", "out.mkv", "--split-max-files", "2", "--split", "chapters:all", "card.mkv"}, "every chapter"},
      {{"-o", "out.mkv", "--progress=fast", "film.avi"}, "--progress=fast"},
      {{"-o", "out.mkv", "--title", "two\nlines", "film.avi"}, "--title"},
      {{"-o", "out.mkv", "--track-name", "1:Caf\xE9", "card.mkv"}, "UTF-8"},
      {{"-o", "out.mkv", "caf\xE9.avi"}, "UTF-8"},
      {{"-o", "out.mkv", "--yes=1", "film.avi"}, "--yes"},
      {{"-o"}, "-o: needs a value"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.names);
    MuxLine line;
    EXPECT_EQ(BuildMuxLine(b.args, Probe, line), -1) << line.script;
    EXPECT_NE(line.error.find(b.names), std::string::npos) << line.error;
    EXPECT_EQ(line.script, "");
  }
}

}  // namespace
