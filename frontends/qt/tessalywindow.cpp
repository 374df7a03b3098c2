#include "frontends/qt/tessalywindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "app/appcommand.h"
#include "app/filemenu.h"
#include "app/inforeport.h"
#include "app/profile.h"
#include "app/streamview.h"
#include "core/messages.h"
#include "core/texts.h"
#include "frontends/qt/chapterdlg.h"
#include "frontends/qt/infodlg.h"
#include "frontends/qt/repairdlgs.h"
#include "frontends/qt/riffchunktreedlg.h"
#include "frontends/qt/setstorefileoptionsdlg.h"
#include "frontends/qt/splitpointsdlg.h"
#include "core/texts.h"
#include "mux/muxjob.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(int number) { return Q(GetText(number)); }
// A language text with the window's mnemonic in front of its first letter.
QString M(int number) { return QStringLiteral("&") + T(number); }

constexpr int kRoleKind = Qt::UserRole + 1;   // STI_* of a stream tree line
constexpr int kRoleIndex = Qt::UserRole + 2;  // position of the stream in the tree
constexpr int kRoleRaw = Qt::UserRole + 3;    // the stream name as edited

// The name child is edited as the bare name, and shown with its label.
class NameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setMaxLength(255);
      line->setText(index.data(kRoleRaw).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      model->setData(index, line->text(), kRoleRaw);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }
};

// Drawn at several sizes, so that high-DPI screens get sharp pixels.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x5a, 0xa8));
    p.drawRoundedRect(QRectF(4, 8, 56, 48), 7, 7);
    p.setBrush(QColor(0xf2, 0xc1, 0x4e));
    p.drawRoundedRect(QRectF(10, 16, 30, 6), 3, 3);
    p.setBrush(QColor(0x8f, 0xd1, 0x8a));
    p.drawRoundedRect(QRectF(10, 29, 22, 6), 3, 3);
    p.setBrush(QColor(0xe9, 0xe9, 0xe9));
    p.drawRoundedRect(QRectF(10, 42, 26, 6), 3, 3);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(42, 19), QPointF(52, 32), QPointF(42, 45)}));
    p.end();
    icon.addPixmap(pix);
  }
  return icon;
}

}  // namespace

TessalyWindow::TessalyWindow(QWidget* parent) : QMainWindow(parent) {
  dlg = std::make_unique<TessalyDlg>(*this);
  setObjectName(QStringLiteral("TessalyDlg"));
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  BuildUi();
  BuildMenus();
  pumpTimer.setSingleShot(true);
  pumpTimer.setInterval(0);
  connect(&pumpTimer, &QTimer::timeout, this, &TessalyWindow::Pump);
  // The job's end is noticed at once; the figures come from the job's progress thread.
  jobTimer.setInterval(50);
  connect(&jobTimer, &QTimer::timeout, this, &TessalyWindow::PollJob);
  launchHook = [](const QString& program) {
    return QProcess::startDetached(program, QStringList(), QDir::currentPath());
  };
}

TessalyWindow::~TessalyWindow() {
  // A job thread that still runs gets no more questions: it must not wait for us.
  shuttingDown = true;
  StopBackground();
  if (dlg && dlg->JobRunning()) StopRequest = 1;
  if (dlg) dlg->Close();
}

bool TessalyWindow::OnOwnThread() const { return QThread::currentThread() == thread(); }

// ---------------------------------------------------------------- layout

