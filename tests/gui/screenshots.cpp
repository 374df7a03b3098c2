// Takes the README's pictures of the window from the screen it is shown on (run under an X
// server by scripts/screenshots.sh): the main window with the demo files, the output
// options dialog, and a running job. Usage: gui_screenshots OUTDIR LONGINPUT
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/appcommand.h"
#include "frontends/qt/setstorefileoptionsdlg.h"
#include "frontends/qt/tessalywindow.h"

namespace {

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Shoot(QWidget* w, const QString& path) {
  Settle(300);
  QScreen* screen = w->screen();
  QPixmap shot = screen->grabWindow(w->winId());
  if (shot.isNull()) shot = w->grab();
  bool ok = shot.save(path);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), shot.width(), shot.height());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: gui_screenshots OUTDIR LONGINPUT\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString longInput = QString::fromLocal8Bit(argv[2]);
  const QString demo = QStringLiteral(BRAMEL_SOURCE_DIR "/data/demo/");
  QTemporaryDir home;
  AppPaths paths;
  paths.homeDir = home.path().toStdString();
  paths.dataDir = BRAMEL_SOURCE_DIR "/data";
  int failures = 0;

  TessalyWindow w;
  w.saveHook = [&](const std::string&, const std::string&, std::string& path) {
    path = home.filePath(QStringLiteral("shot.mka")).toStdString();
    return 1;
  };
  w.messageHook = [](const std::string&, const std::string&, int flags) {
    return (flags & MSG_YESNO) ? int(MSG_ANSWER_YES) : int(MSG_ANSWER_OK);
  };
  if (w.Start(paths, {}) != 1) return 2;
  w.resize(1000, 640);
  w.move(20, 20);
  w.show();
  for (const char* f : {"music.mp3", "commentary.aac", "effects.ac3", "subtitles.srt"})
    w.Dlg().PostCommand(IDM_DOADDFILE, 0, (demo + QLatin1String(f)).toStdString());
  w.Dlg().PostCommand(IDM_SETOUTPUTOPTIONS);
  for (const char* o : {"AUDIO NAME 1 Music", "AUDIO LNGCODE 1 eng", "AUDIO DEFAULT 1 1", "AUDIO NAME 2 Commentary",
                        "AUDIO LNGCODE 2 ger", "AUDIO NAME 3 Effects", "SUBTITLE NAME 1 Words", "TITLE Bramel demo"})
    w.Dlg().PostCommand(IDM_SETOPTION, 0, o);
  Settle(800);
  w.streamTree->expandItem(w.streamTree->topLevelItem(0));
  w.streamTree->setCurrentItem(w.streamTree->topLevelItem(0)->child(1));
  w.fileList->setCurrentRow(0);
  failures += !Shoot(&w, out + QStringLiteral("/gui-main.png"));

  {
    SetStoreFileOptionsDlg d(w.Dlg(), &w);
    d.groups->setCurrentIndex(4);
    if (auto* b = d.findChild<QWidget*>(QStringLiteral("c1235"))) b->setProperty("checked", true);
    d.move(60, 60);
    d.show();
    failures += !Shoot(&d, out + QStringLiteral("/gui-options.png"));
    d.reject();
  }

  // A running job: a long file, photographed once its figures have come in a few times.
  w.Dlg().PostCommand(IDM_CLEARALL_NC);
  w.Dlg().PostCommand(IDM_DOADDFILE, 0, longInput.toStdString());
  w.Dlg().PostCommand(IDM_DOADDFILE, 0, (demo + QLatin1String("subtitles.srt")).toStdString());
  Settle(500);
  w.startButton->click();
  QElapsedTimer t;
  t.start();
  while (w.ProgressUpdates() < 3 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!w.Dlg().JobRunning()) {
    std::fprintf(stderr, "the job ended before its picture was taken; give a longer input\n");
    ++failures;
  } else {
    QScreen* screen = w.screen();
    QPixmap shot = screen->grabWindow(w.winId());
    bool ok = shot.save(out + QStringLiteral("/gui-job.png"));
    std::printf("%s %s/gui-job.png\n", ok ? "wrote" : "FAILED", qPrintable(out));
    failures += !ok;
    // How often the running job's figures reach the window.
    const int before = w.ProgressUpdates();
    QElapsedTimer span;
    span.start();
    while (span.elapsed() < 2000 && w.Dlg().JobRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("progress figures: %.1f per second while the job ran\n",
                (w.ProgressUpdates() - before) * 1000.0 / double(span.elapsed()));
  }
  w.StopJob();
  t.restart();
  while (w.Dlg().JobRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return failures ? 1 : 0;
}
