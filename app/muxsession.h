// The working state of the program: the files and their streams, the stream tree, chapters,
// split points, the options and the window's fields. Scripts and option statements work on
// it alone; the dispatcher (TessalyDlg) owns one and plans its jobs from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/chapterstate.h"
#include "app/sourcelist.h"
#include "app/streamtree.h"
#include "core/attribs.h"
#include "mux/splitpoints.h"

class IFrontEnd;

struct AppOptions {
  int preload = 200;
  int maxFileSize = 4000;
  int useMaxFileSize = 1;
  int useSplitPoints = 0;
  int numberingOff = 0;
  std::string numberingFormat = "%s.zelk";
  int maxFrames = 0;
  int useMaxFiles = 0;
  int maxFiles = 2;
  int maxChunkSize = 0;
  uint32_t openOptions = 0;
  int stdOutputFormat = 0;
  uint8_t showDoneDialog = 1;
  uint8_t showOverwriteDialog = 1;
  uint8_t closeAppWhenDone = 0;
  uint8_t addImmediately = 1;
  bool hasOutputName = false;
  std::string outputName;
};

// The audio and subtitle choice buttons and the window fields scripts write to.
struct WindowFields {
  bool noAudio = false, allAudio = true, defAudio = false;
  std::string defAudioNbr = "0";
  bool noSubtitles = false, allSubtitles = true;
  bool noVideo = false;  // the job leaves the video source out
  std::string videoName, videoLanguage;  // of the job's video track (UTF-8)
  std::string title;  // 1188, UTF-8
  std::string resolution;  // 1214
  std::string streamName;  // 1171
  std::string delay = "0";  // 1065
  std::string stretch = "1";
  bool stretchVisible = false;
  int progressMode = 1;  // 1 byte-accurate, 10 scaled
  int page = 0;
};

// A line of the file list: the source list's own file record (kind, path, line, size,
// selected, inUse, joinable, ...).
using SourceFileEntry = SourceListFile;

struct VideoSourceEntry {
  std::string line;
  int listIndex = -1;  // SourceList::Video
};

// What the session's users may ask of the program that holds it: a script's statements
// become commands, and what a statement refuses is told.
class SessionHost {
public:
  virtual void PostCommand(uint16_t id, int32_t arg = 0, std::string text = std::string(), int origin = -1) = 0;
  // Message box with a caption of the current language (TXT_NOTE, TXT_WARNING, TXT_ERROR,
  // TXT_QUESTION, or any other text).
  virtual int Message(const std::string& text, int captionText, int flags) = 0;
  virtual void Log(const std::string& text, int level, int encoding = 2) = 0;

protected:
  ~SessionHost() = default;
};

class MuxSession {
public:
  MuxSession(SessionHost& host, IFrontEnd& view);
  MuxSession(const MuxSession&) = delete;
  MuxSession& operator=(const MuxSession&) = delete;

  SessionHost& host;
  // The view of the session: told when its lists and fields change.
  IFrontEnd& frontEnd;
  std::unique_ptr<CAttribs> settings;
  AppOptions options;
  int optionTarget = 0;  // 0 input, 1 output options
  WindowFields fields;
  ChapterState chapters;
  SPLITPOINTLIST splitPoints;
  // The file list lines with what they own (streams, readers, sources); `files` is its list
  // of lines, the one list the window shows.
  SourceList sources;
  std::vector<SourceFileEntry>& files;
  std::vector<VideoSourceEntry> videoSources;
  // Media files added since the last START or clearing: a blank line that throws them away
  // warns.
  std::vector<std::string> unusedFiles;
  StreamTree streams;

  // The source behind a tree item: audio entry or subtitle entry (the other is null).
  SourceListAudio* AudioOfItem(const StreamTreeItem& item) const;
  SourceListSubtitle* SubtitleOfItem(const StreamTreeItem& item) const;

  // The streams a job takes, as the choice buttons and the tree say: the video line (null
  // without video; its source may be missing), the audio and subtitle streams in tree order.
  bool UsesVideo() const { return !videoSources.empty() && !fields.noVideo; }
  SourceListVideo* JobVideo() const;
  std::vector<SourceListAudio*> JobAudio() const;
  std::vector<SourceListSubtitle*> JobSubtitles() const;

  // Names, language codes, flags, delays and SBR flags of the tree reach the sources.
  void PushTreeIntoSources();
  // Before a job is planned: the tree's choices in the sources, every audio and subtitle
  // source switched off (a Matroska file opens with all its tracks on; the job switches its
  // own on), and the video at the output resolution of the field.
  void PrepareSourcesForJob();
  // A job's subtitle streams without a name get "Subtitle N", N counted in the job.
  void NameSubtitles(const std::vector<SourceListSubtitle*>& chosen);
  // Forgets every file, stream, chapter and split point, and the fields that belong to them.
  void ClearAll();
};
