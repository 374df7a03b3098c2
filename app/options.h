// Option texts of SET OPTION statements: input options, output options and chapter statements.
#pragma once
#include <string>

class TessalyDlg;

// Parses as input or output option according to the window's option target.
// 1 done, -1 failed (text 215 shown; changes made before the failure stay).
int ParseOption(TessalyDlg& dlg, const std::string& text);
int ParseInputOption(TessalyDlg& dlg, const std::string& text);
int ParseOutputOption(TessalyDlg& dlg, const std::string& text);
