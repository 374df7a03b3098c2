// Saving single streams as elementary files (the stream tree's context menu and the
// console's "extract"): raw audio frames, AAC with ADTS headers, Vorbis in Ogg pages and
// subtitles as text files; and the two stream switches (SBR, default flag).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/appcommand.h"
#include "mux/elementaryoutput.h"

class AUDIOSOURCE;
class BYTESTREAM;
class CAttribs;
class SUBTITLESOURCE;
class TessalyDlg;

// Own command: extract stream arg (0-based, in file order) of the file added last into the
// file named by text. The console's "extract" posts one per ID:OUT.
enum : uint16_t { IDM_EXTRACTSTREAM = 40100 };

enum : int {
  EXTRACT_RAW = 1,       // frames as read
  EXTRACT_ADTS = 2,      // AAC frames, each with an ADTS header
  EXTRACT_OGG = 3,       // Vorbis packets in Ogg pages
  EXTRACT_SUBTITLE = 4,  // SRT or SSA text file
  EXTRACT_WAV = 5,       // integer PCM as a WAV file
};

// File type offered by the save-audio command: by format tag or codec id, first match wins.
struct AUDIOFILETYPE {
  const char* extension;
  const char* filter;
};
AUDIOFILETYPE ChooseAudioFileType(AUDIOSOURCE* source);
// How the console writes an audio stream: AAC as ADTS, Vorbis as Ogg, PCM as WAV,
// everything else raw.
int DefaultExtractMode(AUDIOSOURCE* source);

struct ExtractResult {
  int64_t frames = 0;   // frames (packets, subtitle entries) written
  int64_t bytes = 0;    // bytes written to the output
  int64_t endMs = 0;    // position reached
  bool stopped = false;  // ended by the stop flag before the stream's end
  bool noEntries = false;  // an SRT extraction found no entry: nothing was written
};

struct ExtractHooks {
  std::atomic<int>* stop = nullptr;
  // Position in ms and bytes written: at most every 100 ms and once at the end.
  std::function<void(int64_t, int64_t)> progress;
};

// The worker bodies, one track each: the output chosen from the output table is fed the
// packets read from the stream's source; the stream is not closed. 1 when the file was finished (also after a
// stop), 0 when the source cannot be written in that mode (or, noEntries, an SRT file would
// hold no entry), -1 when the output refused a write, -2 when the source could not be read.
int ExtractAudioStream(AUDIOSOURCE* source, int mode, BYTESTREAM* out, CAttribs& settings, const ExtractHooks& hooks,
                       ExtractResult* result);
int ExtractSubtitleStream(SUBTITLESOURCE* source, BYTESTREAM* out, CAttribs& settings, const ExtractHooks& hooks,
                          ExtractResult* result);
// The stream commands (IDM_SAVEAUDIO, IDM_SAVESUBTITLE, IDM_SAVEAAC, IDM_EXTRACTOGG,
// IDM_CHANGESBR, IDM_SETDEFAULTTRACK, IDM_EXTRACTSTREAM). For the menu commands arg is the
// stream tree item (its place among the top-level items) and text the output path, asked
// in a save dialog when empty. 1 handled, 0 not a stream command.
int OnStreamCommand(TessalyDlg& dlg, const AppCommand& cmd);
