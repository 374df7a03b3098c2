#include "app/tessalydlg.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cctype>
#include <ctime>

#include "app/extract.h"
#include "app/frontend.h"
#include "app/filemenu.h"
#include "app/inforeport.h"
#include "app/avirepair.h"
#include "app/joining.h"
#include "app/muxline.h"
#include "app/options.h"
#include "app/profile.h"
#include "app/script.h"
#include "app/streamview.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/textfilereader.h"
#include "sources/videosource.h"

const char* const kBramelVersionText = "Bramel 0.1.0";

// Own texts beyond the shared scheme.
int NullFrontEnd::MessageBox(const std::string&, const std::string&, int flags) {
  if (flags & MSG_YESNO) return (flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_YES;
  return MSG_ANSWER_OK;
}

// Messages and log lines of the lower layers reach the window through this.
class TessalyDlg::Sink final : public IMessageSink {
public:
  explicit Sink(TessalyDlg& d) : dlg(d) {}
  int ShowMessage(const std::string& text, const std::string& caption, int flags) override {
    return dlg.frontEnd.MessageBox(text, caption, flags);
  }
  void LogLine(int level, const std::string& text) override { dlg.Log(text, level, 2); }

private:
  TessalyDlg& dlg;
};

TessalyDlg::TessalyDlg(IFrontEnd& fe) : frontEnd(fe), session(*this, fe) {}

TessalyDlg::~TessalyDlg() {
  WaitForJob();
  if (sink && GetMessageSink() == sink.get()) SetMessageSink(previousSink);
  if (GetCurrentLanguage() && currentLanguage >= 0) SetCurrentLanguage(nullptr);
}

// ---------------------------------------------------------------- start-up

int TessalyDlg::LoadLanguages() {
  DISKFILESTREAM list;
  if (list.Open(paths.LanguageList(), DFS_READ) != 1) {
    frontEnd.MessageBox("Error! Please, Install Zelk  ", "Warning", MSG_WARNING);
    return -1;
  }
  TextFileReader reader;
  reader.Attach(&list);
  std::string line;
  int count = 0;
  if (reader.ReadLine(line) >= 0 && line.compare(0, 6, "number") == 0)
    count = line.size() > 7 ? AtoI(line.substr(7)) : 0;
  for (int i = 0; i < count && reader.ReadLine(line) >= 0; ++i) {
    if (line.empty()) continue;
    std::string path = IsAbsolutePath(line) ? line : paths.LanguageFolder() + "/" + line;
    std::unique_ptr<LanguageTable> table = LoadLanguageFile(path);
    if (!table) {
      frontEnd.MessageBox("Error! Please, Install Zelk Codec  ", "Warning", MSG_WARNING);
      continue;
    }
    languages.push_back(std::move(table));
  }
  list.Close();
  if (languages.empty()) {
    frontEnd.MessageBox("Bramel Couldn't open any language file!", "WARNING", MSG_WARNING);
    return -1;
  }
  return SetLanguageIndex(0);
}

void TessalyDlg::ReadSettingsFile() {
  ProfileFile ini;
  (void)ini.Load(paths.SettingsFile());
  const std::string s = "config";
  session.options.maxFileSize = AtoI(ini.GetString(s, "maxsize", "4000"));
  session.options.numberingFormat = ini.GetString(s, "format", "%s.zelk");
  session.options.preload = AtoI(ini.GetString(s, "preload", "200"));
  session.options.maxFrames = AtoI(ini.GetString(s, "maxframes", "0"));
  session.options.maxChunkSize = AtoI(ini.GetString(s, "maxchunksize", "0"));
  session.options.maxFiles = AtoI(ini.GetString(s, "maxfiles", "2"));
  session.options.useMaxFiles = AtoI(ini.GetString(s, "usemaxfiles", "0"));
  session.options.numberingOff = AtoI(ini.GetString(s, "usenumbering", "1")) ? 0 : 1;
  session.options.useMaxFileSize = ini.GetInt(s, "usemaxsize", 1);
  languageSetting = ini.GetString(s, "language", "");
  session.fields.noAudio = session.fields.allAudio = session.fields.defAudio = false;
  if (ini.GetInt(s, "noaudio", 0) == 1) {
    session.fields.noAudio = true;
  } else if (ini.GetInt(s, "allaudio", 1) == 1) {
    session.fields.allAudio = true;
  } else if (ini.GetInt(s, "defaudio", 1) == 1) {
    session.fields.defAudio = true;
  }
  session.fields.defAudioNbr = ini.GetString(s, "defaudionbr", "0");
  session.fields.noSubtitles = session.fields.allSubtitles = false;
  if (ini.GetInt(s, "nosubtitles", 0) == 1)
    session.fields.noSubtitles = true;
  else if (ini.GetInt(s, "allsubtitles", 1) == 1)
    session.fields.allSubtitles = true;
  session.options.openOptions = 0;
  session.options.openOptions |= static_cast<uint32_t>(ini.GetInt(s, "openfileoptionsflags", 520));
  session.options.openOptions |= OO_IMPORT_CHAPTERS;
  session.options.showDoneDialog = 1;
  session.options.showOverwriteDialog = 1;
  session.options.closeAppWhenDone = 0;
  session.options.stdOutputFormat = 0;
  session.options.useSplitPoints = 0;
  session.options.addImmediately = 1;
}

void TessalyDlg::AttachTo(const AppPaths& p) {
  paths = p;
  InstallDataFolder(paths);
  log.Attach(&frontEnd, session.settings.get(), paths.homeDir);
  sink = std::make_unique<Sink>(*this);
  previousSink = GetMessageSink();
  SetMessageSink(sink.get());
}

void TessalyDlg::InitBare(const AppPaths& p) {
  AttachTo(p);
  session.settings->Clear();
  SetDefaultAttribs(*session.settings);
}

int TessalyDlg::Init(const AppPaths& p, const std::vector<std::string>& args) {
  AttachTo(p);

  if (LoadLanguages() < 0) return -1;
  if (!paths.homeDir.empty()) MoveLegacyFiles(paths);
  ReadSettingsFile();
  ChooseStartLanguage();
  PostCommand(IDM_SETLANGUAGE, 0, session.fields.defAudioNbr);
  session.fields.stretch.assign(1, '1');
  ApplyTexts();
  PostCommand(IDM_DOADDFILE, 1, paths.StartupScript());
  for (const std::string& a : args) {
    if (strcasecmp(a.c_str(), "-b0rk") == 0) {
      session.fields.stretchVisible = true;
      frontEnd.SetControlVisible(CTL_STRETCH, true);
      frontEnd.SetControlVisible(CTL_STRETCHLABEL, true);
      continue;
    }
    PostCommand(IDM_DOADDFILE, 0, a);
  }
  session.settings->Clear();
  SetDefaultAttribs(*session.settings);
  frontEnd.SetControlEnabled(CTL_ADDVIDEOSOURCE, false);
  frontEnd.SetControlEnabled(CTL_START, false);
  return 1;
}

int TessalyDlg::InitTool(const AppPaths& p) {
  AttachTo(p);
  srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  if (LoadLanguages() < 0) return -1;
  ReadSettingsFile();
  ChooseStartLanguage();
  (void)SetLanguageByName(session.fields.defAudioNbr);
  session.settings->Clear();
  SetDefaultAttribs(*session.settings);
  return 1;
}

void TessalyDlg::Close() {
  if (closed) return;
  closed = true;
  WaitForJob();
  ClearAll();
  if (!paths.homeDir.empty()) (void)WriteProject(paths.ClosingProject(), false);
  log.CloseFile();
  queue.Clear();
}

// ---------------------------------------------------------------- languages

int TessalyDlg::SetLanguageIndex(int index) {
  if (index < 0 || index >= static_cast<int>(languages.size())) return -1;
  currentLanguage = index;
  SetCurrentLanguage(languages[static_cast<size_t>(index)].get());
  static const int numbers[4] = {TXT_NOTE, TXT_WARNING, TXT_ERROR, TXT_QUESTION};
  for (int i = 0; i < 4; ++i) captions[i] = GetText(numbers[i]);
  return 1;
}

int TessalyDlg::SetLanguageByName(const std::string& name) {
  for (size_t i = 0; i < languages.size(); ++i) {
    if (strcasecmp(languages[i]->name.c_str(), name.c_str()) == 0) {
      SetLanguageIndex(static_cast<int>(i));
      ApplyTexts();
      return 1;
    }
  }
  return 0;
}

// The language part of the locale's name, upper case ("DE" of "de_DE.UTF-8").
static std::string LocaleLanguage() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return std::string();
  std::string code;
  for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@' && code.size() < 3; ++p)
    code.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p))));
  return code;
}

