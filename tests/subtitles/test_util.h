#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memblockstream.h"
#include "core/messages.h"
#include "tests/common/files.h"

inline std::string ReadFixture(const std::string& name) {
  return files::ReadText(files::Fixture("subtitles/" + name));
}

inline void FillStream(MEMBLOCKSTREAM& s, const std::string& bytes) {
  s.Fill(bytes.data(), static_cast<int>(bytes.size()));
}

// Records log lines instead of printing them.
class LogCapture : public IMessageSink {
public:
  LogCapture() { SetMessageSink(this); }
  ~LogCapture() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string&, int) override {
    messages.push_back(text);
    return MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string& text) override { log.push_back(text); }
  std::vector<std::string> messages;
  std::vector<std::string> log;
};
