// Repairs of an AVI file from its information report: the patches the AVI library plans
// (avi/avirepairplan.h) are shown and then written in place, only after the file is seen
// to still hold every value they replace, and flushed to disk before success is shown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appcommand.h"
#include "avi/avirepairplan.h"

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
