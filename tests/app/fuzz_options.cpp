// The option parser on arbitrary texts, as input and as output option. Invariants: the
// result is 1 or -1, the lacing style stays within 0..3, the option target is untouched
// and the window's chapter level stays consistent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/frontend.h"
#include "app/options.h"
#include "app/tessalydlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullFrontEnd fe;
  static AppPaths paths{"/nonexistent", "/nonexistent"};
  if (size > 4096) return 0;
  TessalyDlg dlg(fe);
  dlg.InitBare(paths);
  dlg.session.streams.Add(STI_AUDIO, "a", "eng");
  dlg.session.streams.Add(STI_SUBTITLE, "s", "");
  dlg.session.streams.Add(STI_AUDIO, "b", "");

  // Several option texts separated by line feeds, each parsed both ways.
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= all.size()) {
    size_t lf = all.find('\n', start);
    std::string text = all.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    int a = ParseInputOption(dlg.session, text);
    int b = ParseOutputOption(dlg.session, text);
    if ((a != 1 && a != -1) || (b != 1 && b != -1)) abort();
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  int64_t style = dlg.session.settings->GetInt("output/mkv/lacing/style");
  if (style < 0 || style > 3) abort();
  if (dlg.session.optionTarget != 0) abort();
  if (dlg.session.streams.Count() != 3) abort();
  if (dlg.session.chapters.Level() < 0) abort();
  while (dlg.session.chapters.Level() > 0) (void)dlg.session.chapters.SubEnd();
  return 0;
}
