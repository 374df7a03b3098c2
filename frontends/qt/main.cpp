// bramel-gui: the muxer with its window. Each argument is a file to add (media file, script
// or project) as in the console program; "-b0rk" shows the stretch-factor field.
#include <QApplication>
#include <QStringList>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/apppaths.h"
#include "app/tessalydlg.h"
#include "frontends/qt/tessalywindow.h"

namespace {

void Usage() {
  std::printf("Usage: bramel-gui [FILE...]\n"
              "Opens the main window and adds each FILE (media file, script or project);\n"
              "scripts among them run in the window as in the console program.\n"
              "  -b0rk       show the stretch-factor field\n"
              "  --help      show this help and exit\n"
              "  --version   show the version and exit\n"
              "Without a display, run scripts and jobs with the console program: bramel FILE...\n");
}

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no window: answered before Qt looks for a display.
  bool anyFile = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", kBramelVersionText);
      return 0;
    }
    anyFile |= strcasecmp(argv[i], "-b0rk") != 0;
  }
  // Without a display Qt would abort; a named platform (offscreen, for example) is the
  // user's choice and is left to Qt.
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "bramel-gui: no display (DISPLAY and WAYLAND_DISPLAY are not set).\n");
    if (anyFile)
      std::fprintf(stderr, "Run the files without a window with the console program: bramel FILE...\n");
    return 2;
  }
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("bramel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Bramel"));
  QApplication::setDesktopFileName(QStringLiteral("bramel-gui"));
  QStringList given = QCoreApplication::arguments();
  given.removeFirst();
  std::vector<std::string> args;
  for (const QString& a : given) args.push_back(a.toStdString());
  AppPaths paths = DefaultAppPaths(argv[0]);
  TessalyWindow window;
  if (window.Start(paths, args) != 1) return 2;
  window.show();
  int rc = app.exec();
  return rc != 0 ? rc : (window.Dlg().jobsFailed > 0 ? 2 : 0);
}
