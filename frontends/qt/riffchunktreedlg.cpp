#include "frontends/qt/riffchunktreedlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <vector>

#include "app/frontend.h"
#include "app/inforeport.h"
#include "app/tessalydlg.h"

void FillIndentedTree(QTreeWidget* tree, const QString& text) {
  tree->clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    int blanks = 0;
    while (blanks < line.size() && line[blanks] == QLatin1Char(' ')) ++blanks;
    size_t level = size_t(blanks / 2);
    if (level > parents.size()) level = parents.size();
    parents.resize(level);
    auto* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
    item->setText(0, line.mid(blanks));
    parents.push_back(item);
  }
  if (tree->topLevelItemCount() > 0) tree->expandItem(tree->topLevelItem(0));
}

RIFFChunkTreeDlg::RIFFChunkTreeDlg(TessalyDlg& d, const std::string& f, const QString& text, QWidget* parent)
    : QDialog(parent), dlg(d), file(f) {
  setObjectName(QStringLiteral("RIFFChunkTreeDlg"));
  setWindowTitle(QStringLiteral("RIFF-Tree - ") + QString::fromStdString(file));
  auto* layout = new QVBoxLayout(this);
  tree = new QTreeWidget(this);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(tree, 1);
  auto* row = new QHBoxLayout();
  saveButton = new QPushButton(QStringLiteral("&Save"), this);
  saveButton->setObjectName(QStringLiteral("c1311"));
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  row->addStretch(1);
  row->addWidget(saveButton);
  row->addWidget(close);
  layout->addLayout(row);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(saveButton, &QPushButton::clicked, this, [this] {
    std::string path;
    if (dlg.frontEnd.AskSaveFile("Text file (*.txt)|*.txt||", "txt", path) != 1 || path.empty()) return;
    dlg.PostCommand(IDM_INFOTREE, 0, InfoCommandText(file, path));
  });
  FillIndentedTree(tree, text);
  resize(760, 560);
}
