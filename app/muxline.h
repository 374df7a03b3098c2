// The one-line mux: `bramel mux -o OUT [options] FILE...` in the grammar of the common
// command-line muxers (file options before their file, track ids as `bramel info` shows
// them) becomes the script that does the same job, and runs through the script reader
// like any other script. The translation only reads what the files hold (their kind and
// tracks); every check, question and message of the job is the script's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/appcommand.h"

class TessalyDlg;

// What the translation needs to know of one input file.
struct MuxTrack {
  int id = 0;    // as `bramel info` numbers it (an elementary file's one track is 0)
  int type = 0;  // MEDIATYPE_AUDIO, MEDIATYPE_VIDEO or MEDIATYPE_SUBTITLE
};
struct MuxFileFacts {
  bool exists = false;    // a regular file that could be opened
  bool media = false;     // a media file the program reads
  bool chapters = false;  // a chapter list (chapter XML or an I-frame list)
  bool container = false; // its tracks become sources through ADD VIDEOSOURCE
  std::vector<MuxTrack> tracks;  // in the order the file's streams enter the stream list
  int64_t durationMs = -1;       // -1 when not known
};
using MUXPROBE = std::function<MuxFileFacts(const std::string& path)>;

// Reads the facts of a file with the program's own readers; no message is shown.
MuxFileFacts ProbeMuxFile(const std::string& path);

enum : int { MUXPROGRESS_DEFAULT = 0, MUXPROGRESS_HUMAN = 1, MUXPROGRESS_MACHINE = 2 };

struct MuxLine {
  std::string script;       // the statements, one per line
  bool assumeYes = false;   // --yes: a switch of the program, not of the script
  bool printScript = false; // --print-script
  int progress = MUXPROGRESS_DEFAULT;
  std::string error;        // what was wrong, naming the argument, when the result is -1
};

// args: the arguments after "mux". 1: script made; 0: --help asked; -1: a usage error
// (line.error says which argument and why).
int BuildMuxLine(const std::vector<std::string>& args, const MUXPROBE& probe, MuxLine& line);

// The help text of `bramel mux`.
const char* MuxLineHelp();

// Reads the reader's progress option "--progress=machine" or "--progress=human"; false when
// arg is another --progress form.
bool ParseProgressOption(const std::string& arg, int& mode);

// Own command: run the script text (arg unused) as a script whose folder is the working
// folder. Posted behind the start-up script, so its statements run after that script's.
enum : uint16_t { IDM_RUNSCRIPTTEXT = 40105 };
// 1 handled, 0 not this command.
int OnMuxLineCommand(TessalyDlg& dlg, const AppCommand& cmd);
