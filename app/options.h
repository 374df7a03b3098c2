// Option texts of SET OPTION statements: input options, output options and chapter statements.
#pragma once
#include <string>

class MuxSession;

// Parses as input or output option according to the session's option target.
// 1 done, -1 failed (text 215 shown; changes made before the failure stay).
int ParseOption(MuxSession& session, const std::string& text);
int ParseInputOption(MuxSession& session, const std::string& text);
int ParseOutputOption(MuxSession& session, const std::string& text);
