// What `bramel info` and `bramel tree` show of an MP4 or QuickTime file: the report of its
// movie and tracks as the reader understood them, and the box tree.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class BYTESTREAM;
class JsonWriter;
class Mp4Reader;

// The report's lines; readable is false when the reader did not accept the file (the
// lines say why).
std::vector<std::string> Mp4ReportLines(BYTESTREAM* stream, bool* readable = nullptr);
// One line per box ("type size at offset"), two blanks of indent per level; the boxes of
// the containers the reader knows are shown inside them. Bounded in lines and depth; a box
// whose size does not fit ends its level with a line that says so.
std::vector<std::string> BuildMp4BoxTree(BYTESTREAM* stream, size_t maxLines = 200000);

// The MP4 parts of the machine-readable report, with the field names of the Matroska one:
// info, tracks (codec_id: the Matroska codec id, or the sample entry's code when the codec
// has none), chapters (one edition), attachments and tags (none), the samples counted.
void Mp4JsonBody(JsonWriter& w, Mp4Reader& reader);
