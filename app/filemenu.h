// The file list's context menu and its commands, without a toolkit: remove a line, the
// active Segment of a Matroska file, the raw copy of a CD image's user data and its sector
// CRC switch; and the title a line shows when it is selected.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appcommand.h"

class TessalyDlg;

struct FileMenuEntry {
  uint16_t command = 0;
  int32_t arg = 0;  // the file list line
  std::string text;
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  bool separatorBefore = false;
};

// The entries for a right click on line (-1: beside the lines), in menu order. Remove only
// for an AVI file no video source uses; one entry per Segment of a Matroska file with more
// than one, greyed while the file is in use.
std::vector<FileMenuEntry> FileContextMenu(TessalyDlg& dlg, int line);

// IDM_REMOVEFILE, IDM_VIDEOINFORMATION, IDM_SETACTIVESEGMENT + n, IDM_EXTRACTM2F2 (text: the
// target, or empty for the save dialog) and IDM_M2F2CRC, each with arg = the line; 1
// handled, 0 not one of them.
int OnFileCommand(TessalyDlg& dlg, const AppCommand& cmd);

// The title stored in the file of a line (Matroska: of the active Segment; AVI: the INFO
// title), UTF-8; empty when none.
std::string FileTitle(TessalyDlg& dlg, int line);
// A line was selected: its title goes into the title field.
void ShowFileTitle(TessalyDlg& dlg, int line);
