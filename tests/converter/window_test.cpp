// The converter window under Qt Test on the offscreen platform.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "converter/qt/form1.h"

namespace {

QString Fixture(const QString& name) {
  return QStringLiteral(BRAMEL_TEST_DATA "/converter/") + name;
}

QString CopyIn(const QTemporaryDir& dir, const QString& fixture, const QString& as) {
  const QString dst = dir.filePath(as);
  QFile::remove(dst);
  if (!QFile::copy(Fixture(fixture), dst)) qFatal("cannot copy %s", qPrintable(fixture));
  return dst;
}

QString Cell(const Form1& w, int row, int col) {
  QTreeWidgetItem* item = w.ListView1->topLevelItem(row);
  return item ? item->text(col) : QStringLiteral("<no row>");
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void LayoutOfTheWindow();
  void AddDialogAddsRecognisedFiles();
  void DropAddsFilesOnly();
  void ConvertShowsDoneAndFailed();
  void ClearAndAbout();
  void CommandLineModeConvertsAndFinishes();
  void CommandLineModeShowsAFailure();
  void MouseMoveHidesTheHorizontalBar();
  void ActionsHaveCaptionsTipsAndKeys();
};

void WindowTest::LayoutOfTheWindow() {
  Form1 w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.ListView1->columnCount(), 4);
  const QTreeWidgetItem* header = w.ListView1->headerItem();
  QCOMPARE(header->text(0), QStringLiteral("Filename"));
  QCOMPARE(header->text(1), QStringLiteral("Convert"));
  QCOMPARE(header->text(2), QStringLiteral("Status"));
  QCOMPARE(header->text(3), QStringLiteral("Location"));
  // The four banner images from the left: add, clear, convert, about.
  QVERIFY(w.Image1->x() < w.Image2->x());
  QVERIFY(w.Image2->x() < w.Image3->x());
  QVERIFY(w.Image3->x() < w.Image4->x());
  QVERIFY(!w.Image1->pixmap().isNull());
  QVERIFY(w.Image1->y() < w.ListView1->y());
  QVERIFY(!w.Frame1->isVisible());
  QCOMPARE(w.Label4->text(), QStringLiteral("         Close"));
  QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
  QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
}

void WindowTest::AddDialogAddsRecognisedFiles() {
  QTemporaryDir dir;
  const QString a = CopyIn(dir, "sample.ass", "a.ass");
  const QString x = CopyIn(dir, "sample.xsu", "c.XSU");
  const QString t = CopyIn(dir, "notsub.ass", "b.txt");
  Form1 w;
  w.SetFileChooser([&](QWidget*) { return QStringList{a, t, x}; });
  QTest::mouseClick(w.Image1, Qt::LeftButton);
  QCOMPARE(w.ListView1->topLevelItemCount(), 2);
  QCOMPARE(Cell(w, 0, 0), QStringLiteral("a.ass"));
  QCOMPARE(Cell(w, 0, 1), QStringLiteral("XSU"));
  QCOMPARE(Cell(w, 0, 2), QString());
  QCOMPARE(Cell(w, 0, 3), a);
  QCOMPARE(Cell(w, 1, 0), QStringLiteral("c.XSU"));
  QCOMPARE(Cell(w, 1, 1), QStringLiteral("ASS"));
  // A cancelled dialog adds nothing.
  w.SetFileChooser([](QWidget*) { return QStringList(); });
  QTest::mouseClick(w.Image1, Qt::LeftButton);
  QCOMPARE(w.ListView1->topLevelItemCount(), 2);
}

void WindowTest::DropAddsFilesOnly() {
  QTemporaryDir dir;
  const QString s = CopyIn(dir, "sample.ssa", "drop.ssa");
  QDir(dir.path()).mkdir(QStringLiteral("folder.ass"));
  Form1 w;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(s), QUrl::fromLocalFile(dir.filePath("folder.ass")),
                QUrl::fromLocalFile(dir.filePath("notes.txt")), QUrl(QStringLiteral("https://x/y.ass"))});
  QDragEnterEvent enter(QPoint(10, 80), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 80), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
  QCOMPARE(w.ListView1->topLevelItemCount(), 1);
  QCOMPARE(Cell(w, 0, 0), QStringLiteral("drop.ssa"));
  QCOMPARE(Cell(w, 0, 3), s);
}

void WindowTest::ConvertShowsDoneAndFailed() {
  QTemporaryDir dir;
  Form1 w;
  w.AddFiles({CopyIn(dir, "binary.ass", "bin.ass"), CopyIn(dir, "sample.ass", "good.ass"),
              CopyIn(dir, "sample.xsu", "back.xsu")});
  QTest::mouseClick(w.Image3, Qt::LeftButton);
  QVERIFY2(Cell(w, 0, 2).startsWith(QStringLiteral("Failed: not a subtitle file")),
           qPrintable(Cell(w, 0, 2)));
  QVERIFY(Cell(w, 1, 2).startsWith(QStringLiteral("Done ")));
  QVERIFY(Cell(w, 2, 2).startsWith(QStringLiteral("Done ")));
  QVERIFY(!QFile::exists(dir.filePath("bin.xsu")));
  QVERIFY(QFile::exists(dir.filePath("good.xsu")));
  QVERIFY(QFile::exists(dir.filePath("back.ass")));
  // Done rows are not converted again.
  QFile::remove(dir.filePath("good.xsu"));
  QTest::mouseClick(w.Image3, Qt::LeftButton);
  QVERIFY(!QFile::exists(dir.filePath("good.xsu")));
  QVERIFY(Cell(w, 0, 2).startsWith(QStringLiteral("Failed: ")));
}

