#include "app/inforeport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/frontend.h"
#include "app/tessalydlg.h"
#include "core/diskfilestream.h"
#include "core/m2f2sectorstream.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/ebml.h"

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

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes) s += StrFormat("%02X", b);
  return s;
}

const char* TrackTypeText(int t) {
  switch (t) {
    case MKVTRACK_VIDEO: return "video";
    case MKVTRACK_AUDIO: return "audio";
    case MKVTRACK_COMPLEX: return "complex";
    case MKVTRACK_LOGO: return "logo";
    case MKVTRACK_SUBTITLE: return "subtitles";
    case MKVTRACK_BUTTONS: return "buttons";
    case MKVTRACK_CONTROL: return "control";
    default: return "unknown";
  }
}

uint32_t LE32(const std::vector<uint8_t>& v, size_t at) {
  return at + 4 <= v.size() ? uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
                                  uint32_t(v[at + 3]) << 24
                            : 0;
}
uint16_t LE16(const std::vector<uint8_t>& v, size_t at) {
  return at + 2 <= v.size() ? uint16_t(v[at] | v[at + 1] << 8) : 0;
}

int CountAttachedFiles(MKVSegment& seg) {
  int n = 0;
  if (!seg.element) return 0;
  // One element may be listed twice: found through a SeekHead and by the linear pass.
  std::vector<int64_t> positions = seg.attachments;
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int64_t pos : positions) {
    seg.element->GetStream()->Seek(pos);
    EBMLElementPtr att = seg.element->ReadElement();
    if (!att || att->GetTypeCode() != ETC_ATTACHMENTS) continue;
    for (EBMLElementPtr c = att->GetFirstChild(); c && n < 100000; c = c->GetNextSibling())
      if (c->GetTypeCode() == ETC_ATTACHEDFILE) ++n;
  }
  return n;
}

void AddChapterLines(std::vector<std::string>& out, const std::vector<MKVChapterAtom>& atoms, int depth) {
  if (depth > 16) return;
  for (const MKVChapterAtom& a : atoms) {
    std::string title = a.displays.empty() ? std::string() : a.displays[0].text;
    std::string end = a.end >= 0 ? FormatClock(a.end / 1000000) : std::string("(open)");
    out.push_back(std::string(size_t(4 + 2 * depth), ' ') + FormatClock(a.start / 1000000) + " - " + end +
                  "  " + title);
    AddChapterLines(out, a.children, depth + 1);
  }
}

int CountAtoms(const std::vector<MKVChapterAtom>& atoms, int depth) {
  int n = 0;
  if (depth > 16) return 0;
  for (const MKVChapterAtom& a : atoms) n += 1 + CountAtoms(a.children, depth + 1);
  return n;
}

}  // namespace

std::string InfoBuildDate() {
  // __DATE__ is "Mmm dd yyyy".
  static const char d[] = __DATE__;
  return StrFormat("%.3s %d, %.4s", d, std::atoi(d + 4), d + 7);
}

namespace {

// The lines every report opens with: what made it.
std::vector<std::string> ReportHead() {
  return {StrFormat("%s: %s, %s", GetText(TXT_INFO_CREATED_BY).c_str(), GetText(TXT_VERSION).c_str(), InfoBuildDate().c_str()),
          std::string(47, '-')};
}

}  // namespace

std::vector<std::string> BuildAVIReport(BYTESTREAM* stream, bool* readable) {
  std::vector<std::string> out = ReportHead();
  for (std::string& l : AviReportLines(stream, readable)) out.push_back(std::move(l));
  return out;
}

std::string InfoCommandText(const std::string& file, const std::string& out) {
  std::string t = file;
  t.push_back('\0');
  return t + out;
}

