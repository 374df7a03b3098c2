// The main window under Qt Test on the offscreen platform: whole jobs checked with the peer
// tools, the dialogs' effects on the settings tree, scripts, bad input, stopping and closing.
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QMessageBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstdlib>

#include "app/appcommand.h"
#include "app/options.h"
#include "app/profile.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "app/inforeport.h"
#include "core/diskfilestream.h"
#include "frontends/qt/chapterdlg.h"
#include "frontends/qt/infodlg.h"
#include "frontends/qt/repairdlgs.h"
#include "frontends/qt/riffchunktreedlg.h"
#include "frontends/qt/setstorefileoptionsdlg.h"
#include "frontends/qt/splitpointsdlg.h"
#include "frontends/qt/tessalywindow.h"
#include "mux/muxjob.h"
#include "subtitles/chapterfiles.h"
#include "../avi/avibuilder.h"
#include "../common/files.h"

namespace {

QString Data(const QString& rel) { return QStringLiteral(BRAMEL_TEST_DATA "/") + rel; }

bool InCI() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

// Peers are required in CI and skipped elsewhere when missing.
#define REQUIRE_PEER(name)                                                              \
  do {                                                                                  \
    if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty()) {               \
      if (InCI()) QFAIL(name " is missing");                                            \
      QSKIP(name " is missing");                                                        \
    }                                                                                   \
  } while (0)

QByteArray Run(const QString& program, const QStringList& args, int* status = nullptr,
               QByteArray* err = nullptr, const QStringList& env = {}) {
  QProcess p;
  if (!env.isEmpty()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
  }
  p.start(program, args);
  p.waitForFinished(60000);
  if (status) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (err) *err = p.readAllStandardError();
  return p.readAllStandardOutput();
}

QJsonObject MkvmergeJ(const QString& file) {
  return QJsonDocument::fromJson(Run(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), file})).object();
}

