#include "converter/core/commandline.h"

#include "converter/core/convlist.h"
#include "converter/core/pathnames.h"

namespace bramelconv {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help" || a == "-h") {
      cl.bHelp = true;
    } else if (a == "--version") {
      cl.bVersion = true;
    } else if (a == "--force") {
      cl.bForce = true;
    } else if (a.size() > 1 && a[0] == '-') {
      if (cl.strError.empty()) cl.strError = "unknown option \"" + a + "\"";
    } else {
      break;
    }
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (!rest.empty()) cl.strPath = CommandLinePath(rest);
  return cl;
}

std::string UsageText() {
  return "usage: bramel-converter [--force] FILE.ass|FILE.ssa|FILE.xsu\n"
         "       bramel-converter            (the window, where there is a desktop)\n"
         "Converts ASS/SSA subtitles into the XSU event form and XSU back into ASS;\n"
         "the result is written beside the file, with the other extension.\n"
         "  --force    replace a result file that exists already\n"
         "  --help     this text\n"
         "  --version  the program's version\n";
}

int RunCommandLine(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  if (!cl.strError.empty()) {
    std::fprintf(err, "bramel-converter: %s\n%s", cl.strError.c_str(), UsageText().c_str());
    return 2;
  }
  if (cl.bHelp) {
    std::fputs(UsageText().c_str(), out);
    return 0;
  }
  if (cl.bVersion) {
    std::fprintf(out, "bramel-converter %s\n", BRAMEL_CONVERTER_VERSION);
    return 0;
  }
  if (cl.strPath.empty()) {
    std::fputs(UsageText().c_str(), err);
    return 2;
  }
  ConvList list;
  list.SetReplaceExisting(cl.bForce);
  if (list.AddFile(cl.strPath) != 1) {
    std::fprintf(err, "%s: not a file of a known subtitle type (ass, ssa, xsu)\n",
                 cl.strPath.c_str());
    return 1;
  }
  int failed = 0;
  (void)list.ConvertAll({}, &failed);
  const ConvRow& row = list.Rows().front();
  std::fprintf(failed ? err : out, "%s -> %s: %s\n", row.strFileName.c_str(),
               row.strTarget.c_str(), row.strStatus.c_str());
  return failed ? 1 : 0;
}

}  // namespace bramelconv
