#include "converter/qt/form1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "converter/core/pathnames.h"
#include "converter/qt/banner.h"

namespace {

constexpr int kListColumns = 4;
constexpr int kFrameHeight = 151;  // 2265 twips at 96 dots per inch

QString Q(const std::string& s) { return QString::fromStdString(s); }

ClickableImage* MakeImage(QWidget* parent, const char* name, BannerImage which, const char* tip) {
  auto* image = new ClickableImage(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setPixmap(DrawBannerImage(which));
  image->setToolTip(QString::fromLatin1(tip));
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

}  // namespace

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(event);
}

Form1::Form1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Bramel Converter"));
  // A plain window that can be minimised and closed but not maximised.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  banner_ = new QWidget(this);
  auto* row = new QHBoxLayout(banner_);
  row->setContentsMargins(4, 4, 4, 4);
  Image1 = MakeImage(banner_, "Image1", BannerImage::kAdd, "Add files");
  Image2 = MakeImage(banner_, "Image2", BannerImage::kClear, "Clear the list");
  Image3 = MakeImage(banner_, "Image3", BannerImage::kConvert, "Convert");
  Image4 = MakeImage(banner_, "Image4", BannerImage::kAbout, "About");
  for (ClickableImage* image : {Image1, Image2, Image3, Image4}) row->addWidget(image);
  row->addStretch(1);
  layout->addWidget(banner_);

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setColumnCount(kListColumns);
  ListView1->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Convert"),
                              QStringLiteral("Status"), QStringLiteral("Location")});
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setAcceptDrops(false);  // drops go to the window
  ListView1->setMouseTracking(true);
  ListView1->viewport()->installEventFilter(this);
  ListView1->header()->resizeSection(0, 180);
  ListView1->header()->resizeSection(1, 60);
  ListView1->header()->resizeSection(2, 220);
  layout->addWidget(ListView1, 1);

  Frame1 = new QFrame(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  auto* frame = new QVBoxLayout(Frame1);
  Label1 = new QLabel(Frame1);
  Label2 = new QLabel(Frame1);
  Label3 = new QLabel(Frame1);
  Label3->setWordWrap(true);
  for (QLabel* label : {Label1, Label2, Label3}) frame->addWidget(label);
  auto* close_row = new QHBoxLayout();
  Image5 = MakeImage(Frame1, "Image5", BannerImage::kClose, "Close");
  Label4 = new ClickableImage(Frame1);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setText(QStringLiteral("         Close"));
  Label4->setCursor(Qt::PointingHandCursor);
  close_row->addStretch(1);
  close_row->addWidget(Image5);
  close_row->addWidget(Label4);
  frame->addLayout(close_row);
  Frame1->hide();
  layout->addWidget(Frame1);

  connect(Image1, &ClickableImage::clicked, this, &Form1::AddFilesFromDialog);
  connect(Image2, &ClickableImage::clicked, this, &Form1::ClearList);
  connect(Image3, &ClickableImage::clicked, this, &Form1::ConvertList);
  connect(Image4, &ClickableImage::clicked, this, &Form1::ShowAbout);
  connect(Image5, &ClickableImage::clicked, this, &QWidget::close);
  connect(Label4, &ClickableImage::clicked, this, &QWidget::close);

  chooser_ = [](QWidget* parent) {
    return QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Add subtitle files"), QString(),
        QStringLiteral("Subtitle files (*.ass *.ssa *.xsu);;All files (*)"));
  };
  about_ = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
  };

  resize(640, 420);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

QString Form1::AboutText() {
  return QStringLiteral("Bramel Converter version %1\n\n"
                        "Converts ASS and SSA subtitle files to XSU, and XSU files to ASS.")
      .arg(QStringLiteral(BRAMEL_CONVERTER_VERSION));
}

int Form1::AddFiles(const QStringList& paths) {
  int added = 0;
  for (const QString& path : paths) added += list_.AddFile(path.toStdString());
  RefreshRows();
  return added;
}

void Form1::AddFilesFromDialog() {
  if (chooser_) AddFiles(chooser_(this));
}

void Form1::ClearList() {
  list_.Clear();
  RefreshRows();
}

void Form1::ConvertList() {
  int failed = 0;
  const int done = list_.ConvertAll(
      [this](size_t row) {
        RefreshRow(row);
        const bramelconv::ConvRow& r = list_.Rows()[row];
        Label3->setText(r.state == bramelconv::RowState::kRunning
                            ? QStringLiteral("Converting %1...").arg(Q(r.strFileName))
                            : Q(r.strStatus));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      },
      &failed);
  if (!command_line_) return;
  if (failed || done == 0) {
    // Stay open so the reason can be read; Close ends the program.
    emit finished(1);
    return;
  }
  Label3->setText(QStringLiteral("Done."));
  emit finished(0);
}

void Form1::ShowAbout() {
  if (about_) about_(this, QStringLiteral("About Bramel Converter"), AboutText());
}

void Form1::StartCommandLine(const QString& path) {
  command_line_ = true;
  banner_->hide();
  ListView1->hide();
  Frame1->show();
  setFixedHeight(kFrameHeight);
  const std::string p = path.toStdString();
  const bramelconv::SubtitleForm target =
      bramelconv::TargetFormForExtension(bramelconv::ExtensionOf(p));
  Label1->setText(Q(bramelconv::FileNameOf(p)));
  Label2->setText(QStringLiteral("%1 file to be written beside it")
                      .arg(QString::fromLatin1(bramelconv::FormName(target))));
  Label3->setText(QStringLiteral("Waiting..."));
  if (AddFiles({path}) == 0) {
    Label2->setText(QString());
    Label3->setText(QStringLiteral("Failed: not a file of a known subtitle type (ass, ssa, xsu)"));
    QTimer::singleShot(0, this, [this] { emit finished(1); });
    return;
  }
  QTimer::singleShot(0, this, &Form1::ConvertList);
}

void Form1::RefreshRow(size_t row) {
  QTreeWidgetItem* item = ListView1->topLevelItem(static_cast<int>(row));
  if (!item || row >= list_.Rows().size()) return;
  const bramelconv::ConvRow& r = list_.Rows()[row];
  item->setText(0, Q(r.strFileName));
  item->setText(1, Q(r.strTarget));
  item->setText(2, Q(r.strStatus));
  item->setText(3, Q(r.strLocation));
  item->setToolTip(2, Q(r.strStatus));
}

void Form1::RefreshRows() {
  ListView1->clear();
  for (size_t i = 0; i < list_.Rows().size(); ++i) {
    ListView1->addTopLevelItem(new QTreeWidgetItem());
    RefreshRow(i);
  }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  AddFiles(paths);
  event->acceptProposedAction();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1->viewport() && event->type() == QEvent::MouseMove)
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return QWidget::eventFilter(watched, event);
}
