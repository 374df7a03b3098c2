// The main window's logic without a toolkit: the command queue and its dispatcher, the
// languages, the log and the running job. The working state (files, streams, chapters, split
// points, options) is its session.
#pragma once
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/appcommand.h"
#include "app/applog.h"
#include "app/apppaths.h"
#include "app/jobobserver.h"
#include "app/jobplanner.h"
#include "app/muxsession.h"
#include "app/openoptions.h"
#include "core/messages.h"
#include "core/texts.h"

class DISKFILESTREAM;
class IFrontEnd;

// The program's name and version as shown in titles and reports.
extern const char* const kBramelVersionText;

class TessalyDlg final : public SessionHost {
public:
  explicit TessalyDlg(IFrontEnd& frontEnd);
  ~TessalyDlg();
  TessalyDlg(const TessalyDlg&) = delete;
  TessalyDlg& operator=(const TessalyDlg&) = delete;

  // The window's initialisation; 1 when the program runs, -1 when it must quit.
  int Init(const AppPaths& paths, const std::vector<std::string>& args);
  // Settings tree with defaults and the core message sink, without files; for tests.
  void InitBare(const AppPaths& paths);
  // As Init, but neither the start-up script nor any file is posted: for the console's
  // tools (extract, info, tree), which post their own commands. 1, or -1 as Init.
  int InitTool(const AppPaths& paths);
  // Writes the closing project and frees everything.
  void Close();

  void PostCommand(uint16_t id, int32_t arg = 0, std::string text = std::string(), int origin = -1) override;
  // Runs the oldest command; false when none waits.
  bool RunNextCommand();
  // Runs commands until the queue is empty, waiting for each job it starts to end (for
  // tests and tools; a front end with a window calls RunNextCommand from its loop instead);
  // limit guards runaway scripts (0 = none).
  int RunQueue(size_t limit = 0);
  bool QueueEmpty() const { return queue.Empty(); }
  const CommandQueue& Queue() const { return queue; }
  // True from Start until the job's thread has ended and been collected.
  bool JobRunning() const { return jobRunning; }
  // Collects a job whose thread has ended; true when none runs any more.
  bool PollJob();
  // Waits for the running job (if any) to end and collects it.
  void WaitForJob();
  // Waits up to ms milliseconds for the running job's thread to finish (without collecting
  // it); true when no job runs or it has finished.
  bool WaitJobEnd(int ms);
  // The Stop button: the running job finishes its current file and ends.
  void OnStop();
  // Runs work on the job's thread with the window in running state, so that Stop reaches
  // it and commands wait for it (extractions); MUX_DONE counts as a job done.
  void StartWorker(std::function<int()> work);
  // 1 handled, 0 passed on (no handler).
  int Dispatch(const AppCommand& cmd);

