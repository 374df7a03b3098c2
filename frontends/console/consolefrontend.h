// The console face of the main window: messages on stderr, log rows on stdout, questions
// on the terminal or answered by rule.
#pragma once
#include "app/frontend.h"

class ConsoleFrontEnd : public IFrontEnd {
public:
  bool assumeYes = false;
  bool interactive = false;  // stdin is a terminal

  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  int AskOpenFiles(const std::string& filter, std::vector<std::string>& paths) override;
  int AskSaveFile(const std::string& filter, const std::string& defaultExt,
                  std::string& path) override;
  void AddLogRow(const std::string& time, const std::string& text, int level) override;

  // 2 after an error message, 1 after a warning, else 0.
  int Severity() const { return severity; }

private:
  int severity = 0;
};