void TessalyDlg::ChooseStartLanguage() {
  if (!languageSetting.empty() && SetLanguageByName(languageSetting) == 1) return;
  const int k = FindStreamLanguage(LocaleLanguage());
  if (k < 0) return;
  std::string name = kStreamLanguages[k].name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  (void)SetLanguageByName(name);
}

void TessalyDlg::ApplyTexts() {
  frontEnd.SetControlText(CTL_WINDOWTITLE, std::string(kBramelVersionText));
  frontEnd.TextsChanged();
}

// ---------------------------------------------------------------- messages and log

int TessalyDlg::Message(const std::string& text, int captionText, int flags) {
  std::string caption;
  switch (captionText) {
    case TXT_NOTE: caption = captions[0]; break;
    case TXT_WARNING: caption = captions[1]; break;
    case TXT_ERROR: caption = captions[2]; break;
    case TXT_QUESTION: caption = captions[3]; break;
    default: caption = GetText(captionText); break;
  }
  if (caption.empty()) caption = GetText(captionText);
  return frontEnd.MessageBox(text, caption, flags);
}

void TessalyDlg::Log(const std::string& text, int level, int encoding) {
  log.Log(text, level, encoding);
}

// ---------------------------------------------------------------- queue

void TessalyDlg::PostCommand(uint16_t id, int32_t arg, std::string text, int origin) {
  AppCommand cmd;
  cmd.id = id;
  cmd.arg = arg;
  cmd.text = std::move(text);
  cmd.origin = origin;
  queue.Post(std::move(cmd));
  frontEnd.CommandPosted();
}

