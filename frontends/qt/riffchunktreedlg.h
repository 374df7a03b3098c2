#pragma once
// The RIFF chunk tree of an AVI file (RIFFChunkTreeDlg), as the core builds it; Save lets the
// core write it again, one line per item ended by CR LF.
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <string>

class TessalyDlg;

// Fills a tree widget from the lines of a tree text: two blanks of indent per level.
void FillIndentedTree(QTreeWidget* tree, const QString& text);

class RIFFChunkTreeDlg : public QDialog {
  Q_OBJECT
 public:
  RIFFChunkTreeDlg(TessalyDlg& dlg, const std::string& file, const QString& text, QWidget* parent);
  QTreeWidget* tree;
  QPushButton* saveButton;

 private:
  TessalyDlg& dlg;
  std::string file;
};