void TessalyWindow::BuildUi() {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  pages = new QStackedWidget(central);
  pages->setObjectName(QStringLiteral("pages"));

  // Sources page: files and video sources on the left, streams and their fields on the right.
  sourcesPage = new QWidget(pages);
  auto* sourcesLayout = new QHBoxLayout(sourcesPage);
  auto* split = new QSplitter(Qt::Horizontal, sourcesPage);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  fileLabel = new QLabel(left);
  fileList = new QListWidget(left);
  fileList->setObjectName(QStringLiteral("c1000"));
  fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileList->setContextMenuPolicy(Qt::CustomContextMenu);
  fileLabel->setBuddy(fileList);
  videoLabel = new QLabel(left);
  videoList = new QListWidget(left);
  videoList->setObjectName(QStringLiteral("c1005"));
  videoLabel->setBuddy(videoList);
  addVideoButton = new QPushButton(left);
  addVideoButton->setObjectName(QStringLiteral("c1042"));
  addVideoButton->setEnabled(false);
  leftLayout->addWidget(fileLabel);
  leftLayout->addWidget(fileList, 3);
  leftLayout->addWidget(videoLabel);
  leftLayout->addWidget(videoList, 1);
  leftLayout->addWidget(addVideoButton, 0, Qt::AlignLeft);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  streamLabel = new QLabel(right);
  streamTree = new QTreeWidget(right);
  streamTree->setObjectName(QStringLiteral("c1204"));
  streamTree->setHeaderHidden(true);
  streamTree->setColumnCount(1);
  streamTree->setContextMenuPolicy(Qt::CustomContextMenu);
  streamTree->setItemDelegate(new NameDelegate(streamTree));
  streamTree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
  streamLabel->setBuddy(streamTree);
  rightLayout->addWidget(streamLabel);
  rightLayout->addWidget(streamTree, 1);

  auto* fieldsGrid = new QGridLayout();
  delayLabel = new QLabel(right);
  delayEdit = new QLineEdit(right);
  delayEdit->setObjectName(QStringLiteral("c1065"));
  delayEdit->setText(QStringLiteral("0"));
  delayLabel->setBuddy(delayEdit);
  languageLabel = new QLabel(right);
  languageLabel->setObjectName(QStringLiteral("c1170"));
  languageBox = new QComboBox(right);
  languageBox->setObjectName(QStringLiteral("c1258"));
  languageBox->setEditable(true);
  languageBox->setInsertPolicy(QComboBox::NoInsert);
  for (int k = 0; k < kStreamLanguageCount; ++k)
    languageBox->addItem(Q(StreamLanguageText(k)), QString::fromLatin1(kStreamLanguages[k].code));
  languageBox->lineEdit()->setMaxLength(9);
  languageLabel->setBuddy(languageBox);
  languageLabel->hide();
  languageBox->hide();
  titleLabel = new QLabel(right);
  titleEdit = new QLineEdit(right);
  titleEdit->setObjectName(QStringLiteral("c1188"));
  titleLabel->setBuddy(titleEdit);
  resolutionLabel = new QLabel(right);
  resolutionEdit = new QLineEdit(right);
  resolutionEdit->setObjectName(QStringLiteral("c1214"));
  resolutionLabel->setBuddy(resolutionEdit);
  stretchLabel = new QLabel(right);
  stretchLabel->setObjectName(QStringLiteral("c1187"));
  stretchEdit = new QLineEdit(right);
  stretchEdit->setObjectName(QStringLiteral("c1186"));
  stretchEdit->setText(QStringLiteral("1"));
  stretchLabel->setBuddy(stretchEdit);
  stretchLabel->hide();
  stretchEdit->hide();
  fieldsGrid->addWidget(delayLabel, 0, 0);
  fieldsGrid->addWidget(delayEdit, 0, 1);
  fieldsGrid->addWidget(languageLabel, 0, 2);
  fieldsGrid->addWidget(languageBox, 0, 3);
  fieldsGrid->addWidget(titleLabel, 1, 0);
  fieldsGrid->addWidget(titleEdit, 1, 1, 1, 3);
  fieldsGrid->addWidget(resolutionLabel, 2, 0);
  fieldsGrid->addWidget(resolutionEdit, 2, 1);
  fieldsGrid->addWidget(stretchLabel, 2, 2);
  fieldsGrid->addWidget(stretchEdit, 2, 3);
  rightLayout->addLayout(fieldsGrid);

  auto* choices = new QHBoxLayout();
  auto* audioBox = new QGroupBox(right);
  auto* audioLayout = new QGridLayout(audioBox);
  noAudio = new QRadioButton(audioBox);
  noAudio->setObjectName(QStringLiteral("c1111"));
  allAudio = new QRadioButton(audioBox);
  allAudio->setObjectName(QStringLiteral("c1118"));
  defAudio = new QRadioButton(audioBox);
  defAudio->setObjectName(QStringLiteral("c1122"));
  defAudioNbr = new QLineEdit(audioBox);
  defAudioNbr->setObjectName(QStringLiteral("c1123"));
  defAudioNbr->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")));
  selAudio = new QRadioButton(audioBox);
  selAudio->setObjectName(QStringLiteral("selaudio"));
  audioLayout->addWidget(noAudio, 0, 0, 1, 2);
  audioLayout->addWidget(allAudio, 1, 0, 1, 2);
  audioLayout->addWidget(defAudio, 2, 0);
  audioLayout->addWidget(defAudioNbr, 2, 1);
  audioLayout->addWidget(selAudio, 3, 0, 1, 2);
  auto* subtitleBox = new QGroupBox(right);
  auto* subtitleLayout = new QVBoxLayout(subtitleBox);
  noSubtitles = new QRadioButton(subtitleBox);
  noSubtitles->setObjectName(QStringLiteral("c1120"));
  allSubtitles = new QRadioButton(subtitleBox);
  allSubtitles->setObjectName(QStringLiteral("c1121"));
  selSubtitles = new QRadioButton(subtitleBox);
  selSubtitles->setObjectName(QStringLiteral("selsubtitles"));
  subtitleLayout->addWidget(noSubtitles);
  subtitleLayout->addWidget(allSubtitles);
  subtitleLayout->addWidget(selSubtitles);
  subtitleLayout->addStretch(1);
  choices->addWidget(audioBox);
  choices->addWidget(subtitleBox);
  rightLayout->addLayout(choices);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  sourcesLayout->addWidget(split);
  pages->addWidget(sourcesPage);

  // Log page: the log list above the progress list of a running job.
  auto* logPage = new QWidget(pages);
  auto* logLayout = new QVBoxLayout(logPage);
  logLabel = new QLabel(logPage);
  logList = new QTreeWidget(logPage);
  logList->setObjectName(QStringLiteral("c1113"));
  logList->setColumnCount(2);
  logList->setRootIsDecorated(false);
  logList->setUniformRowHeights(true);
  logList->setContextMenuPolicy(Qt::CustomContextMenu);
  logList->header()->setStretchLastSection(true);
  logList->header()->resizeSection(0, fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000__")));
  logLabel->setBuddy(logList);
  progressTable = new QTableWidget(3, 5, logPage);
  progressTable->setObjectName(QStringLiteral("c1178"));
  progressTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  progressTable->setContextMenuPolicy(Qt::CustomContextMenu);
  progressTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  progressTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) progressTable->setItem(r, c, new QTableWidgetItem());
  progressTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  progressTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  progressTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  progressTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* progressRow = new QHBoxLayout();
  progressBar = new QProgressBar(logPage);
  progressBar->setObjectName(QStringLiteral("progressbar"));
  progressBar->setRange(0, 10000);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  timeLabel = new QLabel(logPage);
  timeLabel->setObjectName(QStringLiteral("c1028"));
  progressRow->addWidget(progressBar, 1);
  progressRow->addWidget(timeLabel);
  outputFileLabel = new QLabel(logPage);
  outputFileLabel->setObjectName(QStringLiteral("c1027"));
  outputFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  logLayout->addWidget(logLabel);
  logLayout->addWidget(logList, 1);
  logLayout->addWidget(progressTable);
  logLayout->addLayout(progressRow);
  logLayout->addWidget(outputFileLabel);
  pages->addWidget(logPage);

  // Buttons: the page switch and the tools on the left, the job on the right.
  auto* buttons = new QHBoxLayout();
  addFileButton = new QPushButton(central);
  addFileButton->setObjectName(QStringLiteral("addfile"));
  optionsButton = new QPushButton(central);
  optionsButton->setObjectName(QStringLiteral("c1003"));
  converterButton = new QPushButton(central);
  converterButton->setObjectName(QStringLiteral("c1320"));
  pageButton = new QPushButton(central);
  pageButton->setObjectName(QStringLiteral("page"));
  startButton = new QPushButton(central);
  startButton->setObjectName(QStringLiteral("c1019"));
  startButton->setDefault(true);
  startButton->setEnabled(false);
  stopButton = new QPushButton(central);
  stopButton->setObjectName(QStringLiteral("c1022"));
  stopButton->hide();
  buttons->addWidget(addFileButton);
  buttons->addWidget(optionsButton);
  buttons->addWidget(converterButton);
  buttons->addWidget(pageButton);
  buttons->addStretch(1);
  buttons->addWidget(startButton);
  buttons->addWidget(stopButton);
  outer->addWidget(pages, 1);
  outer->addLayout(buttons);
  setCentralWidget(central);
  statusLabel = new QLabel(this);
  statusLabel->setObjectName(QStringLiteral("c1296"));
  statusBar()->addWidget(statusLabel, 1);
  // Moves while a report or tree is read off the window's thread.
  busyBar = new QProgressBar(this);
  busyBar->setObjectName(QStringLiteral("busy"));
  busyBar->setRange(0, 0);
  busyBar->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")));
  busyBar->setTextVisible(false);
  busyBar->hide();
  statusBar()->addPermanentWidget(busyBar);

  connect(addFileButton, &QPushButton::clicked, this, &TessalyWindow::AddFilesFromDialog);
  connect(optionsButton, &QPushButton::clicked, this, &TessalyWindow::OpenOutputOptions);
  connect(converterButton, &QPushButton::clicked, this, &TessalyWindow::StartConverter);
  connect(pageButton, &QPushButton::clicked, this, &TessalyWindow::TogglePage);
  connect(startButton, &QPushButton::clicked, this, &TessalyWindow::StartJob);
  connect(stopButton, &QPushButton::clicked, this, &TessalyWindow::StopJob);
  connect(addVideoButton, &QPushButton::clicked, this, [this] { dlg->PostCommand(IDM_ADDAVILIST); });
  connect(fileList, &QListWidget::itemSelectionChanged, this, &TessalyWindow::OnFileSelectionChanged);
  connect(fileList, &QWidget::customContextMenuRequested, this, &TessalyWindow::FileListMenu);
  connect(streamTree, &QWidget::customContextMenuRequested, this, &TessalyWindow::StreamTreeMenu);
  connect(streamTree, &QTreeWidget::itemSelectionChanged, this, &TessalyWindow::OnStreamSelectionChanged);
  connect(streamTree, &QTreeWidget::itemChanged, this, &TessalyWindow::OnStreamItemChanged);
  connect(streamTree, &QTreeWidget::itemExpanded, this, &TessalyWindow::RefreshStreamLines);
  connect(streamTree, &QTreeWidget::itemCollapsed, this, &TessalyWindow::RefreshStreamLines);
  connect(progressTable, &QWidget::customContextMenuRequested, this, &TessalyWindow::ProgressMenu);
  connect(logList, &QWidget::customContextMenuRequested, this, &TessalyWindow::LogMenu);

  // Fields go into the core as they are typed.
  connect(titleEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { dlg->session.fields.title = t.toStdString(); });
  connect(resolutionEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { dlg->session.fields.resolution = t.toStdString(); });
  connect(stretchEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { dlg->session.fields.stretch = t.toStdString(); });
  connect(defAudioNbr, &QLineEdit::textEdited, this,
          [this](const QString& t) { dlg->session.fields.defAudioNbr = t.toStdString(); });
  connect(delayEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    int n = SelectedStream();
    if (n >= 0 && SetStreamDelay(*dlg, n, t.toStdString()) == 1) RefreshStreamLines();
  });
  auto languageChosen = [this](const QString& code) {
    QTreeWidgetItem* item = streamTree->currentItem();
    if (syncing || !item || item->data(0, kRoleKind).toInt() != STI_LANGUAGE) return;
    if (SetStreamLanguageCode(*dlg, item->data(0, kRoleIndex).toInt(), code.toStdString()) == 1)
      RefreshStreamLines();
  };
  connect(languageBox, QOverload<int>::of(&QComboBox::activated), this,
          [this, languageChosen](int k) { languageChosen(languageBox->itemData(k).toString()); });
  connect(languageBox->lineEdit(), &QLineEdit::textEdited, this,
          [languageChosen](const QString& t) { languageChosen(t); });
  auto audioChoice = [this] {
    if (syncing) return;
    dlg->session.fields.noAudio = noAudio->isChecked();
    dlg->session.fields.allAudio = allAudio->isChecked();
    dlg->session.fields.defAudio = defAudio->isChecked();
  };
  for (QRadioButton* b : {noAudio, allAudio, defAudio, selAudio}) connect(b, &QRadioButton::toggled, this, audioChoice);
  auto subtitleChoice = [this] {
    if (syncing) return;
    dlg->session.fields.noSubtitles = noSubtitles->isChecked();
    dlg->session.fields.allSubtitles = allSubtitles->isChecked();
  };
  for (QRadioButton* b : {noSubtitles, allSubtitles, selSubtitles})
    connect(b, &QRadioButton::toggled, this, subtitleChoice);
}

