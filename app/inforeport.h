// Information views of a source file: the text report on a Matroska file, its element
// tree and the machine-readable (JSON) report, all built from one read of the file; and
// the commands that show or save them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/appcommand.h"
#include "avi/aviinfo.h"
#include "matroska/ebmltree.h"
#include "matroska/mkvreader.h"

class BYTESTREAM;
class TessalyDlg;

// Own commands; text is InfoCommandText(file, out): the report is saved to out, or shown
// (printed by the console) when out is empty. The view is built through the front end's
// RunInBackground; a CD image of Mode 2 Form 2 sectors is read through its payload. A tree
// saved to a file ends its lines with CR LF, a report with LF.
// IDM_INFOTREE with arg bit 0: positions relative to the parent (EBML tree).
enum : uint16_t {
  IDM_INFOREPORT = 40101,
  IDM_INFOJSON = 40102,
  IDM_INFOTREE = 40103,
};
enum : int32_t { INFO_RELATIVE = 1 };
std::string InfoCommandText(const std::string& file, const std::string& out);

// What a whole read of a Matroska file found, per track and per Segment.
struct MKVTRACKFACTS {
  int64_t frames = 0;
  int64_t blocks = 0;
  int64_t bytes = 0;
  int64_t firstNs = -1;   // earliest block time
  int64_t endNs = -1;     // latest block time plus its duration
};
struct MKVSEGMENTFACTS {
  std::vector<MKVTRACKFACTS> tracks;
  int attachments = 0;
  bool blocksComplete = true;  // the block pass reached the Segment's end
};
struct MKVFACTS {
  bool opened = false;        // the reader accepted the file
  int64_t fileSize = 0;
  std::vector<std::string> problems;  // reader messages, in order
  std::vector<MKVSEGMENTFACTS> segments;
};

// Opens the file with the Matroska reader and reads every block once (memory stays
// constant). reader is left open on the file for the caller's queries.
MKVFACTS CollectMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks);

// The report lines; damage found while reading ends the report with the messages.
// readable, when given, tells whether the reader accepted the file.
std::vector<std::string> BuildMatroskaReport(BYTESTREAM* stream, bool* readable = nullptr);
// The element tree (BuildEBMLTree) is the Matroska library's, the RIFF tree (BuildRIFFTree)
// the AVI library's. The AVI report: the program's lines, then the AVI library's report.
std::vector<std::string> BuildAVIReport(BYTESTREAM* stream, bool* readable = nullptr);
// "Mmm d, yyyy" of the build, for the first line of the reports.
std::string InfoBuildDate();

// The machine-readable report (UTF-8 JSON, ends with a line feed).
std::string BuildJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable = nullptr);

// Minimal JSON text helpers (also for tests): a JSON string literal with every control
// character, quote and backslash escaped, invalid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& utf8);

// IDM_INFOREPORT, IDM_INFOJSON, IDM_INFOTREE; 1 handled, 0 not one of them.
int OnInfoCommand(TessalyDlg& dlg, const AppCommand& cmd);
