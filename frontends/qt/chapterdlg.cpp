#include "frontends/qt/chapterdlg.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "core/diskfilestream.h"
#include "core/messages.h"
#include "core/texts.h"
#include "core/texts.h"
#include "subtitles/chapteredit.h"
#include "subtitles/chapterfiles.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr int kRoleLevel = Qt::UserRole + 1;
constexpr int kRoleIndex = Qt::UserRole + 2;
constexpr int kRoleDisplay = Qt::UserRole + 3;  // display number; -1 for the "<new>" row

CHAPTERS* LevelOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<CHAPTERS*>(item->data(0, kRoleLevel).value<quintptr>());
}
}  // namespace

ChapterDlg::ChapterDlg(CHAPTERS& chapters, QWidget* parent) : QDialog(parent), root(chapters) {
  setObjectName(QStringLiteral("ChapterDlg"));
  setWindowTitle(Q(GetText(TXT_CHAPTER_CAPTION)));
  auto* layout = new QVBoxLayout(this);
  tree = new QTreeWidget(this);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setHeaderHidden(true);
  tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  tree->setAcceptDrops(true);
  tree->viewport()->setAcceptDrops(true);
  tree->viewport()->installEventFilter(this);
  layout->addWidget(tree, 3);

  auto* row = new QHBoxLayout();
  insButton = new QPushButton(QStringLiteral("&Ins"), this);
  delButton = new QPushButton(QStringLiteral("&Del"), this);
  subButton = new QPushButton(QStringLiteral("&") + Q(GetText(TXT_CHAPTER_SUB)), this);
  saveButton = new QPushButton(QStringLiteral("&Save"), this);
  insButton->setShortcut(QKeySequence(Qt::Key_Insert));
  delButton->setShortcut(QKeySequence::Delete);
  for (QPushButton* b : {insButton, delButton, subButton, saveButton}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  row->addStretch(1);
  layout->addLayout(row);

  displays = new QTreeWidget(this);
  displays->setObjectName(QStringLiteral("displays"));
  displays->setColumnCount(2);
  displays->setHeaderLabels({QStringLiteral("Language"), QStringLiteral("String")});
  displays->setRootIsDecorated(false);
  displays->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  layout->addWidget(displays, 1);
  languageBox = new QComboBox(this);
  languageBox->setObjectName(QStringLiteral("language"));
  for (int k = 0; k < kChapterLanguageCount; ++k)
    languageBox->addItem(Q(ChapterLanguageText(k)), QString::fromLatin1(kChapterLanguages[k].code));
  auto* langRow = new QHBoxLayout();
  auto* langLabel = new QLabel(Q(GetText(TXT_LABEL_LANGUAGE)), this);
  langLabel->setBuddy(languageBox);
  langRow->addWidget(langLabel);
  langRow->addWidget(languageBox, 1);
  layout->addLayout(langRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  layout->addWidget(buttons);

  connect(insButton, &QPushButton::clicked, this, &ChapterDlg::InsertChapter);
  connect(delButton, &QPushButton::clicked, this, &ChapterDlg::DeleteChapter);
  connect(subButton, &QPushButton::clicked, this, &ChapterDlg::AddSubChapter);
  connect(saveButton, &QPushButton::clicked, this, &ChapterDlg::SaveChapters);
  connect(tree, &QTreeWidget::itemChanged, this, &ChapterDlg::OnLineEdited);
  connect(tree, &QTreeWidget::currentItemChanged, this, [this] { FillDisplays(); });
  connect(tree, &QWidget::customContextMenuRequested, this, &ChapterDlg::Menu);
  connect(displays, &QTreeWidget::itemChanged, this, &ChapterDlg::OnDisplayEdited);
  connect(displays, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    int i;
    CHAPTERS* level = SelectedLevel(i);
    if (!level || item->data(0, kRoleDisplay).toInt() != -1) return;
    level->SetDisplayCount(i, level->GetDisplayCount(i) + 1);
    FillDisplays();
  });
  connect(languageBox, QOverload<int>::of(&QComboBox::activated), this, [this](int k) {
    int i;
    CHAPTERS* level = SelectedLevel(i);
    QTreeWidgetItem* d = displays->currentItem();
    if (!level || !d || d->data(0, kRoleDisplay).toInt() < 0) return;
    level->SetDisplayLanguage(i, d->data(0, kRoleDisplay).toInt(), languageBox->itemData(k).toString().toStdString());
    FillDisplays();
  });
  resize(560, 460);
  Rebuild(nullptr, -1, false);
}

CHAPTERS* ChapterDlg::SelectedLevel(int& index) const {
  QTreeWidgetItem* item = tree->currentItem();
  if (!item) return nullptr;
  index = item->data(0, kRoleIndex).toInt();
  return LevelOf(item);
}

void ChapterDlg::Fill(QTreeWidgetItem* parent, CHAPTERS& level, CHAPTERS* selectLevel, int selectIndex,
                      QTreeWidgetItem** selected) {
  for (int i = 0; i < level.GetChapterCount(); ++i) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setText(0, Q(FormatChapterLine(level, i)));
    item->setToolTip(0, Q(ChapterToolTip(level, i)));
    item->setData(0, kRoleLevel, QVariant::fromValue(reinterpret_cast<quintptr>(&level)));
    item->setData(0, kRoleIndex, i);
    if (!level.IsEnabled(i)) item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    if (&level == selectLevel && i == selectIndex) *selected = item;
    if (level.HasChildren(i)) Fill(item, *level.GetChildren(i), selectLevel, selectIndex, selected);
  }
}

