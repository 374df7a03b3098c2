// Console form of the converter (builds without Qt): converts the file named on the
// command line beside itself.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/core/convlist.h"
#include "converter/core/pathnames.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bramel-converter FILE.ass|FILE.ssa|FILE.xsu\n");
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string path = bramelconv::CommandLinePath(args);
  bramelconv::ConvList list;
  if (list.AddFile(path) != 1) {
    std::fprintf(stderr, "%s: not a file of a known subtitle type (ass, ssa, xsu)\n",
                 path.c_str());
    return 2;
  }
  int failed = 0;
  list.ConvertAll({}, &failed);
  const bramelconv::ConvRow& row = list.Rows().front();
  std::fprintf(failed ? stderr : stdout, "%s -> %s: %s\n", row.strFileName.c_str(),
               row.strTarget.c_str(), row.strStatus.c_str());
  return failed ? 1 : 0;
}
