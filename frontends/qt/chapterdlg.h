#pragma once
// The chapter editor over the window's chapter set: one line per chapter ("begin - end>
// title", edited in place), Ins, Del, Subchapter, the enable and hide switches, the
// displays of the selected chapter, saving, and I-frame lists or chapter XML dropped on
// the tree.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "subtitles/chapters.h"

class ChapterDlg : public QDialog {
  Q_OBJECT
 public:
  ChapterDlg(CHAPTERS& chapters, QWidget* parent = nullptr);
  // Stand-in for the save dialog (tests): 1 with a path, 0 cancelled.
  std::function<int(std::string& path)> saveHook;

  QTreeWidget* tree;
  QTreeWidget* displays;
  QComboBox* languageBox;
  QPushButton* insButton;
  QPushButton* delButton;
  QPushButton* subButton;
  QPushButton* saveButton;

  // The list and index of the selected chapter; null when none is selected.
  CHAPTERS* SelectedLevel(int& index) const;
  // Adds the chapters of dropped files (I-frame lists, chapter XML); the number of files used.
  int ImportFiles(const QStringList& paths);

 public slots:
  void InsertChapter();
  void DeleteChapter();
  void AddSubChapter();
  void SaveChapters();
  void ToggleEnabled();
  void ToggleHidden();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CHAPTERS& root;
  int iFrameCounter = 0;
  void Rebuild(CHAPTERS* selectLevel, int selectIndex, bool edit);
  void Fill(QTreeWidgetItem* parent, CHAPTERS& level, CHAPTERS* selectLevel, int selectIndex,
            QTreeWidgetItem** selected);
  void FillDisplays();
  void OnLineEdited(QTreeWidgetItem* item, int column);
  void OnDisplayEdited(QTreeWidgetItem* item, int column);
  void Menu(const QPoint& at);
};