void TessalyWindow::BuildMenus() {
  fileMenu = menuBar()->addMenu(QString());
  openAction = fileMenu->addAction(QString(), this, &TessalyWindow::AddFilesFromDialog);
  openAction->setShortcut(QKeySequence::Open);
  saveProjectAction = fileMenu->addAction(QString(), this, &TessalyWindow::SaveProject);
  saveProjectAction->setShortcut(QKeySequence::Save);
  clearAllAction = fileMenu->addAction(QString(), this, [this] { dlg->PostCommand(IDM_CLEARALL); });
  fileMenu->addSeparator();
  startAction = fileMenu->addAction(QString(), this, &TessalyWindow::StartJob);
  startAction->setShortcut(QKeySequence(Qt::Key_F5));
  stopAction = fileMenu->addAction(QString(), this, &TessalyWindow::StopJob);
  stopAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
  stopAction->setEnabled(false);
  fileMenu->addSeparator();
  quitAction = fileMenu->addAction(QString(), this, &QWidget::close);
  quitAction->setShortcut(QKeySequence::Quit);

  viewMenu = menuBar()->addMenu(QString());
  sourcesPageAction = viewMenu->addAction(QString(), this, [this] { dlg->PostCommand(IDM_CONFIGSOURCES); });
  sourcesPageAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  logPageAction = viewMenu->addAction(QString(), this, [this] { dlg->PostCommand(IDM_PROTOCOL); });
  logPageAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
  languageMenu = viewMenu->addMenu(QString());

  optionsMenu = menuBar()->addMenu(QString());
  optionsAction = optionsMenu->addAction(QString(), this, &TessalyWindow::OpenOutputOptions);
  optionsAction->setShortcut(QKeySequence::Preferences);
  chaptersAction = optionsMenu->addAction(QString(), this, &TessalyWindow::OpenChapters);
  splitPointsAction = optionsMenu->addAction(QString(), this, &TessalyWindow::OpenSplitPoints);
  immediateAction = optionsMenu->addAction(QString(), this, [this] { dlg->PostCommand(IDM_IMMED_ADD_AUDIO); });
  immediateAction->setCheckable(true);
  immediateAction->setChecked(true);

  toolsMenu = menuBar()->addMenu(QString());
  converterAction = toolsMenu->addAction(QString(), this, &TessalyWindow::StartConverter);
  helpMenu = menuBar()->addMenu(QString());
  aboutAction = helpMenu->addAction(QString(), this, &TessalyWindow::ShowAbout);
}

