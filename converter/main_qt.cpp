// The converter with its window. Without arguments it registers its file types and runs
// the list window (one instance per user); with a file named it converts that file.
#include <QApplication>
#include <cstdio>

#include "converter/core/instancelock.h"
#include "converter/core/pathnames.h"
#include "converter/core/registration.h"
#include "converter/qt/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  bramelconv::InstanceLock lock;
  Form1 window;
  if (args.isEmpty()) {
    // Registration failures are not the user's business; the window works without it.
    (void)bramelconv::RegisterFileTypes(QCoreApplication::applicationFilePath().toStdString(),
                                        bramelconv::UserDataHome());
    if (lock.Acquire(bramelconv::DefaultLockPath()) == 0) return 0;  // already running
    window.show();
    return app.exec();
  }
  std::vector<std::string> pieces;
  for (const QString& a : args) pieces.push_back(a.toStdString());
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
  window.StartCommandLine(QString::fromStdString(bramelconv::CommandLinePath(pieces)));
  window.show();
  const int rc = app.exec();
  return code ? code : rc;
}
