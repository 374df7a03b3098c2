#pragma once
// The main window: the Qt face of TessalyDlg. Everything the window does goes through the
// core (commands, the state it owns, the helpers of app/); the window only shows it, and
// carries calls from the job's threads over to its own thread.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/tessalydlg.h"

class QMenu;
class QAction;

class TessalyWindow : public QMainWindow, public IFrontEnd {
  Q_OBJECT
 public:
  explicit TessalyWindow(QWidget* parent = nullptr);
  ~TessalyWindow() override;

  // The window's initialisation with the program's paths and command-line arguments
  // (files and scripts, "-b0rk"); -1 when the program must quit.
  int Start(const AppPaths& paths, const std::vector<std::string>& args);
  TessalyDlg& Dlg() { return *dlg; }

  // Stand-ins for the modal dialogs, so that tests can act as the user. Each is used
  // instead of its dialog when set.
  std::function<int(const std::string& text, const std::string& caption, int flags)> messageHook;
  std::function<int(const std::string& filter, std::vector<std::string>& paths)> openHook;
  std::function<int(const std::string& filter, const std::string& ext, std::string& path)> saveHook;
  // Starts a program without waiting; true when it started.
  std::function<bool(const QString& program)> launchHook;

  // IFrontEnd; the calls from other threads are carried over to the window's thread.
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  int AskOpenFiles(const std::string& filter, std::vector<std::string>& paths) override;
  int AskSaveFile(const std::string& filter, const std::string& defaultExt,
                  std::string& path) override;
  void SetControlText(int control, const std::string& text) override;
  void SetControlCheck(int control, bool checked) override;
  void SetControlVisible(int control, bool visible) override;
  void SetControlEnabled(int control, bool enabled) override;
  void ShowPage(int page) override;
  void SetProgress(int pos, int range) override;
  void SetProgressCell(int row, int column, const std::string& text) override;
  void JobStateChanged(bool running) override;
  void AddLogRow(const std::string& time, const std::string& text, int level) override;
  void ListsChanged() override;
  void TextsChanged() override;
  void CommandPosted() override;
  // Reports and trees of the information views, in dialogs of their own.
  void ShowText(const std::string& title, const std::string& text, const std::string& file) override;
  // Shown in the status bar; from the thread building a view.
  bool ReportState(uint16_t command, int value) override;
  // On a thread of its own, so that the window is drawn and answers meanwhile; done comes
  // back to the window's thread (not at all once the window is closing).
  void RunInBackground(std::function<void()> work, std::function<void()> done) override;
  // The repair dialogs of an AVI report (frame rate 152, flags 153).
  int AskFrameDuration(int64_t currentNs, int64_t& ns) override;
  int AskAviFlags(uint32_t fileFlags, uint32_t& flags) override;
  // An error shown since the user last pressed Start: a script's START then starts no job,
  // as in the console.
  bool ErrorsShown() override { return errorShown; }
  // Work of RunInBackground not yet done.
  bool BackgroundBusy() const { return !background.empty(); }
  // The IDM_BUILDRIFFSTATE values shown, in order, and whether every one was reported from
  // another thread than the window's (tests check both).
  const std::vector<int>& BuildStates() const { return buildStates; }
  bool BuildStatesOffThread() const { return buildStatesOffThread; }

  // The program that the converter button starts.
  static QString ConverterProgram();
  // Filter of the core ("Name|*.a;*.b|Other|*.c||") as a file dialog's filter.
  static QString DialogFilter(const std::string& filter);
  // The position in the stream tree of the selected item's stream; -1 when none.
  int SelectedStream() const;
  // Progress figures shown since the job started (tests check they keep coming).
  int ProgressUpdates() const { return progressUpdates; }

