#include "frontends/console/consolefrontend.h"

#include <cstdio>
#include <string>

#include "app/appcommand.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "mux/muxjob.h"

static std::string PlainLines(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

int ConsoleFrontEnd::MessageBox(const std::string& text, const std::string& caption, int flags) {
  std::lock_guard<std::recursive_mutex> lock(m);
  ClearLineLocked();
  std::fflush(stdout);
  rowsPending = false;
  if (caption.empty())
    std::fprintf(stderr, "%s\n", PlainLines(text).c_str());
  else
    std::fprintf(stderr, "%s: %s\n", PlainLines(caption).c_str(), PlainLines(text).c_str());
  int icon = flags & 0xF0;
  if (!(flags & MSG_YESNO)) {
    if (icon == MSG_ERROR) severity = 2;
    else if (icon == MSG_WARNING && severity < 1) severity = 1;
    return MSG_ANSWER_OK;
  }
  int byDefault = (flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_YES;
  if (assumeYes) {
    std::fprintf(stderr, "%s\n", FormatText(TXT_ANSWERED, {GetText(TXT_YES)}).c_str());
    return MSG_ANSWER_YES;
  }
  if (!interactive) {
    std::fprintf(stderr, "%s\n", FormatText(TXT_ANSWERED, {GetText(byDefault == MSG_ANSWER_YES ? TXT_YES : TXT_NO)}).c_str());
    return byDefault;
  }
  for (;;) {
    std::fprintf(stderr, "%s ", byDefault == MSG_ANSWER_YES ? "[Y/n]" : "[y/N]");
    std::fflush(stderr);
    char buf[64];
    if (!std::fgets(buf, sizeof(buf), stdin)) return byDefault;
    char c = buf[0];
    if (c == '\n') return byDefault;
    if (c == 'y' || c == 'Y') return MSG_ANSWER_YES;
    if (c == 'n' || c == 'N') return MSG_ANSWER_NO;
  }
}

int ConsoleFrontEnd::AskOpenFiles(const std::string&, std::vector<std::string>&) {
  std::lock_guard<std::recursive_mutex> lock(m);
  FlushRowsLocked();
  std::fprintf(stderr, "bramel: no file dialog on the console; name the files on the command "
                       "line or in a Files statement\n");
  return -1;
}

int ConsoleFrontEnd::AskSaveFile(const std::string& filter, const std::string&, std::string&) {
  std::lock_guard<std::recursive_mutex> lock(m);
  FlushRowsLocked();
  std::fprintf(stderr,
               "bramel: no save dialog on the console (%s); name the output file in the script, "
               "e.g. START out.mkv\n",
               filter.c_str());
  if (severity < 2) severity = 2;
  return -1;
}

void ConsoleFrontEnd::AddLogRow(const std::string& time, const std::string& text, int level) {
  if (level < minLevel) return;
  std::lock_guard<std::recursive_mutex> lock(m);
  ClearLineLocked();
  std::fprintf(logToStderr ? stderr : stdout, "%-12s  %s\n", time.c_str(), text.c_str());
  // The details (several rows per interleave unit) go out together with the next ordinary
  // row, or before anything written to stderr, rather than one write each.
  if (level < 4 && !logToStderr) {
    rowsPending = true;
    return;
  }
  std::fflush(logToStderr ? stderr : stdout);
  rowsPending = false;
}

void ConsoleFrontEnd::FlushRowsLocked() {
  if (!rowsPending) return;
  std::fflush(stdout);
  rowsPending = false;
}

void ConsoleFrontEnd::ShowText(const std::string&, const std::string& text, const std::string&) {
  std::lock_guard<std::recursive_mutex> lock(m);
  ClearLineLocked();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool ConsoleFrontEnd::ReportState(uint16_t command, int value) {
  if (command != IDM_BUILDRIFFSTATE || !progressOnTerminal) return true;
  std::lock_guard<std::recursive_mutex> lock(m);
  FlushRowsLocked();
  std::fprintf(stderr, "\r%s\033[K", FormatText(TXT_RIFF_TREE_STATE, {std::to_string(value)}).c_str());
  std::fflush(stderr);
  lineShown = true;
  return true;
}

// ------------------------------------------------------------ progress

static std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void ConsoleFrontEnd::ClearLineLocked() {
  if (!lineShown) return;
  FlushRowsLocked();
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineShown = false;
}

void ConsoleFrontEnd::SetControlText(int control, const std::string& text) {
  if (control != CTL_JOBTIME) return;
  std::lock_guard<std::recursive_mutex> lock(m);
  timeText = text;
}

void ConsoleFrontEnd::SetProgress(int pos, int range) {
  if (range != 10000) return;
  std::lock_guard<std::recursive_mutex> lock(m);
  bar = pos < 0 ? 0 : pos > 10000 ? 10000 : pos;
}

void ConsoleFrontEnd::SetProgressCell(int row, int column, const std::string& text) {
  if (row < 0 || row > 2 || column < 1 || column > 5) return;
  std::lock_guard<std::recursive_mutex> lock(m);
  cells[row][column] = Trimmed(text);
  // The average rate is the last cell of a progress pass.
  if (row == 2 && column == 5) RenderLocked();
}

void ConsoleFrontEnd::SetJobFigures(int64_t positionMs, int64_t lengthMs, uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m);
  doneMs = positionMs;
  totalMs = lengthMs;
  bytesDone = bytes;
  figuresSeen = true;
}

std::string ConsoleFrontEnd::MachineLine() {
  std::lock_guard<std::recursive_mutex> lock(m);
  char pct[16] = "-1";
  if (bar >= 0) std::snprintf(pct, sizeof pct, "%.2f", bar / 100.0);
  return StrFormat("percent=%s done_ms=%lld total_ms=%lld bytes=%llu", pct, static_cast<long long>(doneMs),
                   static_cast<long long>(totalMs), static_cast<unsigned long long>(bytesDone));
}

std::string ConsoleFrontEnd::ProgressLine() {
  std::lock_guard<std::recursive_mutex> lock(m);
  return ProgressFigures() + "  " + cells[2][2] + "  " + cells[2][5];
}

std::string ConsoleFrontEnd::ProgressFigures() {
  std::lock_guard<std::recursive_mutex> lock(m);
  std::string line;
  if (bar >= 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, "%5.1f%% ", bar / 100.0);
    line += pct;
  }
  line += timeText.empty() ? std::string("-") : timeText;
  // The video column only for jobs with video.
  if (!cells[1][1].empty() && cells[1][1].find_first_not_of("0 ,.") != std::string::npos)
    line += "  video " + cells[1][1];
  line += "  audio " + cells[1][2] + "  subtitles " + cells[1][4] + "  overhead " + cells[1][3] +
          "  file " + cells[0][5] + "  total " + cells[1][5];
  return line;
}

void ConsoleFrontEnd::RenderLocked() {
  if (progressMachine) {
    // Jobs only: other work (extraction) gives no figures. A pass that changed nothing
    // (the last ones of a job) is no update.
    const std::string machine = MachineLine();
    if (figuresSeen && machine != lastMachine) {
      FlushRowsLocked();
      std::fprintf(stderr, "%s\n", machine.c_str());
      std::fflush(stderr);
      lastMachine = machine;
    }
    return;
  }
  std::string line = ProgressLine();
  if (progressOnTerminal) {
    FlushRowsLocked();
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    lineShown = true;
    return;
  }
  // The same figures again (a job's last passes, the end of an extraction) are no news;
  // only the rates would differ.
  if (printedOnce && ProgressFigures() == lastPlainFigures) {
    plainPending = false;
    return;
  }
  uint32_t now = GetTickCountMs();
  if (printedOnce && now - lastPlain < plainIntervalMs) {
    plainPending = true;
    return;
  }
  plainPending = false;
  printedOnce = true;
  lastPlain = now;
  lastPlainFigures = ProgressFigures();
  FlushRowsLocked();
  std::fprintf(stderr, "progress: %s\n", line.c_str());
  std::fflush(stderr);
}

void ConsoleFrontEnd::JobStateChanged(bool running) {
  std::lock_guard<std::recursive_mutex> lock(m);
  if (running) {
    for (auto& row : cells)
      for (auto& c : row) c.clear();
    timeText.clear();
    bar = -1;
    doneMs = bytesDone = 0;
    totalMs = -1;
    figuresSeen = false;
    lastMachine.clear();
    printedOnce = false;
    plainPending = false;
    lastPlainFigures.clear();
    return;
  }
  FlushRowsLocked();
  // The last figures of the job are always shown, once.
  if (!progressMachine && !progressOnTerminal && plainPending && ProgressFigures() != lastPlainFigures) {
    std::fprintf(stderr, "progress: %s\n", ProgressLine().c_str());
    plainPending = false;
  }
  EndProgress();
}

void ConsoleFrontEnd::EndProgress() {
  std::lock_guard<std::recursive_mutex> lock(m);
  FlushRowsLocked();
  if (!lineShown) return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  lineShown = false;
}
