#include "converter/qt/form1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <functional>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "converter/core/pathnames.h"
#include "converter/qt/banner.h"

namespace {

constexpr int kListColumns = 4;
constexpr int kFrameHeight = 151;  // 2265 twips at 96 dots per inch

QString Q(const std::string& s) { return QString::fromStdString(s); }

ClickableImage* MakeImage(QWidget* parent, const char* name, BannerImage which, const QString& tip) {
  auto* image = new ClickableImage(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setPixmap(DrawBannerImage(which));
  image->setToolTip(tip);
  image->setAccessibleName(tip);
  image->setCursor(Qt::PointingHandCursor);
  image->setFocusPolicy(Qt::StrongFocus);
  return image;
}

ClickableImage* MakeCaption(QWidget* parent, const char* name, const QString& text, const QString& tip) {
  auto* caption = new ClickableImage(parent);
  caption->setObjectName(QString::fromLatin1(name));
  caption->setText(text);
  caption->setToolTip(tip);
  caption->setAlignment(Qt::AlignHCenter);
  caption->setCursor(Qt::PointingHandCursor);
  return caption;
}

}  // namespace

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void ClickableImage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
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
  struct Action {
    const char* image;
    const char* caption;
    BannerImage which;
    QString text;
    QKeySequence keys;
  } actions[] = {
      {"Image1", "Caption1", BannerImage::kAdd, QStringLiteral("Add files"), QKeySequence::Open},
      {"Image2", "Caption2", BannerImage::kClear, QStringLiteral("Clear the list"),
       QKeySequence(Qt::CTRL | Qt::Key_Delete)},
      {"Image3", "Caption3", BannerImage::kConvert, QStringLiteral("Convert"), QKeySequence(Qt::CTRL | Qt::Key_Return)},
      {"Image4", "Caption4", BannerImage::kAbout, QStringLiteral("About"), QKeySequence::HelpContents},
  };
  ClickableImage** images[] = {&Image1, &Image2, &Image3, &Image4};
  ClickableImage** captions[] = {&Caption1, &Caption2, &Caption3, &Caption4};
  const std::function<void()> handlers[] = {[this] { AddFilesFromDialog(); }, [this] { ClearList(); },
                                         [this] { ConvertList(); }, [this] { ShowAbout(); }};
  for (int i = 0; i < 4; ++i) {
    const Action& a = actions[i];
    const QString tip = QStringLiteral("%1 (%2)").arg(a.text, a.keys.toString(QKeySequence::NativeText));
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    *images[i] = MakeImage(banner_, a.image, a.which, tip);
    *captions[i] = MakeCaption(banner_, a.caption, a.text, tip);
    column->addWidget(*images[i], 0, Qt::AlignHCenter);
    column->addWidget(*captions[i], 0, Qt::AlignHCenter);
    row->addLayout(column);
    const std::function<void()> handler = handlers[i];
    connect(*captions[i], &ClickableImage::clicked, this, handler);
    auto* shortcut = new QShortcut(a.keys, this);
    connect(shortcut, &QShortcut::activated, this, handler);
  }
  row->addStretch(1);
  layout->addWidget(banner_);
  auto* quit = new QShortcut(QKeySequence::Quit, this);
  connect(quit, &QShortcut::activated, this, &QWidget::close);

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
  EmptyHint = new QLabel(ListView1->viewport());
  EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
  EmptyHint->setText(QStringLiteral("Drop subtitle files (.ass, .ssa, .xsu) here,\nor click Add files."));
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  EmptyHint->setForegroundRole(QPalette::PlaceholderText);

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

  chooser_ = [](QWidget* owner) {
    return QFileDialog::getOpenFileNames(
        owner, QStringLiteral("Add subtitle files"), QString(),
        QStringLiteral("Subtitle files (*.ass *.ssa *.xsu);;All files (*)"));
  };
  about_ = [](QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::information(owner, title, text, QMessageBox::Ok);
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
  EmptyHint->setVisible(list_.Rows().empty());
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
  if (watched == ListView1->viewport() && event->type() == QEvent::Resize)
    EmptyHint->setGeometry(ListView1->viewport()->rect());
  return QWidget::eventFilter(watched, event);
}
