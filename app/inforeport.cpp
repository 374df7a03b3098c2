#include "app/inforeport.h"

#include <cstdlib>
#include <memory>

#include "app/frontend.h"
#include "app/tessalydlg.h"
#include "core/diskfilestream.h"
#include "core/m2f2sectorstream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "mp4/mp4info.h"
#include "mp4/mp4reader.h"

namespace {

// Collects the lines the reader logs while the file is read; questions go on as before.
class CaptureSink final : public IMessageSink {
public:
  // For this thread only: a view may be built while the window's thread shows messages.
  explicit CaptureSink(std::vector<std::string>& l) : lines(l), scope(this) {}
  int ShowMessage(const std::string& text, const std::string& caption, int flags) override {
    if (lines.size() < kMaxProblems) lines.push_back(text);
    return (flags & MSG_YESNO) ? ((flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_YES) : MSG_ANSWER_OK;
  }
  void LogLine(int level, const std::string& text) override {
    // Below the log's threshold: notes on what valid files have, no problem of the file.
    if (level < AppLog::kThreshold) return;
    if (lines.size() < kMaxProblems) lines.push_back(text);
    else if (lines.size() == kMaxProblems) lines.push_back("(more messages left out)");
  }

private:
  static constexpr size_t kMaxProblems = 200;
  std::vector<std::string>& lines;
  ThreadMessageSink scope;
};

// The lines every report opens with: what made it.
std::vector<std::string> ReportHead() {
  return {StrFormat("%s: %s, %s", GetText(TXT_INFO_CREATED_BY).c_str(), GetText(TXT_VERSION).c_str(), InfoBuildDate().c_str()),
          std::string(47, '-')};
}

}  // namespace

std::string InfoBuildDate() {
  // __DATE__ is "Mmm dd yyyy".
  static const char d[] = __DATE__;
  return StrFormat("%.3s %d, %.4s", d, std::atoi(d + 4), d + 7);
}

std::vector<std::string> BuildAVIReport(BYTESTREAM* stream, bool* readable) {
  std::vector<std::string> out = ReportHead();
  for (std::string& l : AviReportLines(stream, readable)) out.push_back(std::move(l));
  return out;
}

MKVFACTS ReadMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks) {
  std::vector<std::string> problems;
  MKVFACTS f;
  {
    CaptureSink capture(problems);
    f = CollectMatroskaFacts(stream, reader, readBlocks);
  }
  f.problems = std::move(problems);
  return f;
}

std::string InfoCommandText(const std::string& file, const std::string& out) {
  std::string t = file;
  t.push_back('\0');
  return t + out;
}

std::vector<std::string> BuildMatroskaReport(BYTESTREAM* stream, bool* readable, bool countFrames) {
  std::vector<std::string> out = ReportHead();
  MatroskaReader reader;
  const MKVFACTS f = ReadMatroskaFacts(stream, reader, countFrames);
  if (readable) *readable = f.opened;
  for (std::string& l : MatroskaReportLines(reader, f)) out.push_back(std::move(l));
  return out;
}

// ---------------------------------------------------------------- commands

