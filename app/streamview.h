// What a window shows of the stream tree and does to it, without a toolkit: the line of a
// stream as the tree draws it, its child lines, editing of delay, language code, name and
// default flag, and the language box of the main window.
#pragma once
#include <string>
#include <vector>

#include "app/tessalydlg.h"

struct StreamLanguage {
  const char* code;
  const char* name;  // as stored, padded with blanks
};
constexpr int kStreamLanguageCount = 12;
extern const StreamLanguage kStreamLanguages[kStreamLanguageCount];
// "%s - %s": name, code.
std::string StreamLanguageText(int k);
// The entry whose code equals the text (empty codes never match); -1 when none.
int FindStreamLanguage(const std::string& code);

// The line of top-level item n of the tree. The item's name, language code, delay and
// default flag are first pushed into its source, as the tree does before it redraws.
// Not while a job runs: the job reads the sources.
std::string StreamItemLine(TessalyDlg& dlg, int n, bool collapsed);
// The child lines of item n: language code (16), stream name (17) and, for a compressed
// subtitle track, its compression; kind and text of each.
struct StreamChildLine {
  int kind;  // STI_LANGUAGE, STI_NAME, or 0 for a line that is only shown
  std::string text;
};
std::vector<StreamChildLine> StreamItemChildren(TessalyDlg& dlg, int n);

// Editing. Each returns 1, or -1 when n names no item of a fitting kind.
int SetStreamDelay(TessalyDlg& dlg, int n, const std::string& delayText);  // audio only; atoi
int SetStreamLanguageCode(TessalyDlg& dlg, int n, const std::string& code);  // at most 9 bytes
int SetStreamName(TessalyDlg& dlg, int n, const std::string& name);          // at most 255 bytes
// Whether the default flag of item n is set (false for no item).
bool StreamIsDefault(TessalyDlg& dlg, int n);

// The stream tree's context menu for item n, in order: the default switch, then by the
// stream's kind save AAC, extract to Ogg, save audio, the SBR switch and save subtitle,
// each group after a separator. Empty while a job runs or for no item. Choosing an entry
// posts its command with arg n.
struct StreamMenuEntry {
  uint16_t command;
  std::string text;
  bool checkable = false;
  bool checked = false;
  bool separatorBefore = false;
};
std::vector<StreamMenuEntry> StreamContextMenu(TessalyDlg& dlg, int n);