MKVFACTS CollectMatroskaFacts(BYTESTREAM* stream, MatroskaReader& reader, bool readBlocks) {
  MKVFACTS f;
  if (!stream) return f;
  f.fileSize = stream->GetSize();
  CaptureSink capture(f.problems);
  if (reader.Open(stream) != 1) return f;
  f.opened = true;
  for (int s = 0; s < reader.GetSegmentCount(); ++s) {
    reader.SelectSegment(s);
    MKVSEGMENTFACTS sf;
    MKVSegment& seg = reader.Segment();
    sf.tracks.resize(seg.tracks.size());
    sf.attachments = CountAttachedFiles(seg);
    if (readBlocks) {
      reader.Seek(0);
      for (int i = 0; i < reader.GetTrackCount(); ++i) reader.SetTrackActive(i, true);
      const int64_t tick = int64_t(seg.timecodeScale);
      for (;;) {
        MKVBlockPtr b;
        int r = reader.ReadBlock(&b);
        if (r == MKVR_END) break;
        if (r != MKVR_OK) {
          if (r == MKVR_UNUSABLE) continue;
          sf.blocksComplete = false;
          break;
        }
        if (!b || b->trackIndex < 0 || size_t(b->trackIndex) >= sf.tracks.size()) continue;
        MKVTRACKFACTS& t = sf.tracks[size_t(b->trackIndex)];
        const MKVTrack& tr = seg.tracks[size_t(b->trackIndex)];
        t.blocks++;
        t.frames += b->FrameCount();
        t.bytes += int64_t(b->data.Length());
        const int64_t ns = int64_t(double(b->timecode) * double(tick) * tr.trackTimecodeScale);
        int64_t dur = 0;
        if ((b->refFlags & MKVREF_DURATION) && b->duration > 0) dur = b->duration * tick;
        else if (tr.defaultDuration > 0) dur = int64_t(tr.defaultDuration) * std::max(1, b->FrameCount());
        if (t.firstNs < 0 || ns < t.firstNs) t.firstNs = ns;
        t.endNs = std::max(t.endNs, ns + dur);
      }
    }
    f.segments.push_back(std::move(sf));
  }
  reader.SelectSegment(0);
  return f;
}

