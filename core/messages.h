// The one way code below the application reaches the user: modal messages and log
// lines go to whatever sink the front end installed (a console, a window, a test).
#pragma once
#include <cstdint>
#include <string>

enum : int {
  MSG_ERROR = 0x10,
  MSG_QUESTION = 0x20,
  MSG_WARNING = 0x30,
  MSG_INFO = 0x40,
  MSG_YESNO = 0x04,
  MSG_DEFBUTTON2 = 0x100,
};
enum : int { MSG_ANSWER_OK = 1, MSG_ANSWER_YES = 6, MSG_ANSWER_NO = 7 };

class IMessageSink {
public:
  virtual ~IMessageSink() = default;
  // Returns one of MSG_ANSWER_*.
  virtual int ShowMessage(const std::string& text, const std::string& caption, int flags) = 0;
  // Importance levels as the log uses them; lines below 4 are dropped by the log itself.
  virtual void LogLine(int level, const std::string& text) = 0;
};

// Installs the sink (nullptr restores the default, which prints to stderr and answers
// every question with its default button). Not owned.
void SetMessageSink(IMessageSink* sink);
IMessageSink* GetMessageSink();

// A sink for the calling thread only, before the installed one (nullptr removes it): work
// that collects its own messages off the window's thread leaves the others' sink alone.
// Restores the previous one of the thread when it goes.
class ThreadMessageSink {
public:
  explicit ThreadMessageSink(IMessageSink* sink);
  ~ThreadMessageSink();
  ThreadMessageSink(const ThreadMessageSink&) = delete;
  ThreadMessageSink& operator=(const ThreadMessageSink&) = delete;

private:
  IMessageSink* previous;
};

int ShowMessage(const std::string& text, const std::string& caption, int flags);
void LogLine(int level, const std::string& text);
