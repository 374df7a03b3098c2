#pragma once
// The list of files to convert: one row per file with its target form, status and place.
#include <functional>
#include <string>
#include <vector>

#include "converter/core/subconvert.h"

namespace bramelconv {

enum class RowState { kWaiting, kRunning, kDone, kFailed };

struct ConvRow {
  std::string strFileName;  // "Filename": the name without folder
  std::string strTarget;    // "Convert": name of the target form
  std::string strStatus;    // "Status": empty while waiting
  std::string strLocation;  // "Location": full path of the source
  SubtitleForm target = SubtitleForm::kNone;
  RowState state = RowState::kWaiting;
};

// Texts of the row statuses and the progress line.
[[nodiscard]] std::string RunningText();
[[nodiscard]] std::string DoneText(const std::string& date);
[[nodiscard]] std::string FailedText(const std::string& why);
[[nodiscard]] std::string CurrentDateText();

class ConvList {
 public:
  // Called when row i changed (its status, or the progress text); lets a window repaint.
  using RowObserver = std::function<void(size_t row)>;

  // Adds a row for a file with a recognised extension; 1 added, 0 not recognised (other
  // extension, or a folder).
  int AddFile(const std::string& path);
  void Clear() { rows_.clear(); }
  // Whether a conversion may replace an existing target (the window's list does; the
  // command line only when told to).
  void SetReplaceExisting(bool replace) { replace_ = replace; }
  [[nodiscard]] const std::vector<ConvRow>& Rows() const { return rows_; }

  // Converts every row that waits (or failed before), first to last. A failure is written
  // into the row's status and the next row goes on; done rows are skipped. Returns the
  // number of rows converted now, and counts failures in *failed.
  int ConvertAll(const RowObserver& observer = {}, int* failed = nullptr);

 private:
  std::vector<ConvRow> rows_;
  bool replace_ = true;
};

}  // namespace bramelconv
