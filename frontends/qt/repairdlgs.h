#pragma once
// The two small dialogs of the AVI repairs: a new frame rate (dialog 152) and the main
// header's flags (dialog 153). The core decides what they mean; they only ask.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FrameRateDlg : public QDialog {
  Q_OBJECT
 public:
  // currentNs: the file's frame duration, offered in fps.
  FrameRateDlg(int64_t currentNs, QWidget* parent);
  QLineEdit* value;
  QRadioButton* fps;
  QRadioButton* uspf;
  QRadioButton* nspf;
  QPushButton* okButton;
  // The chosen duration in ns (rounded to 100 ns), once accepted.
  int64_t chosenNs = 0;
  // Shows the core's message when the value cannot be used.
  std::function<void(const std::string& value)> onBadValue;

 private:
  void Accept();
};

class AviFlagsDlg : public QDialog {
  Q_OBJECT
 public:
  AviFlagsDlg(uint32_t fileFlags, uint32_t flags, QWidget* parent);
  std::vector<QCheckBox*> boxes;  // in the order of kAviFlagNames
  QPushButton* resetButton;
  QPushButton* okButton;
  uint32_t Flags() const;

 private:
  uint32_t fileFlags;
  void Show(uint32_t flags);
};
