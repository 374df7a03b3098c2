// Repairs of an AVI file from its information report: header values that disagree with
// what the file holds (or a new frame rate or flags) become a list of 4-byte patches,
// which are shown and then written in place, only after the file is seen to still hold
// every value they replace, and flushed to disk before success is shown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appcommand.h"

class BYTESTREAM;
class TessalyDlg;

// The report's context menu (menu 151) and the dialog's apply button; the dialog handles
// these itself, they never reach the main window's queue.
enum : uint16_t {
  IDM_REPAIRDURATIONS = 40012,
  IDM_REPAIRMICROSECPERFRAME = 40013,
  IDM_SAVEREPORTAS = 40014,
  IDM_CHANGEFRAMERATE = 40015,
  IDM_CHANGEAVIFLAGS = 40017,
  IDM_REPAIRTOTALFRAMES = 40022,
};
enum : int { CTL_APPLYCHANGES = 1078 };

// Main window command of the console's repair tool; text from RepairCommandText.
enum : uint16_t { IDM_AVIREPAIR = 40104 };

struct AVIPATCH {
  int64_t qwPosition = 0;
  int64_t qwOldValue = 0;
  int64_t qwNewValue = 0;
  int iSize = 4;
  bool bValid = true;   // false once a later patch of the same position replaced it
  std::string field;    // what it changes, e.g. "avih.dwMicroSecPerFrame"
  bool bHex = false;    // flags: shown in hex
};

// Units of the frame-rate dialog.
enum : int { FRAMERATE_FPS = 0, FRAMERATE_USPF = 1, FRAMERATE_NSPF = 2 };
// A frame duration in ns rounded to 100 ns, from a value in one of those units; -1 when
// it is no positive number or lies outside 100 ns .. 0xFFFFFFFF * 100 ns.
int64_t FrameDurationFromValue(double value, int unit);
// The same from a text: a decimal number, for fps also a fraction "30000/1001"; -1 when
// the text is no such number.
int64_t ParseFrameDurationText(const std::string& text, int unit);

// The six flags the flags dialog offers, in its order.
struct AVIFLAGNAME {
  uint32_t flag;
  const char* name;
};
extern const AVIFLAGNAME kAviFlagNames[6];
uint32_t AviFlagsMask();

class AVIREPAIR {
public:
  // Reads what the repairs need (header values, their positions, counted frames and
  // durations). 1; 0 when it is no AVI file whose headers can be read; -1 when it cannot
  // be opened. The file is not held open.
  [[nodiscard]] int Load(const std::string& path);
  [[nodiscard]] int Load(BYTESTREAM* stream);
  bool IsLoaded() const { return loaded; }
  const std::string& Path() const { return path; }
  int64_t FileSize() const { return fileSize; }

  // Each only appends patches: the number added or changed, 0 when there is nothing to
  // change, -1 when it cannot be done on this file (Problems() says why).
  int RepairDurations();                 // 40012: super-index dwDuration := counted
  int RepairMicroSecPerFrame();          // 40013: avih := from the video stream header
  int SetFrameDuration(int64_t ns);      // 40015: ns as FrameDurationFromValue gives it
  int SetFlags(uint32_t flags);          // 40017: the six flags; other bits stay
  int RepairTotalFrames();               // 40022: dwTotalFrames := counted frames

  // The main header's flags as the file holds them (what "Zurücksetzen" restores) and the
  // flags the patches would give.
  uint32_t FileFlags() const { return flags.value; }
  uint32_t PatchedFlags() const;
  // The frame duration the file's video stream header gives, in ns (0 when none).
  int64_t FileFrameDurationNs() const;

