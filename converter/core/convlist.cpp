#include "converter/core/convlist.h"

#include <ctime>

#include "converter/core/pathnames.h"

namespace bramelconv {

std::string RunningText() { return "Converting..."; }

std::string DoneText(const std::string& date) { return "Done " + date; }

std::string FailedText(const std::string& why) { return "Failed: " + why; }

std::string CurrentDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

int ConvList::AddFile(const std::string& path) {
  const SubtitleForm target = TargetFormForExtension(ExtensionOf(path));
  if (target == SubtitleForm::kNone || IsDirectory(path)) return 0;
  ConvRow row;
  row.strFileName = FileNameOf(path);
  row.strTarget = FormName(target);
  row.strLocation = path;
  row.target = target;
  rows_.push_back(std::move(row));
  return 1;
}

int ConvList::ConvertAll(const RowObserver& observer, int* failed) {
  const std::string date = CurrentDateText();
  int converted = 0;
  int failures = 0;
  auto changed = [&](size_t i) {
    if (observer) observer(i);
  };
  for (size_t i = 0; i < rows_.size(); ++i) {
    ConvRow& row = rows_[i];
    if (row.state == RowState::kDone || row.state == RowState::kRunning) continue;
    if (!IsExistingFile(row.strLocation)) {
      // Not converted; say so rather than leave the row looking as if it waited.
      row.state = RowState::kFailed;
      row.strStatus = FailedText("file not found");
      ++failures;
      changed(i);
      continue;
    }
    row.state = RowState::kRunning;
    row.strStatus = RunningText();
    changed(i);
    std::string error;
    const std::string dst = OutputPathFor(row.strLocation, FormExtension(row.target));
    if (ConvertFile(row.strLocation, dst, row.target, &error, replace_) == kConvOk) {
      row.state = RowState::kDone;
      row.strStatus = DoneText(date);
      ++converted;
    } else {
      row.state = RowState::kFailed;
      row.strStatus = FailedText(error);
      ++failures;
    }
    changed(i);
  }
  if (failed) *failed = failures;
  return converted;
}

}  // namespace bramelconv
