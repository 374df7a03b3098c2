#include "app/avirepair.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/apppaths.h"
#include "app/frontend.h"
#include "app/tessalydlg.h"
#include "avi/aviformat.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "platform/filehandle.h"

// ------------------------------------------------------------------ writing

namespace {

std::string Reason(ssize_t rc) { return std::strerror(rc < 0 ? int(-rc) : EIO); }

}  // namespace

AVIPATCHRESULT WriteAviPatches(const std::string& path, int64_t expectedSize, const std::vector<AVIPATCH>& patches) {
  AVIPATCHRESULT r;
  std::vector<const AVIPATCH*> todo;
  for (const AVIPATCH& p : patches)
    if (p.bValid) todo.push_back(&p);
  if (todo.empty()) return r;
  FileHandle f;
  const int rc = IsRegularFile(path) ? f.Open(path, FH_READ | FH_WRITE) : -ENOENT;
  if (rc != 1) {
    r.code = AVIPATCH_OPEN;
    r.error = Reason(rc);
    return r;
  }
  // Everything is checked before the first byte is written.
  const int64_t size = f.Size();
  if (size != expectedSize) {
    r.code = AVIPATCH_CHANGED;
    r.qwFound = size;
    r.qwExpected = expectedSize;
    (void)f.Close();
    return r;
  }
  for (const AVIPATCH* p : todo) {
    uint8_t b[4] = {0, 0, 0, 0};
    const bool inside = p->iSize == 4 && p->qwPosition >= 0 && p->qwPosition <= size - 4;
    const bool same = inside && f.PRead(b, 4, p->qwPosition, false) == 4 && int64_t(GetLE32(b)) == p->qwOldValue;
    if (!same) {
      r.code = AVIPATCH_CHANGED;
      r.qwPosition = p->qwPosition;
      r.qwFound = inside ? int64_t(GetLE32(b)) : 0;
      r.qwExpected = p->qwOldValue;
      (void)f.Close();
      return r;
    }
  }
  for (const AVIPATCH* p : todo) {
    uint8_t b[4];
    PutLE32(b, uint32_t(p->qwNewValue));
    const ssize_t w = f.PWrite(b, 4, p->qwPosition, false);
    if (w == 4) {
      ++r.written;
      continue;
    }
    // Put back what was written, so that a failed repair leaves the file as it was.
    r.error = Reason(w);
    bool restored = true;
    for (int i = 0; i < r.written; ++i) {
      PutLE32(b, uint32_t(todo[size_t(i)]->qwOldValue));
      restored &= f.PWrite(b, 4, todo[size_t(i)]->qwPosition, false) == 4;
    }
    restored &= f.Sync() == 1;
    restored &= f.Close() == 1;
    r.code = restored ? AVIPATCH_RESTORED : AVIPATCH_PARTLY;
    return r;
  }
  const int synced = f.Sync();
  const int closed = f.Close();
  if (synced != 1 || closed != 1) {
    r.code = AVIPATCH_PARTLY;
    r.error = Reason(synced != 1 ? synced : closed);
    return r;
  }
  r.code = AVIPATCH_DONE;
  return r;
}

namespace {

int Fail(TessalyDlg& dlg, const std::string& text, int result) {
  dlg.Message(text, TXT_ERROR, MSG_ERROR);
  ++dlg.jobsFailed;
  return result;
}

// The line of the file list showing this file (by name, or the same file by another name), or -1.
int FileListIndex(TessalyDlg& dlg, const std::string& path) {
  struct stat want {};
  const bool known = ::stat(path.c_str(), &want) == 0;
  for (size_t i = 0; i < dlg.session.files.size(); ++i) {
    struct stat st {};
    if (dlg.session.files[i].path == path || (known && ::stat(dlg.session.files[i].path.c_str(), &st) == 0 &&
                                              st.st_dev == want.st_dev && st.st_ino == want.st_ino))
      return int(i);
  }
  return -1;
}

}  // namespace

