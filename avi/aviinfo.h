// The information views of an AVI file: the text report (headers, streams, index kinds,
// frame counts, chunk sizes) and the RIFF chunk tree.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class AVIFILEEX;
class BYTESTREAM;
class JsonWriter;

// progress gets each new MiB of file position (1, 2, 3, ...) as the walk reaches it; when it
// returns false the walk stops and the tree ends with a line that says so.
using INFOPROGRESS = std::function<bool(int mib)>;

bool LooksLikeAVI(BYTESTREAM* stream);  // "RIFF" .... "AVI "; leaves the stream at 0
// The report on the headers, streams, indices and chunk sizes, after the lines that name the
// program (the caller's); damage found ends it with the messages. readable, when given, tells
// whether the reader accepted the file.
std::vector<std::string> AviReportLines(BYTESTREAM* stream, bool* readable = nullptr);
// One line per chunk or list, two blanks of indent per level, bounded in lines and depth
// (damage ends a list with a line that says so).
std::vector<std::string> BuildRIFFTree(BYTESTREAM* stream, size_t maxLines = 200000,
                                       const INFOPROGRESS& progress = {});

// The AVI parts of the machine-readable report, with the field names of the Matroska one:
// the container's own fields (in its open object), then the file's info, one track per
// stream in file order (the IDs mkvmerge gives, the FourCC or format tag as codec id), and
// empty chapters, attachments and tags. avi is open.
void AviJsonContainer(JsonWriter& w, AVIFILEEX& avi);
void AviJsonBody(JsonWriter& w, AVIFILEEX& avi);