void TessalyWindow::RetranslateUi() {
  fileLabel->setText(M(TXT_LIST_FILES));
  videoLabel->setText(M(TXT_LIST_VIDEO_SOURCES));
  streamLabel->setText(M(TXT_LIST_STREAMS));
  titleLabel->setText(M(TXT_LABEL_TITLE));
  resolutionLabel->setText(M(TXT_LABEL_RESOLUTION));
  delayLabel->setText(M(TXT_LABEL_DELAY));
  languageLabel->setText(M(TXT_LABEL_LANGUAGE));
  stretchLabel->setText(M(TXT_LABEL_STRETCH));
  logLabel->setText(M(TXT_LOG_CAPTION));
  noAudio->setText(T(TXT_NO_AUDIO));
  allAudio->setText(T(TXT_ALL_AUDIO));
  defAudio->setText(T(TXT_DEFAULT_AUDIO));
  selAudio->setText(T(TXT_SELECTED_STREAMS));
  noSubtitles->setText(T(TXT_NO_SUBTITLES));
  allSubtitles->setText(T(TXT_ALL_SUBTITLES));
  selSubtitles->setText(T(TXT_SELECTED_STREAMS));
  addFileButton->setText(M(TXT_BUTTON_ADD_FILE));
  addVideoButton->setText(M(TXT_BUTTON_ADD_VIDEO_SOURCE));
  optionsButton->setText(M(TXT_BUTTON_OUTPUT_OPTIONS));
  converterButton->setText(M(TXT_BUTTON_CONVERTER));
  startButton->setText(M(TXT_BUTTON_START));
  stopButton->setText(M(TXT_BUTTON_STOP));
  pageButton->setText(M(pages->currentIndex() == PAGE_LOG ? TXT_SHOW_SOURCES : TXT_SHOW_LOG));
  logList->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Message")});
  progressTable->setHorizontalHeaderLabels({T(TXT_COLUMN_VIDEO), T(TXT_COLUMN_AUDIO), T(TXT_COLUMN_OVERHEAD), T(TXT_TYPE_SUBTITLES), T(TXT_COLUMN_TOTAL)});
  progressTable->setVerticalHeaderLabels({T(TXT_PROGRESS_FILE), T(TXT_PROGRESS_JOB), T(TXT_COLUMN_RATE)});

  fileMenu->setTitle(M(TXT_MENU_FILE));
  openAction->setText(T(TXT_BUTTON_ADD_FILE));
  saveProjectAction->setText(T(TXT_BUTTON_SAVE_PROJECT));
  clearAllAction->setText(T(TXT_MENU_CLEAR_ALL));
  startAction->setText(T(TXT_BUTTON_START));
  stopAction->setText(T(TXT_BUTTON_STOP));
  quitAction->setText(T(TXT_BUTTON_CLOSE));
  viewMenu->setTitle(M(TXT_MENU_VIEW));
  sourcesPageAction->setText(T(TXT_SHOW_SOURCES));
  logPageAction->setText(T(TXT_SHOW_LOG));
  languageMenu->setTitle(T(TXT_MENU_LANGUAGE));
  optionsMenu->setTitle(M(TXT_MENU_OPTIONS));
  optionsAction->setText(T(TXT_BUTTON_OUTPUT_OPTIONS));
  chaptersAction->setText(T(TXT_BUTTON_CHAPTERS));
  splitPointsAction->setText(T(TXT_SPLITPOINTS_MENU));
  immediateAction->setText(T(TXT_OPT_ADD_AUDIO_AT_ONCE));
  toolsMenu->setTitle(M(TXT_MENU_TOOLS));
  converterAction->setText(T(TXT_BUTTON_CONVERTER));
  helpMenu->setTitle(M(TXT_MENU_HELP));
  aboutAction->setText(T(TXT_MENU_ABOUT));

  languageMenu->clear();
  for (size_t i = 0; i < dlg->languages.size() && i < 16; ++i) {
    QAction* a = languageMenu->addAction(Q(dlg->languages[i]->name));
    a->setCheckable(true);
    a->setChecked(int(i) == dlg->currentLanguage);
    uint16_t id = i < 8 ? uint16_t(IDM_LANG1 + i) : uint16_t(IDM_LANG9 + (i - 8));
    connect(a, &QAction::triggered, this, [this, id] { dlg->PostCommand(id); });
  }
  addFileButton->setToolTip(openAction->shortcut().toString(QKeySequence::NativeText));
  startButton->setToolTip(startAction->shortcut().toString(QKeySequence::NativeText));
  stopButton->setToolTip(stopAction->shortcut().toString(QKeySequence::NativeText));
  RefreshStreamLines();
}

// ---------------------------------------------------------------- start and close

int TessalyWindow::Start(const AppPaths& paths, const std::vector<std::string>& args) {
  if (dlg->Init(paths, args) != 1) return -1;
  RetranslateUi();
  SyncFieldsToWidgets();
  RestoreGeometryFromSettings();
  Pump();
  return 1;
}

void TessalyWindow::RestoreGeometryFromSettings() {
  ProfileFile ini;
  if (ini.Load(dlg->paths.SettingsFile()) != 1) return;
  std::string g = ini.GetString("config", "windowgeometry", "");
  if (!g.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(g)));
}

void TessalyWindow::SaveGeometryToSettings() {
  if (dlg->paths.homeDir.empty()) return;
  ProfileFile ini;
  (void)ini.Load(dlg->paths.SettingsFile());
  ini.SetString("config", "windowgeometry", saveGeometry().toBase64().toStdString());
  (void)ini.Save(dlg->paths.SettingsFile());
}

void TessalyWindow::closeEvent(QCloseEvent* event) {
  if (dlg->JobRunning()) {
    // A program closed by a finished job (CLOSEAPP) does not ask.
    if (!dlg->quitRequested &&
        dlg->Message(GetText(TXT_CLOSE_DURING_JOB), TXT_QUESTION, MSG_YESNO | MSG_DEFBUTTON2 | MSG_QUESTION) !=
            MSG_ANSWER_YES) {
      event->ignore();
      return;
    }
    // The file being written is finished first; the window closes when the job has ended.
    closeAfterJob = true;
    StopJob();
    event->ignore();
    return;
  }
  if (dispatching) {
    // A command is still being carried out (a question is open): close after it.
    closeAfterJob = true;
    event->ignore();
    return;
  }
  closing = true;
  SaveGeometryToSettings();
  shuttingDown = true;
  StopBackground();
  jobTimer.stop();
  pumpTimer.stop();
  dlg->Close();
  event->accept();
}

// ---------------------------------------------------------------- the command queue

void TessalyWindow::CommandPosted() {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this] { CommandPosted(); }, Qt::QueuedConnection);
    return;
  }
  if (!closing) pumpTimer.start();
}

// One command per pass of the event loop, so the window stays drawn between them.
void TessalyWindow::Pump() {
  if (dispatching || closing) return;
  if (dlg->JobRunning()) {
    if (!jobTimer.isActive()) jobTimer.start();
    return;
  }
  if (dlg->quitRequested) {
    close();
    return;
  }
  dispatching = true;
  bool ran = dlg->RunNextCommand();
  dispatching = false;
  if (scanShown) {
    // The scan is over: its page and bar go.
    scanShown = false;
    progressBar->setRange(0, 10000);
    progressBar->setValue(0);
    if (!dlg->JobRunning()) ShowPage(dlg->session.fields.page);
  }
  if (ran) SyncFieldsToWidgets();
  if (closeAfterJob && !dlg->JobRunning()) {
    close();
    return;
  }
  if (dlg->JobRunning()) {
    jobTimer.start();
    return;
  }
  if (dlg->quitRequested) {
    close();
    return;
  }
  if (!dlg->QueueEmpty()) pumpTimer.start();
}