  const std::vector<AVIPATCH>& Patches() const { return patches; }
  int ValidPatches() const;
  void ClearPatches() { patches.clear(); }
  // The list as the dialog and the console show it: a heading, then one line per valid patch.
  std::vector<std::string> PatchLines() const;
  // What the repairs could not do, one text per problem, in order.
  const std::vector<std::string>& Problems() const { return problems; }

private:
  struct FIELD {
    int64_t pos = -1;
    uint32_t value = 0;
  };
  struct DURATION {
    int stream = 0;
    int entry = 0;
    FIELD field;
    int64_t counted = -1;
  };
  bool loaded = false;
  std::string path;
  int64_t fileSize = 0;
  FIELD usPerFrame, flags, totalFrames, scale, rate;
  int64_t countedFrames = -1;
  std::vector<DURATION> durations;
  std::vector<AVIPATCH> patches;
  std::vector<std::string> problems;

  int AddPatch(const FIELD& f, uint32_t value, const std::string& field, bool hex = false);
};

// Results of WriteAviPatches.
enum : int {
  AVIPATCH_DONE = 1,
  AVIPATCH_NOTHING = 0,        // no valid patch
  AVIPATCH_OPEN = -1,          // the file cannot be opened for writing; nothing written
  AVIPATCH_CHANGED = -2,       // its size or a value differs from what was read; nothing written
  AVIPATCH_RESTORED = -3,      // a write failed; what was written was put back
  AVIPATCH_PARTLY = -4,        // a write or the flush failed; the file may hold some patches
};
struct AVIPATCHRESULT {
  int code = AVIPATCH_NOTHING;
  int written = 0;
  int64_t qwPosition = -1;  // CHANGED: where (-1: the size differs)
  int64_t qwFound = 0;      // CHANGED: the value (or size) found
  int64_t qwExpected = 0;   // CHANGED: the value (or size) the patch expects
  std::string error;        // OPEN, RESTORED, PARTLY: the system's reason
};
// Opens the existing file for reading and writing, reads the current bytes at every valid
// patch and checks them (and the file's size) against what was read; only then writes each
// patch (4 bytes, little-endian), flushes the file to disk and closes it.
AVIPATCHRESULT WriteAviPatches(const std::string& path, int64_t expectedSize, const std::vector<AVIPATCH>& patches);

// "Änderungen übernehmen" (1078): with no patch text 172; else the file leaves the file
// list (refused while a source uses it), text 173, the checked write, and its outcome.
// 1 written, 0 nothing to change, negative when nothing or not everything was written.
int ApplyAviRepair(TessalyDlg& dlg, AVIREPAIR& repair);

// "speichern als..." (40014): the lines, each ended by CR LF. 1, or -1 (text 115 shown).
// path: the file the report is about, never written over.
int SaveReportLines(TessalyDlg& dlg, const std::vector<std::string>& lines, const std::string& outPath,
                    const std::string& path);

// The report menu's commands for a dialog that holds repair and lines: asks through the
// front end where the command needs it (frame rate, flags, file name). 1 handled (the
// patch list may have changed), 0 not one of them or cancelled.
int OnReportMenuCommand(TessalyDlg& dlg, AVIREPAIR& repair, const std::vector<std::string>& lines, uint16_t id);

// The console's repair: which repairs, and whether to write.
struct AVIREPAIRREQUEST {
  std::string file;
  bool durations = false, usPerFrame = false, totalFrames = false;
  int64_t frameNs = 0;      // 40015 when above 0
  uint32_t flagsSet = 0;    // 40017 when either mask is not 0 or flagsGiven
  uint32_t flagsClear = 0;
  bool flagsGiven = false;
  bool dryRun = false;
};
std::string RepairCommandText(const AVIREPAIRREQUEST& r);
bool ParseRepairCommandText(const std::string& text, AVIREPAIRREQUEST& r);
// "HASINDEX,ISINTERLEAVED" sets exactly those; "+TRUSTCKTYPE,-MUSTUSEINDEX" changes the
// file's; "none" clears all six. Names with or without "AVIF_", any case. false when unreadable.
bool ParseAviFlagList(const std::string& list, AVIREPAIRREQUEST& r);
// IDM_AVIREPAIR; 1 handled, 0 not it.
int OnRepairCommand(TessalyDlg& dlg, const AppCommand& cmd);
