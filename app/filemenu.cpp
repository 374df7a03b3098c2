#include "app/filemenu.h"

#include <memory>

#include "app/avicontainer.h"
#include "app/frontend.h"
#include "app/inforeport.h"
#include "app/mkvcontainer.h"
#include "app/tessalydlg.h"
#include "avi/avireader.h"
#include "core/diskfilestream.h"
#include "core/m2f2sectorstream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "matroska/mkvreader.h"
#include "mux/muxobserver.h"
#include "mux/muxjob.h"

namespace {

constexpr int kMaxSegmentEntries = 16;  // ids 40070..40085

MatroskaReader* MatroskaOf(SourceFileEntry& f) {
  auto* c = dynamic_cast<MatroskaContainer*>(f.container.get());
  return c ? c->Reader() : nullptr;
}

void RemoveFile(TessalyDlg& dlg, int line) {
  SourceFileEntry* f = dlg.session.sources.File(line);
  if (!f || !(f->kind & SFK_AVI) || f->inUse) return;
  if (dlg.session.sources.RemoveFile(line) != 1) return;
  if (dlg.session.files.empty()) {
    dlg.frontEnd.SetControlEnabled(CTL_START, false);
    dlg.frontEnd.SetControlEnabled(CTL_ADDVIDEOSOURCE, false);
  }
  dlg.frontEnd.ListsChanged();
}

void SelectSegment(TessalyDlg& dlg, int line, int segment) {
  SourceFileEntry* f = dlg.session.sources.File(line);
  MatroskaReader* r = f && !f->inUse ? MatroskaOf(*f) : nullptr;
  if (!r || r->SelectSegment(segment) != 1) return;
  ShowFileTitle(dlg, line);
  dlg.frontEnd.ListsChanged();
}

// Copies the user data of the image's sectors on the job's thread, so that Stop reaches it.
void ExtractUserData(TessalyDlg& dlg, int line, std::string target) {
  SourceFileEntry* f = dlg.session.sources.File(line);
  if (!f || !(f->kind & SFK_M2F2)) return;
  if (target.empty()) {
    const int r = dlg.frontEnd.AskSaveFile("AVI file (*.avi)|*.avi|All files|*.*||", "avi", target);
    if (r < 0) dlg.Log(GetText(TXT_NO_DIALOG), 4);
    if (r != 1 || target.empty()) return;
  }
  if (dlg.RefuseOutput(target)) {
    ++dlg.jobsFailed;
    return;
  }
  std::shared_ptr<DISKFILESTREAM> out = dlg.OpenToolOutput(target);
  if (!out) return;
  const std::string source = f->path;
  const bool crc = f->crcCheck;
  dlg.frontEnd.SetControlText(CTL_OUTPUTFILE, target);
  dlg.session.fields.page = PAGE_LOG;
  dlg.frontEnd.ShowPage(PAGE_LOG);
  IFrontEnd* fe = &dlg.frontEnd;
  TessalyDlg* d = &dlg;
  // A reader of its own: the listed one belongs to the file's container.
  dlg.StartWorker([=]() -> int {
    DISKFILESTREAM in;
    M2F2SECTORSTREAM sectors;
    sectors.SetVerifyEDC(crc);
    int64_t done = 0, size = -1;
    bool failed = in.Open(source, DFS_READ) != 1 || sectors.Open(&in) != 1;
    if (!failed) {
      size = sectors.GetSize();
      std::vector<uint8_t> buf(size_t(1) << 20);
      sectors.Seek(0);
      while (done < size && !StopRequest) {
        const int want = int(std::min<int64_t>(int64_t(buf.size()), size - done));
        const int got = sectors.Read(buf.data(), want);
        if (got <= 0 || out->Write(buf.data(), got) != got || out->HasWriteError()) break;
        done += got;
        fe->SetProgress(int(done * 10000 / size), 10000);
        fe->SetProgressCell(0, 5, FormatSize(done));
        fe->SetProgressCell(1, 5, FormatSize(done));
      }
    }
    const bool stopped = StopRequest != 0 && done < size;
    StopRequest = 0;
    // A stopped copy holds what it copied; a failed one keeps its staged name.
    if (!failed && (stopped || done >= size)) out->MarkComplete();
    else if (done == 0) (void)out->Discard();
    const bool closed = out->Close() == 1 && !out->HasWriteError();
    if (failed || !closed || (!stopped && done < size)) {
      std::string text = FormatText(TXT_M2F2_EXTRACT_FAILED, {source, target, FormatGrouped(done)});
      const std::string kept = out->GetPathOnDisk();
      if (kept != target && !kept.empty()) {
        text += '\n';
        text += FormatText(TXT_INCOMPLETE_KEPT, {kept});
      }
      d->Message(text, TXT_ERROR, MSG_ERROR);
      return MUX_FAILED;
    }
    d->Log(stopped ? FormatText(TXT_M2F2_EXTRACT_STOPPED, {target, FormatGrouped(done)})
                   : FormatText(TXT_M2F2_EXTRACT_DONE, {source, target, FormatGrouped(done)}),
           4);
    fe->ShowPage(PAGE_SOURCES);
    return MUX_DONE;
  });
}

void FlipCrc(TessalyDlg& dlg, int line) {
  SourceFileEntry* f = dlg.session.sources.File(line);
  if (!f || !(f->kind & SFK_M2F2)) return;
  f->crcCheck = !f->crcCheck;
  if (f->sectors) f->sectors->SetVerifyEDC(f->crcCheck);
}

}  // namespace