void TessalyWindow::PollJob() {
  if (dispatching) return;
  if (!dlg->JobRunning()) {
    jobTimer.stop();
    return;
  }
  // A job still waiting for the job lock clears the flag when it starts: keep it set.
  if (stopPressed) StopRequest = 1;
  dispatching = true;
  bool ended = dlg->PollJob();
  dispatching = false;
  if (!ended) return;
  jobTimer.stop();
  stopPressed = false;
  SyncFieldsToWidgets();
  emit jobFinished();
  if (closeAfterJob || dlg->quitRequested) {
    close();
    return;
  }
  if (!dlg->QueueEmpty()) pumpTimer.start();
}

// ---------------------------------------------------------------- front end

int TessalyWindow::MessageBox(const std::string& text, const std::string& caption, int flags) {
  auto byDefault = [flags] {
    if (flags & MSG_YESNO) return (flags & MSG_DEFBUTTON2) ? int(MSG_ANSWER_NO) : int(MSG_ANSWER_YES);
    return int(MSG_ANSWER_OK);
  };
  if (shuttingDown) return byDefault();
  if (dlg && dlg->Unattended()) {
    // Nobody is at the window (CLOSEAPP): as on the console, the message goes to the log and
    // a question takes its default answer, so that the program still closes after the job.
    const int answer = byDefault();
    dlg->Log(caption.empty() ? text : caption + ": " + text, 5);
    if (flags & MSG_YESNO)
      dlg->Log(FormatText(TXT_UNATTENDED_ANSWER, {GetText(answer == MSG_ANSWER_YES ? TXT_YES : TXT_NO)}), 5);
    else if ((flags & 0xF0) == MSG_ERROR)
      errorShown = true;
    return answer;
  }
  if (!OnOwnThread()) {
    int answer = byDefault();
    QMetaObject::invokeMethod(this, [&] { answer = MessageBox(text, caption, flags); },
                              Qt::BlockingQueuedConnection);
    return answer;
  }
  if ((flags & 0xF0) == MSG_ERROR && !(flags & MSG_YESNO)) errorShown = true;
  if (messageHook) return messageHook(text, caption, flags);
  QMessageBox box(this);
  QString body = Q(text);
  body.remove(QLatin1Char('\r'));
  box.setText(body);
  box.setWindowTitle(caption.empty() ? windowTitle() : Q(caption));
  switch (flags & 0xF0) {
    case MSG_ERROR: box.setIcon(QMessageBox::Critical); break;
    case MSG_QUESTION: box.setIcon(QMessageBox::Question); break;
    case MSG_WARNING: box.setIcon(QMessageBox::Warning); break;
    case MSG_INFO: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  if (flags & MSG_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The answers speak the window's language, not Qt's.
    box.button(QMessageBox::Yes)->setText(M(TXT_BUTTON_YES));
    box.button(QMessageBox::No)->setText(M(TXT_BUTTON_NO));
    box.setDefaultButton((flags & MSG_DEFBUTTON2) ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? MSG_ANSWER_YES : MSG_ANSWER_NO;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MSG_ANSWER_OK;
}

QString TessalyWindow::DialogFilter(const std::string& filter) {
  // "Name|pattern|Name|pattern||" -> "Name (pattern);;Name (pattern)".
  QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  if (out.isEmpty()) out << QStringLiteral("* (*)");
  return out.join(QStringLiteral(";;"));
}

int TessalyWindow::AskOpenFiles(const std::string& filter, std::vector<std::string>& paths) {
  if (!OnOwnThread() || shuttingDown) return -1;
  if (openHook) return openHook(filter, paths);
  QString f = filter == "*.*" ? QStringLiteral("%1 (*)").arg(T(TXT_ALL_FILES)) : DialogFilter(filter);
  QStringList chosen = QFileDialog::getOpenFileNames(this, T(TXT_BUTTON_ADD_FILE).remove(QStringLiteral("...")), QString(), f);
  if (chosen.isEmpty()) return 0;
  for (const QString& c : chosen) paths.push_back(c.toStdString());
  return 1;
}

int TessalyWindow::AskSaveFile(const std::string& filter, const std::string& defaultExt, std::string& path) {
  if (!OnOwnThread() || shuttingDown) return -1;
  if (saveHook) return saveHook(filter, defaultExt, path);
  QFileDialog box(this);
  box.setAcceptMode(QFileDialog::AcceptSave);
  box.setNameFilter(DialogFilter(filter));
  box.setDefaultSuffix(Q(defaultExt));
  // The core asks about existing files itself, with its own texts.
  box.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return 0;
  path = box.selectedFiles().first().toStdString();
  return 1;
}

void TessalyWindow::SetControlText(int control, const std::string& text) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, control, text] { SetControlText(control, text); },
                              Qt::QueuedConnection);
    return;
  }
  const QString t = Q(text);
  switch (control) {
    case CTL_WINDOWTITLE: setWindowTitle(t); break;
    case CTL_STATUS: statusLabel->setText(t); break;
    case CTL_TITLE: titleEdit->setText(t); break;
    case CTL_RESOLUTION: resolutionEdit->setText(t); break;
    case CTL_DELAY: delayEdit->setText(t); break;
    case CTL_DEFAUDIONBR: defAudioNbr->setText(t); break;
    case CTL_STRETCH: stretchEdit->setText(t); break;
    case CTL_JOBTIME:
      timeLabel->setText(t);
      ++progressUpdates;
      break;
    case CTL_OUTPUTFILE: outputFileLabel->setText(t); break;
    default: break;
  }
}

void TessalyWindow::SetControlCheck(int control, bool checked) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, control, checked] { SetControlCheck(control, checked); },
                              Qt::QueuedConnection);
    return;
  }
  SyncFieldsToWidgets();
}

void TessalyWindow::SetControlVisible(int control, bool visible) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, control, visible] { SetControlVisible(control, visible); },
                              Qt::QueuedConnection);
    return;
  }
  switch (control) {
    case CTL_START:
      startButton->setVisible(visible);
      startAction->setEnabled(visible);
      break;
    case CTL_STOP:
      stopButton->setVisible(visible);
      stopAction->setEnabled(visible);
      if (visible) stopButton->setFocus();
      break;
    case CTL_OUTPUTOPTIONS:
      optionsButton->setVisible(visible);
      optionsAction->setEnabled(visible);
      break;
    case CTL_STRETCH: stretchEdit->setVisible(visible); break;
    case CTL_STRETCHLABEL: stretchLabel->setVisible(visible); break;
    default: break;
  }
}

void TessalyWindow::SetControlEnabled(int control, bool enabled) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, control, enabled] { SetControlEnabled(control, enabled); },
                              Qt::QueuedConnection);
    return;
  }
  if (control == CTL_START) startButton->setEnabled(enabled);
  if (control == CTL_ADDVIDEOSOURCE) addVideoButton->setEnabled(enabled);
}

