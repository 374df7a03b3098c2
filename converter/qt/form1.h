#pragma once
// The converter's window: a banner of four clickable images over the list of files, and
// the small frame that is the whole window when a file was named on the command line.
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "converter/core/convlist.h"

// An image or label that acts as a button: by mouse, and by Space or Enter when it has the
// keyboard focus.
class ClickableImage : public QLabel {
  Q_OBJECT
 public:
  explicit ClickableImage(QWidget* parent = nullptr) : QLabel(parent) {}
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class Form1 : public QWidget {
  Q_OBJECT
 public:
  // Stand-ins for the modal dialogs, so that tests can act as the user.
  using FileChooser = std::function<QStringList(QWidget* parent)>;
  using AboutShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  explicit Form1(QWidget* parent = nullptr);

  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetAboutShower(AboutShower shower) { about_ = std::move(shower); }

  // Adds a row per path with a recognised extension; returns the number added.
  int AddFiles(const QStringList& paths);
  // Command-line mode: the frame alone, one row for path, converted at once (from the event
  // loop); finished() tells when it is over.
  void StartCommandLine(const QString& path);
  [[nodiscard]] bool CommandLineMode() const { return command_line_; }
  [[nodiscard]] const bramelconv::ConvList& List() const { return list_; }
  void SetReplaceExisting(bool replace) { list_.SetReplaceExisting(replace); }
  [[nodiscard]] static QString AboutText();

  // The controls, named as the window's designer named them.
  ClickableImage* Image1;  // add files
  ClickableImage* Image2;  // clear the list
  ClickableImage* Image3;  // convert
  ClickableImage* Image4;  // about
  // The captions under the four images (they act as the images do).
  ClickableImage* Caption1;
  ClickableImage* Caption2;
  ClickableImage* Caption3;
  ClickableImage* Caption4;
  // Shown on the empty list: files can be dropped on it.
  QLabel* EmptyHint;
  QTreeWidget* ListView1;
  QFrame* Frame1;
  QLabel* Label1;  // file name
  QLabel* Label2;  // target form
  QLabel* Label3;  // progress
  ClickableImage* Image5;  // close
  ClickableImage* Label4;  // "Close"

 public slots:
  void AddFilesFromDialog();
  void ClearList();
  void ConvertList();
  void ShowAbout();

 signals:
  // Command-line mode is over: 0 when the file was converted, 1 when it failed.
  void finished(int code);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshRows();
  void RefreshRow(size_t row);

  bramelconv::ConvList list_;
  FileChooser chooser_;
  AboutShower about_;
  QWidget* banner_ = nullptr;
  bool command_line_ = false;
};
