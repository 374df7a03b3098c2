#include "messages.h"

#include <cstdio>

namespace {
class StderrSink final : public IMessageSink {
public:
  int ShowMessage(const std::string& text, const std::string& caption, int flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (flags & MSG_YESNO) return (flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_YES;
    return MSG_ANSWER_OK;
  }
  void LogLine(int level, const std::string& text) override {
    if (level >= 4) std::fprintf(stderr, "%s\n", text.c_str());
  }
};
StderrSink g_defaultSink;
IMessageSink* g_sink = nullptr;
thread_local IMessageSink* t_sink = nullptr;
}  // namespace

void SetMessageSink(IMessageSink* sink) { g_sink = sink; }
IMessageSink* GetMessageSink() {
  if (t_sink) return t_sink;
  return g_sink ? g_sink : &g_defaultSink;
}

ThreadMessageSink::ThreadMessageSink(IMessageSink* sink) : previous(t_sink) { t_sink = sink; }
ThreadMessageSink::~ThreadMessageSink() { t_sink = previous; }

int ShowMessage(const std::string& text, const std::string& caption, int flags) {
  return GetMessageSink()->ShowMessage(text, caption, flags);
}
void LogLine(int level, const std::string& text) { GetMessageSink()->LogLine(level, text); }