  // quiet: a file that cannot be opened is dropped without a word (the start-up script).
  void AddFile(const std::string& path, int origin, bool quiet);
  void ClearAll();
  void OnStart();
  // Start in steps, each usable alone; 1 go on, -1 stop (its message was shown or its
  // question answered no). PlanJob prepares the session's sources and has the planner make
  // the record from the session (streams, limits, settings copy, figures); AskFormatQuestions
  // asks whether AVI is offered and about the numbering pattern; ChooseOutputName takes the
  // START name or asks for one; CheckOutput gives the name to the plan and refuses a wrong
  // extension, a missing folder and an output that is a source;
  // AskAviQuestions asks about OpenDML, for AVI output only; AskOverwriteQuestions asks
  // about existing files and free space.
  int PlanJob(JobPlan& plan);
  int AskFormatQuestions(JobPlan& plan);
  int ChooseOutputName(JobPlan& plan);
  int CheckOutput(JobPlan& plan);
  int AskAviQuestions(JobPlan& plan);
  int AskOverwriteQuestions(const JobPlan& plan);
  void BuildVideoSource();
  void Log(const std::string& text, int level, int encoding = 2) override;
  // Message box with a caption of the current language (TXT_NOTE, TXT_WARNING, TXT_ERROR,
  // TXT_QUESTION, or any other text).
  int Message(const std::string& text, int captionText, int flags) override;
  int SetLanguageByName(const std::string& name);
  int SetLanguageIndex(int index);
  // The language of the start: the one the settings name ("language" in section "config"),
  // else the one of the locale (LC_ALL, LC_MESSAGES, LANG), else the first of the list.
  void ChooseStartLanguage();
  void ApplyTexts();
  // with header: "Bramel", " ", "Project", " " first. 1 written, -1 failed.
  int WriteProject(const std::string& path, bool withHeader);
  // Every writer asks before it opens its output: a file of the list (or one of alsoRead),
  // under any name that reaches it (a link, a hard link), is never written over, nor a
  // name another job is writing at this moment. True when refused (the message is shown).
  bool RefuseOutput(const std::string& output, const std::vector<std::string>& alsoRead = {});
  // An output named by a command that would replace a file there (or what an earlier run
  // left as NAME.incomplete) is written only when the question to overwrite it is answered
  // yes; false, failed, otherwise. A save dialog asks for itself.
  bool MayReplace(const std::string& output);
  // A tool's output (an extraction, a raw copy), opened staged once RefuseOutput let it:
  // null when it cannot be opened (the message is shown and the failure counted).
  std::shared_ptr<DISKFILESTREAM> OpenToolOutput(const std::string& output);

  // Script runs are numbered so that a script that adds itself is noticed.
  int BeginScriptRun(const std::string& path, int parent);
  bool IsRunningScript(const std::string& path, int origin) const;

  IFrontEnd& frontEnd;
  AppPaths paths;
  // The working state; scripts and option statements see only it.
  MuxSession session;
  std::vector<std::unique_ptr<LanguageTable>> languages;
  int currentLanguage = -1;
  std::string languageSetting;  // NAME of the language the settings ask for, or empty
  AppLog log;
  std::string captions[4];  // note, warning, error, question

  // For a front end that reports an exit status: jobs that failed or could not start, and
  // files named by the user that could not be opened.
  int jobsFailed = 0;
  int jobsDone = 0;
  int jobsStopped = 0;
  bool quitRequested = false;
  // Nobody waits at the window: CLOSEAPP is set, or the running job closes the program when
  // it ends. A window then logs its messages instead of showing boxes, as the console does.
  // Also read on the job's threads.
  bool Unattended() const { return session.options.closeAppWhenDone != 0 || jobClosesApp || quitRequested; }

private:
  CommandQueue queue;
  bool jobRunning = false;
  std::atomic<bool> jobClosesApp{false};
  std::thread jobThread;
  std::unique_ptr<JobObserver> jobObserver;
  std::vector<SourceListAudio*> jobAudio;  // the planned job's audio streams
  SourceListVideo* jobVideo = nullptr;     // the running job's video
  std::vector<SourceListSubtitle*> jobSubtitles;  // and its subtitle streams
  struct ScriptRun {
    std::string path;
    int parent;
  };
  std::vector<ScriptRun> scriptRuns;
  class Sink;
  std::unique_ptr<Sink> sink;
  IMessageSink* previousSink = nullptr;
  bool closed = false;

  // The paths, the data folder, the log and the message sink of every start.
  void AttachTo(const AppPaths& paths);
  // Start and Output options hidden and Stop shown while a job runs, and back.
  void ShowJobControls(bool running);
  int LoadLanguages();
  void ReadSettingsFile();
  void ReturnToIdle();
  void AddMediaStreams(const AddFileResult& r);
  // OnStart up to the thread; the job, or null when none is started.
  std::unique_ptr<DAI> AssembleJob();
  void EndJob(int result, bool exitAfterwards);
  // Warns about every file of the job whose last frame is incomplete.
  void CheckSourceEnds();
};
