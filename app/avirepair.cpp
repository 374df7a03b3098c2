#include "app/avirepair.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/apppaths.h"
#include "app/frontend.h"
#include "app/tessalydlg.h"
#include "avi/aviformat.h"
#include "avi/aviheaderpos.h"
#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "platform/filehandle.h"

const AVIFLAGNAME kAviFlagNames[6] = {
    {AVIF_HASINDEX, "AVIF_HASINDEX"},           {AVIF_MUSTUSEINDEX, "AVIF_MUSTUSEINDEX"},
    {AVIF_ISINTERLEAVED, "AVIF_ISINTERLEAVED"}, {AVIF_TRUSTCKTYPE, "AVIF_TRUSTCKTYPE"},
    {AVIF_WASCAPTUREFILE, "AVIF_WASCAPTUREFILE"}, {AVIF_COPYRIGHTED, "AVIF_COPYRIGHTED"},
};

uint32_t AviFlagsMask() {
  uint32_t m = 0;
  for (const AVIFLAGNAME& f : kAviFlagNames) m |= f.flag;
  return m;
}

int64_t FrameDurationFromValue(double value, int unit) {
  if (!std::isfinite(value) || value <= 0) return -1;
  double ns;
  switch (unit) {
    case FRAMERATE_FPS: ns = 1e9 / value; break;
    case FRAMERATE_USPF: ns = value * 1000.0; break;
    case FRAMERATE_NSPF: ns = value; break;
    default: return -1;
  }
  const double units = std::round(ns / 100.0);
  // The stream header's scale is d / 100 in a 32-bit field.
  if (!(units >= 1.0) || units > double(0xFFFFFFFFu)) return -1;
  return int64_t(units) * 100;
}

namespace {

// A whole text as a finite decimal number (C locale digits, '.' or ',' as the point).
bool ParseNumber(std::string t, double& v) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  if (t.empty() || t.size() > 40) return false;
  for (char& c : t) {
    if (c == ',') c = '.';
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  }
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}

}  // namespace

int64_t ParseFrameDurationText(const std::string& text, int unit) {
  const size_t slash = text.find('/');
  double v = 0;
  if (slash != std::string::npos) {
    double num = 0, den = 0;
    if (unit != FRAMERATE_FPS || !ParseNumber(text.substr(0, slash), num) ||
        !ParseNumber(text.substr(slash + 1), den) || den <= 0)
      return -1;
    v = num / den;
  } else if (!ParseNumber(text, v)) {
    return -1;
  }
  return FrameDurationFromValue(v, unit);
}

// ------------------------------------------------------------------ reading the file

int AVIREPAIR::Load(const std::string& p) {
  loaded = false;
  path = p;
  DISKFILESTREAM in;
  if (!IsRegularFile(p) || in.Open(p, DFS_READ) != 1) return -1;
  const int rc = Load(&in);
  in.Close();
  path = p;
  return rc;
}

int AVIREPAIR::Load(BYTESTREAM* stream) {
  *this = AVIREPAIR{};
  if (!stream) return 0;
  fileSize = stream->GetSize();
  AVIFILEEX avi;
  uint8_t h[12];
  // Positions must be those of the file itself: a CD image's sectors are no AVI file.
  if (stream->Seek(0) != 1 || stream->Read(h, 12) != 12 || GetLE32(h) != fcc::RIFF || GetLE32(h + 8) != fcc::AVI_)
    return 0;
  stream->Seek(0);
  if (avi.Open(stream) != AVI_OK) return 0;
  const MainAVIHeader& mh = avi.GetMainHeader();
  usPerFrame = {AviMainHeaderFieldPos(avi, "dwMicroSecPerFrame"), mh.dwMicroSecPerFrame};
  flags = {AviMainHeaderFieldPos(avi, "dwFlags"), mh.dwFlags};
  totalFrames = {AviMainHeaderFieldPos(avi, "dwTotalFrames"), mh.dwTotalFrames};
  const int vs = avi.GetVideoStream();
  if (const AVIStreamHeader* vh = vs >= 0 ? avi.GetStreamHeader(vs) : nullptr) {
    scale = {AviStreamHeaderFieldPos(avi, vs, "dwScale"), vh->dwScale};
    rate = {AviStreamHeaderFieldPos(avi, vs, "dwRate"), vh->dwRate};
  }
  // As the report counts them: an OpenDML main header counts the first RIFF's frames only.
  if (vs >= 0)
    countedFrames = avi.GetKind() == AVI_KIND_OPENDML ? avi.GetFirstRiffFrameCount() : avi.GetVideoFrameCount();
  if (avi.GetKind() == AVI_KIND_OPENDML) {
    for (int i = 0; i < avi.GetStreamCount(); ++i)
      for (const AVISUPERINDEXDURATION& d : CountSuperIndexDurations(avi, i))
        durations.push_back({i, d.iEntry, {d.qwFieldPos, d.dwRecorded}, d.qwCounted});
  }
  avi.Close();
  loaded = usPerFrame.pos >= 0;
  return loaded ? 1 : 0;
}

uint32_t AVIREPAIR::PatchedFlags() const {
  for (auto p = patches.rbegin(); p != patches.rend(); ++p)
    if (p->bValid && p->qwPosition == flags.pos) return uint32_t(p->qwNewValue);
  return flags.value;
}

