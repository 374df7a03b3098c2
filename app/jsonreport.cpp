// The machine-readable report: what the text report says, as JSON with stable field names
// (docs/info-schema.json describes them).
#include "app/inforeport.h"
#include "avi/avireader.h"
#include "core/jsonwriter.h"
#include "mp4/mp4info.h"
#include "mp4/mp4reader.h"

namespace {

// What every report opens with, whatever the file kind: the file, then the container up
// to its problems (one line each, without line ends); the container object stays open.
void BeginReport(JsonWriter& w, const std::string& path, int64_t size, const char* type, bool recognized,
                 int64_t segments, const std::vector<std::string>& problems) {
  w.BeginObject();
  w.FieldInt("report_version", 1);
  w.Key("file");
  w.BeginObject();
  w.Field("path", path);
  w.FieldInt("size", size);
  w.EndObject();
  w.Key("container");
  w.BeginObject();
  w.Field("type", type);
  w.FieldBool("recognized", recognized);
  w.FieldInt("segment_count", segments);
  w.Key("problems");
  w.BeginArray();
  for (const std::string& p : problems) {
    std::string one = p;
    while (!one.empty() && one.back() == '\n') one.pop_back();
    w.String(one);
  }
  w.EndArray();
}

// The AVI file, or what the reader said of it.
std::string AviJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable) {
  AVIFILEEX avi;
  const bool opened = avi.Open(stream) == AVI_OK;
  if (readable) *readable = opened;
  JsonWriter w;
  BeginReport(w, path, stream->GetSize(), "AVI", opened, 0, avi.GetWarnings());
  if (opened) AviJsonContainer(w, avi);
  w.EndObject();
  if (opened) AviJsonBody(w, avi);
  w.EndObject();
  return w.text + "\n";
}

// The MP4 or QuickTime file, or why the reader refused it.
std::string Mp4JsonReport(BYTESTREAM* stream, const std::string& path, bool* readable) {
  Mp4Reader mp4;
  const bool opened = mp4.Open(stream) == 1;
  if (readable) *readable = opened;
  std::vector<std::string> problems = mp4.Warnings();
  if (!opened) problems.insert(problems.begin(), mp4.Error());
  JsonWriter w;
  BeginReport(w, path, stream->GetSize(), mp4.IsQuickTime() ? "QuickTime" : "MP4", opened, 0, problems);
  if (opened) w.FieldBool("fragmented", mp4.IsFragmented());
  w.EndObject();
  if (opened) Mp4JsonBody(w, mp4);
  w.EndObject();
  return w.text + "\n";
}

}  // namespace

std::string BuildJsonReport(BYTESTREAM* stream, const std::string& path, bool* readable, bool countFrames) {
  if (LooksLikeAVI(stream)) return AviJsonReport(stream, path, readable);
  if (ProbeMp4(stream)) return Mp4JsonReport(stream, path, readable);
  MatroskaReader reader;
  MKVFACTS f = ReadMatroskaFacts(stream, reader, countFrames);
  if (readable) *readable = f.opened;
  JsonWriter w;
  BeginReport(w, path, f.fileSize, "matroska", f.opened, f.opened ? reader.GetSegmentCount() : 0, f.problems);
  w.EndObject();
  if (f.opened && reader.GetSegmentCount() > 0) {
    reader.SelectSegment(0);
    MatroskaJsonSegment(w, reader, f.segments[0], f.blocksRead);
    w.Key("segments");
    w.BeginArray();
    for (int s = 0; s < reader.GetSegmentCount(); ++s) {
      reader.SelectSegment(s);
      w.BeginObject();
      MatroskaJsonSegment(w, reader, f.segments[size_t(s)], f.blocksRead);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.text + "\n";
}