// Sizes and adler32 hashes of every packet ffprobe sees in one stream.
QStringList Packets(const QString& file, const QString& select) {
  QByteArray out = Run(QStringLiteral("ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), select,
                        QStringLiteral("-show_data_hash"), QStringLiteral("adler32"), QStringLiteral("-show_entries"),
                        QStringLiteral("packet=size,data_hash"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
  return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct Message {
  std::string text, caption;
  int flags;
};

// A window with its own home folder, the English texts and recording stand-ins for the
// modal dialogs.
struct Window {
  QTemporaryDir home;
  TessalyWindow w;
  std::vector<Message> messages;
  std::vector<std::string> openAnswer;
  std::string saveAnswer;
  int yesNo = -1;  // -1: the default button

  explicit Window(const std::vector<std::string>& args = {}) {
    w.messageHook = [this](const std::string& t, const std::string& c, int f) {
      messages.push_back({t, c, f});
      if (!(f & MSG_YESNO)) return int(MSG_ANSWER_OK);
      if (yesNo >= 0) return yesNo;
      return (f & MSG_DEFBUTTON2) ? int(MSG_ANSWER_NO) : int(MSG_ANSWER_YES);
    };
    w.openHook = [this](const std::string&, std::vector<std::string>& paths) {
      paths = openAnswer;
      return paths.empty() ? 0 : 1;
    };
    w.saveHook = [this](const std::string&, const std::string&, std::string& path) {
      path = saveAnswer;
      return path.empty() ? 0 : 1;
    };
    AppPaths paths;
    paths.homeDir = home.path().toStdString();
    paths.dataDir = BRAMEL_SOURCE_DIR "/data";
    if (w.Start(paths, args) != 1) qFatal("the window did not start");
    w.show();
  }
  std::string Home(const char* name) const { return home.filePath(QString::fromLatin1(name)).toStdString(); }
  QString All() const {
    QString s;
    for (const Message& m : messages) s += QString::fromStdString(m.caption + ": " + m.text) + "\n";
    return s;
  }
  // Runs posted commands until the queue is empty and no job runs.
  bool Idle(int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Reports and trees are read off the window's thread.
      auto idle = [this] { return w.Dlg().QueueEmpty() && !w.Dlg().JobRunning() && !w.BackgroundBusy(); };
      if (idle()) {
        QCoreApplication::processEvents();
        if (idle()) return true;
      }
    }
    return false;
  }
};

void Drop(QWidget* target, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

// Acts on the modal dialog that the next exec() opens, then lets exec() go on.
template <class D>
void OnNextDialog(std::function<void(D*)> act) {
  QTimer::singleShot(0, [act] {
    D* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!d) {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      qWarning("no dialog of the expected kind");
      return;
    }
    act(d);
  });
}

QString ConsoleProgram() { return QStringLiteral(BRAMEL_BIN_DIR "/bramel"); }

}  // namespace

class GuiTest : public QObject {
  Q_OBJECT
 private slots:
  void WholeJobThroughTheWindow();
  void OptionsDialogWritesTheSettingsTree();
  void OptionsDialogSpinsAndCancel();
  void ScriptOnTheCommandLineAndBadInputAsInTheConsole();
  void StopAndCloseDuringAJob();
  void ChapterDialogEditsTheChapterSet();
  void SplitPointsThroughTheOptionsDialog();
  void LanguageMenuAppliesTexts();
  void ConverterAndAboutAndGeometry();
  void ProjectFromTheWindowGivesTheSameJobInTheConsole();
  void StreamMenuExtractsAndSwitches();
  void InformationViewsOfAMatroskaFile();
  void InformationViewRepairsAnAviFile();
  void ConsoleProgramNeedsNoQt();
  void WindowProgramWithoutADisplay();
  void VideoJobFromTwoJoinedFiles();
  void RiffTreeOfALargeFileIsReadOffTheWindowThread();
  void FileListMenuRemovesSwitchesAndCopies();
  void CloseAppScriptDoesNotStopOnWarnings();
};

void GuiTest::WholeJobThroughTheWindow() {
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  Window win;
  TessalyWindow& w = win.w;
  QVERIFY(!w.startButton->isEnabled());
  // Two audio files by the open dialog, a subtitle file dropped on the window.
  win.openAnswer = {Data("sources/cbr128-44k.mp3").toStdString(), Data("sources/ac3-48k.ac3").toStdString()};
  QTest::mouseClick(w.addFileButton, Qt::LeftButton);
  Drop(&w, {Data("subtitles/basic.srt")});
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 3);
  QCOMPARE(w.streamTree->topLevelItemCount(), 3);
  QVERIFY(w.startButton->isEnabled());
  QVERIFY2(w.streamTree->topLevelItem(0)->text(0).startsWith("audio: MPEG 1 Layer 3"),
           qPrintable(w.streamTree->topLevelItem(0)->text(0)));

  // Only the ticked streams: the AC3 stream is left out.
  QTest::mouseClick(w.selAudio, Qt::LeftButton);
  QTest::mouseClick(w.selSubtitles, Qt::LeftButton);
  w.streamTree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  // A delay and a name typed into the tree's fields.
  w.streamTree->setCurrentItem(w.streamTree->topLevelItem(0));
  QTest::keyClicks(w.delayEdit, "25");
  QTreeWidgetItem* name = w.streamTree->topLevelItem(0)->child(0);
  name->setData(0, Qt::UserRole + 3, QStringLiteral("Music"));
  QVERIFY(w.streamTree->topLevelItem(0)->text(0).contains("Music"));
  w.titleEdit->setFocus();
  QTest::keyClicks(w.titleEdit, "Window job");

  // Options: no Cues, another MKA timecode scale.
  OnNextDialog<SetStoreFileOptionsDlg>([](SetStoreFileOptionsDlg* d) {
    d->Control<QCheckBox>(1268)->setChecked(false);
    d->Control<QSpinBox>(1276)->setValue(100000);
    d->accept();
  });
  QTest::mouseClick(w.optionsButton, Qt::LeftButton);
  QCOMPARE(w.Dlg().session.settings->GetInt("output/mkv/cues/on"), 0);

  const QString out = win.home.filePath("out.mka");
  win.saveAnswer = out.toStdString();
  QSignalSpy finished(&w, &TessalyWindow::jobFinished);
  QTest::mouseClick(w.startButton, Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  QVERIFY(w.startButton->isVisible());
  QVERIFY(!w.stopButton->isVisible());
  QCOMPARE(w.pages->currentIndex(), int(PAGE_LOG));
  QVERIFY2(w.logList->topLevelItemCount() > 3, "the job logs its lines");
  // The done box came on the window's thread.
  QVERIFY2(win.All().contains(QString::fromStdString(GetText(189))), qPrintable(win.All()));
  QVERIFY(!w.progressTable->item(1, 4)->text().isEmpty());

  QJsonObject j = MkvmergeJ(out);
  QVERIFY2(j["errors"].toArray().isEmpty(), qPrintable(QJsonDocument(j).toJson()));
  QJsonArray tracks = j["tracks"].toArray();
  QCOMPARE(tracks.size(), 2);
  QCOMPARE(tracks[0].toObject()["codec"].toString(), QStringLiteral("MP3"));
  QCOMPARE(tracks[0].toObject()["properties"].toObject()["track_name"].toString(), QStringLiteral("Music"));
  QCOMPARE(tracks[1].toObject()["type"].toString(), QStringLiteral("subtitles"));
  QJsonObject props = j["container"].toObject()["properties"].toObject();
  QCOMPARE(props["title"].toString(), QStringLiteral("Window job"));
  // Every frame of the MP3 file, byte for byte.
  QStringList source = Packets(Data("sources/cbr128-44k.mp3"), QStringLiteral("a:0"));
  QVERIFY(source.size() > 10);
  QCOMPARE(Packets(out, QStringLiteral("a:0")), source);
  REQUIRE_PEER("mkvinfo");
  QByteArray info = Run(QStringLiteral("mkvinfo"), {out});
  QVERIFY2(!info.contains("Cues"), info.constData());
  QVERIFY2(info.contains("Timestamp scale: 100000\n"), info.constData());
}

void GuiTest::OptionsDialogWritesTheSettingsTree() {
  Window win;
  TessalyDlg& dlg = win.w.Dlg();
  struct Box {
    int id;
    const char* key;
  } boxes[] = {
      {1006, "output/avi/reclists"}, {1010, "output/avi/opendml/on"}, {1319, "output/avi/opendml/haalimode"},
      {1067, "output/avi/legacyindex"}, {1174, "output/avi/mp3/cbr frame mode"},
      {1264, "output/mkv/lacing/video/on"}, {1229, "output/mkv/clusters/prevclustersize"},
      {1230, "output/mkv/clusters/position"}, {1284, "output/mkv/clusters/index/on"},
      {1268, "output/mkv/cues/on"}, {1269, "output/mkv/cues/video/on"}, {1270, "output/mkv/cues/audio/on"},
      {1271, "output/mkv/cues/audio/only audio-only/on"}, {1281, "output/mkv/2nd Tracks"},
      {1259, "output/mkv/displaywidth_height"}, {1313, "output/mkv/randomize element order"},
      {1285, "output/general/logfile/on"}, {1257, "output/general/overlapped"},
      {1293, "input/unbuffered"}, {1294, "output/general/unbuffered"}, {1057, "input/use cache"},
  };
  struct Bit {
    int id;
    uint32_t bit;
  } bits[] = {{1247, OO_IGNORE_LARGE_CHUNKS}, {1249, OO_TRY_FIX_LARGE_CHUNKS}, {1250, OO_FORCE_MP3_VBR},
              {1251, OO_FIX_DX50}, {1253, OO_M2F2_CRC}, {1245, OO_MP3_CBR_RESULT},
              {1255, OO_IMPORT_CHAPTERS}, {1256, OO_CHAPTERS_FROM_NAMES}};
  // A script's values are what the dialog shows, and its OK writes the same tree back.
  QCOMPARE(ParseOutputOption(dlg.session, "MKV CLUSTERSIZE 2048"), 1);
  QCOMPARE(ParseOutputOption(dlg.session, "PRELOAD 350"), 1);
  std::vector<int64_t> before;
  for (const Box& b : boxes) before.push_back(dlg.session.settings->GetInt(b.key));
  uint32_t openBefore = dlg.session.options.openOptions;
  {
    SetStoreFileOptionsDlg d(dlg, &win.w);
    QCOMPARE(d.Control<QSpinBox>(1008)->value(), 350);
    QVERIFY(d.Control<QAbstractSpinBox>(1220)->text().contains("2"));
    for (const Box& b : boxes) {
      QCheckBox* c = d.Control<QCheckBox>(b.id);
      QVERIFY2(c, qPrintable(QString::number(b.id)));
      QCOMPARE(c->isChecked(), dlg.session.settings->GetInt(b.key) != 0);
      c->setChecked(!c->isChecked());
    }
    for (const Bit& b : bits) {
      QCheckBox* c = d.Control<QCheckBox>(b.id);
      QVERIFY2(c, qPrintable(QString::number(b.id)));
      QCOMPARE(c->isChecked(), (openBefore & b.bit) != 0);
      c->setChecked(!c->isChecked());
    }
    d.Control<QRadioButton>(1244)->click();
    d.Control<QSpinBox>(1248)->setValue(777);
    d.Control<QSpinBox>(1008)->setValue(123);
    d.Control<QCheckBox>(1062)->setChecked(false);
    d.Control<QSpinBox>(1009)->setValue(700);
    d.Control<QCheckBox>(1117)->setChecked(false);
    d.Control<QLineEdit>(1026)->setText("%s-%d.mkv");
    d.Control<QSpinBox>(1038)->setValue(99);
    d.Control<QCheckBox>(1115)->setChecked(true);
    d.Control<QSpinBox>(1114)->setValue(5);
    d.Control<QComboBox>(1205)->setCurrentIndex(1);
    d.Control<QSpinBox>(1007)->setValue(250);
    d.Control<QRadioButton>(1109)->setChecked(true);
    d.Control<QRadioButton>(1126)->setChecked(true);
    d.Control<QSpinBox>(1127)->setValue(500);
    d.Control<QSpinBox>(1288)->setValue(5000);
    d.Control<QSpinBox>(1210)->setValue(7);
    d.Control<QSpinBox>(1308)->setValue(0);
    d.Control<QSpinBox>(1300)->setValue(0);
    d.Control<QComboBox>(1241)->setCurrentIndex(1);
    d.Control<QSpinBox>(1275)->setValue(1000000);
    d.Control<QSpinBox>(1238)->setValue(3);
    d.accept();
  }
  for (size_t i = 0; i < std::size(boxes); ++i)
    QVERIFY2(dlg.session.settings->GetInt(boxes[i].key) == (before[i] ? 0 : 1), boxes[i].key);
  for (const Bit& b : bits) QCOMPARE((dlg.session.options.openOptions & b.bit) != 0, (openBefore & b.bit) == 0);
  QCOMPARE(dlg.session.options.openOptions & OO_MP3_CBR_MASK, 0x300u);
  const struct {
    const char* key;
    int64_t value;
  } numbers[] = {{"output/avi/audio interleave/value", 250}, {"output/avi/audio interleave/unit", 2},
                 {"output/avi/opendml/stdindex/pattern", 2}, {"output/avi/opendml/stdindex/interval", 500},
                 {"output/avi/opendml/riff avi size", 4022}, {"output/avi/ac3/frames per chunk", 7},
                 {"output/avi/dts/frames per chunk", 2}, {"output/avi/mp3/frames per chunk", 1},
                 {"output/mkv/lacing/style", 1}, {"output/mkv/TimecodeScale/mkv", 1000000},
                 {"output/mkv/ac3/frames per block", 3}, {"output/mkv/clusters/size", 2048}};
  for (const auto& n : numbers) QVERIFY2(dlg.session.settings->GetInt(n.key) == n.value, n.key);
  QCOMPARE(dlg.session.options.maxChunkSize, 777);
  QCOMPARE(dlg.session.options.preload, 123);
  QCOMPARE(dlg.session.options.useMaxFileSize, 0);
  QCOMPARE(dlg.session.options.maxFileSize, 700);
  QCOMPARE(dlg.session.options.numberingOff, 1);
  QCOMPARE(dlg.session.options.numberingFormat, std::string("%s-%d.mkv"));
  QCOMPARE(dlg.session.options.maxFrames, 99);
  QCOMPARE(dlg.session.options.useMaxFiles, 1);
  QCOMPARE(dlg.session.options.maxFiles, 5);
  QCOMPARE(dlg.session.options.stdOutputFormat, 1);
  // A script after the dialog changes the tree the dialog wrote.
  QCOMPARE(ParseOutputOption(dlg.session, "MKV CLUSTERSIZE 64"), 1);
  SetStoreFileOptionsDlg again(dlg, &win.w);
  QVERIFY(again.Control<QAbstractSpinBox>(1220)->text().contains("64"));
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

void GuiTest::OptionsDialogSpinsAndCancel() {
  Window win;
  TessalyDlg& dlg = win.w.Dlg();
  {
    SetStoreFileOptionsDlg d(dlg, &win.w);
    d.Control<QCheckBox>(1267)->setChecked(false);
    auto* time = d.Control<StepField>(1227);
    QCOMPARE(time->text(), QStringLiteral("30 ku"));
    QVERIFY(!d.Control<QCheckBox>(1231)->isEnabled());
    time->stepBy(1);
    QCOMPARE(time->text(), QStringLiteral("45 ku"));
    QVERIFY(d.Control<QCheckBox>(1231)->isEnabled());
    auto* floats = d.Control<StepField>(1305);
    floats->stepBy(2);
    QCOMPARE(floats->text(), QStringLiteral("80"));
    // Force v1.0 cuts both at once, and the fields show it.
    d.Control<QCheckBox>(1267)->setChecked(true);
    QCOMPARE(time->text(), QStringLiteral("30 ku"));
    QCOMPARE(floats->text(), QStringLiteral("64"));
    QVERIFY(!d.Control<QSpinBox>(1266)->isEnabled());
    auto* size = d.Control<StepField>(1220);
    size->stepBy(1);
    QCOMPARE(d.Model().Settings().GetInt("output/mkv/clusters/size"), 1024);
    // The lacing kind: "mp3" has its own switch and length.
    auto* kind = d.Control<StepField>(1261);
    QCOMPARE(kind->text(), QStringLiteral("general"));
    QVERIFY(!d.Control<QCheckBox>(1263)->isEnabled());
    kind->stepBy(1);
    QCOMPARE(d.Control<QLabel>(1262)->text(), QStringLiteral("mp3"));
    QVERIFY(d.Control<QCheckBox>(1263)->isEnabled());
    auto* length = d.Control<StepField>(1225);
    QCOMPARE(length->text(), QStringLiteral("500 ms"));
    length->stepBy(1);
    QCOMPARE(length->text(), QStringLiteral("750 ms"));
    d.Control<QCheckBox>(1263)->setChecked(false);
    QCOMPARE(d.Model().Settings().GetInt("output/mkv/lacing/mp3/use"), 0);
    d.reject();
  }
  // Cancel: nothing of it reached the window's tree.
  QCOMPARE(dlg.session.settings->GetInt("output/mkv/clusters/time"), 30000);
  QCOMPARE(dlg.session.settings->GetInt("output/mkv/clusters/size"), 512);
  QCOMPARE(dlg.session.settings->GetInt("output/mkv/lacing/mp3/length"), 500);
  QCOMPARE(dlg.session.settings->GetInt("output/mkv/lacing/mp3/use"), 1);
  {
    SetStoreFileOptionsDlg d(dlg, &win.w);
    d.Control<StepField>(1261)->stepBy(1);
    d.Control<StepField>(1225)->stepBy(-1);
    d.accept();
  }
  QCOMPARE(dlg.session.settings->GetInt("output/mkv/lacing/mp3/length"), 400);
}

void GuiTest::ScriptOnTheCommandLineAndBadInputAsInTheConsole() {
  QTemporaryDir dir;
  // A script with a bad option line, an unknown file, a missing file and an output folder
  // that does not exist: the console's messages, one by one, as message boxes.
  const QString noise = dir.filePath("noise.bin");
  {
    QFile f(noise);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x01\x02\x03 binary\nmore\n", 17));
  }
  const QString script = dir.filePath("job.x3s");
  {
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("Files %1\nFiles %2\nFiles %3\nSET OUTPUT OPTIONS\nSET OPTION MKV NOSUCH 3\n"
                           "SET OPTION DONEDLG 0\nSTART %4\n")
                .arg(Data("sources/cbr128-44k.mp3"), noise, dir.filePath("missing.mp3"),
                     dir.filePath("nofolder/out.mka"))
                .toUtf8());
  }
  QTemporaryDir consoleHome;
  QByteArray err;
  int status = 0;
  Run(ConsoleProgram(), {script}, &status, &err, {"BRAMEL_HOME=" + consoleHome.path()});
  QCOMPARE(status, 2);
  QStringList consoleLines;
  for (const QString& line : QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts))
    if (!line.startsWith("progress:") && !line.startsWith("(answered")) consoleLines << line;

  Window win({script.toStdString()});
  QVERIFY(win.Idle());
  QStringList windowLines = win.All().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(windowLines, consoleLines);
  QVERIFY(windowLines.size() >= 3);
  QVERIFY(!QFileInfo::exists(dir.filePath("nofolder")));
  QCOMPARE(win.w.fileList->count(), 1);

  // An output folder that does not exist, chosen in the save dialog: the same message,
  // nothing written.
  win.messages.clear();
  win.saveAnswer = dir.filePath("nofolder/again.mka").toStdString();
  QTest::mouseClick(win.w.startButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  QCOMPARE(win.messages.size(), size_t(1));
  QCOMPARE(win.messages[0].text, FormatText(224, {dir.filePath("nofolder").toStdString()}));
  QVERIFY(!QFileInfo::exists(dir.filePath("nofolder")));
}

void GuiTest::StopAndCloseDuringAJob() {
  REQUIRE_PEER("mkvmerge");
  auto win = std::make_unique<Window>();
  TessalyWindow& w = win->w;
  win->openAnswer = {Data("sources/ac3-48k.ac3").toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win->Idle());
  // The job waits for the job lock that another job holds: the window is in running state.
  JobLock::Instance().Acquire();
  const QString first = win->home.filePath("first.mka");
  win->saveAnswer = first.toStdString();
  QTest::mouseClick(w.startButton, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(w.Dlg().JobRunning(), 30000);
  QVERIFY(w.stopButton->isVisible());
  QVERIFY(!w.startButton->isVisible());
  QVERIFY(!w.optionsButton->isVisible());
  QVERIFY(!w.fileList->isEnabled());
  // Closing asks first; "no" keeps the window and the job.
  win->yesNo = MSG_ANSWER_NO;
  QVERIFY(!w.close());
  QCOMPARE(win->messages.back().text, GetText(1659));
  QVERIFY(w.isVisible());
  QVERIFY(w.Dlg().JobRunning());
  // Stop: the job ends after at most its current file, which is whole.
  QSignalSpy finished(&w, &TessalyWindow::jobFinished);
  QTest::mouseClick(w.stopButton, Qt::LeftButton);
  JobLock::Instance().Release();
  QVERIFY(finished.wait(30000));
  if (QFileInfo::exists(first)) QVERIFY(MkvmergeJ(first)["errors"].toArray().isEmpty());
  QVERIFY(w.startButton->isVisible());
  // The next job runs to its end.
  const QString second = win->home.filePath("second.mka");
  win->saveAnswer = second.toStdString();
  QTest::mouseClick(w.startButton, Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  QJsonObject j = MkvmergeJ(second);
  QVERIFY(j["errors"].toArray().isEmpty());
  QCOMPARE(j["tracks"].toArray().size(), 1);
  QVERIFY(j["container"].toObject()["properties"].toObject()["duration"].toInteger() > 900000000);
  // Closing during a job with "yes": the window closes once the job has ended.
  JobLock::Instance().Acquire();
  win->saveAnswer = win->home.filePath("third.mka").toStdString();
  QTest::mouseClick(w.startButton, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(w.Dlg().JobRunning(), 30000);
  win->yesNo = MSG_ANSWER_YES;
  QVERIFY(!w.close());
  QVERIFY(w.isVisible());
  JobLock::Instance().Release();
  QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
  QVERIFY(!w.Dlg().JobRunning());
}

void GuiTest::ChapterDialogEditsTheChapterSet() {
  Window win;
  CHAPTERS& root = win.w.Dlg().session.chapters.Root();
  ChapterDlg d(root, &win.w);
  d.show();
  d.InsertChapter();
  QCOMPARE(root.GetChapterCount(), 1);
  QTreeWidgetItem* line = d.tree->topLevelItem(0);
  line->setText(0, QStringLiteral("0:10 - end> Intro"));
  QCOMPARE(root.GetChapterBegin(0), 600000000000LL);
  QCOMPARE(root.GetChapterEnd(0), int64_t(CHAP_OPEN_END));
  QCOMPARE(QString::fromStdString(root.GetDisplayString(0, 0)), QStringLiteral("Intro"));
  // A line that cannot be read leaves the chapter as it was.
  d.tree->topLevelItem(0)->setText(0, QStringLiteral("soon - later> x"));
  QCOMPARE(QString::fromStdString(root.GetDisplayString(0, 0)), QStringLiteral("Intro"));
  QCOMPARE(d.tree->toolTip(), QString::fromStdString(FormatText(TXT_CHAPTER_BAD, {"soon - later> x"})));
  d.tree->setCurrentItem(d.tree->topLevelItem(0));
  d.AddSubChapter();
  QVERIFY(root.HasChildren(0));
  QCOMPARE(root.GetChildren(0)->GetChapterCount(), 1);
  d.tree->setCurrentItem(d.tree->topLevelItem(0));
  d.ToggleHidden();
  QVERIFY(root.IsHidden(0));
  QVERIFY(d.tree->topLevelItem(0)->toolTip(0).startsWith("enabled, hidden, "));
  // A second display through the "<new>" row, with a language from the box.
  d.tree->setCurrentItem(d.tree->topLevelItem(0));
  QTreeWidgetItem* add = d.displays->topLevelItem(d.displays->topLevelItemCount() - 1);
  QCOMPARE(add->text(0), QStringLiteral("<new>"));
  emit d.displays->itemActivated(add, 0);
  QCOMPARE(root.GetDisplayCount(0), 2);
  d.displays->setCurrentItem(d.displays->topLevelItem(1));
  d.languageBox->setCurrentIndex(4);
  emit d.languageBox->activated(4);
  QCOMPARE(root.GetDisplayLanguage(0, 1), std::string("DE"));
  d.displays->topLevelItem(1)->setText(1, QStringLiteral("Einleitung"));
  QCOMPARE(root.GetDisplayString(0, 1), std::string("Einleitung"));
  // Saved as a chapter script, which reads back as the same set.
  const std::string saved = win.Home("chapters.cx3");
  d.saveHook = [&](std::string& path) {
    path = saved;
    return 1;
  };
  d.SaveChapters();
  QFile f(QString::fromStdString(saved));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(f.readAll()), QString::fromStdString(BuildChapterScript(root)));
  // An I-frame list dropped on the tree adds its chapters.
  QCOMPARE(d.ImportFiles({Data("subtitles/iframes.txt")}), 1);
  QVERIFY(root.GetChapterCount() > 1);
  d.tree->setCurrentItem(d.tree->topLevelItem(0));
  d.DeleteChapter();
  QVERIFY(!root.HasChildren(0) || root.GetDisplayString(0, 0) != "Intro");
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

void GuiTest::SplitPointsThroughTheOptionsDialog() {
  Window win;
  TessalyDlg& dlg = win.w.Dlg();
  OnNextDialog<SplitPointsDlg>([](SplitPointsDlg* s) {
    QTest::keyClicks(s->input, "1:17:25.500 - 1:20");
    QTest::mouseClick(s->addButton, Qt::LeftButton);
    QTest::keyClicks(s->input, "chapter 2.*");
    QTest::keyClick(s->input, Qt::Key_Return);
    QTest::keyClicks(s->input, "later");
    QTest::mouseClick(s->addButton, Qt::LeftButton);  // cannot be read: stays in the field
    QCOMPARE(s->input->text(), QStringLiteral("later"));
    QTest::keyClicks(s->input, "x");
    s->input->setText("frame 100");
    QTest::mouseClick(s->addButton, Qt::LeftButton);
    QCOMPARE(s->list->count(), 3);
    s->list->setCurrentRow(2);
    QTest::mouseClick(s->removeButton, Qt::LeftButton);
    QCOMPARE(s->list->count(), 2);
    QCOMPARE(s->list->item(1)->text(), QStringLiteral("chapter 2.*"));
    s->accept();
  });
  {
    SetStoreFileOptionsDlg d(dlg, &win.w);
    d.show();
    d.groups->setCurrentIndex(2);
    QVERIFY(!d.Control<QCheckBox>(1056)->isChecked());
    QTest::mouseClick(d.Control<QPushButton>(1053), Qt::LeftButton);
    QVERIFY(d.Control<QCheckBox>(1056)->isChecked());
    // Not taken before OK.
    QCOMPARE(dlg.session.splitPoints.GetCount(), 0);
    d.accept();
  }
  QCOMPARE(dlg.session.options.useSplitPoints, 1);
  QCOMPARE(dlg.session.splitPoints.GetCount(), 2);
  QCOMPARE(dlg.session.splitPoints.Get(0).qwBegin, int64_t(4645500) * 1000000);
  QVERIFY(dlg.session.splitPoints.Get(0).iFlags & SPF_END);
}

void GuiTest::LanguageMenuAppliesTexts() {
  {
    Window win;
    // The shipped languages, English first.
    QCOMPARE(win.w.languageMenu->actions().size(), 2);
    QCOMPARE(win.w.languageMenu->actions()[1]->text(), QStringLiteral("German"));
    QVERIFY(win.w.languageMenu->actions()[0]->isChecked());
    win.w.languageMenu->actions()[1]->trigger();
    QVERIFY(win.Idle());
    QCOMPARE(win.w.Dlg().currentLanguage, 1);
    QCOMPARE(win.w.stopButton->text(), QStringLiteral("&Stopp"));
    QCOMPARE(win.w.optionsButton->text(), QStringLiteral("&Ausgabeoptionen..."));
    QVERIFY(win.w.languageMenu->actions()[1]->isChecked());
    // A question's buttons too.
    win.w.messageHook = nullptr;
    QStringList buttons;
    OnNextDialog<QMessageBox>([&](QMessageBox* box) {
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      box->button(QMessageBox::No)->click();
    });
    QCOMPARE(win.w.MessageBox("Weiter?", "Frage", MSG_YESNO | MSG_QUESTION), int(MSG_ANSWER_NO));
    buttons.sort();
    QCOMPARE(buttons, QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    // The choice is kept for the next start, whatever the locale says.
    ProfileFile ini;
    QCOMPARE(ini.Load(win.Home("settings.ini")), 1);
    QCOMPARE(ini.GetString("config", "language", ""), std::string("German"));
    win.w.languageMenu->actions()[0]->trigger();
    QVERIFY(win.Idle());
    QCOMPARE(win.w.optionsButton->text(), QStringLiteral("&") + QString::fromStdString(GetText(505)));
    QCOMPARE(win.w.optionsButton->text(), QStringLiteral("&Output options..."));
  }
  // A table added later is listed too.
  Window win;
  auto other = std::make_unique<LanguageTable>();
  other->name = "Testisch";
  for (int n : {503, 504, 505}) {
    other->numbers.push_back(n);
    other->texts.push_back(QStringLiteral("T%1").arg(n).toStdString());
  }
  win.w.Dlg().languages.push_back(std::move(other));
  win.w.TextsChanged();
  QCOMPARE(win.w.languageMenu->actions().size(), 3);
  win.w.languageMenu->actions()[2]->trigger();
  QVERIFY(win.Idle());
  QCOMPARE(win.w.startButton->text(), QStringLiteral("&T503"));
}

void GuiTest::ConverterAndAboutAndGeometry() {
  QString started;
  QRect geometry;
  QString homePath;
  {
    Window win;
    win.w.launchHook = [&](const QString& program) {
      started = program;
      return true;
    };
    QTest::mouseClick(win.w.converterButton, Qt::LeftButton);
    QCOMPARE(QFileInfo(started).fileName(), QStringLiteral("bramel-converter"));
    // The about box: its caption and the program line.
    OnNextDialog<QDialog>([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString::fromStdString(GetText(600)));
      QVERIFY(d->findChild<QLabel*>("aboutline")->text().startsWith(QString::fromStdString(GetText(182)) + ", "));
      d->accept();
    });
    win.w.ShowAbout();
    // Standard shortcuts.
    QCOMPARE(win.w.openAction->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(win.w.quitAction->shortcut(), QKeySequence(QKeySequence::Quit));
    // Size and position are kept in the settings file.
    win.w.setGeometry(60, 70, 700, 500);
    geometry = win.w.geometry();
    QVERIFY(win.w.close());
    homePath = win.home.path();
    win.home.setAutoRemove(true);
    QFile settings(homePath + "/settings.ini");  // the settings file has a plain name
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("windowgeometry="));
    // Start again in the same home folder.
    TessalyWindow again;
    again.messageHook = [](const std::string&, const std::string&, int) { return int(MSG_ANSWER_OK); };
    AppPaths paths;
    paths.homeDir = homePath.toStdString();
    paths.dataDir = BRAMEL_SOURCE_DIR "/data";
    QCOMPARE(again.Start(paths, {}), 1);
    QCOMPARE(again.size(), geometry.size());
  }
}

void GuiTest::ProjectFromTheWindowGivesTheSameJobInTheConsole() {
  REQUIRE_PEER("mkvmerge");
  Window win;
  win.openAnswer = {Data("sources/cbr128-44k.mp3").toStdString(), Data("subtitles/basic.srt").toStdString()};
  win.w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  const std::string project = win.Home("p.x3P");
  win.saveAnswer = project;
  win.w.SaveProject();
  QVERIFY(win.Idle());
  QVERIFY(QFileInfo::exists(QString::fromStdString(project)));
  // The window's job...
  const QString fromWindow = win.home.filePath("window.mka");
  win.saveAnswer = fromWindow.toStdString();
  QSignalSpy finished(&win.w, &TessalyWindow::jobFinished);
  QTest::mouseClick(win.w.startButton, Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  // ...and the console's, from the project.
  const QString start = win.home.filePath("start.x3s");
  const QString fromConsole = win.home.filePath("console.mka");
  QFile s(start);
  QVERIFY(s.open(QIODevice::WriteOnly));
  s.write(("SET OUTPUT OPTIONS\nSET OPTION DONEDLG 0\nSTART " + fromConsole + "\n").toUtf8());
  s.close();
  QTemporaryDir consoleHome;
  int status = -1;
  Run(ConsoleProgram(), {QString::fromStdString(project), start}, &status, nullptr,
      {"BRAMEL_HOME=" + consoleHome.path()});
  QCOMPARE(status, 0);
  QJsonArray a = MkvmergeJ(fromWindow)["tracks"].toArray();
  QJsonArray b = MkvmergeJ(fromConsole)["tracks"].toArray();
  QCOMPARE(a.size(), 2);
  QCOMPARE(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    QCOMPARE(a[i].toObject()["codec"], b[i].toObject()["codec"]);
    QCOMPARE(a[i].toObject()["properties"].toObject()["track_name"],
             b[i].toObject()["properties"].toObject()["track_name"]);
  }
  if (!QStandardPaths::findExecutable("ffprobe").isEmpty())
    QCOMPARE(Packets(fromWindow, "a:0"), Packets(fromConsole, "a:0"));

  // The other way: the project the console wrote at its Start, run in a window.
  const QString consoleProject = consoleHome.filePath("Project.x3P");
  QVERIFY(QFileInfo::exists(consoleProject));
  const QString again = win.home.filePath("again.x3s");
  const QString fromProject = win.home.filePath("project.mka");
  QFile s2(again);
  QVERIFY(s2.open(QIODevice::WriteOnly));
  s2.write(("SET OUTPUT OPTIONS\nSET OPTION DONEDLG 0\nSTART " + fromProject + "\n").toUtf8());
  s2.close();
  Window second({consoleProject.toStdString(), again.toStdString()});
  QVERIFY(second.Idle());
  QVERIFY2(second.messages.empty(), qPrintable(second.All()));
  QCOMPARE(second.w.fileList->count(), 2);
  QJsonArray c = MkvmergeJ(fromProject)["tracks"].toArray();
  QCOMPARE(c.size(), b.size());
  for (int i = 0; i < c.size(); ++i) QCOMPARE(c[i].toObject()["codec"], b[i].toObject()["codec"]);
  if (!QStandardPaths::findExecutable("ffprobe").isEmpty())
    QCOMPARE(Packets(fromProject, "a:0"), Packets(fromConsole, "a:0"));
}

// Opens the context menu of a widget at a point and triggers the entry with the given text.
bool ChooseFromMenu(QWidget* owner, const QPoint& at, const QString& entry) {
  bool found = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == entry) {
        found = true;
        a->trigger();
      }
    menu->close();
  });
  emit owner->customContextMenuRequested(at);
  return found;
}

void GuiTest::StreamMenuExtractsAndSwitches() {
  REQUIRE_PEER("ffprobe");
  Window win;
  TessalyWindow& w = win.w;
  win.openAnswer = {Data("sources/cbr128-44k.mp3").toStdString(), Data("subtitles/basic.srt").toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QTreeWidget* tree = w.streamTree;
  const QPoint first = tree->visualItemRect(tree->topLevelItem(0)).center();
  // The default switch, as the menu shows it.
  QVERIFY(ChooseFromMenu(tree, first, QString::fromStdString(GetText(540))));
  QVERIFY(win.Idle());
  QVERIFY2(tree->topLevelItem(0)->text(0).startsWith("(default) "), qPrintable(tree->topLevelItem(0)->text(0)));
  // Save audio: the frames as they are, on the job's thread.
  const QString raw = win.home.filePath("frames.mp3");
  win.saveAnswer = raw.toStdString();
  QSignalSpy finished(&w, &TessalyWindow::jobFinished);
  QVERIFY(ChooseFromMenu(tree, first, QString::fromStdString(GetText(122))));
  QVERIFY(finished.wait(30000));
  QCOMPARE(Packets(raw, "a:0"), Packets(Data("sources/cbr128-44k.mp3"), "a:0"));
  // Subtitles are saved as text files.
  const QString srt = win.home.filePath("words.srt");
  win.saveAnswer = srt.toStdString();
  const QPoint second = tree->visualItemRect(tree->topLevelItem(1)).center();
  QVERIFY(ChooseFromMenu(tree, second, QString::fromStdString(GetText(123))));
  QVERIFY(finished.wait(30000));
  QVERIFY(QFileInfo(srt).size() > 20);
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

void GuiTest::InformationViewsOfAMatroskaFile() {
  Window win;
  TessalyWindow& w = win.w;
  const QString mkv = Data("matroska/ffmpeg_mp3_ac3_srt.mkv");
  win.openAnswer = {mkv.toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 1);
  QVERIFY(ChooseFromMenu(w.fileList, w.fileList->visualItemRect(w.fileList->item(0)).center(),
                         QString::fromStdString(GetText(136))));
  QVERIFY(win.Idle());
  auto* report = w.findChild<VideoInformationDlg*>();
  QVERIFY(report);
  QVERIFY(report->isVisible());
  DISKFILESTREAM in;
  QVERIFY(in.Open(mkv.toStdString(), DFS_READ) == 1);
  QString expected;
  for (const std::string& l : BuildMatroskaReport(&in)) expected += QString::fromStdString(l) + "\n";
  in.Close();
  QCOMPARE(report->report->toPlainText(), expected);
  // Saved through the core, as the console saves it.
  const QString saved = win.home.filePath("report.txt");
  win.saveAnswer = saved.toStdString();
  QTest::mouseClick(report->saveButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  QFile f(saved);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(f.readAll()), expected);
  // The report shows the headers; Count frames opens it again with every block counted.
  QVERIFY(expected.contains(QStringLiteral("not counted")));
  QVERIFY(report->countButton->isVisible());
  QTest::mouseClick(report->countButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  QVERIFY(in.Open(mkv.toStdString(), DFS_READ) == 1);
  QString counted;
  for (const std::string& l : BuildMatroskaReport(&in, nullptr, true)) counted += QString::fromStdString(l) + "\n";
  in.Close();
  QVERIFY(counted.contains(QStringLiteral(" frames in ")));
  bool shown = false;
  for (VideoInformationDlg* d : w.findChildren<VideoInformationDlg*>())
    shown = shown || d->report->toPlainText() == counted;
  QVERIFY(shown);
  // The element tree, with positions from the file start or from the parent.
  QTest::mouseClick(report->treeButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  auto* tree = w.findChild<EBMLTreeDlg*>();
  QVERIFY(tree);
  QVERIFY(tree->tree->topLevelItemCount() >= 2);
  QVERIFY2(tree->tree->topLevelItem(1)->childCount() > 3, "the Segment has children");
  QTreeWidgetItem* deep = tree->tree->topLevelItem(1)->child(1);
  const QString absoluteText = deep->text(0);
  tree->relative->click();
  QVERIFY(win.Idle());
  QTreeWidgetItem* deepRelative = tree->tree->topLevelItem(1)->child(1);
  QVERIFY2(deepRelative->text(0) != absoluteText, qPrintable(absoluteText));
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

// As ChooseFromMenu, with a step run just before the entry is triggered (to act on the
// dialog the entry opens).
bool ChooseFromMenuThen(QWidget* owner, const QString& entry, std::function<void()> before) {
  bool found = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == entry) {
        found = true;
        if (before) before();
        a->trigger();
      }
    menu->close();
  });
  emit owner->customContextMenuRequested(QPoint(5, 5));
  return found;
}

void GuiTest::InformationViewRepairsAnAviFile() {
  REQUIRE_PEER("ffprobe");
  Window win;
  TessalyWindow& w = win.w;
  const QString avi = win.home.filePath("damaged.avi");
  QVERIFY(QFile::copy(Data("repair/headers.avi"), avi));
  QVERIFY(QFile::setPermissions(avi, QFile::ReadOwner | QFile::WriteOwner));
  win.openAnswer = {avi.toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 1);
  QVERIFY(ChooseFromMenu(w.fileList, w.fileList->visualItemRect(w.fileList->item(0)).center(),
                         QString::fromStdString(GetText(136))));
  QVERIFY(win.Idle());
  // The view deletes itself once it is closed.
  QPointer<VideoInformationDlg> report = w.findChild<VideoInformationDlg*>();
  QVERIFY(report);
  QVERIFY(report->applyButton->isVisible());
  QCOMPARE(report->patches->toPlainText(), QStringLiteral("Patches: 0\n"));
  QWidget* text = report->report;
  // The derived frame duration, then a new rate of 25 fps that replaces it.
  QVERIFY(ChooseFromMenuThen(text, QStringLiteral("fehlerhaften dwMicroSecPerFrame-Wert reparieren"), nullptr));
  QVERIFY2(report->patches->toPlainText().contains("33,367 -> 40,000"), qPrintable(report->patches->toPlainText()));
  QString offered;
  QVERIFY(ChooseFromMenuThen(text, QString::fromUtf8("Framerate \xC3\xA4ndern..."), [&] {
    OnNextDialog<FrameRateDlg>([&](FrameRateDlg* d) {
      offered = d->value->text();
      d->value->setText(QStringLiteral("40000"));
      d->uspf->setChecked(true);
      d->okButton->click();
    });
  }));
  QCOMPARE(offered, QStringLiteral("25.000"));
  const QString afterRate = report->patches->toPlainText();
  QVERIFY2(afterRate.startsWith("Patches: 3\n"), qPrintable(afterRate));
  QVERIFY2(afterRate.contains("1 -> 400,000") && afterRate.contains("25 -> 10,000,000"), qPrintable(afterRate));
  // Flags: one box cleared; "Zurücksetzen" brings the file's back; cleared again.
  bool setAtStart = false, setAfterReset = false;
  QVERIFY(ChooseFromMenuThen(text, QString::fromUtf8("MainAVIHeader.dwFlags \xC3\xA4ndern"), [&] {
    OnNextDialog<AviFlagsDlg>([&](AviFlagsDlg* d) {
      QCheckBox* interleaved = d->findChild<QCheckBox*>(QStringLiteral("AVIF_ISINTERLEAVED"));
      if (interleaved) {
        setAtStart = interleaved->isChecked();
        interleaved->setChecked(false);
        d->resetButton->click();
        setAfterReset = interleaved->isChecked();
        interleaved->setChecked(false);
      }
      d->okButton->click();
    });
  }));
  QVERIFY(setAtStart);
  QVERIFY(setAfterReset);
  QVERIFY2(report->patches->toPlainText().contains("0x00000910 -> 0x00000810"), qPrintable(report->patches->toPlainText()));
  QVERIFY(ChooseFromMenuThen(text, QStringLiteral("MainAVIHeader.dwTotalFrames reparieren"), nullptr));
  QVERIFY(report->patches->toPlainText().startsWith("Patches: 5\n"));
  // The report saved with CR LF.
  const QString saved = win.home.filePath("report.txt");
  win.saveAnswer = saved.toStdString();
  QVERIFY(ChooseFromMenuThen(text, QStringLiteral("speichern als..."), nullptr));
  QFile f(saved);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QString crlf = report->report->toPlainText();
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  QCOMPARE(QString::fromUtf8(f.readAll()), crlf);
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
  // Applied: the file leaves the list, is written and the dialog closes.
  QTest::mouseClick(report->applyButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  QCOMPARE(win.messages.size(), size_t(2));
  QCOMPARE(win.messages[0].text, GetText(173));
  QVERIFY2(win.messages[1].text.find("flushed") != std::string::npos, qPrintable(win.All()));
  QCOMPARE(w.fileList->count(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!report);
  const QString rate = QString::fromUtf8(Run(QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
       QStringLiteral("-show_entries"), QStringLiteral("stream=avg_frame_rate"), QStringLiteral("-of"),
       QStringLiteral("csv=p=0"), avi})).trimmed();
  QCOMPARE(rate, QStringLiteral("25/1"));
  DISKFILESTREAM in;
  QVERIFY(in.Open(avi.toStdString(), DFS_READ) == 1);
  const std::vector<std::string> lines = BuildAVIReport(&in);
  in.Close();
  for (const std::string& l : lines) {
    QVERIFY2(l.find(GetText(157)) == std::string::npos, l.c_str());
    QVERIFY2(l.find(GetText(200)) == std::string::npos, l.c_str());
  }
  // A consistent file: nothing to change, the dialog stays.
  win.messages.clear();
  win.openAnswer = {Data("avi/mpeg4_mp3cbr.avi").toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QVERIFY(ChooseFromMenu(w.fileList, w.fileList->visualItemRect(w.fileList->item(0)).center(),
                         QString::fromStdString(GetText(136))));
  QVERIFY(win.Idle());
  VideoInformationDlg* second = nullptr;
  for (VideoInformationDlg* d : w.findChildren<VideoInformationDlg*>())
    if (d->isVisible()) second = d;
  QVERIFY(second);
  QTest::mouseClick(second->applyButton, Qt::LeftButton);
  QCOMPARE(win.messages.size(), size_t(1));
  QCOMPARE(win.messages[0].text, GetText(172));
  QVERIFY(second->isVisible());
  QCOMPARE(w.fileList->count(), 1);
}

void GuiTest::ConsoleProgramNeedsNoQt() {
  REQUIRE_PEER("ldd");
  int status = -1;
  const QByteArray libs = Run(QStringLiteral("ldd"), {ConsoleProgram()}, &status);
  QCOMPARE(status, 0);
  QVERIFY(libs.contains("libc.so"));
  QVERIFY2(!libs.contains("libQt"), libs.constData());
}

// bramel-gui where there is no display: help and version as anywhere, else a clear word
// and the console program to use instead, not an abort.
void GuiTest::WindowProgramWithoutADisplay() {
  const QString gui = QStringLiteral(BRAMEL_BIN_DIR "/bramel-gui");
  struct Case {
    QStringList args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{QStringLiteral("--help")}, 0, "Usage: bramel-gui", ""},
      {{QStringLiteral("--version")}, 0, "Bramel ", ""},
      {{QStringLiteral("job.x3s")}, 2, "", "bramel-gui: no display (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                                           "Run the files without a window with the console program: bramel FILE...\n"},
      {{}, 2, "", "bramel-gui: no display (DISPLAY and WAYLAND_DISPLAY are not set).\n"},
  };
  for (const Case& c : cases) {
    int status = -1;
    QByteArray err;
    const QByteArray out =
        Run(QStringLiteral("env"),
            QStringList{QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
                        QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"), gui} +
                c.args,
            &status, &err);
    QCOMPARE(status, c.status);
    QVERIFY2(out.startsWith(c.out), out.constData());
    QCOMPARE(QString::fromUtf8(err), QString::fromUtf8(c.err));
  }
}

void GuiTest::VideoJobFromTwoJoinedFiles() {
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("ffprobe");
  Window win;
  TessalyWindow& w = win.w;
  const QString a = Data("video/join-1.mkv"), b = Data("video/join-2.mkv");
  win.openAnswer = {a.toStdString(), b.toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 2);
  QVERIFY(w.addVideoButton->isEnabled());
  // Both lines chosen, then the video source button: one source of the two files.
  w.fileList->selectAll();
  QTest::mouseClick(w.addVideoButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
  QCOMPARE(w.videoList->count(), 1);
  QVERIFY(w.streamTree->topLevelItemCount() >= 1);
  const QString out = win.home.filePath("joined.mkv");
  win.saveAnswer = out.toStdString();
  QSignalSpy finished(&w, &TessalyWindow::jobFinished);
  QTest::mouseClick(w.startButton, Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  QJsonObject j = MkvmergeJ(out);
  QVERIFY2(j["errors"].toArray().isEmpty(), qPrintable(QJsonDocument(j).toJson()));
  QCOMPARE(j["tracks"].toArray()[0].toObject()["type"].toString(), QStringLiteral("video"));
  // Every frame of both files, in order, byte for byte.
  QStringList want = Packets(a, "v:0") + Packets(b, "v:0");
  QCOMPARE(Packets(out, "v:0"), want);
  QCOMPARE(Packets(out, "a:0"), Packets(a, "a:0") + Packets(b, "a:0"));
}

QTEST_MAIN(GuiTest)
namespace {

std::string Read(const QString& path) { return files::ReadText(path.toStdString()); }

}  // namespace

void GuiTest::RiffTreeOfALargeFileIsReadOffTheWindowThread() {
  Window win;
  TessalyWindow& w = win.w;
  // About 3.8 MiB, made here: the tree passes three MiB boundaries.
  avitest::Stream v;
  v.format = avitest::VideoFormat(MakeFourCC("FMP4"));
  for (int i = 0; i < 40; ++i) {
    v.chunks.push_back(avitest::Mpeg4Frame(i % 10 == 0, 100000, uint8_t(i)));
    v.key.push_back(i % 10 == 0);
  }
  const std::vector<uint8_t> bytes = avitest::Build({v}, avitest::Layout());
  const QString avi = win.home.filePath("big.avi");
  files::WriteBytes(avi.toStdString(), bytes);
  win.openAnswer = {avi.toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 1);
  QVERIFY(ChooseFromMenu(w.fileList, w.fileList->visualItemRect(w.fileList->item(0)).center(),
                         QString::fromStdString(GetText(136))));
  QVERIFY(win.Idle());
  auto* report = w.findChild<VideoInformationDlg*>();
  QVERIFY(report);
  QCOMPARE(report->treeButton->text(), QStringLiteral("&RIFF-Tree"));
  QVERIFY(report->report->toPlainText().contains("Number of frames              :        40 "));
  QTest::mouseClick(report->treeButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  auto* tree = w.findChild<RIFFChunkTreeDlg*>();
  QVERIFY(tree);
  QVERIFY(tree->isVisible());
  // Each MiB as the walk reached it, reported from the thread that read the file.
  QCOMPARE(w.BuildStates(), std::vector<int>({1, 2, 3}));
  QVERIFY(w.BuildStatesOffThread());
  QCOMPARE(tree->tree->topLevelItemCount(), 1);
  QTreeWidgetItem* riff = tree->tree->topLevelItem(0);
  QVERIFY2(riff->text(0).startsWith("RIFF AVI "), qPrintable(riff->text(0)));
  QTreeWidgetItem* movi = nullptr;
  for (int i = 0; i < riff->childCount(); ++i)
    if (riff->child(i)->text(0).startsWith("LIST movi ")) movi = riff->child(i);
  QVERIFY(movi);
  QCOMPARE(movi->childCount(), 40);
  // Save: the lines of the tree, CR LF, two blanks per level.
  const QString saved = win.home.filePath("tree.txt");
  win.saveAnswer = saved.toStdString();
  QTest::mouseClick(tree->saveButton, Qt::LeftButton);
  QVERIFY(win.Idle());
  DISKFILESTREAM in;
  QVERIFY(in.Open(avi.toStdString(), DFS_READ) == 1);
  QByteArray expected;
  for (const std::string& l : BuildRIFFTree(&in)) expected += QByteArray::fromStdString(l) + "\r\n";
  in.Close();
  QCOMPARE(QByteArray::fromStdString(Read(saved)), expected);
  QVERIFY(expected.contains("\r\n  LIST movi ") && expected.contains("\r\n    00dc "));
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

void GuiTest::FileListMenuRemovesSwitchesAndCopies() {
  Window win;
  TessalyWindow& w = win.w;
  const QString two = win.home.filePath("two.mkv");
  files::WriteText(two.toStdString(), Read(Data("video/join-1.mkv")) + Read(Data("side/all_kinds.mkv")));
  const QString image = Data("avi/mpeg4_mp3cbr_m2f2.dat");
  win.openAnswer = {Data("avi/mpeg4_mp3cbr.avi").toStdString(), two.toStdString(), image.toStdString()};
  w.AddFilesFromDialog();
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 3);
  auto at = [&](int row) { return w.fileList->visualItemRect(w.fileList->item(row)).center(); };

  // The second Segment of the Matroska file: its title shows, also when the line is chosen again.
  QVERIFY(ChooseFromMenu(w.fileList, at(1), QStringLiteral("Segment 1: Side fixture")));
  QVERIFY(win.Idle());
  QCOMPARE(w.titleEdit->text(), QStringLiteral("Side fixture"));
  w.fileList->setCurrentRow(0);
  QCOMPARE(w.titleEdit->text(), QString());
  w.fileList->setCurrentRow(1);
  QCOMPARE(w.titleEdit->text(), QStringLiteral("Side fixture"));

  // The CD image: the CRC switch, then the raw copy of its user data on the job's thread.
  QVERIFY(!w.Dlg().session.files[2].crcCheck);
  QVERIFY(ChooseFromMenu(w.fileList, at(2), QString::fromStdString(GetText(132))));
  QVERIFY(win.Idle());
  QVERIFY(w.Dlg().session.files[2].crcCheck);
  const QString raw = win.home.filePath("raw.avi");
  win.saveAnswer = raw.toStdString();
  QSignalSpy finished(&w, &TessalyWindow::jobFinished);
  QVERIFY(ChooseFromMenu(w.fileList, at(2), QString::fromStdString(GetText(130))));
  QVERIFY(finished.wait(30000));
  const std::string plain = Read(Data("avi/mpeg4_mp3cbr.avi"));
  QVERIFY(Read(raw).substr(0, plain.size()) == plain);

  // Remove is offered for AVI files only; the lines below move up.
  QVERIFY(ChooseFromMenu(w.fileList, at(0), QString::fromStdString(GetText(128))));
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 2);
  QVERIFY(w.fileList->item(0)->text().endsWith(two));
  QVERIFY(!ChooseFromMenu(w.fileList, at(0), QString::fromStdString(GetText(128))));
  QVERIFY(win.Idle());
  QCOMPARE(w.fileList->count(), 2);

  // The log list saved from its menu: the byte-order mark, then "%15s %s" per row.
  const QString log = win.home.filePath("log.txt");
  win.saveAnswer = log.toStdString();
  QVERIFY(w.logList->topLevelItemCount() > 0);
  QVERIFY(ChooseFromMenu(w.logList, QPoint(5, 5), QString::fromStdString(GetText(TXT_SAVE_LOG))));
  QVERIFY(win.Idle());
  std::string rows = "\xEF\xBB\xBF";
  for (int i = 0; i < w.logList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = w.logList->topLevelItem(i);
    rows += StrFormat("%15s %s\n", row->text(0).toStdString().c_str(), row->text(1).toStdString().c_str());
  }
  QVERIFY(Read(log) == rows);
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
}

void GuiTest::CloseAppScriptDoesNotStopOnWarnings() {
  QTemporaryDir dir;
  // A source whose last frame is cut: the job ends with a warning, which the console prints.
  const QString cut = dir.filePath("cut.mp3");
  files::WriteText(cut.toStdString(), Read(Data("sources/cbr128-44k.mp3")).substr(0, 28001));
  const QString out = dir.filePath("out.mka");
  const QString script = dir.filePath("job.x3s");
  files::WriteText(script.toStdString(), QStringLiteral("Files %1\nSET OUTPUT OPTIONS\nSET OPTION CLOSEAPP 1\nSET OPTION DONEDLG 0\n"
                                  "START %2\n")
                       .arg(cut, out)
                       .toStdString());
  Window win({script.toStdString()});
  // Nobody waits at the window: it closes after the job, the warning in its log.
  QTRY_VERIFY_WITH_TIMEOUT(!win.w.isVisible(), 30000);
  QVERIFY2(win.messages.empty(), qPrintable(win.All()));
  QVERIFY(QFileInfo(out).size() > 20000);
  bool logged = false;
  for (int i = 0; i < win.w.logList->topLevelItemCount(); ++i)
    logged = logged || win.w.logList->topLevelItem(i)->text(1).contains("ends early");
  QVERIFY(logged);
}

#include "window_test.moc"