void ChapterDlg::Rebuild(CHAPTERS* selectLevel, int selectIndex, bool edit) {
  {
    const QSignalBlocker block(tree);
    tree->clear();
    QTreeWidgetItem* selected = nullptr;
    Fill(nullptr, root, selectLevel, selectIndex, &selected);
    tree->expandAll();
    if (selected) tree->setCurrentItem(selected);
  }
  if (edit && tree->currentItem()) tree->editItem(tree->currentItem(), 0);
  FillDisplays();
}

void ChapterDlg::FillDisplays() {
  const QSignalBlocker block(displays);
  displays->clear();
  int i;
  if (CHAPTERS* level = SelectedLevel(i)) {
    for (int d = 0; d < level->GetDisplayCount(i); ++d) {
      auto* row = new QTreeWidgetItem(displays, {Q(level->GetDisplayLanguage(i, d)), Q(level->GetDisplayString(i, d))});
      row->setFlags(row->flags() | Qt::ItemIsEditable);
      row->setData(0, kRoleDisplay, d);
    }
    auto* add = new QTreeWidgetItem(displays, {QStringLiteral("<new>"), QString()});
    add->setData(0, kRoleDisplay, -1);
  }
}

void ChapterDlg::OnLineEdited(QTreeWidgetItem* item, int) {
  CHAPTERS* level = LevelOf(item);
  int i = item->data(0, kRoleIndex).toInt();
  // A line that cannot be read keeps the chapter as it was, and says so.
  const std::string text = item->text(0).toStdString();
  const bool ok = ApplyChapterLine(*level, i, text) == 1;
  Rebuild(level, i, false);
  if (!ok) {
    const QString why = Q(FormatText(TXT_CHAPTER_BAD, {text}));
    tree->setToolTip(why);
    QToolTip::showText(tree->mapToGlobal(QPoint(0, 0)), why, tree);
  } else {
    tree->setToolTip(QString());
  }
}

void ChapterDlg::OnDisplayEdited(QTreeWidgetItem* item, int column) {
  int i;
  CHAPTERS* level = SelectedLevel(i);
  int d = item->data(0, kRoleDisplay).toInt();
  if (!level || d < 0) return;
  if (column == 0) level->SetDisplayLanguage(i, d, item->text(0).toStdString());
  if (column == 1) level->SetDisplayString(i, d, item->text(1).toStdString());
  if (d == 0) Rebuild(level, i, false);
}

void ChapterDlg::InsertChapter() {
  int i = -1;
  CHAPTERS* level = SelectedLevel(i);
  if (!level) level = &root;
  int at = ::InsertChapter(*level);
  Rebuild(level, at, true);
}

void ChapterDlg::DeleteChapter() {
  int i;
  CHAPTERS* level = SelectedLevel(i);
  if (!level) return;
  level->DeleteChapter(i);
  Rebuild(level, i < level->GetChapterCount() ? i : level->GetChapterCount() - 1, false);
}

void ChapterDlg::AddSubChapter() {
  int i = -1;
  CHAPTERS* level = SelectedLevel(i);
  int index = -1;
  CHAPTERS* in = ::AddSubChapter(root, level, i, index);
  if (in) Rebuild(in, index, true);
}

void ChapterDlg::ToggleEnabled() {
  int i;
  if (CHAPTERS* level = SelectedLevel(i)) {
    ::ToggleEnabled(*level, i);
    Rebuild(level, i, false);
  }
}

void ChapterDlg::ToggleHidden() {
  int i;
  if (CHAPTERS* level = SelectedLevel(i)) {
    ::ToggleHidden(*level, i);
    Rebuild(level, i, false);
  }
}

void ChapterDlg::Menu(const QPoint& at) {
  if (QTreeWidgetItem* item = tree->itemAt(at)) tree->setCurrentItem(item);
  int i;
  CHAPTERS* level = SelectedLevel(i);
  if (!level) return;
  QMenu menu(this);
  menu.addAction(Q(EnableMenuText(*level, i)), this, &ChapterDlg::ToggleEnabled);
  menu.addAction(Q(HideMenuText(*level, i)), this, &ChapterDlg::ToggleHidden);
  menu.exec(tree->viewport()->mapToGlobal(at));
}

void ChapterDlg::SaveChapters() {
  std::string path;
  if (saveHook) {
    if (saveHook(path) != 1) return;
  } else {
    path = QFileDialog::getSaveFileName(this, saveButton->text().remove(QLatin1Char('&')), QString(),
                                        QStringLiteral("Save Chapter File (*.cx3);;XML (*.xml)"))
               .toStdString();
    if (path.empty()) return;
  }
  DISKFILESTREAM out;
  if (out.Open(path, DFS_WRITE | DFS_STAGED) != 1 || ::SaveChapters(root, path, &out) != 1) {
    out.Discard();
    ShowMessage(GetText(TXT_TARGET_NOT_OPENED), GetText(TXT_ERROR), MSG_ERROR);
    return;
  }
  out.MarkComplete();
  out.Close();
  if (out.HasWriteError()) ShowMessage(GetText(TXT_TARGET_NOT_OPENED), GetText(TXT_ERROR), MSG_ERROR);
}

int ChapterDlg::ImportFiles(const QStringList& paths) {
  int used = 0;
  for (const QString& p : paths) {
    DISKFILESTREAM in;
    if (in.Open(p.toStdString(), DFS_READ) != 1) continue;
    if (ImportIFrameList(root, &in, iFrameCounter) > 0) {
      ++used;
      continue;
    }
    in.Seek(0);
    if (ImportChapterXML(root, &in) == 1) ++used;
  }
  Rebuild(nullptr, -1, false);
  return used;
}

bool ChapterDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDropEvent*>(event);
      if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        return true;
      }
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      QStringList paths;
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
      ImportFiles(paths);
      e->acceptProposedAction();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
