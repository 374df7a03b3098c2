// bramel: the muxer without a window. Each FILE is added as the window would add it; scripts
// among them run, and the program ends when no command is left and no job runs.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/apppaths.h"
#include "app/avirepair.h"
#include "app/extract.h"
#include "app/inforeport.h"
#include "app/muxline.h"
#include "app/tessalydlg.h"
#include "frontends/console/consolefrontend.h"
#include "mux/muxjob.h"

namespace {

// The first SIGINT or SIGTERM acts as the Stop button; a second one ends the program at once.
// Two signals can be handled at the same moment on two of the job's threads: only one of
// them may take the first place.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void OnSignal(int sig) {
  int none = 0;
  if (!gSignal.compare_exchange_strong(none, sig)) _exit(128 + sig);
  StopRequest.store(1, std::memory_order_relaxed);
}

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

static void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: bramel [--yes] [--verify] [--progress=machine] [--debug] FILE...\n"
               "       bramel mux -o OUT [options] [file options] FILE [[file options] FILE...]\n"
               "       bramel info [--json] [--full] [-o REPORT] [--yes] FILE\n"
               "       bramel tree [-o REPORT] [--yes] FILE\n"
               "       bramel extract [--yes] FILE ID:OUT [ID:OUT ...]\n"
               "       bramel repair [--durations] [--usperframe] [--totalframes]\n"
               "                     [--fps RATE | --uspf N | --nspf N] [--flags LIST] [-n] FILE\n"
               "Adds each FILE (media file, script or project) and runs the scripts among them.\n"
               "\n"
               "  --yes       answer every question with yes\n"
               "  --verify    after each job, read every output file back and compare every\n"
               "              frame with its source; exit status 2 on any difference\n"
               "  --progress=machine  a job's progress as key=value lines on stderr\n"
               "  --debug     log the details too: each interleave unit of an AVI job, notes\n"
               "              of the Matroska reader on valid files\n"
               "  -b0rk       show the stretch-factor field\n"
               "  --help      show this help and exit\n"
               "  --version   show the version and exit\n"
               "\n"
               "Without --yes, questions are asked on the terminal, or answered with their\n"
               "default button when the input is no terminal.\n"
               "While a job runs, its progress is shown on stderr. SIGINT or SIGTERM finishes\n"
               "the file being written and ends the job; a second signal ends at once.\n"
               "Every output is written as OUT.incomplete and renamed to OUT once it is\n"
               "complete: a job ended at once leaves only OUT.incomplete, never a cut OUT.\n"
               "\n"
               "mux -o OUT FILE... muxes in one line, as a script would (bramel mux --help).\n"
               "info FILE prints the report on a Matroska, AVI or MP4 file (--json: the\n"
               "machine-readable report). A Matroska report reads the headers and Cues only;\n"
               "--full reads every block to count each track's frames, blocks and bytes (AVI\n"
               "and MP4 reports have them from the index and sample tables). tree FILE prints\n"
               "its EBML element tree, RIFF chunk tree or MP4 box tree;\n"
               "-o REPORT saves instead of printing (a tree with CR LF line ends).\n"
               "extract FILE ID:OUT writes stream ID (0-based, in file order: the id of info\n"
               "--json) into OUT: MPEG audio, AC3, DTS and other audio as raw frames, PCM as a\n"
               "WAV file, AAC with ADTS headers, Vorbis in Ogg pages, subtitles as SRT or SSA\n"
               "files. Progress and SIGINT work as for jobs: a stopped extraction leaves a\n"
               "shorter, complete file. An OUT or REPORT that exists already is replaced\n"
               "only when the question to overwrite it is answered yes (--yes).\n"
               "repair FILE mends header values of an AVI file in place: --durations sets each\n"
               "OpenDML super-index dwDuration to what its standard index holds, --usperframe\n"
               "the main header's dwMicroSecPerFrame to the video stream header's rate,\n"
               "--totalframes dwTotalFrames to the frames counted (no option: these three).\n"
               "--fps RATE (e.g. 25 or 30000/1001), --uspf N or --nspf N set a new frame rate\n"
               "(rounded to 100 ns per frame); --flags LIST sets the main header's flags\n"
               "(HASINDEX,MUSTUSEINDEX,ISINTERLEAVED,TRUSTCKTYPE,WASCAPTUREFILE,COPYRIGHTED\n"
               "or none), or with +NAME/-NAME changes them. The changes are listed, then\n"
               "written only if the file still holds the values read; -n (--dry-run) only lists.\n"
               "\n"
               "Exit status: 0 success, 1 warnings were shown, 2 an error was shown, a job\n"
               "failed, a verification found a difference or the usage was wrong, 130 after\n"
               "SIGINT, 143 after SIGTERM.\n"
               "\n"
               "The script language (every statement and option, with worked examples):\n"
               "man bramel, or docs/scripting.md in the source tree.\n");
}

