#include "app/script.h"

#include <climits>
#include <vector>

#include "app/appcommand.h"
#include "app/apppaths.h"
#include "app/muxsession.h"
#include "app/profile.h"
#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/textfilereader.h"
#include "core/texts.h"

std::string TokenCursor::Next() {
  if (pos >= text.size()) return std::string();
  size_t end = text.find(' ', pos);
  if (end == std::string::npos) end = text.size();
  std::string token = text.substr(pos, end - pos);
  pos = end;
  SkipBlanks();
  return token;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsUnsignedToken(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsSignedToken(const std::string& token) {
  if (token.empty()) return false;
  size_t start = token[0] == '-' ? 1 : 0;
  return token.size() > start && IsUnsignedToken(token.substr(start));
}

namespace {

// n - 1 for the SELECT family, kept inside 32 bits.
int32_t MinusOne(int n) { return n == INT_MIN ? INT_MIN : n - 1; }

struct Statement {
  const char* word;
  uint16_t select;
  uint16_t deselect;
};
constexpr Statement kSelectTable[] = {
    {"FILE", IDM_SELFILE, IDM_DESELFILE},
    {"AUDIO", IDM_SELAUDIO, IDM_DESELAUDIO},
    {"SUBTITLE", IDM_SELSUB, IDM_DESELSUB},
};

// Every word that begins a statement, as it must be written.
constexpr const char* kKeywords[] = {"Files", "Bramel", "Project", "REM", "WITH", "END",
                                     "SELECT", "DESELECT", "ADD", "SET", "START"};

// The word among `words` that differs from the token only in case, or "".
template <typename Words>
std::string CaseHint(const std::string& token, const Words& words) {
  for (const auto& w : words) {
    std::string word(w);
    if (word != token && SameIgnoringCase(word, token)) return word;
  }
  return std::string();
}

std::string WithHint(std::string text, const std::string& hint) {
  if (hint.empty()) return text;
  text.push_back(' ');
  text.append(FormatText(TXT_SCRIPT_CASE_HINT, {hint}));
  return text;
}

}  // namespace

bool LooksLikeText(BYTESTREAM& stream) {
  if (stream.Seek(0) < 0) return false;
  unsigned char head[4096];
  int n = stream.Read(head, int(sizeof(head)));
  (void)stream.Seek(0);
  if (n < 0) return false;
  for (int i = 0; i < n; ++i) {
    unsigned char c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return false;
  }
  return true;
}

bool RunScriptStream(BYTESTREAM& stream, const std::string& folder, MuxSession& session, int origin,
                     const std::string& name, std::string* firstLine) {
  TextFileReader reader;
  reader.Attach(&stream);
  reader.SetOutputEncoding(TFR_UTF8);

  std::string line, prefix, combined;
  std::vector<size_t> saved;  // prefix lengths of the open WITH levels
  int succeeded = 0;
  int lineNumber = 0;

  while (reader.ReadLine(line) >= 0) {
    ++lineNumber;
    // Statements end at a NUL byte as they always did.
    if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    combined = prefix + line;
    TokenCursor raw(line);
    std::string rawToken = raw.Next();
    TokenCursor cur(combined);
    std::string keyword = cur.Next();
    std::string errorToken;
    std::string hint;      // the right spelling of a word written in the wrong case
    bool unknown = false;  // the first word is no statement
    bool error = false;

    if (combined.size() > kMaxCombinedLine) {
      // A statement cut short could mean something else; refuse it.
      error = true;
      errorToken = keyword;
      combined.resize(kMaxCombinedLine);
    } else if (rawToken == "END") {
      std::string t = raw.Next();
      if (t == "WITH" && !saved.empty()) {
        prefix.resize(saved.back());
        saved.pop_back();
      } else {
        error = true;
        errorToken = t;
        if (!saved.empty()) hint = CaseHint(t, std::vector<const char*>{"WITH"});
      }
    } else if (keyword == "REM") {
      // comment
    } else if (keyword == "Files") {
      std::string path = cur.Rest();
      if (!IsAbsolutePath(path)) path = folder + "/" + path;
      session.host.PostCommand(IDM_DOADDFILE, 0, path, origin);
    } else if (rawToken == "WITH") {
      std::string added = raw.Rest() + " ";
      if (static_cast<int>(saved.size()) >= kMaxWithLevels ||
          prefix.size() + added.size() > kMaxCombinedLine) {
        error = true;
        errorToken = rawToken;
      } else {
        saved.push_back(prefix.size());
        prefix += added;
      }
    } else if (keyword == "Bramel" || keyword == "Project") {
      session.host.PostCommand(IDM_CLEARALL_NC, 0, std::string(), origin);
    } else if (keyword.empty()) {
      // A blank line clears as well; its number and script let the clearing warn about files
      // it throws away unused.
      session.host.PostCommand(IDM_CLEARALL_NC, lineNumber, name, origin);
    } else if (keyword == "SELECT" || keyword == "DESELECT") {
      std::string what = cur.Next();
      const Statement* found = nullptr;
      for (const Statement& s : kSelectTable)
        if (what == s.word) found = &s;
      if (found) {
        int32_t n = MinusOne(AtoI(cur.Rest()));
        session.host.PostCommand(keyword == "SELECT" ? found->select : found->deselect, n, std::string(), origin);
      } else {
        error = true;
        errorToken = what;
        hint = CaseHint(what, std::vector<const char*>{"FILE", "AUDIO", "SUBTITLE"});
      }
    } else if (keyword == "ADD") {
      std::string what = cur.Next();
      if (what == "VIDEOSOURCE" || what == "MMSOURCE")
        session.host.PostCommand(IDM_ADDAVILIST, 0, std::string(), origin);
    } else if (keyword == "SET") {
      std::string what = cur.Next();
      if (what == "OPTION") {
        session.host.PostCommand(IDM_SETOPTION, 0, cur.Rest(), origin);
      } else if (what == "OUTPUT" || what == "INPUT") {
        std::string options = cur.Next();
        if (options == "OPTIONS") {
          session.host.PostCommand(what == "OUTPUT" ? IDM_SETOUTPUTOPTIONS : IDM_SETINPUTOPTIONS, 0, std::string(),
                                   origin);
        } else {
          error = true;
          errorToken = options;
          hint = CaseHint(options, std::vector<const char*>{"OPTIONS"});
        }
      } else {
        error = true;
        errorToken = what;
        hint = CaseHint(what, std::vector<const char*>{"OPTION", "OUTPUT", "INPUT"});
      }
    } else if (keyword == "START") {
      session.host.PostCommand(IDM_STARTMUXING, 0, cur.Rest(), origin);
    } else {
      error = true;
      unknown = true;
      errorToken = keyword;
      hint = CaseHint(keyword, kKeywords);
    }

    if (error) {
      // A first line that is no statement makes the file no script, unless it is a
      // statement written in the wrong case.
      if (succeeded == 0 && hint.empty()) {
        if (firstLine) *firstLine = combined;
        return false;
      }
      std::string text = unknown ? FormatText(TXT_SCRIPT_UNKNOWN, {std::to_string(lineNumber), name, keyword})
                                 : FormatText(TXT_SCRIPT_ERROR, {combined, errorToken});
      session.host.Message(WithHint(text, hint), TXT_ERROR, MSG_ERROR);
      return true;
    }
    ++succeeded;
  }
  return true;
}

bool RunScript(const std::string& path, MuxSession& session, int origin) {
  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) != 1) return false;
  bool result = RunScriptStream(file, FolderOf(path), session, origin, path);
  file.Close();
  return result;
}