int ApplyAviRepair(TessalyDlg& dlg, AVIREPAIR& repair) {
  if (repair.ValidPatches() == 0) {
    dlg.Message(GetText(TXT_NOTHING_TO_CHANGE), TXT_NOTE, MSG_INFO);
    return 0;
  }
  const std::string& path = repair.Path();
  const int line = FileListIndex(dlg, path);
  if (line >= 0) {
    // Sources read the file through its line; it cannot be closed under them.
    if (dlg.JobRunning() || dlg.session.sources.RemoveFile(line) != 1)
      return Fail(dlg, FormatText(TXT_REPAIR_IN_USE, {path}), -1);
    dlg.frontEnd.ListsChanged();
  }
  dlg.Message(GetText(TXT_CHANGES_WRITTEN_NOW), TXT_NOTE, MSG_INFO);
  const AVIPATCHRESULT r = WriteAviPatches(path, repair.FileSize(), repair.Patches());
  switch (r.code) {
    case AVIPATCH_DONE:
      dlg.Message(FormatText(TXT_REPAIR_DONE, {path, std::to_string(r.written)}), TXT_NOTE, MSG_INFO);
      repair.ClearPatches();
      return 1;
    case AVIPATCH_OPEN:
      return Fail(dlg, GetText(TXT_TARGET_NOT_OPENED) + "\n" + path + " (" + r.error + ")", -1);
    case AVIPATCH_CHANGED:
      if (r.qwPosition < 0)
        return Fail(dlg,
                    FormatText(TXT_REPAIR_SIZE_CHANGED, {path, FormatGrouped(r.qwFound), FormatGrouped(r.qwExpected)}),
                    -2);
      return Fail(dlg,
                  FormatText(TXT_REPAIR_VALUE_CHANGED, {path, FormatGrouped(r.qwPosition), FormatGrouped(r.qwFound),
                                                        FormatGrouped(r.qwExpected)}),
                  -2);
    case AVIPATCH_RESTORED:
      return Fail(dlg, FormatText(TXT_REPAIR_WRITE_RESTORED, {path, r.error}), -3);
    default:
      return Fail(dlg, FormatText(TXT_REPAIR_WRITE_PARTLY, {path, r.error}), -4);
  }
}

int SaveReportLines(TessalyDlg& dlg, const std::vector<std::string>& lines, const std::string& outPath,
                    const std::string& path) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  if (dlg.RefuseOutput(outPath, {path})) return -1;
  if (WriteWholeFile(outPath, text) != 1) {
    dlg.Message(GetText(TXT_TARGET_NOT_OPENED) + "\n" + outPath, TXT_ERROR, MSG_ERROR);
    return -1;
  }
  dlg.Log(FormatText(TXT_INFO_SAVED, {outPath}), 4);
  return 1;
}

namespace {

// Problems found since index from, as warnings.
void ShowProblems(TessalyDlg& dlg, const AVIREPAIR& repair, size_t from) {
  for (size_t i = from; i < repair.Problems().size(); ++i) dlg.Message(repair.Problems()[i], TXT_WARNING, MSG_WARNING);
}

}  // namespace

int OnReportMenuCommand(TessalyDlg& dlg, AVIREPAIR& repair, const std::vector<std::string>& lines, uint16_t id) {
  if (id == IDM_SAVEREPORTAS) {
    std::string out;
    if (dlg.frontEnd.AskSaveFile("Text file (*.txt)|*.txt||", "txt", out) != 1 || out.empty()) return 0;
    return SaveReportLines(dlg, lines, out, repair.Path()) == 1 ? 1 : 0;
  }
  const size_t seen = repair.Problems().size();
  int r;
  switch (id) {
    case IDM_REPAIRDURATIONS: r = repair.RepairDurations(); break;
    case IDM_REPAIRMICROSECPERFRAME: r = repair.RepairMicroSecPerFrame(); break;
    case IDM_REPAIRTOTALFRAMES: r = repair.RepairTotalFrames(); break;
    case IDM_CHANGEFRAMERATE: {
      int64_t ns = 0;
      const int asked = dlg.frontEnd.AskFrameDuration(repair.FileFrameDurationNs(), ns);
      if (asked < 0) dlg.Message(GetText(TXT_NO_DIALOG), TXT_ERROR, MSG_ERROR);
      if (asked != 1) return 0;
      r = repair.SetFrameDuration(ns);
      break;
    }
    case IDM_CHANGEAVIFLAGS: {
      uint32_t chosen = repair.PatchedFlags();
      const int asked = dlg.frontEnd.AskAviFlags(repair.FileFlags(), chosen);
      if (asked < 0) dlg.Message(GetText(TXT_NO_DIALOG), TXT_ERROR, MSG_ERROR);
      if (asked != 1) return 0;
      r = repair.SetFlags(chosen);
      break;
    }
    default: return 0;
  }
  ShowProblems(dlg, repair, seen);
  (void)r;
  return 1;
}

// ------------------------------------------------------------------ the console's tool