void WindowTest::ClearAndAbout() {
  QTemporaryDir dir;
  Form1 w;
  w.AddFiles({CopyIn(dir, "sample.ass", "a.ass"), CopyIn(dir, "sample.ass", "b.ass")});
  QCOMPARE(w.ListView1->topLevelItemCount(), 2);
  QTest::mouseClick(w.Image2, Qt::LeftButton);
  QCOMPARE(w.ListView1->topLevelItemCount(), 0);
  QCOMPARE(w.List().Rows().size(), size_t(0));
  QString title, text;
  w.SetAboutShower([&](QWidget*, const QString& t, const QString& s) {
    title = t;
    text = s;
  });
  QTest::mouseClick(w.Image4, Qt::LeftButton);
  QVERIFY(!title.isEmpty());
  QVERIFY2(text.contains(QStringLiteral("version " BRAMEL_CONVERTER_VERSION)), qPrintable(text));
}

void WindowTest::CommandLineModeConvertsAndFinishes() {
  QTemporaryDir dir;
  const QString src = CopyIn(dir, "sample.ssa", "cli.ssa");
  Form1 w;
  QSignalSpy spy(&w, &Form1::finished);
  w.StartCommandLine(src);
  w.show();
  QVERIFY(w.Frame1->isVisible());
  QVERIFY(!w.ListView1->isVisible());
  QVERIFY(!w.Image1->isVisible());
  QCOMPARE(w.height(), 151);
  QCOMPARE(w.Label1->text(), QStringLiteral("cli.ssa"));
  QVERIFY(w.Label2->text().startsWith(QStringLiteral("XSU")));
  QVERIFY(spy.wait(5000));
  QCOMPARE(spy.takeFirst().at(0).toInt(), 0);
  QVERIFY(QFile::exists(dir.filePath("cli.xsu")));
  QCOMPARE(w.Label3->text(), QStringLiteral("Done."));
}

void WindowTest::CommandLineModeShowsAFailure() {
  QTemporaryDir dir;
  const QString src = CopyIn(dir, "empty.ass", "void.ass");
  Form1 w;
  QSignalSpy spy(&w, &Form1::finished);
  w.StartCommandLine(src);
  w.show();
  QVERIFY(spy.wait(5000));
  QCOMPARE(spy.takeFirst().at(0).toInt(), 1);
  QVERIFY2(w.Label3->text().contains(QStringLiteral("empty")), qPrintable(w.Label3->text()));
  QVERIFY(w.isVisible());  // stays until Close
  QTest::mouseClick(w.Label4, Qt::LeftButton);
  QVERIFY(!w.isVisible());

  Form1 other;
  QSignalSpy spy2(&other, &Form1::finished);
  other.StartCommandLine(dir.filePath("movie.mkv"));
  QVERIFY(spy2.wait(5000));
  QCOMPARE(spy2.takeFirst().at(0).toInt(), 1);
  QCOMPARE(other.ListView1->topLevelItemCount(), 0);
}

void WindowTest::MouseMoveHidesTheHorizontalBar() {
  Form1 w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QTest::mouseMove(w.ListView1->viewport(), QPoint(20, 20));
  QMouseEvent move(QEvent::MouseMove, QPointF(21, 21), QPointF(21, 21), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.ListView1->viewport(), &move);
  QCOMPARE(w.ListView1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

QTEST_MAIN(WindowTest)

void WindowTest::ActionsHaveCaptionsTipsAndKeys() {
  QTemporaryDir dir;
  Form1 w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Each drawn action has a caption under it and a tool tip naming its keys.
  const struct {
    ClickableImage* image;
    ClickableImage* caption;
    const char* text;
  } actions[] = {{w.Image1, w.Caption1, "Add files"}, {w.Image2, w.Caption2, "Clear the list"},
                 {w.Image3, w.Caption3, "Convert"}, {w.Image4, w.Caption4, "About"}};
  for (const auto& a : actions) {
    QCOMPARE(a.caption->text(), QString::fromLatin1(a.text));
    QVERIFY(a.caption->y() > a.image->y());
    QVERIFY(a.image->toolTip().startsWith(QString::fromLatin1(a.text) + " ("));
    QCOMPARE(a.image->focusPolicy(), Qt::StrongFocus);
  }
  // The empty list says that files can be dropped on it.
  QVERIFY(w.EmptyHint->isVisible());
  QVERIFY(w.EmptyHint->text().contains("Drop"));
  QVERIFY(w.EmptyHint->width() > 0);
  w.AddFiles({CopyIn(dir, "sample.ass", "a.ass")});
  QVERIFY(!w.EmptyHint->isVisible());
  // Space on the focused clear image clears, and the hint comes back.
  w.Image2->setFocus();
  QTest::keyClick(w.Image2, Qt::Key_Space);
  QCOMPARE(w.ListView1->topLevelItemCount(), 0);
  QVERIFY(w.EmptyHint->isVisible());
  // The captions act as the images do; the add shortcut opens the dialog.
  int asked = 0;
  w.SetFileChooser([&](QWidget*) {
    ++asked;
    return QStringList{CopyIn(dir, "sample.xsu", "b.xsu")};
  });
  QTest::mouseClick(w.Caption1, Qt::LeftButton);
  QCOMPARE(asked, 1);
  QCOMPARE(w.ListView1->topLevelItemCount(), 1);
  QTest::keySequence(&w, QKeySequence::Open);
  QCOMPARE(asked, 2);
}

#include "window_test.moc"
