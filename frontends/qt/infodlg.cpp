#include "frontends/qt/infodlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/appcommand.h"
#include "app/avirepair.h"
#include "app/frontend.h"
#include "app/inforeport.h"
#include "app/tessalydlg.h"
#include "core/diskfilestream.h"
#include "frontends/qt/riffchunktreedlg.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Asks for a file and lets the core write the view into it.
void SaveView(TessalyDlg& dlg, uint16_t command, const std::string& file, const std::string& filter, int32_t arg = 0) {
  std::string path;
  if (dlg.frontEnd.AskSaveFile(filter, "txt", path) != 1 || path.empty()) return;
  dlg.PostCommand(command, arg, InfoCommandText(file, path));
}
}  // namespace

VideoInformationDlg::VideoInformationDlg(TessalyDlg& d, const std::string& f, const QString& title,
                                         const QString& text, QWidget* parent)
    : QDialog(parent), dlg(d), file(f) {
  setObjectName(QStringLiteral("VideoInformationDlg"));
  setWindowTitle(title + QStringLiteral(" - ") + Q(file));
  auto* layout = new QVBoxLayout(this);
  report = new QPlainTextEdit(this);
  report->setObjectName(QStringLiteral("c1077"));
  report->setReadOnly(true);
  report->setLineWrapMode(QPlainTextEdit::NoWrap);
  report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  report->setPlainText(text);
  layout->addWidget(report, 1);
  auto* row = new QHBoxLayout();
  saveButton = new QPushButton(QStringLiteral("&Save"), this);
  saveButton->setObjectName(QStringLiteral("c1297"));
  treeButton = new QPushButton(QStringLiteral("&EBML-Tree"), this);
  treeButton->setObjectName(QStringLiteral("tree"));
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  row->addWidget(saveButton);
  row->addWidget(treeButton);
  countButton = new QPushButton(QStringLiteral("Count &frames"), this);
  countButton->setObjectName(QStringLiteral("countframes"));
  row->addWidget(countButton);
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(saveButton, &QPushButton::clicked, this,
          [this] { SaveView(dlg, IDM_INFOREPORT, file, "UTF-8 Text file (*.txt)|*.txt||"); });
  connect(treeButton, &QPushButton::clicked, this, [this] { emit treeWanted(Q(file)); });
  connect(countButton, &QPushButton::clicked, this,
          [this] { dlg.PostCommand(IDM_INFOREPORT, INFO_FULL, InfoCommandText(file, std::string())); });

  // The repairs: the report's context menu fills the patch list shown below it.
  report->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(report, &QWidget::customContextMenuRequested, this, &VideoInformationDlg::ReportMenu);
  patches = new QPlainTextEdit(this);
  patches->setObjectName(QStringLiteral("patches"));
  patches->setReadOnly(true);
  patches->setLineWrapMode(QPlainTextEdit::NoWrap);
  patches->setFont(report->font());
  patches->setMaximumHeight(110);
  layout->insertWidget(1, patches);
  applyButton = new QPushButton(QString::fromUtf8("\xC3\x84nderungen \xC3\xBC" "bernehmen"), this);
  applyButton->setObjectName(QStringLiteral("c1078"));
  row->insertWidget(2, applyButton);
  connect(applyButton, &QPushButton::clicked, this, &VideoInformationDlg::Apply);
  auto candidate = std::make_unique<AVIREPAIR>();
  if (candidate->Load(file) == 1) repair = std::move(candidate);
  patches->setVisible(repair != nullptr);
  countButton->setVisible(repair == nullptr);  // an AVI report has its counts from the index
  applyButton->setVisible(repair != nullptr);
  ShowPatches();
  resize(720, 560);
}

VideoInformationDlg::~VideoInformationDlg() = default;