// The console's tools: the command line becomes commands of the main window.
static int ParseTool(int argc, char** argv, std::vector<AppCommand>& cmds, bool& toStdout, bool& yes) {
  const std::string tool = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  toStdout = false;
  // --yes: an output that exists already is replaced without a question.
  if (tool == "extract" || tool == "info" || tool == "tree") {
    const auto at = std::find(rest.begin(), rest.end(), std::string("--yes"));
    if (at != rest.end()) {
      yes = true;
      rest.erase(at);
    }
  }
  if (tool == "extract") {
    if (rest.size() < 2) return -1;
    cmds.push_back({IDM_DOADDFILE, 0, rest[0], -1});
    for (size_t i = 1; i < rest.size(); ++i) {
      const std::string& pair = rest[i];
      size_t colon = pair.find(':');
      if (colon == 0 || colon == std::string::npos || colon + 1 == pair.size()) return -1;
      for (size_t k = 0; k < colon; ++k)
        if (pair[k] < '0' || pair[k] > '9' || k > 6) return -1;
      cmds.push_back({IDM_EXTRACTSTREAM, std::atoi(pair.substr(0, colon).c_str()), pair.substr(colon + 1), -1});
    }
    return 1;
  }
  if (tool == "repair") {
    AVIREPAIRREQUEST r;
    bool any = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& a = rest[i];
      const bool hasValue = i + 1 < rest.size();
      if (a == "--durations") r.durations = any = true;
      else if (a == "--usperframe") r.usPerFrame = any = true;
      else if (a == "--totalframes") r.totalFrames = any = true;
      else if (a == "-n" || a == "--dry-run") r.dryRun = true;
      else if ((a == "--fps" || a == "--uspf" || a == "--nspf") && hasValue && r.frameNs == 0) {
        const int unit = a == "--fps" ? FRAMERATE_FPS : a == "--uspf" ? FRAMERATE_USPF : FRAMERATE_NSPF;
        r.frameNs = ParseFrameDurationText(rest[++i], unit);
        if (r.frameNs < 0) {
          std::fprintf(stderr, "bramel: %s %s: not a frame duration between 100 ns and 429 s\n", a.c_str(),
                       rest[i].c_str());
          return -1;
        }
        any = true;
      } else if (a == "--flags" && hasValue && !r.flagsGiven) {
        if (!ParseAviFlagList(rest[++i], r)) {
          std::fprintf(stderr, "bramel: --flags %s: not a list of AVIF flag names\n", rest[i].c_str());
          return -1;
        }
        any = true;
      } else if (r.file.empty() && !a.empty() && a[0] != '-') {
        r.file = a;
      } else {
        return -1;
      }
    }
    if (r.file.empty()) return -1;
    if (!any) r.durations = r.usPerFrame = r.totalFrames = true;
    cmds.push_back({IDM_AVIREPAIR, 0, RepairCommandText(r), -1});
    toStdout = true;
    return 1;
  }
  if (tool == "info" || tool == "tree") {
    bool json = false, full = false;
    std::string out, file;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--json" && tool == "info") json = true;
      else if (rest[i] == "--full" && tool == "info")
        full = true;
      else if (rest[i] == "-o" && i + 1 < rest.size()) out = rest[++i];
      else if (file.empty() && (rest[i].empty() || rest[i][0] != '-')) file = rest[i];
      else return -1;
    }
    if (file.empty()) return -1;
    uint16_t id = tool == "tree" ? IDM_INFOTREE : json ? IDM_INFOJSON : IDM_INFOREPORT;
    cmds.push_back({id, full ? INFO_FULL : 0, InfoCommandText(file, out), kOriginConsoleTool});
    toStdout = out.empty();
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  ConsoleFrontEnd fe;
  fe.interactive = isatty(0) != 0;
  fe.progressOnTerminal = isatty(2) != 0;
  std::vector<std::string> args;
  std::vector<AppCommand> toolCommands;
  bool tool = false;
  bool verify = false;
  bool debug = false;
  std::string muxScript;
  if (argc > 1 && std::strcmp(argv[1], "mux") == 0) {
    MuxLine line;
    const int rc = BuildMuxLine(std::vector<std::string>(argv + 2, argv + argc), ProbeMuxFile, line);
    if (rc == 0) {
      std::fputs(MuxLineHelp(), stdout);
      return 0;
    }
    if (rc < 0) {
      std::fprintf(stderr, "bramel mux: %s\nTry 'bramel mux --help'.\n", line.error.c_str());
      return 2;
    }
    if (line.printScript) {
      std::fputs(line.script.c_str(), stdout);
      return 0;
    }
    fe.assumeYes = line.assumeYes;
    if (line.progress == MUXPROGRESS_MACHINE) fe.progressMachine = true;
    muxScript = line.script;
  }
  const bool mux = !muxScript.empty();
  if (argc > 1 && !mux) {
    bool toStdout = false;
    int t = ParseTool(argc, argv, toolCommands, toStdout, fe.assumeYes);
    if (t < 0) {
      Usage(stderr);
      return 2;
    }
    tool = t == 1;
    fe.logToStderr = toStdout;
  }
  bool optionsDone = tool;
  for (int i = 1; i < argc && !tool && !mux; ++i) {
    std::string a = argv[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--help") {
      Usage(stdout);
      return 0;
    } else if (!optionsDone && a == "--version") {
      std::printf("%s\n", kBramelVersionText);
      return 0;
    } else if (!optionsDone && a == "--yes") {
      fe.assumeYes = true;
    } else if (!optionsDone && a == "--verify") {
      verify = true;
    } else if (!optionsDone && a.compare(0, 11, "--progress=") == 0) {
      int mode = MUXPROGRESS_DEFAULT;
      if (!ParseProgressOption(a, mode)) {
        std::fprintf(stderr, "bramel: %s: expected --progress=machine or --progress=human\n", a.c_str());
        return 2;
      }
      fe.progressMachine = mode == MUXPROGRESS_MACHINE;
    } else if (!optionsDone && a == "--debug") {
      debug = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-' && strcasecmp(a.c_str(), "-b0rk") != 0) {
      std::fprintf(stderr, "bramel: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else {
      args.push_back(a);
    }
  }

  AppPaths paths = DefaultAppPaths(argv[0]);
  bool anyFile = false;
  for (const std::string& a : args) anyFile |= strcasecmp(a.c_str(), "-b0rk") != 0;
  if (!tool && !mux && !anyFile && !IsRegularFile(paths.StartupScript())) {
    Usage(stderr);
    return 2;
  }

  InstallSignals();
  int status;
  {
    TessalyDlg dlg(fe);
    if (debug) {
      fe.minLevel = 0;
      dlg.log.SetThreshold(0);
    }
    if (tool) {
      if (dlg.InitTool(paths) != 1) return 2;
      for (AppCommand& c : toolCommands) dlg.PostCommand(c.id, c.arg, c.text, c.origin);
    } else if (dlg.Init(paths, args) != 1) {
      return 2;
    }
    // Behind the start-up script, as a script named on the command line would be.
    if (mux) dlg.PostCommand(IDM_RUNSCRIPTTEXT, 0, muxScript);
    if (verify) dlg.session.settings->Set(SETTING_VERIFY, 1);
    for (;;) {
      if (gSignal != 0) {
        // The mux thread clears the flag when it starts; keep asking until it has ended.
        StopRequest = 1;
        if (dlg.PollJob()) break;
      }
      if (dlg.quitRequested && dlg.PollJob()) break;
      if (dlg.RunNextCommand()) continue;
      if (!dlg.JobRunning()) break;
      // Wakes as soon as the job ends, and at least every 20 ms for signals.
      dlg.WaitJobEnd(20);
    }
    dlg.Close();
    fe.EndProgress();
    status = fe.Severity();
    if (dlg.jobsFailed > 0) status = 2;
    if (gSignal != 0) status = 128 + gSignal;
  }
  return status;
}
