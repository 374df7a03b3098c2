#pragma once
// The split point editor: a list of split points edited on a copy; OK hands the copy back.
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "mux/splitpoints.h"

class SplitPointsDlg : public QDialog {
  Q_OBJECT
 public:
  SplitPointsDlg(const SPLITPOINTLIST& points, QWidget* parent = nullptr);
  const SPLITPOINTLIST& Points() const { return points; }
  QLineEdit* input;
  QListWidget* list;
  QPushButton* addButton;
  QPushButton* removeButton;

 public slots:
  // "+": the text becomes a split point, or stays in the field when it cannot be read.
  void AddPoint();
  // "-": the selected split point goes.
  void RemovePoint();

 private:
  SPLITPOINTLIST points;
  void Refresh();
};