std::vector<std::string> BuildMatroskaReport(BYTESTREAM* stream, bool* readable) {
  std::vector<std::string> out = ReportHead();
  MatroskaReader reader;
  MKVFACTS f = CollectMatroskaFacts(stream, reader, true);
  if (readable) *readable = f.opened;
  out.push_back(StrFormat("%-20s: %s", "file type", "matroska"));
  out.push_back(StrFormat("%-20s: %s", "file size", FormatGrouped(f.fileSize).c_str()));
  if (f.opened) {
    out.push_back(StrFormat("%-20s: %d", "number of segments", reader.GetSegmentCount()));
    for (int s = 0; s < reader.GetSegmentCount(); ++s) {
      reader.SelectSegment(s);
      MKVSegment& seg = reader.Segment();
      const MKVSEGMENTFACTS& sf = f.segments[size_t(s)];
      out.push_back(StrFormat("segment %d", s + 1));
      const int64_t durNs = reader.GetSegmentDurationNs();
      out.push_back(StrFormat("  %-18s: %s", "duration", durNs >= 0 ? FormatClock(durNs / 1000000).c_str() : "n/a"));
      out.push_back(StrFormat("  %-18s: %llu ns", "timecode scale", static_cast<unsigned long long>(seg.timecodeScale)));
      out.push_back(StrFormat("  %-18s: %s", "writing app", seg.writingApp.empty() ? "n/a !!!" : seg.writingApp.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "muxing app", seg.muxingApp.empty() ? "n/a !!!" : seg.muxingApp.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "segment title", seg.title.c_str()));
      out.push_back(StrFormat("  %-18s: %s", "segment UID", Hex(seg.segmentUID).c_str()));
      out.push_back(StrFormat("  %-18s: %d", "number of tracks", reader.GetTrackCount()));
      for (int i = 0; i < reader.GetTrackCount(); ++i) {
        const MKVTrack& t = reader.Track(i);
        const MKVTRACKFACTS& tf = sf.tracks[size_t(i)];
        out.push_back(StrFormat("  track %d", i));
        auto add = [&](const std::string& line) { out.push_back("    " + line); };
        add(StrFormat("%-20s: %s", "track type", TrackTypeText(t.trackType)));
        add(StrFormat("%-20s: %llu", "track number", static_cast<unsigned long long>(t.trackNumber)));
        add(StrFormat("%-20s: %s", "CodecID", t.codecID.c_str()));
        if (t.codecID == "V_MS/VFW/FOURCC" && t.codecPrivate.size() >= 40) {
          uint32_t c = LE32(t.codecPrivate, 16);
          add(StrFormat("%-20s: %c%c%c%c", "biCompression", int(c & 0x7F), int(c >> 8 & 0x7F), int(c >> 16 & 0x7F),
                        int(c >> 24 & 0x7F)));
          add(StrFormat("%-20s: %9d", "biBitcount", LE16(t.codecPrivate, 14)));
        }
        if (t.codecID == "A_MS/ACM" && t.codecPrivate.size() >= 16) {
          add(StrFormat("%-20s:    0x%04X", "wFormatTag", LE16(t.codecPrivate, 0)));
          add(StrFormat("%-20s: %9u", "nAvgBytesPerSec", LE32(t.codecPrivate, 8)));
          add(StrFormat("%-20s: %9d", "wBitsPerSample", LE16(t.codecPrivate, 14)));
          add(StrFormat("%-20s: %9u", "nSamplesPerSec", LE32(t.codecPrivate, 4)));
          add(StrFormat("%-20s: %9d", "nChannels", LE16(t.codecPrivate, 2)));
          add(StrFormat("%-20s: %9d", "nBlockAlign", LE16(t.codecPrivate, 12)));
        }
        if (t.trackType == MKVTRACK_VIDEO) {
          add(StrFormat("Resolution (Pixels) : %llux%llu", static_cast<unsigned long long>(t.pixelWidth),
                        static_cast<unsigned long long>(t.pixelHeight)));
          uint64_t dw = t.displayWidth ? t.displayWidth : t.pixelWidth;
          uint64_t dh = t.displayHeight ? t.displayHeight : t.pixelHeight;
          static const char* units[] = {"pixels", "cm", "inches", "aspect ratio"};
          add(StrFormat("Resolution (Display): %llux%llu %s", static_cast<unsigned long long>(dw),
                        static_cast<unsigned long long>(dh), t.displayUnit < 4 ? units[t.displayUnit] : "unknown"));
        }
        if (t.trackType == MKVTRACK_AUDIO) {
          add(StrFormat("%-20s: %d Hz", "sampling frequency", int(std::lround(t.samplingFrequency))));
          if (t.outputSamplingFrequency > 0)
            add(StrFormat("%-20s: %d Hz", "output frequency", int(std::lround(t.outputSamplingFrequency))));
          add(StrFormat("%-20s: %llu", "channels", static_cast<unsigned long long>(t.channels)));
          if (t.bitDepth) add(StrFormat("%-20s: %llu", "bit depth", static_cast<unsigned long long>(t.bitDepth)));
        }
        add(StrFormat("%-20s: %s", "name", t.name.c_str()));
        add(StrFormat("%-20s: %s", "lacing", t.flagLacing ? "yes" : "no"));
        const int64_t span = tf.endNs - tf.firstNs;
        if (tf.bytes > 0 && span > 0)
          add(StrFormat("%-20s: %s kbps", GetText(TXT_INFO_BIT_RATE).c_str(),
                        StrFormat("%.1f", double(tf.bytes) * 8.0 * 1e6 / double(span)).c_str()));
        else if (t.tagBitrate > 0)
          add(StrFormat("%-20s: %s kbps", GetText(TXT_INFO_BIT_RATE).c_str(), StrFormat("%.1f", double(t.tagBitrate) / 1000.0).c_str()));
        else
          add(StrFormat("%-20s: %s", GetText(TXT_INFO_BIT_RATE).c_str(), "not determined (no cuepoint found for this track)"));
        add(StrFormat("%-20s: %s frames in %s blocks, %s bytes", "data", FormatGrouped(tf.frames).c_str(),
                      FormatGrouped(tf.blocks).c_str(), FormatGrouped(tf.bytes).c_str()));
        add(StrFormat("%-20s: %s", "default", t.flagDefault ? "yes" : "no"));
        add(StrFormat("%-20s: %s", "enabled", t.flagEnabled ? "yes" : "no"));
        if (reader.GetDefaultDuration(i) > 0)
          add(StrFormat("%-20s: %s ns", "default duration", FormatGrouped(reader.GetDefaultDuration(i)).c_str()));
        add(StrFormat("%-20s: %s", "language", t.language.c_str()));
        if (t.compression == MKVENC_ZLIB) add(StrFormat("%-20s: %s", "compression", "zlib"));
        else if (t.compression == MKVENC_HEADERSTRIP) add(StrFormat("%-20s: %s", "compression", "header stripping"));
      }
      int chapters = 0, total = 0;
      for (const MKVEdition& e : seg.editions) {
        chapters += int(e.atoms.size());
        total += CountAtoms(e.atoms, 0);
      }
      out.push_back(StrFormat("  %-18s: %d (%d with the nested ones)", "chapters", chapters, total));
      for (const MKVEdition& e : seg.editions) AddChapterLines(out, e.atoms, 0);
      out.push_back(StrFormat("  %-18s: %d", "attachments", sf.attachments));
      for (const auto& tag : seg.tagPairs)
        out.push_back(StrFormat("  %-18s: %s = %s", "tag", tag.first.c_str(), tag.second.c_str()));
      if (!sf.blocksComplete) out.push_back("  (the blocks could not be read to the end of the segment)");
    }
  }
  if (!f.opened || !f.problems.empty()) {
    out.push_back(std::string());
    out.push_back(GetText(TXT_INFO_DAMAGED));
    for (const std::string& p : f.problems) {
      size_t a = 0;
      while (a < p.size()) {
        size_t e = p.find('\n', a);
        if (e == std::string::npos) e = p.size();
        std::string line = p.substr(a, e - a);
        if (!line.empty()) out.push_back("  " + line);
        a = e + 1;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- commands

namespace {

// A view as built off the window's thread; shown or saved on it.
struct INFOVIEW {
  int error = 0;  // text number of the message when the view could not be built
  bool unreadable = false;  // the report was built, but the reader did not accept the file
  bool isAVI = false;
  std::string title;
  std::vector<std::string> lines;
  std::string json;
};

// Reads the file, or the payload of a CD image of Mode 2 Form 2 sectors, for one view.
INFOVIEW BuildInfoView(uint16_t id, int32_t arg, const std::string& file, bool crcCheck,
                       const INFOPROGRESS& progress) {
  INFOVIEW v;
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
  if (!isMatroska && !isAVI) {
    v.error = TXT_INFO_NOT_MATROSKA;
    return v;
  }
  v.title = GetText(TXT_INFO_CAPTION);
  // The tree shows the chunks or elements of any file; a report needs the reader's consent.
  bool readable = true;
  if (id == IDM_INFOJSON) {
    v.json = BuildJsonReport(s, file, &readable);
  } else if (id == IDM_INFOTREE) {
    v.title = isAVI ? "RIFF-Tree" : "EBML-Tree";
    v.lines = isAVI ? BuildRIFFTree(s, 200000, progress) : BuildEBMLTree(s, !(arg & INFO_RELATIVE));
  } else {
    v.lines = isAVI ? BuildAVIReport(s, &readable) : BuildMatroskaReport(s, &readable);
  }
  v.unreadable = !readable;
  v.isAVI = isAVI;
  if (s == &sectors) sectors.Close();
  in.Close();
  if (!notes.empty() && !v.lines.empty()) {
    v.lines.push_back(std::string());
    v.lines.push_back(GetText(TXT_INFO_DAMAGED));
    for (const std::string& n : notes) v.lines.push_back("  " + n);
  }
  return v;
}

void FinishInfoView(TessalyDlg& dlg, uint16_t id, const INFOVIEW& v, const std::string& file,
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
    dlg.Message(FormatText(TXT_INFO_UNREADABLE, {file, v.isAVI ? "AVI" : "Matroska"}), TXT_ERROR, MSG_ERROR);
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
  // A listed CD image is read with its own CRC switch.
  bool crcCheck = (dlg.options.openOptions & OO_M2F2_CRC) != 0;
  for (const SourceFileEntry& f : dlg.files)
    if (f.path == file) crcCheck = f.crcCheck;
  auto view = std::make_shared<INFOVIEW>();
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
