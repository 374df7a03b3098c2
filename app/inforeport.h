// Information views of a source file as the program shows them: the reports with the lines
// that name the program, the machine-readable (JSON) report's frame, and the commands that
// show or save them. The container parts are the AVI and Matroska libraries' (avi/aviinfo.h,
// matroska/mkvinfo.h, matroska/ebmltree.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appcommand.h"
#include "avi/aviinfo.h"
#include "core/jsonwriter.h"
#include "matroska/ebmltree.h"
#include "matroska/mkvinfo.h"

class BYTESTREAM;
class TessalyDlg;

// Own commands; text is InfoCommandText(file, out): the report is saved to out, or shown
// (printed by the console) when out is empty. The view is built through the front end's
// RunInBackground; a CD image of Mode 2 Form 2 sectors is read through its payload. A tree
// saved to a file ends its lines with CR LF, a report with LF.
// IDM_INFOTREE with arg bit 0: positions relative to the parent (EBML tree). IDM_INFOREPORT
// and IDM_INFOJSON with INFO_FULL: a Matroska file's blocks are read to count its frames
// (without it only the headers and Cues are read; an AVI report has its counts from the
// index either way).
enum : uint16_t {
  IDM_INFOREPORT = 40101,
  IDM_INFOJSON = 40102,
  IDM_INFOTREE = 40103,
};
enum : int32_t { INFO_RELATIVE = 1, INFO_FULL = 2 };
std::string InfoCommandText(const std::string& file, const std::string& out);

// CollectMatroskaFacts with what the reader says while it reads captured as the problems
// (notes below the log's threshold left out); the thread's messages go on afterwards.
MKVFACTS ReadMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks);

// The program's lines, then the Matroska library's report (MatroskaReportLines).
// readable, when given, tells whether the reader accepted the file; countFrames reads the
// blocks to count the frames.
std::vector<std::string> BuildMatroskaReport(BYTESTREAM* stream, bool* readable = nullptr, bool countFrames = false);
// The element tree (BuildEBMLTree) is the Matroska library's, the RIFF tree (BuildRIFFTree)
// the AVI library's. The AVI report: the program's lines, then the AVI library's report.
std::vector<std::string> BuildAVIReport(BYTESTREAM* stream, bool* readable = nullptr);
// "Mmm d, yyyy" of the build, for the first line of the reports.
std::string InfoBuildDate();

// The machine-readable report (UTF-8 JSON, ends with a line feed).
std::string BuildJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable = nullptr,
                            bool countFrames = false);

// IDM_INFOREPORT, IDM_INFOJSON, IDM_INFOTREE; 1 handled, 0 not one of them.
int OnInfoCommand(TessalyDlg& dlg, const AppCommand& cmd);