bool TessalyDlg::RunNextCommand() {
  // Commands wait while a job runs: its sources and settings must not change under it.
  if (jobRunning && !PollJob()) return false;
  // A job that asked to close the program ends the queue with it.
  if (quitRequested) return false;
  AppCommand cmd;
  if (!queue.Take(cmd)) return false;
  (void)Dispatch(cmd);
  return true;
}

int TessalyDlg::RunQueue(size_t limit) {
  int n = 0;
  while (limit == 0 || static_cast<size_t>(n) < limit) {
    if (RunNextCommand()) {
      ++n;
      continue;
    }
    if (!jobRunning) break;
    WaitForJob();
  }
  return n;
}

int TessalyDlg::BeginScriptRun(const std::string& path, int parent) {
  scriptRuns.push_back({path, parent});
  return static_cast<int>(scriptRuns.size()) - 1;
}

bool TessalyDlg::IsRunningScript(const std::string& path, int origin) const {
  for (int o = origin; o >= 0 && o < static_cast<int>(scriptRuns.size());
       o = scriptRuns[static_cast<size_t>(o)].parent)
    if (scriptRuns[static_cast<size_t>(o)].path == path) return true;
  return false;
}

static void SelectFiles(std::vector<SourceFileEntry>& files, int n, bool select) {
  for (int i = 0; i < static_cast<int>(files.size()); ++i)
    if (n == -1 || n == i) files[static_cast<size_t>(i)].selected = select;
}