int64_t AVIREPAIR::FileFrameDurationNs() const {
  if (rate.value == 0) return 0;
  return int64_t((uint64_t(scale.value) * 1000000000u + rate.value / 2) / rate.value);
}

int AVIREPAIR::ValidPatches() const {
  int n = 0;
  for (const AVIPATCH& p : patches) n += p.bValid ? 1 : 0;
  return n;
}

// ------------------------------------------------------------------ the repairs

// A later patch of a position replaces the earlier one; one that puts back the file's own
// value only withdraws it. The old value is always the file's.
int AVIREPAIR::AddPatch(const FIELD& f, uint32_t value, const std::string& field, bool hex) {
  if (!loaded || f.pos < 0 || f.pos + 4 > fileSize) return -1;
  AVIPATCH* current = nullptr;
  for (AVIPATCH& p : patches)
    if (p.bValid && p.qwPosition == f.pos) current = &p;
  if (current && current->qwNewValue == int64_t(value)) return 0;
  if (current) current->bValid = false;
  if (value == f.value) return current ? 1 : 0;
  AVIPATCH p;
  p.qwPosition = f.pos;
  p.qwOldValue = f.value;
  p.qwNewValue = value;
  p.field = field;
  p.bHex = hex;
  patches.push_back(p);
  return 1;
}

int AVIREPAIR::RepairDurations() {
  if (!loaded) return -1;
  int n = 0;
  for (const DURATION& d : durations) {
    if (d.counted < 0 || d.counted > 0xFFFFFFFF || d.field.pos < 0) {
      problems.push_back(FormatText(TXT_REPAIR_INDEX_UNREADABLE, {std::to_string(d.entry), std::to_string(d.stream)}));
      continue;
    }
    const int r = AddPatch(d.field, uint32_t(d.counted), StrFormat("indx[%d][%d].dwDuration", d.stream, d.entry));
    n += r > 0 ? r : 0;
  }
  return n;
}

int AVIREPAIR::RepairMicroSecPerFrame() {
  if (!loaded) return -1;
  AVIStreamHeader h;
  h.dwScale = scale.value;
  h.dwRate = rate.value;
  const int64_t us = scale.pos >= 0 && scale.value != 0 ? AviMicroSecPerFrame(h) : -1;
  if (us < 0) {
    problems.push_back(GetText(TXT_REPAIR_NO_RATE));
    return -1;
  }
  return AddPatch(usPerFrame, uint32_t(us), "avih.dwMicroSecPerFrame");
}

int AVIREPAIR::SetFrameDuration(int64_t ns) {
  if (!loaded) return -1;
  if (ns < 100 || ns % 100 != 0 || ns / 100 > 0xFFFFFFFF) {
    problems.push_back(FormatText(TXT_REPAIR_BAD_DURATION, {FormatGrouped(ns) + " ns"}));
    return -1;
  }
  if (scale.pos < 0 || rate.pos < 0) {
    problems.push_back(GetText(TXT_REPAIR_NO_VIDEO));
    return -1;
  }
  int n = 0;
  for (int r : {AddPatch(usPerFrame, uint32_t((ns + 500) / 1000), "avih.dwMicroSecPerFrame"),
                AddPatch(rate, 10000000u, "strh.dwRate"), AddPatch(scale, uint32_t(ns / 100), "strh.dwScale")})
    n += r > 0 ? r : 0;
  return n;
}

int AVIREPAIR::SetFlags(uint32_t six) {
  if (!loaded) return -1;
  const uint32_t mask = AviFlagsMask();
  return AddPatch(flags, (flags.value & ~mask) | (six & mask), "avih.dwFlags", true);
}

int AVIREPAIR::RepairTotalFrames() {
  if (!loaded) return -1;
  if (countedFrames < 0 || countedFrames > 0xFFFFFFFF) {
    problems.push_back(GetText(TXT_REPAIR_NO_FRAMES));
    return -1;
  }
  return AddPatch(totalFrames, uint32_t(countedFrames), "avih.dwTotalFrames");
}

std::vector<std::string> AVIREPAIR::PatchLines() const {
  std::vector<std::string> out;
  out.push_back(StrFormat("%s: %d", GetText(TXT_REPAIR_PATCHES).c_str(), ValidPatches()));
  for (const AVIPATCH& p : patches) {
    if (!p.bValid) continue;
    auto value = [&](int64_t v) {
      return p.bHex ? StrFormat("0x%08llX", static_cast<unsigned long long>(v)) : FormatGrouped(v);
    };
    out.push_back(StrFormat("  %-26s %s %14s: %14s -> %s", p.field.c_str(), GetText(TXT_REPAIR_POSITION).c_str(),
                            FormatGrouped(p.qwPosition).c_str(), value(p.qwOldValue).c_str(),
                            value(p.qwNewValue).c_str()));
  }
  return out;
}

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
  for (size_t i = 0; i < dlg.files.size(); ++i) {
    struct stat st {};
    if (dlg.files[i].path == path ||
        (known && ::stat(dlg.files[i].path.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino))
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
    if (dlg.JobRunning() || dlg.sources.RemoveFile(line) != 1)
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