void TessalyWindow::ShowPage(int page) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, page] { ShowPage(page); }, Qt::QueuedConnection);
    return;
  }
  pages->setCurrentIndex(page == PAGE_LOG ? PAGE_LOG : PAGE_SOURCES);
  pageButton->setText(M(page == PAGE_LOG ? TXT_SHOW_SOURCES : TXT_SHOW_LOG));
}

void TessalyWindow::SetProgress(int pos, int range) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, pos, range] { SetProgress(pos, range); }, Qt::QueuedConnection);
    return;
  }
  if (range <= 0) {
    progressBar->setValue(0);
    return;
  }
  progressBar->setRange(0, range);
  progressBar->setValue(pos);
  // The whole-file AAC scan reports on our own thread: keep the window drawn meanwhile.
  if (range == 1000 && !dlg->JobRunning()) {
    scanShown = true;
    if (pages->currentIndex() != PAGE_LOG) ShowPage(PAGE_LOG);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TessalyWindow::SetProgressCell(int row, int column, const std::string& text) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, row, column, text] { SetProgressCell(row, column, text); },
                              Qt::QueuedConnection);
    return;
  }
  if (row < 0 || row > 2 || column < 1 || column > 5) return;
  if (QTableWidgetItem* cell = progressTable->item(row, column - 1)) {
    cell->setText(Q(text).trimmed());
    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
}

void TessalyWindow::SetRunning(bool running) {
  // The sources belong to the job while it runs: nothing that changes them can be used.
  sourcesPage->setEnabled(!running);
  addFileButton->setEnabled(!running);
  openAction->setEnabled(!running);
  clearAllAction->setEnabled(!running);
  saveProjectAction->setEnabled(!running);
  chaptersAction->setEnabled(!running);
  splitPointsAction->setEnabled(!running);
  optionsAction->setEnabled(!running);
  if (running) progressUpdates = 0;
}

void TessalyWindow::JobStateChanged(bool running) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, running] { JobStateChanged(running); }, Qt::QueuedConnection);
    return;
  }
  SetRunning(running);
  if (running) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) progressTable->item(r, c)->setText(QString());
    progressBar->setRange(0, 10000);
    progressBar->setValue(0);
    timeLabel->clear();
    jobTimer.start();
  }
}

void TessalyWindow::AddLogRow(const std::string& time, const std::string& text, int level) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, time, text, level] { AddLogRow(time, text, level); },
                              Qt::QueuedConnection);
    return;
  }
  auto* row = new QTreeWidgetItem({Q(time), Q(text)});
  row->setTextAlignment(0, Qt::AlignHCenter);
  row->setData(0, Qt::UserRole, level);
  row->setToolTip(1, Q(text));
  if (level >= 5) {
    QFont bold = row->font(1);
    bold.setBold(true);
    row->setFont(1, bold);
  }
  logList->addTopLevelItem(row);
  while (logList->topLevelItemCount() > int(AppLog::kMaxRows)) delete logList->takeTopLevelItem(0);
  logList->scrollToItem(row);
}

void TessalyWindow::ListsChanged() {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this] { ListsChanged(); }, Qt::QueuedConnection);
    return;
  }
  RefreshFileList();
  RefreshStreamTree();
}

void TessalyWindow::TextsChanged() {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this] { TextsChanged(); }, Qt::QueuedConnection);
    return;
  }
  RetranslateUi();
}

// ---------------------------------------------------------------- lists

void TessalyWindow::RefreshFileList() {
  const QSignalBlocker block(fileList);
  bool same = fileList->count() == int(dlg->session.files.size());
  for (int i = 0; same && i < fileList->count(); ++i)
    same = fileList->item(i)->text() == Q(dlg->session.files[size_t(i)].line);
  if (!same) {
    // Lines came or went: the list is drawn anew (the current line is kept by the selection).
    fileList->clear();
    for (const SourceFileEntry& f : dlg->session.files) {
      auto* item = new QListWidgetItem(Q(f.line), fileList);
      item->setToolTip(Q(f.path));
    }
  }
  for (int i = 0; i < fileList->count(); ++i) fileList->item(i)->setSelected(dlg->session.files[size_t(i)].selected);
  videoList->clear();
  for (const VideoSourceEntry& v : dlg->session.videoSources) videoList->addItem(Q(v.line));
}

