#include "avi/avirepairplan.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "avi/aviformat.h"
#include "avi/aviheaderpos.h"
#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"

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
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || in.Open(p, DFS_READ) != 1) return -1;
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