std::string RepairCommandText(const AVIREPAIRREQUEST& r) {
  std::string t = r.file;
  t += '\0';
  t += StrFormat("%d %d %d %lld %u %u %d %d", r.durations, r.usPerFrame, r.totalFrames,
                 static_cast<long long>(r.frameNs), r.flagsSet, r.flagsClear, r.flagsGiven, r.dryRun);
  return t;
}

bool ParseRepairCommandText(const std::string& text, AVIREPAIRREQUEST& r) {
  const size_t nul = text.find('\0');
  if (nul == std::string::npos || nul == 0) return false;
  r = AVIREPAIRREQUEST{};
  r.file = text.substr(0, nul);
  int d = 0, u = 0, t = 0, g = 0, n = 0;
  long long ns = 0;
  unsigned set = 0, clear = 0;
  if (std::sscanf(text.c_str() + nul + 1, "%d %d %d %lld %u %u %d %d", &d, &u, &t, &ns, &set, &clear, &g, &n) != 8)
    return false;
  r.durations = d != 0;
  r.usPerFrame = u != 0;
  r.totalFrames = t != 0;
  r.frameNs = ns;
  r.flagsSet = set;
  r.flagsClear = clear;
  r.flagsGiven = g != 0;
  r.dryRun = n != 0;
  return true;
}

bool ParseAviFlagList(const std::string& list, AVIREPAIRREQUEST& r) {
  r.flagsGiven = true;
  r.flagsSet = r.flagsClear = 0;
  if (strcasecmp(list.c_str(), "none") == 0) {
    r.flagsClear = AviFlagsMask();
    return true;
  }
  int signedItems = 0, plainItems = 0;
  uint32_t plain = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    at = end + 1;
    if (item.empty()) return false;
    const char sign = item[0] == '+' || item[0] == '-' ? item[0] : 0;
    if (sign) item.erase(0, 1);
    if (strncasecmp(item.c_str(), "AVIF_", 5) == 0) item.erase(0, 5);
    uint32_t flag = 0;
    for (const AVIFLAGNAME& f : kAviFlagNames)
      if (strcasecmp(item.c_str(), f.name + 5) == 0) flag = f.flag;
    if (!flag) return false;
    if (sign == '+') r.flagsSet |= flag;
    else if (sign == '-') r.flagsClear |= flag;
    else plain |= flag;
    (sign ? signedItems : plainItems)++;
  }
  // Either the whole set, or changes to the file's.
  if (signedItems && plainItems) return false;
  if (plainItems) {
    r.flagsSet = plain;
    r.flagsClear = AviFlagsMask() & ~plain;
  }
  return (r.flagsSet & r.flagsClear) == 0;
}

int OnRepairCommand(TessalyDlg& dlg, const AppCommand& cmd) {
  if (cmd.id != IDM_AVIREPAIR) return 0;
  AVIREPAIRREQUEST q;
  if (!ParseRepairCommandText(cmd.text, q)) return Fail(dlg, FormatText(TXT_CANNOT_OPEN, {cmd.text}), 1);
  AVIREPAIR repair;
  const int loaded = repair.Load(q.file);
  if (loaded < 0) return Fail(dlg, FormatText(TXT_INFO_CANNOT_OPEN, {q.file}), 1);
  if (loaded == 0) return Fail(dlg, FormatText(TXT_REPAIR_NOT_AVI, {q.file}), 1);
  // Later repairs of a field replace earlier ones: a new frame rate wins over the derived one.
  if (q.durations) (void)repair.RepairDurations();
  if (q.usPerFrame && q.frameNs <= 0) (void)repair.RepairMicroSecPerFrame();
  if (q.totalFrames) (void)repair.RepairTotalFrames();
  if (q.frameNs > 0) (void)repair.SetFrameDuration(q.frameNs);
  if (q.flagsGiven) (void)repair.SetFlags((repair.FileFlags() & ~q.flagsClear) | q.flagsSet);
  ShowProblems(dlg, repair, 0);
  std::string list;
  for (const std::string& l : repair.PatchLines()) list += l + "\n";
  dlg.frontEnd.ShowText(GetText(TXT_REPAIR_PATCHES), list);
  if (q.dryRun) {
    dlg.Message(GetText(repair.ValidPatches() ? TXT_REPAIR_DRY_RUN : TXT_NOTHING_TO_CHANGE), TXT_NOTE, MSG_INFO);
    return 1;
  }
  (void)ApplyAviRepair(dlg, repair);
  return 1;
}
