// Console form of the converter (builds without Qt): converts the file named on the
// command line beside itself.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/core/commandline.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return bramelconv::RunCommandLine(bramelconv::ParseCommandLine(args), stdout, stderr);
}