void VideoInformationDlg::ReportMenu(const QPoint& at) {
  struct Item {
    uint16_t id;
    const char* text;
    bool repairs;
  };
  static const Item kItems[] = {
      {IDM_REPAIRDURATIONS, "defekte dwDuration-Werte reparieren", true},
      {IDM_REPAIRMICROSECPERFRAME, "fehlerhaften dwMicroSecPerFrame-Wert reparieren", true},
      {IDM_CHANGEFRAMERATE, "Framerate \xC3\xA4ndern...", true},
      {IDM_CHANGEAVIFLAGS, "MainAVIHeader.dwFlags \xC3\xA4ndern", true},
      {IDM_REPAIRTOTALFRAMES, "MainAVIHeader.dwTotalFrames reparieren", true},
      {IDM_SAVEREPORTAS, "speichern als...", false},
  };
  QMenu menu(this);
  for (const Item& item : kItems) {
    if (item.repairs && !repair) continue;
    if (item.id == IDM_SAVEREPORTAS && repair) menu.addSeparator();
    QAction* a = menu.addAction(QString::fromUtf8(item.text));
    const uint16_t id = item.id;
    connect(a, &QAction::triggered, this, [this, id] {
      std::vector<std::string> lines;
      for (const QString& l : report->toPlainText().split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      AVIREPAIR none;
      if (OnReportMenuCommand(dlg, repair ? *repair : none, lines, id) == 1) ShowPatches();
    });
  }
  menu.exec(report->viewport()->mapToGlobal(at));
}

void VideoInformationDlg::ShowPatches() {
  if (!repair) return;
  QString text;
  for (const std::string& l : repair->PatchLines()) text += Q(l) + QLatin1Char('\n');
  patches->setPlainText(text);
  applyButton->setEnabled(true);
}

void VideoInformationDlg::Apply() {
  if (!repair) return;
  // The checked write closes the file in the file list first; the dialog closes once it
  // has been written.
  if (ApplyAviRepair(dlg, *repair) == 1) {
    close();
    return;
  }
  ShowPatches();
}

EBMLTreeDlg::EBMLTreeDlg(TessalyDlg& d, const std::string& f, const QString& text, QWidget* parent)
    : QDialog(parent), dlg(d), file(f) {
  setObjectName(QStringLiteral("EBMLTreeDlg"));
  setWindowTitle(QStringLiteral("EBML-Tree - ") + Q(file));
  auto* layout = new QVBoxLayout(this);
  tree = new QTreeWidget(this);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(tree, 1);
  auto* row = new QHBoxLayout();
  absolute = new QRadioButton(QStringLiteral("&absolute"), this);
  absolute->setObjectName(QStringLiteral("c1286"));
  absolute->setChecked(true);
  relative = new QRadioButton(QStringLiteral("&relative"), this);
  relative->setObjectName(QStringLiteral("c1287"));
  saveButton = new QPushButton(QStringLiteral("&Save"), this);
  saveButton->setObjectName(QStringLiteral("c1311"));
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  row->addWidget(absolute);
  row->addWidget(relative);
  row->addStretch(1);
  row->addWidget(saveButton);
  row->addWidget(close);
  layout->addLayout(row);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(absolute, &QRadioButton::toggled, this, [this] { Rebuild(); });
  connect(saveButton, &QPushButton::clicked, this,
          [this] { SaveView(dlg, IDM_INFOTREE, file, "Text file (*.txt)|*.txt||", relative->isChecked() ? INFO_RELATIVE : 0); });
  Fill(text);
  resize(720, 560);
}

void EBMLTreeDlg::Fill(const QString& text) { FillIndentedTree(tree, text); }

// Read off the window's thread; the dialog may be gone when the tree is ready.
void EBMLTreeDlg::Rebuild() {
  const std::string path = file;
  const bool fromStart = absolute->isChecked();
  auto text = std::make_shared<QString>();
  QPointer<EBMLTreeDlg> self(this);
  dlg.frontEnd.RunInBackground(
      [path, fromStart, text] {
        DISKFILESTREAM in;
        if (in.Open(path, DFS_READ) != 1) return;
        for (const std::string& l : BuildEBMLTree(&in, fromStart)) *text += Q(l) + QLatin1Char('\n');
        in.Close();
      },
      [self, text] {
        if (self && !text->isEmpty()) self->Fill(*text);
      });
}