namespace {

// A view as built off the window's thread; shown or saved on it.
struct InfoView {
  int error = 0;  // text number of the message when the view could not be built
  bool unreadable = false;  // the report was built, but the reader did not accept the file
  bool isAVI = false;
  bool isMp4 = false;
  std::string title;
  std::vector<std::string> lines;
  std::string json;
};

// Reads the file, or the payload of a CD image of Mode 2 Form 2 sectors, for one view.
InfoView BuildInfoView(uint16_t id, int32_t arg, const std::string& file, bool crcCheck, const INFOPROGRESS& progress) {
  InfoView v;
  DISKFILESTREAM in;
  if (!IsRegularFile(file) || in.Open(file, DFS_READ) != 1) {
    v.error = TXT_INFO_CANNOT_OPEN;
    return v;
  }
  // Off the window's thread no message may wait for a box: what the reading says is noted.
  std::vector<std::string> notes;
  CaptureSink capture(notes);
  M2F2SECTORSTREAM sectors;
  sectors.SetVerifyEDC(crcCheck);
  BYTESTREAM* s = &in;
  if (sectors.Open(&in) == 1) s = &sectors;
  s->Seek(0);
  uint8_t magic[4] = {0, 0, 0, 0};
  const bool isMatroska =
      s->Read(magic, 4) == 4 && magic[0] == 0x1A && magic[1] == 0x45 && magic[2] == 0xDF && magic[3] == 0xA3;
  s->Seek(0);
  const bool isAVI = !isMatroska && LooksLikeAVI(s);
  const bool isMp4 = !isMatroska && !isAVI && ProbeMp4(s);
  s->Seek(0);
  if (!isMatroska && !isAVI && !isMp4) {
    v.error = TXT_INFO_NOT_MATROSKA;
    return v;
  }
  v.title = GetText(TXT_INFO_CAPTION);
  // The tree shows the chunks or elements of any file; a report needs the reader's consent.
  bool readable = true;
  if (id == IDM_INFOJSON) {
    v.json = BuildJsonReport(s, file, &readable, (arg & INFO_FULL) != 0);
  } else if (id == IDM_INFOTREE && isMp4) {
    v.title = "MP4-Tree";
    v.lines = BuildMp4BoxTree(s);
  } else if (id == IDM_INFOTREE) {
    v.title = isAVI ? "RIFF-Tree" : "EBML-Tree";
    v.lines = isAVI ? BuildRIFFTree(s, 200000, progress) : BuildEBMLTree(s, !(arg & INFO_RELATIVE));
  } else if (isMp4) {
    v.lines = ReportHead();
    for (std::string& l : Mp4ReportLines(s, &readable)) v.lines.push_back(std::move(l));
  } else {
    v.lines = isAVI ? BuildAVIReport(s, &readable) : BuildMatroskaReport(s, &readable, (arg & INFO_FULL) != 0);
  }
  v.unreadable = !readable;
  v.isAVI = isAVI;
  v.isMp4 = isMp4;
  if (s == &sectors) sectors.Close();
  in.Close();
  if (!notes.empty() && !v.lines.empty()) {
    v.lines.push_back(std::string());
    v.lines.push_back(GetText(TXT_INFO_DAMAGED));
    for (const std::string& n : notes) v.lines.push_back("  " + n);
  }
  return v;
}

void FinishInfoView(TessalyDlg& dlg, uint16_t id, const InfoView& v, const std::string& file,
                    const std::string& outPath) {
  if (v.error) {
    dlg.Message(FormatText(v.error, {file}), TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  // A saved tree ends its lines with CR LF; the report is saved as the dialog shows it.
  const char* eol = !outPath.empty() && id == IDM_INFOTREE ? "\r\n" : "\n";
  std::string text = v.json;
  for (const std::string& l : v.lines) text += l + eol;
  // What was found is still shown or saved; the command fails as a job that cannot read its source.
  auto unreadable = [&] {
    if (!v.unreadable) return;
    dlg.Message(FormatText(TXT_INFO_UNREADABLE, {file, v.isAVI   ? "AVI"
                                                       : v.isMp4 ? "MP4"
                                                                 : "Matroska"}),
                TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
  };
  if (outPath.empty()) {
    dlg.frontEnd.ShowText(v.title, text, file);
    unreadable();
    return;
  }
  if (dlg.RefuseOutput(outPath, {file})) {
    ++dlg.jobsFailed;
    return;
  }
  if (WriteWholeFile(outPath, text) != 1) {
    dlg.Message(GetText(TXT_TARGET_NOT_OPENED) + "\n" + outPath, TXT_ERROR, MSG_ERROR);
    ++dlg.jobsFailed;
    return;
  }
  dlg.Log(FormatText(TXT_INFO_SAVED, {outPath}), 4);
  unreadable();
}

}  // namespace

int OnInfoCommand(TessalyDlg& dlg, const AppCommand& cmd) {
  if (cmd.id != IDM_INFOREPORT && cmd.id != IDM_INFOJSON && cmd.id != IDM_INFOTREE) return 0;
  const size_t nul = cmd.text.find('\0');
  const std::string file = cmd.text.substr(0, nul);
  const std::string outPath = nul == std::string::npos ? std::string() : cmd.text.substr(nul + 1);
  if (!outPath.empty() && cmd.origin == kOriginConsoleTool) {
    if (dlg.RefuseOutput(outPath, {file})) {
      ++dlg.jobsFailed;
      return 1;
    }
    if (!dlg.MayReplace(outPath)) return 1;
  }
  // A listed CD image is read with its own CRC switch.
  bool crcCheck = (dlg.session.options.openOptions & OO_M2F2_CRC) != 0;
  for (const SourceFileEntry& f : dlg.session.files)
    if (f.path == file) crcCheck = f.crcCheck;
  auto view = std::make_shared<InfoView>();
  IFrontEnd& frontEnd = dlg.frontEnd;
  const uint16_t id = cmd.id;
  const int32_t arg = cmd.arg;
  frontEnd.RunInBackground(
      [view, id, arg, file, crcCheck, &frontEnd] {
        *view = BuildInfoView(id, arg, file, crcCheck,
                              [&frontEnd](int mib) { return frontEnd.ReportState(IDM_BUILDRIFFSTATE, mib); });
      },
      [view, id, file, outPath, &dlg] { FinishInfoView(dlg, id, *view, file, outPath); });
  return 1;
}
