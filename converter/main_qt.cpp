// The converter with its window. Without arguments it registers its file types and runs
// the list window (one instance per user). With a file named it converts that file: in the
// small frame when the desktop started it, on the console otherwise, so that a terminal,
// a script or a machine without a display never waits for a click.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "converter/core/commandline.h"
#include "converter/core/instancelock.h"
#include "converter/core/pathnames.h"
#include "converter/core/registration.h"
#include "converter/qt/form1.h"

namespace {

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    // Platforms that draw nowhere cannot show a failure to anyone.
    return std::strncmp(platform, "offscreen", 9) != 0 && std::strncmp(platform, "minimal", 7) != 0;
  }
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    const bramelconv::CommandLine cl = bramelconv::ParseCommandLine(args);
    const bool from_terminal = ::isatty(STDIN_FILENO) || ::isatty(STDERR_FILENO);
    if (cl.bHelp || cl.bVersion || !cl.strError.empty() || cl.strPath.empty() || !HasDisplay() ||
        from_terminal)
      return bramelconv::RunCommandLine(cl, stdout, stderr);
    QApplication app(argc, argv);
    Form1 window;
    window.SetReplaceExisting(cl.bForce);
    int code = 0;
    QObject::connect(&window, &Form1::finished, &app, [&](int c) {
      code = c;
      if (c == 0) {
        app.quit();
        return;
      }
      // A failure stays on screen until Close; say it on the console too.
      std::fprintf(stderr, "%s\n", window.Label3->text().toLocal8Bit().constData());
    });
    window.StartCommandLine(QString::fromStdString(cl.strPath));
    window.show();
    const int rc = app.exec();
    return code ? code : rc;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!(platform && *platform) && !HasDisplay()) {
    std::fprintf(stderr, "bramel-converter: no display for the window\n%s",
                 bramelconv::UsageText().c_str());
    return 2;
  }
  QApplication app(argc, argv);
  bramelconv::InstanceLock lock;
  Form1 window;
  // Registration failures are not the user's business; the window works without it.
  (void)bramelconv::RegisterFileTypes(QCoreApplication::applicationFilePath().toStdString(),
                                      bramelconv::UserDataHome());
  if (lock.Acquire(bramelconv::DefaultLockPath()) == 0) return 0;  // already running
  window.show();
  return app.exec();
}