  // Controls, named by their roles.
  QListWidget* fileList;
  QListWidget* videoList;
  QTreeWidget* streamTree;
  QTreeWidget* logList;
  QTableWidget* progressTable;
  QProgressBar* progressBar;
  QStackedWidget* pages;
  QPushButton* addFileButton;
  QPushButton* addVideoButton;
  QPushButton* optionsButton;
  QPushButton* startButton;
  QPushButton* stopButton;
  QPushButton* converterButton;
  QPushButton* pageButton;
  QLineEdit* titleEdit;
  QLineEdit* resolutionEdit;
  QLineEdit* delayEdit;
  QLineEdit* stretchEdit;
  QLineEdit* defAudioNbr;
  QComboBox* languageBox;
  QRadioButton* noAudio;
  QRadioButton* allAudio;
  QRadioButton* defAudio;
  QRadioButton* selAudio;
  QRadioButton* noSubtitles;
  QRadioButton* allSubtitles;
  QRadioButton* selSubtitles;
  QLabel* statusLabel;
  QLabel* timeLabel;
  QLabel* outputFileLabel;
  QMenu* languageMenu;
  QAction* openAction;
  QAction* quitAction;
  QAction* immediateAction;

 public slots:
  void AddFilesFromDialog();
  void OpenOutputOptions();
  void OpenChapters();
  void OpenSplitPoints();
  void ShowAbout();
  void StartConverter();
  void StartJob();
  void StopJob();
  void TogglePage();
  void SaveProject();
  void SaveLog();
  // The information view of file list line row (Matroska and AVI files).
  void ShowFileInformation(int row);

 signals:
  // A job's thread has ended and the window is idle again.
  void jobFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::unique_ptr<TessalyDlg> dlg;
  QTimer pumpTimer;
  QTimer jobTimer;
  bool dispatching = false;
  bool closeAfterJob = false;
  bool stopPressed = false;
  std::atomic<bool> errorShown{false};
  bool scanShown = false;  // a whole-file AAC scan showed its progress
  bool closing = false;
  std::atomic<bool> shuttingDown{false};  // read on the job's threads too
  bool syncing = false;
  int progressUpdates = 0;
  struct BackgroundWork {
    std::thread thread;
  };
  std::vector<std::unique_ptr<BackgroundWork>> background;
  std::atomic<bool> stopBackground{false};
  std::vector<int> buildStates;
  bool buildStatesOffThread = true;
  bool stateShown = false;  // the status line shows a build state
  QProgressBar* busyBar;
  QLabel* fileLabel;
  QLabel* videoLabel;
  QLabel* streamLabel;
  QLabel* titleLabel;
  QLabel* resolutionLabel;
  QLabel* delayLabel;
  QLabel* languageLabel;
  QLabel* stretchLabel;
  QLabel* logLabel;
  QWidget* sourcesPage;
  QMenu* fileMenu;
  QMenu* viewMenu;
  QMenu* optionsMenu;
  QMenu* toolsMenu;
  QMenu* helpMenu;
  QAction* saveProjectAction;
  QAction* clearAllAction;
  QAction* startAction;
  QAction* stopAction;
  QAction* optionsAction;
  QAction* chaptersAction;
  QAction* splitPointsAction;
  QAction* converterAction;
  QAction* aboutAction;
  QAction* sourcesPageAction;
  QAction* logPageAction;

  void BuildUi();
  void BuildMenus();
  void RetranslateUi();
  void Pump();
  void PollJob();
  void RefreshFileList();
  void RefreshStreamTree();
  void RefreshStreamLines();
  void SyncFieldsToWidgets();
  void OnStreamSelectionChanged();
  void OnStreamItemChanged(QTreeWidgetItem* item, int column);
  void OnFileSelectionChanged();
  void FileListMenu(const QPoint& at);
  void StreamTreeMenu(const QPoint& at);
  void ProgressMenu(const QPoint& at);
  void LogMenu(const QPoint& at);
  void SetRunning(bool running);
  void RestoreGeometryFromSettings();
  void SaveGeometryToSettings();
  bool OnOwnThread() const;
  void ShowState(uint16_t command, int value, bool offThread);
  void FinishBackground(BackgroundWork* work);
  void StopBackground();
};
