#pragma once
#include <string>
#include <vector>

#include "core/messages.h"

// Records what reaches the user instead of printing it.
class CaptureSink : public IMessageSink {
public:
  CaptureSink() { SetMessageSink(this); }
  ~CaptureSink() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string& caption, int) override {
    messages.push_back(caption + "|" + text);
    return MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string& text) override { log.push_back(text); }
  std::vector<std::string> messages;
  std::vector<std::string> log;
};