std::vector<FileMenuEntry> FileContextMenu(TessalyDlg& dlg, int line) {
  std::vector<FileMenuEntry> menu;
  menu.push_back({IDM_ADDFILE, 0, GetText(TXT_MENU_ADD_FILE)});
  SourceFileEntry* f = dlg.session.sources.File(line);
  if (!f) return menu;
  if ((f->kind & SFK_AVI) && !f->inUse) menu.push_back({IDM_REMOVEFILE, line, GetText(TXT_MENU_REMOVE)});
  menu.push_back({IDM_CLEARALL, 0, GetText(TXT_MENU_CLEAR_ALL)});
  if (f->kind & (SFK_AVI | SFK_MATROSKA)) {
    FileMenuEntry info{IDM_VIDEOINFORMATION, line, GetText(TXT_MENU_INFORMATION)};
    info.separatorBefore = true;
    menu.push_back(info);
  }
  if (MatroskaReader* r = MatroskaOf(*f); r && r->GetSegmentCount() > 1) {
    for (int n = 0; n < r->GetSegmentCount() && n < kMaxSegmentEntries; ++n) {
      const MKVSegment* seg = r->GetSegment(n);
      FileMenuEntry e{uint16_t(IDM_SETACTIVESEGMENT + n), line,
                      StrFormat("Segment %d: ", n) + (seg ? seg->title : std::string())};
      e.checkable = true;
      e.checked = r->GetSelectedSegment() == n;
      e.enabled = !f->inUse;
      e.separatorBefore = n == 0;
      menu.push_back(e);
    }
  }
  if (f->kind & SFK_M2F2) {
    FileMenuEntry extract{IDM_EXTRACTM2F2, line, GetText(TXT_MENU_EXTRACT_M2F2)};
    extract.separatorBefore = true;
    menu.push_back(extract);
    FileMenuEntry crc{IDM_M2F2CRC, line, GetText(TXT_MENU_CHECK_CRCS)};
    crc.checkable = true;
    crc.checked = f->crcCheck;
    menu.push_back(crc);
  }
  return menu;
}

int OnFileCommand(TessalyDlg& dlg, const AppCommand& cmd) {
  if (cmd.id >= IDM_SETACTIVESEGMENT && cmd.id < IDM_SETACTIVESEGMENT + kMaxSegmentEntries) {
    SelectSegment(dlg, cmd.arg, cmd.id - IDM_SETACTIVESEGMENT);
    return 1;
  }
  switch (cmd.id) {
    case IDM_REMOVEFILE: RemoveFile(dlg, cmd.arg); return 1;
    case IDM_EXTRACTM2F2: ExtractUserData(dlg, cmd.arg, cmd.text); return 1;
    case IDM_M2F2CRC: FlipCrc(dlg, cmd.arg); return 1;
    case IDM_VIDEOINFORMATION:
      if (SourceFileEntry* f = dlg.session.sources.File(cmd.arg); f && (f->kind & (SFK_AVI | SFK_MATROSKA))) {
        AppCommand report;
        report.id = IDM_INFOREPORT;
        report.text = InfoCommandText(f->path, std::string());
        (void)OnInfoCommand(dlg, report);
      }
      return 1;
    default: return 0;
  }
}

std::string FileTitle(TessalyDlg& dlg, int line) {
  SourceFileEntry* f = dlg.session.sources.File(line);
  if (!f) return std::string();
  if (MatroskaReader* r = MatroskaOf(*f)) return r->Segment().title;
  if (auto* avi = dynamic_cast<AviContainer*>(f->container.get()); avi && avi->Reader())
    return avi->Reader()->GetTitle();
  return std::string();
}

void ShowFileTitle(TessalyDlg& dlg, int line) {
  if (!dlg.session.sources.File(line)) return;
  dlg.session.fields.title = FileTitle(dlg, line);
  dlg.frontEnd.SetControlText(CTL_TITLE, dlg.session.fields.title);
}
