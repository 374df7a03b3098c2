#include "app/applog.h"

#include <sys/time.h>

#include <ctime>

#include "app/frontend.h"
#include "core/attribs.h"
#include "core/strutil.h"
#include "platform/codepage.h"

void AppLog::Attach(IFrontEnd* fe, CAttribs* s, const std::string& dir) {
  frontEnd = fe;
  settings = s;
  folder = dir;
}

void AppLog::OpenFile() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  filePath = folder + "/" +
             StrFormat("%04d%02d%02d-%02d%02d%02d.txt", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  auto f = std::make_unique<DISKFILESTREAM>();
  // Opened when it exists: appended to, after its end.
  if (f->Open(filePath, DFS_EXISTING) != 1) {
    if (!fileFailed && frontEnd)
      frontEnd->AddLogRow("", StrFormat("cannot create the log file %s", filePath.c_str()), 4);
    fileFailed = true;
    return;
  }
  if (f->GetSize() == 0) {
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    f->Write(bom, 3);
  } else {
    f->Seek(f->GetSize());
  }
  file = std::move(f);
}

void AppLog::CloseFile() {
  std::lock_guard<std::mutex> guard(lock);
  if (file) file->Close();
  file.reset();
  fileFailed = false;
}

void AppLog::Log(const std::string& text, int level, int encoding) {
  if (level < threshold) return;
  std::lock_guard<std::mutex> guard(lock);
  if (!file && !fileFailed && settings && settings->HasInt(SETTING_LOGFILE) &&
      settings->GetInt(SETTING_LOGFILE) != 0)
    OpenFile();
  std::string utf8 = encoding == 2 ? text : AnsiToUtf8(text);

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  std::string stamp = StrFormat("%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                                static_cast<int>(tv.tv_usec / 1000));
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t lf = utf8.find('\n', start);
    std::string row = utf8.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    rows.push_back({first ? stamp : std::string(), row});
    if (rows.size() > kMaxRows) rows.pop_front();
    if (frontEnd) frontEnd->AddLogRow(first ? stamp : std::string(), row, level);
    if (file) {
      std::string out = (first ? stamp + "  " : std::string(14, ' ')) + row + "\r\n";
      file->Write(out.data(), static_cast<int>(out.size()));
      if (file->HasWriteError()) {
        if (frontEnd)
          frontEnd->AddLogRow("", "the log file could not be written: " + file->GetWriteErrorText(),
                              4);
        file->Close();
        file.reset();
        fileFailed = true;
      }
    }
    first = false;
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // Ordinary rows reach the file at once; details (several per interleave unit) gather in
  // the file's buffer and go with the next ordinary row, the first row of a new second, or
  // when the file is closed.
  if (file && (level >= kThreshold || tv.tv_sec != lastFlushSecond)) {
    file->Flush();
    lastFlushSecond = tv.tv_sec;
  }
}

int AppLog::SaveRows(const std::string& path) const {
  std::string text = "\xEF\xBB\xBF";
  std::unique_lock<std::mutex> guard(lock);
  for (const Row& r : rows) text += StrFormat("%15s %s\n", r.time.c_str(), r.text.c_str());
  guard.unlock();
  return WriteWholeFile(path, text) == 1 ? 1 : -1;
}
