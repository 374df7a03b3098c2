#include "frontends/qt/splitpointsdlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/texts.h"
#include "core/texts.h"

SplitPointsDlg::SplitPointsDlg(const SPLITPOINTLIST& given, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SplitPointsDlg"));
  setWindowTitle(QString::fromStdString(GetText(TXT_SPLIT_CAPTION)));
  points.CopyFrom(given);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Time:  1:17:25.500 or 1h17m25s500 or 77m25"), this));
  layout->addWidget(
      new QLabel(QStringLiteral("Chapters: chapter 3  or  chapter 2.*  =>  2.1, 2.2, 2.3, ...."), this));
  auto* row = new QHBoxLayout();
  input = new QLineEdit(this);
  input->setObjectName(QStringLiteral("input"));
  addButton = new QPushButton(QStringLiteral("+"), this);
  addButton->setObjectName(QStringLiteral("add"));
  addButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Plus));
  removeButton = new QPushButton(QStringLiteral("-"), this);
  removeButton->setObjectName(QStringLiteral("remove"));
  removeButton->setShortcut(QKeySequence::Delete);
  row->addWidget(input, 1);
  row->addWidget(addButton);
  row->addWidget(removeButton);
  layout->addLayout(row);
  list = new QListWidget(this);
  list->setObjectName(QStringLiteral("list"));
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(addButton, &QPushButton::clicked, this, &SplitPointsDlg::AddPoint);
  connect(input, &QLineEdit::returnPressed, this, &SplitPointsDlg::AddPoint);
  connect(removeButton, &QPushButton::clicked, this, &SplitPointsDlg::RemovePoint);
  // Enter in the field adds; it must not close the dialog.
  for (QPushButton* b : buttons->findChildren<QPushButton*>()) b->setAutoDefault(false);
  Refresh();
}

void SplitPointsDlg::AddPoint() {
  if (input->text().trimmed().isEmpty()) return;
  if (points.Add(input->text().toStdString()) != 1) {
    input->setToolTip(QString::fromStdString(FormatText(TXT_SPLIT_BAD, {input->text().toStdString()})));
    input->selectAll();
    return;
  }
  input->setToolTip(QString());
  input->clear();
  Refresh();
}

void SplitPointsDlg::RemovePoint() {
  int row = list->currentRow();
  if (row < 0 || points.Remove(row) != 1) return;
  Refresh();
}

void SplitPointsDlg::Refresh() {
  list->clear();
  for (const SPLITPOINT& p : points.Points()) list->addItem(QString::fromStdString(RenderSplitPoint(p)));
}
