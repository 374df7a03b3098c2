#pragma once
// The converter's command line: options, and the conversion of the named file on the
// console, without a window and without waiting for anyone.
#include <cstdio>
#include <string>
#include <vector>

namespace bramelconv {

struct CommandLine {
  bool bHelp = false;
  bool bVersion = false;
  bool bForce = false;  // replace an existing target
  std::string strPath;  // the file to convert ("" when none was named)
  std::string strError;  // an option that is not known
};

// Options come first ("--help", "--version", "--force", "--" ends them); everything after
// is one path, as the shell passes a name with blanks in pieces.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);
[[nodiscard]] std::string UsageText();

// Answers --help / --version, or converts the named file beside it. Prints the result on
// out, failures on err. Returns the exit status: 0 converted (or help), 1 the conversion
// failed, 2 nothing to do or a bad option.
[[nodiscard]] int RunCommandLine(const CommandLine& cl, std::FILE* out, std::FILE* err);

}  // namespace bramelconv