int TessalyDlg::Dispatch(const AppCommand& cmd) {
  if (int lang = LanguageCommandIndex(cmd.id); lang >= 0) {
    if (SetLanguageIndex(lang) != 1) return 1;
    ApplyTexts();
    // The menu's choice holds for the next start too, over the locale.
    languageSetting = languages[static_cast<size_t>(lang)]->name;
    if (!paths.homeDir.empty()) {
      ProfileFile ini;
      (void)ini.Load(paths.SettingsFile());
      ini.SetString("config", "language", languageSetting);
      (void)ini.Save(paths.SettingsFile());
    }
    return 1;
  }
  if (OnStreamCommand(*this, cmd) || OnInfoCommand(*this, cmd) || OnRepairCommand(*this, cmd) ||
      OnFileCommand(*this, cmd) || OnMuxLineCommand(*this, cmd))
    return 1;
  switch (cmd.id) {
    case IDM_ADDFILE: {
      std::vector<std::string> chosen;
      int r = frontEnd.AskOpenFiles("*.*", chosen);
      if (r < 0) Log(GetText(TXT_NO_DIALOG), 4);
      if (r == 1)
        for (const std::string& p : chosen) AddFile(p, cmd.origin, false);
      return 1;
    }
    case IDM_DOADDFILE:
      AddFile(cmd.text, cmd.origin, cmd.arg == 1);
      return 1;
    case IDM_CLEARALL:
      if (Message(GetText(TXT_ASK_REMOVE_ALL), TXT_QUESTION, MSG_YESNO | MSG_QUESTION) == MSG_ANSWER_YES) ClearAll();
      return 1;
    case IDM_CLEARALL_NC:
      // arg > 0: a blank line of the script cmd.text, which clears just as "Bramel" does.
      if (cmd.arg > 0 && !session.unusedFiles.empty() && !session.files.empty()) {
        std::string names;
        for (const std::string& n : session.unusedFiles) names += (names.empty() ? "" : ", ") + n;
        Message(FormatText(TXT_BLANK_LINE_CLEARS, {std::to_string(cmd.arg), cmd.text, names}), TXT_WARNING,
                MSG_WARNING);
      }
      ClearAll();
      return 1;
    case IDM_SELAUDIO:
    case IDM_DESELAUDIO:
      session.streams.SetChecked(STI_AUDIO, cmd.arg, cmd.id == IDM_SELAUDIO);
      frontEnd.ListsChanged();
      return 1;
    case IDM_SELSUB:
    case IDM_DESELSUB:
      session.streams.SetChecked(STI_SUBTITLE, cmd.arg, cmd.id == IDM_SELSUB);
      frontEnd.ListsChanged();
      return 1;
    case IDM_SELFILE:
    case IDM_DESELFILE:
      SelectFiles(session.files, cmd.arg, cmd.id == IDM_SELFILE);
      frontEnd.ListsChanged();
      return 1;
    case IDM_ADDAVILIST:
      BuildVideoSource();
      return 1;
    case IDM_SETOPTION: (void)ParseOption(session, cmd.text); return 1;
    case IDM_SETOUTPUTOPTIONS: session.optionTarget = 1; return 1;
    case IDM_SETINPUTOPTIONS: session.optionTarget = 0; return 1;
    case IDM_DISPLAYAUDIONAME:
      session.fields.streamName = cmd.text;
      frontEnd.SetControlText(CTL_STREAMNAME, cmd.text);
      return 1;
    case IDM_DISPLAYAUDIODELAY:
      session.fields.delay = cmd.text;
      frontEnd.SetControlText(CTL_DELAY, cmd.text);
      return 1;
    case IDM_PROTOCOL:
    case IDM_CONFIGSOURCES:
      session.fields.page = cmd.id == IDM_PROTOCOL ? PAGE_LOG : PAGE_SOURCES;
      frontEnd.ShowPage(session.fields.page);
      return 1;
    case IDM_STARTMUXING:
      // START without a name leaves the choice to the save dialog.
      session.options.outputName = cmd.text;
      session.options.hasOutputName = !cmd.text.empty();
      session.unusedFiles.clear();
      OnStart();
      return 1;
    case IDM_SETLANGUAGE:
      (void)SetLanguageByName(cmd.text);
      return 1;
    case IDM_IMMED_ADD_AUDIO: session.options.addImmediately = session.options.addImmediately ? 0 : 1; return 1;
    case IDM_PROGRESSMODE: session.fields.progressMode = session.fields.progressMode == 1 ? 10 : 1; return 1;
    case IDM_SAVECONFIG: {
      std::string path;
      int r = frontEnd.AskSaveFile("Bramel Project File|*.x3P|", "Zelk", path);
      if (r < 0) Log(GetText(TXT_NO_DIALOG), 4);
      if (r == 1 && !RefuseOutput(path) && WriteProject(path, true) < 0)
        Message(GetText(TXT_TARGET_NOT_OPENED), TXT_ERROR, MSG_ERROR);
      return 1;
    }
    case IDM_SAVEPROTOCOLAS: {
      std::string path;
      int r = frontEnd.AskSaveFile("Text|*.txt|", "txt", path);
      if (r < 0) Log(GetText(TXT_NO_DIALOG), 4);
      if (r == 1 && !RefuseOutput(path) && log.SaveRows(path) < 0)
        Message(GetText(TXT_TARGET_NOT_OPENED), TXT_ERROR, MSG_ERROR);
      return 1;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- files

void TessalyDlg::AddFile(const std::string& path, int origin, bool quiet) {
  // Only regular files: a device or a pipe would never end or never answer a probe.
  if (!IsRegularFile(path)) {
    if (!quiet) {
      Message(FormatText(TXT_CANNOT_OPEN, {path}), TXT_ERROR, MSG_ERROR);
      ++jobsFailed;
    }
    return;
  }
  // An empty file is neither media nor a script: say so instead of running it as a script
  // with nothing in it.
  if (struct stat st {}; stat(path.c_str(), &st) == 0 && st.st_size == 0) {
    if (!quiet) {
      Message(FormatText(TXT_FILE_EMPTY, {path}), TXT_ERROR, MSG_ERROR);
      ++jobsFailed;
    }
    return;
  }
  AddFileOptions o;
  o.openOptions = session.options.openOptions;
  o.maxChunkSize = session.options.maxChunkSize;
  o.addImmediately = session.options.addImmediately != 0;
  o.chapters = &session.chapters.Current();
  o.aacProgress = [this](int perMille) { frontEnd.SetProgress(perMille, 1000); };
  AddFileResult r = session.sources.AddFile(path, *session.settings, o);
  switch (r.code) {
    case ADDFILE_MEDIA: {
      session.unusedFiles.push_back(path);
      AddMediaStreams(r);
      if (!r.status.empty()) frontEnd.SetControlText(CTL_STATUS, r.status);
      frontEnd.SetControlEnabled(CTL_START, true);
      frontEnd.SetControlEnabled(CTL_ADDVIDEOSOURCE, true);
      frontEnd.ListsChanged();
      return;
    }
    case ADDFILE_CHAPTERS:
      if (!r.status.empty()) frontEnd.SetControlText(CTL_STATUS, r.status);
      frontEnd.ListsChanged();
      return;
    case ADDFILE_SOURCE_FAILED:
      // The message was shown; the file is not listed.
      ++jobsFailed;
      return;
    case ADDFILE_CANNOT_OPEN:
      if (!quiet) {
        Message(FormatText(TXT_CANNOT_OPEN, {path}), TXT_ERROR, MSG_ERROR);
        ++jobsFailed;
      }
      return;
    default:
      break;
  }

  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) != 1) {
    if (!quiet) {
      Message(FormatText(TXT_CANNOT_OPEN, {path}), TXT_ERROR, MSG_ERROR);
      ++jobsFailed;
    }
    return;
  }
  char* real = realpath(path.c_str(), nullptr);
  std::string key = real ? real : path;
  std::free(real);
  if (IsRunningScript(key, origin)) {
    file.Close();
    Message(FormatText(TXT_SCRIPT_LOOP, {path}), TXT_ERROR, MSG_ERROR);
    return;
  }
  // A file with control bytes (MP4, an executable, an image) is of a kind not read here, not a
  // script whose first line happens to be blank.
  if (!LooksLikeText(file)) {
    file.Close();
    Message(FormatText(TXT_KIND_UNKNOWN, {path}) + " " + GetText(TXT_KINDS_READ), TXT_ERROR, MSG_ERROR);
    return;
  }
  int run = BeginScriptRun(key, origin);
  std::string firstLine;
  bool isScript = RunScriptStream(file, FolderOf(path), session, run, path, &firstLine);
  file.Close();
  if (!isScript) {
    if (firstLine.size() > 60) {
      size_t end = 57;  // not inside a UTF-8 character
      while (end > 0 && (static_cast<unsigned char>(firstLine[end]) & 0xC0) == 0x80) --end;
      firstLine = firstLine.substr(0, end) + "...";
    }
    Message(FormatText(TXT_KIND_NO_STATEMENT, {path, firstLine}) + " " + GetText(TXT_KINDS_READ), TXT_ERROR,
            MSG_ERROR);
  }
}

void TessalyDlg::AddMediaStreams(const AddFileResult& r) {
  for (int i : r.audio) (void)AddAudioToTree(session.streams, session.sources, i);
  for (int i : r.subtitles) (void)AddSubtitleToTree(session.streams, session.sources, i);
}

void TessalyDlg::BuildVideoSource() {
  std::vector<int> chosen;
  for (size_t i = 0; i < session.files.size(); ++i)
    if (session.files[i].selected) chosen.push_back(int(i));
  if (chosen.empty()) {
    Message(GetText(TXT_NO_FILE_SELECTED), TXT_ERROR, MSG_ERROR);
    return;
  }
  for (int i : chosen) {
    const SourceFileEntry& f = session.files[size_t(i)];
    if (f.inUse) {
      Message(FormatText(TXT_FILE_IN_USE, {f.path}), TXT_ERROR, MSG_ERROR);
      return;
    }
  }
  JoinOptions o;
  o.openOptions = session.options.openOptions;
  o.chapters = &session.chapters.Current();
  JoinResult r;
  int rc = JoinFiles(session.sources, chosen, o, &r);
  for (const std::string& status : r.status) frontEnd.SetControlText(CTL_STATUS, status);
  for (int index : r.video) {
    SourceListVideo* v = session.sources.Video(index);
    if (!v || !v->source) continue;
    VideoSourceEntry e;
    e.listIndex = index;
    e.line = StrFormat("%s %d: %lld %s, %s", GetText(TXT_VIDEO_SOURCE).c_str(), int(session.videoSources.size() + 1),
                       static_cast<long long>(v->source->GetSizeOrEstimate() / 1024), GetText(TXT_KB).c_str(),
                       FormatClock(v->source->GetStretchedDurationNs() / 1000000).c_str());
    v->line = e.line;
    session.videoSources.push_back(e);
    Log(e.line, 4);
  }
  AddFileResult added;
  added.audio = r.audio;
  added.subtitles = r.subtitles;
  AddMediaStreams(added);
  if (rc < 0) ++jobsFailed;
  frontEnd.ListsChanged();
}

void TessalyDlg::ClearAll() { session.ClearAll(); }

// ---------------------------------------------------------------- start

void TessalyDlg::ShowJobControls(bool running) {
  frontEnd.SetControlVisible(CTL_START, !running);
  frontEnd.SetControlVisible(CTL_OUTPUTOPTIONS, !running);
  frontEnd.SetControlVisible(CTL_STOP, running);
}

void TessalyDlg::ReturnToIdle() {
  jobRunning = false;
  ShowJobControls(false);
}

// ---------------------------------------------------------------- project files

int TessalyDlg::WriteProject(const std::string& path, bool withHeader) {
  std::string text = "\xEF\xBB\xBF";
  if (withHeader) text += "Bramel\n \nProject\n \n";
  // Absolute paths: a project is read relative to its own folder, which is seldom the
  // folder the files were named from.
  for (const SourceFileEntry& f : session.files) {
    char* real = realpath(f.path.c_str(), nullptr);
    text += "Files " + std::string(real ? real : f.path.c_str()) + "\n";
    std::free(real);
  }
  if (!session.chapters.Empty()) {
    text += "SET OUTPUT OPTIONS\nWITH SET OPTION CHAPTERS\n";
    for (const std::string& line : session.chapters.ScriptLines()) text += line + "\n";
    text += "END WITH\n";
  }
  // Staged: a reader never sees half a project, an old one survives a failed write.
  return WriteWholeFile(path, text) == 1 ? 1 : -1;
}

bool TessalyDlg::MayReplace(const std::string& output) {
  std::string existing;
  for (const std::string& path : {output, StagedFileName(output)}) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) existing += path + "\r\n";
  }
  if (existing.empty() || session.options.showOverwriteDialog != 1) return true;
  const std::string text = GetText(TXT_OUTPUT_EXISTS) + "\r\n" + existing + "\r\n\r\n" + GetText(TXT_ASK_OVERWRITE);
  if (Message(text, TXT_QUESTION, MSG_YESNO | MSG_DEFBUTTON2 | MSG_QUESTION) == MSG_ANSWER_YES) return true;
  ++jobsFailed;
  return false;
}

