// What the application core needs from a user interface. The console program and the
// window are two implementations; the core never talks to a toolkit directly.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Control ids of the main window that carry texts or states the core changes.
enum : int {
  CTL_WINDOWTITLE = 0,
  CTL_FILELIST = 1000,
  CTL_OUTPUTOPTIONS = 1003,
  CTL_VIDEOSOURCES = 1005,
  CTL_START = 1019,
  CTL_STOP = 1022,
  CTL_OUTPUTFILE = 1027,
  CTL_JOBTIME = 1028,
  CTL_ADDVIDEOSOURCE = 1042,
  CTL_DELAY = 1065,
  CTL_NOAUDIO = 1111,
  CTL_LOGLIST = 1113,
  CTL_ALLAUDIO = 1118,
  CTL_NOSUBTITLES = 1120,
  CTL_ALLSUBTITLES = 1121,
  CTL_DEFAUDIO = 1122,
  CTL_DEFAUDIONBR = 1123,
  CTL_STREAMNAME = 1171,
  CTL_PROGRESSLIST = 1178,
  CTL_STRETCH = 1186,
  CTL_STRETCHLABEL = 1187,
  CTL_TITLE = 1188,
  CTL_STREAMTREE = 1204,
  CTL_RESOLUTION = 1214,
  CTL_STATUS = 1296,
  CTL_CONVERTER = 1320,
};

enum : int { PAGE_SOURCES = 0, PAGE_LOG = 1 };

// MessageBox and AddLogRow may also be called from a running job's thread; a window front
// end hands such calls to its own thread.
class IFrontEnd {
public:
  virtual ~IFrontEnd() = default;
  // Modal message; flags and answers as in core/messages.h.
  virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
  // 1 with the chosen paths, 0 when cancelled, -1 when this front end cannot show the dialog.
  virtual int AskOpenFiles(const std::string& filter, std::vector<std::string>& paths) = 0;
  virtual int AskSaveFile(const std::string& filter, const std::string& defaultExt,
                          std::string& path) = 0;
  virtual void SetControlText(int control, const std::string& text) {}
  virtual void SetControlCheck(int control, bool checked) {}
  virtual void SetControlVisible(int control, bool visible) {}
  virtual void SetControlEnabled(int control, bool enabled) {}
  virtual void ShowPage(int page) {}
  // pos of range; range 0 hides the bar.
  virtual void SetProgress(int pos, int range) {}
  // One cell of the progress list (rows 0 current file, 1 whole job, 2 rates; columns 1-5).
  // The progress cells, the time field 1028, the output file field 1027 and the bar are
  // set from the job's threads while it runs.
  virtual void SetProgressCell(int row, int column, const std::string& text) {}
  // The figures of a job's progress pass as numbers (before its cells): position and
  // length in ms (-1: not known), bytes written.
  virtual void SetJobFigures(int64_t positionMs, int64_t totalMs, uint64_t bytes) {}
  // True when an error message has been shown in this run: an unattended front end then
  // starts no job, so that no output is made from a script that went wrong.
  virtual bool ErrorsShown() { return false; }
  // A job started (true) or its thread ended (false).
  virtual void JobStateChanged(bool running) {}
  // One row of the log list: the first row of a message carries its time, the others none.
  virtual void AddLogRow(const std::string& time, const std::string& text, int level) = 0;
  // The file list, the video sources or the stream tree changed.
  virtual void ListsChanged() {}
  // All numbered texts should be applied again (language change).
  virtual void TextsChanged() {}
  // A command was posted; a window front end schedules the queue, the console drains it.
  virtual void CommandPosted() {}
  // A report or tree of a file to show (information views); the console prints it on stdout.
  virtual void ShowText(const std::string& title, const std::string& text,
                        const std::string& file = std::string()) {}
  // The state of work in progress (IDM_BUILDRIFFSTATE: the MiB of the file read so far), from
  // the thread doing it; false asks the work to stop (the window is closing).
  virtual bool ReportState(uint16_t command, int value) { return true; }
  // Runs work where this front end stays responsive (the window: another thread), then done
  // on the front end's own thread. work touches no state of the window. Here both at once.
  virtual void RunInBackground(std::function<void()> work, std::function<void()> done) {
    work();
    done();
  }
  // The frame-rate dialog (152): a frame duration, offered as currentNs, chosen in fps, µs
  // or ns per frame and returned in ns rounded to 100 ns. 1 chosen, 0 cancelled, -1 when
  // this front end cannot ask.
  virtual int AskFrameDuration(int64_t currentNs, int64_t& ns) { return -1; }
  // The flags dialog (153): the six AVIF flags of the main header, starting from flags;
  // "Zurücksetzen" restores fileFlags. 1 chosen (in flags), 0 cancelled, -1 cannot ask.
  virtual int AskAviFlags(uint32_t fileFlags, uint32_t& flags) { return -1; }
};

// Answers every question with its default button and shows nothing; for tests and fuzzing.
class NullFrontEnd : public IFrontEnd {
public:
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  int AskOpenFiles(const std::string&, std::vector<std::string>&) override { return -1; }
  int AskSaveFile(const std::string&, const std::string&, std::string&) override { return -1; }
  void AddLogRow(const std::string& time, const std::string& text, int level) override {}
};
