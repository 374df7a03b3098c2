// The console face of the main window: messages on stderr, log rows on stdout, questions
// on the terminal or answered by rule, and a running job's progress on stderr.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "app/frontend.h"

class ConsoleFrontEnd : public IFrontEnd {
public:
  bool assumeYes = false;
  bool interactive = false;         // stdin is a terminal
  bool progressOnTerminal = false;  // stderr is a terminal: one line updated in place
  bool logToStderr = false;         // stdout carries a report: log rows go to stderr
  bool progressMachine = false;     // progress as key=value lines, one per pass, for wrappers
  int minLevel = 4;                 // log rows below it are dropped; --debug shows all

  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  int AskOpenFiles(const std::string& filter, std::vector<std::string>& paths) override;
  int AskSaveFile(const std::string& filter, const std::string& defaultExt,
                  std::string& path) override;
  void AddLogRow(const std::string& time, const std::string& text, int level) override;
  void SetControlText(int control, const std::string& text) override;
  void SetProgress(int pos, int range) override;
  void SetProgressCell(int row, int column, const std::string& text) override;
  void SetJobFigures(int64_t positionMs, int64_t totalMs, uint64_t bytes) override;
  // The key=value line of the last pass; for tests.
  std::string MachineLine();
  void JobStateChanged(bool running) override;
  void ShowText(const std::string& title, const std::string& text, const std::string& file) override;
  // A progress line on the terminal while a tree is built; nothing otherwise.
  bool ReportState(uint16_t command, int value) override;
  bool ErrorsShown() override { return severity >= 2; }

  // 2 after an error message, 1 after a warning, else 0.
  int Severity() const { return severity; }
  // Ends a progress line left on the terminal.
  void EndProgress();
  // The progress line as it is shown; for tests.
  std::string ProgressLine();
  // The line without its rates.
  std::string ProgressFigures();

  // A progress line is printed at most this often when stderr is no terminal.
  uint32_t plainIntervalMs = 5000;

private:
  std::recursive_mutex m;
  int severity = 0;
  std::string cells[3][6];
  std::string timeText;
  int bar = -1;  // per ten thousand; -1 = unknown
  int64_t doneMs = 0, totalMs = -1;
  uint64_t bytesDone = 0;
  bool figuresSeen = false;
  std::string lastMachine;
  bool lineShown = false;
  bool rowsPending = false;  // detail rows written to stdout and not yet flushed
  bool printedOnce = false;
  bool plainPending = false;
  uint32_t lastPlain = 0;
  std::string lastPlainFigures;  // the plain line printed last, without its rates
  void ClearLineLocked();
  void FlushRowsLocked();
  void RenderLocked();
};
