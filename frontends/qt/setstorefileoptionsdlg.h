#pragma once
// The output options dialog: the window's settings tree and option fields, edited on a
// copy (StoreFileOptions) that OK puts in place of the window's and cancel drops. Every
// control carries the object name "c" + its control number.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <functional>
#include <vector>

#include "app/storefileoptions.h"

// A spin control whose steps and text come from the dialog's rules.
class StepField : public QAbstractSpinBox {
  Q_OBJECT
 public:
  StepField(std::function<void(bool up)> step, std::function<QString()> text, QWidget* parent);
  void stepBy(int steps) override;
  void Refresh();

 signals:
  void stepped();

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

 private:
  std::function<void(bool)> stepFn;
  std::function<QString()> textFn;
};

class SetStoreFileOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  SetStoreFileOptionsDlg(TessalyDlg& dlg, QWidget* parent = nullptr);
  StoreFileOptions& Model() { return model; }
  // The control with the given number.
  template <class W>
  W* Control(int id) const {
    return findChild<W*>(QStringLiteral("c%1").arg(id));
  }
  // The group pages: 0 input general, 1 input AVI/MP3/M2F2, 2 output general, 3 AVI, 4 MKV.
  QStackedWidget* groups;

 public slots:
  void accept() override;

 private:
  TessalyDlg& dlg;
  StoreFileOptions model;
  bool splitPointsTaken = false;
  int laceKind = 0;
  std::vector<std::function<void()>> refreshers;
  // Reads the number and text fields back into the copy (OK).
  std::function<void()> accepters;

  QCheckBox* Check(QWidget* parent, int id, int text, const SettingKey& key);
  QCheckBox* OpenBit(QWidget* parent, int id, int text, uint32_t bit);
  QSpinBox* Number(QWidget* parent, int id, int64_t value, int low, int high);
  StepField* Step(QWidget* parent, int id, std::function<void(bool)> step, std::function<QString()> text);
  void RefreshAll();
  QWidget* InputGeneralPage();
  QWidget* InputAviPage();
  QWidget* OutputGeneralPage();
  QWidget* OutputAviPage();
  QWidget* OutputMkvPage();
};