void TessalyWindow::RefreshStreamTree() {
  if (dlg->JobRunning()) return;
  const QSignalBlocker block(streamTree);
  int selected = SelectedStream();
  int selectedKind = streamTree->currentItem() ? streamTree->currentItem()->data(0, kRoleKind).toInt() : 0;
  streamTree->clear();
  std::vector<StreamTreeItem>& items = dlg->session.streams.Items();
  for (int n = 0; n < int(items.size()); ++n) {
    auto* top = new QTreeWidgetItem(streamTree);
    top->setFlags((top->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    top->setData(0, kRoleKind, items[size_t(n)].kind);
    top->setData(0, kRoleIndex, n);
    top->setCheckState(0, items[size_t(n)].checked ? Qt::Checked : Qt::Unchecked);
    for (const StreamChildLine& c : StreamItemChildren(*dlg, n)) {
      auto* child = new QTreeWidgetItem(top);
      child->setData(0, kRoleKind, c.kind);
      child->setData(0, kRoleIndex, n);
      Qt::ItemFlags f = child->flags() & ~Qt::ItemIsUserCheckable;
      if (c.kind == STI_NAME) {
        f |= Qt::ItemIsEditable;
        child->setData(0, kRoleRaw, Q(items[size_t(n)].name));
      } else {
        f &= ~Qt::ItemIsEditable;
      }
      child->setFlags(f);
      child->setText(0, Q(c.text));
    }
    top->setText(0, Q(StreamItemLine(*dlg, n, true)));
    if (n == selected) {
      QTreeWidgetItem* current = top;
      for (int k = 0; k < top->childCount(); ++k)
        if (top->child(k)->data(0, kRoleKind).toInt() == selectedKind) current = top->child(k);
      streamTree->setCurrentItem(current);
    }
  }
}

// Texts only: a collapsed stream shows its language and name in its own line.
void TessalyWindow::RefreshStreamLines() {
  if (dlg->JobRunning()) return;
  const QSignalBlocker block(streamTree);
  for (int i = 0; i < streamTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = streamTree->topLevelItem(i);
    int n = top->data(0, kRoleIndex).toInt();
    std::vector<StreamChildLine> lines = StreamItemChildren(*dlg, n);
    for (int k = 0; k < top->childCount() && k < int(lines.size()); ++k) {
      top->child(k)->setText(0, Q(lines[size_t(k)].text));
      if (lines[size_t(k)].kind == STI_NAME) top->child(k)->setData(0, kRoleRaw, Q(dlg->session.streams.Nth(n)->name));
    }
    top->setText(0, Q(StreamItemLine(*dlg, n, !top->isExpanded())));
  }
}

int TessalyWindow::SelectedStream() const {
  QTreeWidgetItem* item = streamTree->currentItem();
  return item ? item->data(0, kRoleIndex).toInt() : -1;
}

void TessalyWindow::OnStreamSelectionChanged() {
  QTreeWidgetItem* item = streamTree->currentItem();
  int n = SelectedStream();
  StreamTreeItem* s = n >= 0 ? dlg->session.streams.Nth(n) : nullptr;
  syncing = true;
  if (s && s->kind == STI_AUDIO) delayEdit->setText(QString::number(s->delay));
  bool language = item && item->data(0, kRoleKind).toInt() == STI_LANGUAGE && s;
  if (language) {
    int k = FindStreamLanguage(s->languageCode);
    if (k >= 0)
      languageBox->setCurrentIndex(k);
    else
      languageBox->setEditText(Q(s->languageCode));
  }
  syncing = false;
  languageBox->setVisible(language);
  languageLabel->setVisible(language);
}

void TessalyWindow::OnStreamItemChanged(QTreeWidgetItem* item, int) {
  int n = item->data(0, kRoleIndex).toInt();
  StreamTreeItem* s = dlg->session.streams.Nth(n);
  if (!s) return;
  int kind = item->data(0, kRoleKind).toInt();
  if (!item->parent()) {
    s->checked = item->checkState(0) == Qt::Checked;
    return;
  }
  if (kind == STI_NAME) {
    (void)SetStreamName(*dlg, n, item->data(0, kRoleRaw).toString().toStdString());
    RefreshStreamLines();
  }
}

void TessalyWindow::OnFileSelectionChanged() {
  // Each command redraws the list: the choice is read before the first.
  std::vector<bool> chosen;
  for (int i = 0; i < fileList->count() && i < int(dlg->session.files.size()); ++i)
    chosen.push_back(fileList->item(i)->isSelected());
  for (int i = 0; i < int(chosen.size()); ++i) {
    AppCommand cmd;
    cmd.id = chosen[size_t(i)] ? IDM_SELFILE : IDM_DESELFILE;
    cmd.arg = i;
    (void)dlg->Dispatch(cmd);
  }
  // The title stored in the file of the line chosen last.
  const int current = fileList->currentRow();
  if (current >= 0 && current < int(chosen.size()) && chosen[size_t(current)]) {
    ShowFileTitle(*dlg, current);
    SyncFieldsToWidgets();
  }
}

void TessalyWindow::SyncFieldsToWidgets() {
  const WindowFields& f = dlg->session.fields;
  syncing = true;
  if (titleEdit->text().toStdString() != f.title) titleEdit->setText(Q(f.title));
  if (resolutionEdit->text().toStdString() != f.resolution) resolutionEdit->setText(Q(f.resolution));
  if (stretchEdit->text().toStdString() != f.stretch) stretchEdit->setText(Q(f.stretch));
  if (defAudioNbr->text().toStdString() != f.defAudioNbr) defAudioNbr->setText(Q(f.defAudioNbr));
  stretchEdit->setVisible(f.stretchVisible);
  stretchLabel->setVisible(f.stretchVisible);
  if (f.noAudio)
    noAudio->setChecked(true);
  else if (f.defAudio)
    defAudio->setChecked(true);
  else if (f.allAudio)
    allAudio->setChecked(true);
  else
    selAudio->setChecked(true);
  if (f.allSubtitles)
    allSubtitles->setChecked(true);
  else if (f.noSubtitles)
    noSubtitles->setChecked(true);
  else
    selSubtitles->setChecked(true);
  immediateAction->setChecked(dlg->session.options.addImmediately != 0);
  syncing = false;
  if (!dlg->JobRunning()) {
    // Check boxes a script changed (SELECT) show in the tree.
    const QSignalBlocker block(streamTree);
    for (int i = 0; i < streamTree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = streamTree->topLevelItem(i);
      if (StreamTreeItem* s = dlg->session.streams.Nth(top->data(0, kRoleIndex).toInt()))
        top->setCheckState(0, s->checked ? Qt::Checked : Qt::Unchecked);
    }
  }
}

// ---------------------------------------------------------------- context menus

void TessalyWindow::FileListMenu(const QPoint& at) {
  if (dlg->JobRunning()) return;
  QListWidgetItem* item = fileList->itemAt(at);
  const int row = item ? fileList->row(item) : -1;
  QMenu menu(this);
  for (const FileMenuEntry& e : FileContextMenu(*dlg, row)) {
    if (e.separatorBefore) menu.addSeparator();
    QAction* a;
    if (e.command == IDM_VIDEOINFORMATION) {
      // Shown in a dialog of the window, not printed.
      a = menu.addAction(Q(e.text), this, [this, row] { ShowFileInformation(row); });
    } else {
      const uint16_t id = e.command;
      const int32_t arg = e.arg;
      a = menu.addAction(Q(e.text), this, [this, id, arg] { dlg->PostCommand(id, arg); });
    }
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
    a->setEnabled(e.enabled);
  }
  menu.exec(fileList->viewport()->mapToGlobal(at));
}

void TessalyWindow::StreamTreeMenu(const QPoint& at) {
  if (dlg->JobRunning() || !streamTree->itemAt(at)) return;
  streamTree->setCurrentItem(streamTree->itemAt(at));
  int n = SelectedStream();
  if (n < 0) return;
  QMenu menu(this);
  for (const StreamMenuEntry& e : StreamContextMenu(*dlg, n)) {
    if (e.separatorBefore) menu.addSeparator();
    const uint16_t id = e.command;
    QAction* a = menu.addAction(Q(e.text), this, [this, id, n] { dlg->PostCommand(id, n); });
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
  }
  menu.exec(streamTree->viewport()->mapToGlobal(at));
}

void TessalyWindow::ProgressMenu(const QPoint& at) {
  QMenu menu(this);
  // Names the mode the item switches to.
  menu.addAction(dlg->session.fields.progressMode == 10 ? QStringLiteral("Byte-Genauigkeit")
                                                        : QStringLiteral("skaliert"),
                 this, [this] { dlg->PostCommand(IDM_PROGRESSMODE); });
  menu.exec(progressTable->viewport()->mapToGlobal(at));
}

void TessalyWindow::LogMenu(const QPoint& at) {
  QMenu menu(this);
  menu.addAction(T(TXT_SAVE_LOG), this, &TessalyWindow::SaveLog);
  menu.exec(logList->viewport()->mapToGlobal(at));
}

// ---------------------------------------------------------------- actions

void TessalyWindow::AddFilesFromDialog() {
  if (!dlg->JobRunning()) dlg->PostCommand(IDM_ADDFILE);
}

void TessalyWindow::SaveProject() { dlg->PostCommand(IDM_SAVECONFIG); }

void TessalyWindow::SaveLog() { dlg->PostCommand(IDM_SAVEPROTOCOLAS); }

void TessalyWindow::ShowFileInformation(int row) {
  if (row < 0 || row >= int(dlg->session.files.size())) return;
  dlg->PostCommand(IDM_INFOREPORT, 0, InfoCommandText(dlg->session.files[size_t(row)].path, std::string()));
}

void TessalyWindow::ShowText(const std::string& title, const std::string& text, const std::string& file) {
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, title, text, file] { ShowText(title, text, file); }, Qt::QueuedConnection);
    return;
  }
  // Not modal: the report's tree button asks for the tree while the report stays open.
  QDialog* view;
  if (title == "EBML-Tree") {
    view = new EBMLTreeDlg(*dlg, file, Q(text), this);
  } else if (title == "RIFF-Tree") {
    view = new RIFFChunkTreeDlg(*dlg, file, Q(text), this);
  } else {
    auto* report = new VideoInformationDlg(*dlg, file, Q(title), Q(text), this);
    // The tree of an AVI file is its RIFF chunk tree.
    std::string kindLine(1, '\n');
    kindLine += GetText(TXT_AVI_KIND) + ": ";
    if (text.find(kindLine) != std::string::npos) report->treeButton->setText(QStringLiteral("&RIFF-Tree"));
    connect(report, &VideoInformationDlg::treeWanted, this, [this](const QString& f) {
      dlg->PostCommand(IDM_INFOTREE, 0, InfoCommandText(f.toStdString(), std::string()));
    });
    view = report;
  }
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->show();
}