std::shared_ptr<DISKFILESTREAM> TessalyDlg::OpenToolOutput(const std::string& output) {
  auto out = std::make_shared<DISKFILESTREAM>();
  if (const int rc = out->Open(output, DFS_WRITE | DFS_STAGED); rc != 1) {
    if (rc == DFS_ERR_BEING_WRITTEN)
      Message(FormatText(TXT_OUTPUT_BEING_WRITTEN, {output}), TXT_ERROR, MSG_ERROR);
    else
      Message(GetText(TXT_TARGET_NOT_OPENED) + "\n" + output, TXT_ERROR, MSG_ERROR);
    ++jobsFailed;
    return nullptr;
  }
  return out;
}

bool TessalyDlg::RefuseOutput(const std::string& output, const std::vector<std::string>& alsoRead) {
  std::vector<std::string> inputs = alsoRead;
  for (const SourceFileEntry& f : session.files) inputs.push_back(f.path);
  // The name and the staged file written beside it.
  for (const std::string& name : {output, StagedFileName(output)}) {
    for (const std::string& in : inputs) {
      if (!IsSameFile(name, in)) continue;
      Message(FormatText(TXT_OUTPUT_IS_SOURCE, {output}), TXT_ERROR, MSG_ERROR);
      return true;
    }
  }
  if (IsBeingWritten(output)) {
    Message(FormatText(TXT_OUTPUT_BEING_WRITTEN, {output}), TXT_ERROR, MSG_ERROR);
    return true;
  }
  return false;
}

