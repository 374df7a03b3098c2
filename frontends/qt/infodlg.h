#pragma once
// The information views of a source file: the report (VideoInformationDlg) and the element
// tree (EBMLTreeDlg). The core builds both; these dialogs show them, save them through the
// core's commands and rebuild the tree with positions relative to the parent element.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>
#include <string>

class AVIREPAIR;
class TessalyDlg;

class VideoInformationDlg : public QDialog {
  Q_OBJECT
 public:
  VideoInformationDlg(TessalyDlg& dlg, const std::string& file, const QString& title, const QString& text,
                      QWidget* parent);
  ~VideoInformationDlg() override;
  QPlainTextEdit* report;
  QPushButton* saveButton;
  QPushButton* treeButton;
  // Matroska files: the report again with every block read and its frames counted.
  QPushButton* countButton;
  // AVI files: the patch list the report's context menu (menu 151) fills, and the button
  // that writes it (1078).
  QPlainTextEdit* patches;
  QPushButton* applyButton;

 signals:
  // The tree button: the element tree of the same file.
  void treeWanted(const QString& file);

 private:
  TessalyDlg& dlg;
  std::string file;
  std::unique_ptr<AVIREPAIR> repair;  // null unless the file is an AVI file with readable headers
  void ReportMenu(const QPoint& at);
  void ShowPatches();
  void Apply();
};

class EBMLTreeDlg : public QDialog {
  Q_OBJECT
 public:
  EBMLTreeDlg(TessalyDlg& dlg, const std::string& file, const QString& text, QWidget* parent);
  QTreeWidget* tree;
  QRadioButton* absolute;
  QRadioButton* relative;
  QPushButton* saveButton;
  // Fills the tree from the lines of a tree text (two blanks of indent per level).
  void Fill(const QString& text);

 private:
  TessalyDlg& dlg;
  std::string file;
  void Rebuild();
};
