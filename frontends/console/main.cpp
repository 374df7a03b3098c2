// bramel: the muxer without a window. Each FILE is added as the window would add it; scripts
// among them run, and the program ends when no command is left and no job runs.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/apppaths.h"
#include "app/tessalydlg.h"
#include "frontends/console/consolefrontend.h"
#include "mux/muxjob.h"

namespace {

// The first SIGINT or SIGTERM acts as the Stop button; a second one ends the program at once.
volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig) {
  if (gSignal != 0) _exit(128 + sig);
  gSignal = sig;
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
               "Usage: bramel [--yes] FILE...\n"
               "Adds each FILE (media file, script or project) and runs the scripts among them.\n"
               "\n"
               "  --yes       answer every question with yes\n"
               "  -b0rk       show the stretch-factor field\n"
               "  --help      show this help and exit\n"
               "  --version   show the version and exit\n"
               "\n"
               "Without --yes, questions are asked on the terminal, or answered with their\n"
               "default button when the input is no terminal.\n"
               "While a job runs, its progress is shown on stderr. SIGINT or SIGTERM finishes\n"
               "the file being written and ends the job; a second signal ends at once.\n"
               "Exit status: 0 success, 1 warnings were shown, 2 an error was shown, a job\n"
               "failed or the usage was wrong, 130 after SIGINT, 143 after SIGTERM.\n");
}

int main(int argc, char** argv) {
  ConsoleFrontEnd fe;
  fe.interactive = isatty(0) != 0;
  fe.progressOnTerminal = isatty(2) != 0;
  std::vector<std::string> args;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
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
  if (!anyFile && !IsRegularFile(paths.StartupScript())) {
    Usage(stderr);
    return 2;
  }

  InstallSignals();
  int status;
  {
    TessalyDlg dlg(fe);
    if (dlg.Init(paths, args) != 1) return 2;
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
