// The information views of an AVI file: the text report (headers, streams, index kinds,
// frame counts, chunk sizes) and the RIFF chunk tree.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class BYTESTREAM;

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
