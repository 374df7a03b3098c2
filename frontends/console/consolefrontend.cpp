#include "frontends/console/consolefrontend.h"

#include <cstdio>
#include <string>

#include "core/messages.h"

static std::string PlainLines(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

int ConsoleFrontEnd::MessageBox(const std::string& text, const std::string& caption, int flags) {
  std::fflush(stdout);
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
    std::fprintf(stderr, "(answered yes)\n");
    return MSG_ANSWER_YES;
  }
  if (!interactive) {
    std::fprintf(stderr, "(answered %s)\n", byDefault == MSG_ANSWER_YES ? "yes" : "no");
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
  std::fprintf(stderr, "bramel: no file dialog on the console; name the files on the command "
                       "line or in a Files statement\n");
  return -1;
}

int ConsoleFrontEnd::AskSaveFile(const std::string& filter, const std::string&, std::string&) {
  std::fprintf(stderr,
               "bramel: no save dialog on the console (%s); name the output file in the script, "
               "e.g. START out.mkv\n",
               filter.c_str());
  if (severity < 2) severity = 2;
  return -1;
}

void ConsoleFrontEnd::AddLogRow(const std::string& time, const std::string& text, int level) {
  if (level < 4) return;
  std::printf("%-12s  %s\n", time.c_str(), text.c_str());
  std::fflush(stdout);
}
