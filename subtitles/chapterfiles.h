// Files and texts of the chapter set: the Matroska chapter XML (written byte for byte in
// the program's layout, read with any XML layout), chapter scripts (".cx3"), I-frame lists,
// the one-line text of the chapter editor, and the chapters one Matroska output file gets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "subtitles/chapters.h"

class BYTESTREAM;

// The whole XML file: mark, XML declaration, DOCTYPE, then the element tree.
std::string BuildChapterXML(CHAPTERS& chapters);
// The chapter script: SET OUTPUT OPTIONS / WITH SET OPTION CHAPTERS / ADD ... / END WITH.
std::string BuildChapterScript(CHAPTERS& chapters);
// Writes the XML, or the script when the name ends in ".cx3" (any case). 1, or -1 when the
// stream reports a write error.
int SaveChapters(CHAPTERS& chapters, const std::string& fileName, BYTESTREAM* stream);

// Adds the chapters of a chapter XML text to the list. 1, 0 when the text is no XML or
// holds no chapters, -1 when it is larger than kMaxChapterXML.
constexpr size_t kMaxChapterXML = 16 * 1024 * 1024;
int ImportChapterXML(CHAPTERS& chapters, const char* data, size_t size);
int ImportChapterXML(CHAPTERS& chapters, BYTESTREAM* stream);

// Adds one top-level chapter per timecode line of an I-frame list, numbered from
// counter + 1 (counter is advanced, so several files of one drop count on). Returns the
// number of chapters added, or 0 (nothing added) when the first line is not the marker.
int ImportIFrameList(CHAPTERS& chapters, BYTESTREAM* stream, int& counter);
// Milliseconds of one "hh:mm:ss:ff" timecode line, or -1 when it is no such line.
int64_t ParseIFrameTimecode(const std::string& line);

// The editor's line of chapter i: "begin - end> title" ("end" when open).
std::string FormatChapterLine(const CHAPTERS& chapters, int i);
// Reads an edited line: begin up to the first '-', end after the last '-' before '>'
// ("end" or no '-' = open), title after '>'. 1, or -1 when a time cannot be read.
int ParseChapterLine(const std::string& text, int64_t& qwBegin, int64_t& qwEnd, std::string& title);
// ParseChapterLine, then the chapter takes the times and display 0 the title.
int ApplyChapterLine(CHAPTERS& chapters, int i, const std::string& text);