int TessalyWindow::AskFrameDuration(int64_t currentNs, int64_t& ns) {
  FrameRateDlg box(currentNs, QApplication::activeWindow() ? QApplication::activeWindow() : this);
  box.onBadValue = [this](const std::string& value) {
    dlg->Message(FormatText(TXT_REPAIR_BAD_DURATION, {value}), TXT_ERROR, MSG_ERROR);
  };
  if (box.exec() != QDialog::Accepted) return 0;
  ns = box.chosenNs;
  return 1;
}

int TessalyWindow::AskAviFlags(uint32_t fileFlags, uint32_t& flags) {
  AviFlagsDlg box(fileFlags, flags, QApplication::activeWindow() ? QApplication::activeWindow() : this);
  if (box.exec() != QDialog::Accepted) return 0;
  flags = box.Flags();
  return 1;
}

bool TessalyWindow::ReportState(uint16_t command, int value) {
  if (stopBackground) return false;
  if (!OnOwnThread()) {
    QMetaObject::invokeMethod(this, [this, command, value] { ShowState(command, value, true); }, Qt::QueuedConnection);
    return true;
  }
  ShowState(command, value, false);
  return true;
}

void TessalyWindow::ShowState(uint16_t command, int value, bool offThread) {
  if (command != IDM_BUILDRIFFSTATE) return;
  buildStates.push_back(value);
  buildStatesOffThread = buildStatesOffThread && offThread;
  statusLabel->setText(Q(FormatText(TXT_RIFF_TREE_STATE, {std::to_string(value)})));
  stateShown = true;
}

void TessalyWindow::RunInBackground(std::function<void()> work, std::function<void()> done) {
  if (!OnOwnThread() || shuttingDown) {
    work();
    done();
    return;
  }
  auto entry = std::make_unique<BackgroundWork>();
  BackgroundWork* raw = entry.get();
  background.push_back(std::move(entry));
  busyBar->show();
  raw->thread = std::thread([this, raw, work, done] {
    work();
    QMetaObject::invokeMethod(
        this,
        [this, raw, done] {
          FinishBackground(raw);
          if (!shuttingDown) done();
        },
        Qt::QueuedConnection);
  });
}

void TessalyWindow::FinishBackground(BackgroundWork* work) {
  for (auto it = background.begin(); it != background.end(); ++it) {
    if (it->get() != work) continue;
    if (work->thread.joinable()) work->thread.join();
    background.erase(it);
    break;
  }
  if (!background.empty()) return;
  busyBar->hide();
  if (stateShown) statusLabel->clear();
  stateShown = false;
}

void TessalyWindow::StopBackground() {
  // Walks that report their state stop at the next one; the others end on their own.
  stopBackground = true;
  for (auto& b : background)
    if (b->thread.joinable()) b->thread.join();
  background.clear();
}

void TessalyWindow::StartJob() {
  if (!startButton->isEnabled() || dlg->JobRunning()) return;
  // The user has seen what went wrong before and starts anyway.
  errorShown = false;
  dlg->PostCommand(IDM_STARTMUXING);
}

void TessalyWindow::StopJob() {
  if (!dlg->JobRunning()) return;
  stopPressed = true;
  dlg->OnStop();
}

void TessalyWindow::TogglePage() {
  dlg->PostCommand(pages->currentIndex() == PAGE_LOG ? IDM_CONFIGSOURCES : IDM_PROTOCOL);
}

void TessalyWindow::OpenOutputOptions() {
  if (dlg->JobRunning() || dispatching) return;
  SetStoreFileOptionsDlg box(*dlg, this);
  box.exec();
}

void TessalyWindow::OpenChapters() {
  if (dlg->JobRunning() || dispatching) return;
  ChapterDlg box(dlg->session.chapters.Root(), this);
  box.exec();
}

void TessalyWindow::OpenSplitPoints() {
  if (dlg->JobRunning() || dispatching) return;
  SplitPointsDlg box(dlg->session.splitPoints, this);
  if (box.exec() == QDialog::Accepted) {
    dlg->session.splitPoints.CopyFrom(box.Points());
    dlg->session.options.useSplitPoints = 1;
  }
}

QString TessalyWindow::ConverterProgram() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bramel-converter"));
}

void TessalyWindow::StartConverter() {
  // Started without arguments and not waited for; a failure only reaches the log.
  if (!launchHook || !launchHook(ConverterProgram()))
    dlg->Log(FormatText(TXT_CANNOT_OPEN, {ConverterProgram().toStdString()}), 4);
}

void TessalyWindow::ShowAbout() {
  QDialog box(this);
  box.setObjectName(QStringLiteral("about"));
  box.setWindowTitle(T(TXT_ABOUT_CAPTION));
  auto* layout = new QVBoxLayout(&box);
  auto* icon = new QLabel(&box);
  icon->setPixmap(windowIcon().pixmap(48, 48));
  auto* line = new QLabel(QStringLiteral("%1, %2").arg(T(TXT_PROGRAM_NAME), QStringLiteral(__DATE__)), &box);
  line->setObjectName(QStringLiteral("aboutline"));
  auto* version = new QLabel(Q(kBramelVersionText), &box);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  connect(ok, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addWidget(line, 0, Qt::AlignHCenter);
  layout->addWidget(version, 0, Qt::AlignHCenter);
  layout->addWidget(ok);
  box.exec();
}

// ---------------------------------------------------------------- drag and drop

void TessalyWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !dlg->JobRunning()) event->acceptProposedAction();
}

void TessalyWindow::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls() || dlg->JobRunning()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) dlg->PostCommand(IDM_DOADDFILE, 0, url.toLocalFile().toStdString());
  event->acceptProposedAction();
}
