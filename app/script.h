// The script reader: turns every statement into a command for the queue of the session's host.
#pragma once
#include <string>

class BYTESTREAM;
class MuxSession;

// Reads and posts the whole script. False when its first statement already fails (the file
// is then no script; firstLine, when given, gets that line); true otherwise, after showing
// the first bad statement. A first line that is a statement in the wrong case ("files") is
// shown as such, with the right spelling. origin: the script run the posted commands belong
// to; name: the script as messages name it.
bool RunScript(const std::string& path, MuxSession& session, int origin = -1);
bool RunScriptStream(BYTESTREAM& stream, const std::string& folder, MuxSession& session, int origin = -1,
                     const std::string& name = std::string(), std::string* firstLine = nullptr);

// False for a file whose start holds control bytes no text has (NUL and the like): such a
// file is no script, whatever its first line seems to say.
bool LooksLikeText(BYTESTREAM& stream);

// Blank-separated tokens (0x20 only); keywords compare case-sensitively.
class TokenCursor {
public:
  explicit TokenCursor(const std::string& s) : text(s) { SkipBlanks(); }
  // The next token, or "" past the end.
  std::string Next();
  // What is left, without its leading blanks.
  std::string Rest() const { return text.substr(pos); }
  bool AtEnd() const { return pos >= text.size(); }

private:
  const std::string& text;
  size_t pos = 0;
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
};

// ASCII letters compared without their case (keywords written in the wrong case).
bool SameIgnoringCase(const std::string& a, const std::string& b);

bool IsUnsignedToken(const std::string& token);
bool IsSignedToken(const std::string& token);

constexpr size_t kMaxCombinedLine = 2559;
constexpr int kMaxWithLevels = 10;
