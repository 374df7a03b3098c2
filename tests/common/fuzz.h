// Pieces every fuzz target shares: a message sink that keeps stderr clean and an
// invariant check that stops the run where it failed.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/messages.h"

namespace fuzz {

// Swallows messages and log lines; yes/no questions get yes when asked for.
class QuietSink final : public IMessageSink {
public:
  explicit QuietSink(bool sayYes = false) : sayYes(sayYes) {}
  int ShowMessage(const std::string&, const std::string&, int flags) override {
    return sayYes && (flags & MSG_YESNO) ? MSG_ANSWER_YES : MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string&) override {}

private:
  bool sayYes;
};

[[noreturn]] inline void InvariantFailed(const char* what, int line) {
  std::fprintf(stderr, "invariant failed: %s (line %d)\n", what, line);
  std::abort();
}

}  // namespace fuzz

#define CHECK(cond)                                       \
  do {                                                    \
    if (!(cond)) fuzz::InvariantFailed(#cond, __LINE__); \
  } while (0)
