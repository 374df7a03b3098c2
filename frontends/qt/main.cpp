// bramel-gui: the muxer with its window. Each argument is a file to add (media file, script
// or project) as in the console program; "-b0rk" shows the stretch-factor field.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "app/apppaths.h"
#include "app/tessalydlg.h"
#include "frontends/qt/tessalywindow.h"

int main(int argc, char** argv) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("bramel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Bramel"));
  QApplication::setDesktopFileName(QStringLiteral("bramel-gui"));
  QStringList given = QCoreApplication::arguments();
  given.removeFirst();
  std::vector<std::string> args;
  for (const QString& a : given) {
    if (a == QLatin1String("--help")) {
      std::printf("Usage: bramel-gui [FILE...]\n"
                  "Opens the main window and adds each FILE (media file, script or project);\n"
                  "scripts among them run in the window as in the console program.\n"
                  "  -b0rk       show the stretch-factor field\n"
                  "  --version   show the version and exit\n");
      return 0;
    }
    if (a == QLatin1String("--version")) {
      std::printf("%s\n", kBramelVersionText);
      return 0;
    }
    args.push_back(a.toStdString());
  }
  AppPaths paths = DefaultAppPaths(argv[0]);
  TessalyWindow window;
  if (window.Start(paths, args) != 1) return 2;
  window.show();
  int rc = app.exec();
  return rc != 0 ? rc : (window.Dlg().jobsFailed > 0 ? 2 : 0);
}
