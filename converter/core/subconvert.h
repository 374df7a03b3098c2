#pragma once
// Conversion between standard ASS/SSA subtitle files and Bramel's own event dialect
// ("Dialogue: XSU=0..." events under "[V4+ Styles]"). Works line by line, so memory
// stays flat whatever the length of the file.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bramelconv {

enum class SubtitleForm { kNone = 0, kDialect = 1, kAss = 2 };

// Result codes of the conversion (1 success, negative failures).
constexpr int kConvOk = 1;
constexpr int kConvNotSubtitle = -1;  // not a subtitle file of the source form
constexpr int kConvReadError = -2;
constexpr int kConvWriteError = -3;
constexpr int kConvTargetExists = -4;  // the target exists and was not to be replaced

// Target form for a source extension ("ass", "ssa" -> dialect, "xsu" -> ASS), compared in
// lower case; kNone for anything else.
[[nodiscard]] SubtitleForm TargetFormForExtension(std::string_view ext);
// Name shown in the "Convert" column, and the extension written.
[[nodiscard]] const char* FormName(SubtitleForm form);
[[nodiscard]] const char* FormExtension(SubtitleForm form);

// Cuts a byte stream into lines (LF or CR LF). Lines longer than kMaxLine are refused:
// no text subtitle has them, and it keeps a binary file from growing the buffer.
class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 1 << 20;
  // Calls sink(line) for every complete line; returns false (and stops) once a line is too
  // long or sink returned false.
  template <class Sink>
  bool Feed(const char* data, size_t n, Sink&& sink);
  template <class Sink>
  bool Finish(Sink&& sink);
  [[nodiscard]] bool TooLong() const { return too_long_; }

 private:
  std::string carry_;
  bool too_long_ = false;
};

// Rewrites one line at a time from the source form into the target form.
class LineConverter {
 public:
  explicit LineConverter(SubtitleForm target);

  // One input line without its line end; appends the output lines (CR LF ended) to out.
  // Returns kConvOk or kConvNotSubtitle (Error() tells why).
  [[nodiscard]] int FeedLine(std::string_view line, std::string& out);
  // Checks that the three section markers were all found.
  [[nodiscard]] int Finish();
  [[nodiscard]] const std::string& Error() const { return error_; }
  [[nodiscard]] size_t Events() const { return events_; }

 private:
  enum class Section { kBeforeInfo, kInfo, kStyles, kEvents, kOther };
  int Fail(std::string message);
  void WriteStyleFormat(std::string& out) const;
  void WriteEventFormat(std::string& out) const;
  void MapStyleColumns(std::string_view columns);
  void MapEventColumns(std::string_view columns);
  void WriteStyle(std::string_view values, std::string& out) const;
  void WriteEvent(bool dialogue, std::string_view values, std::string& out);
  int Header(std::string_view name, std::string& out);

  SubtitleForm target_;
  Section section_ = Section::kBeforeInfo;
  bool seen_info_ = false;
  bool seen_styles_ = false;
  bool seen_events_ = false;
  bool legacy_styles_ = false;  // the styles came from a "[V4 Styles]" section (SSA)
  bool any_text_ = false;
  bool bom_ = false;  // the source began with a UTF-8 byte-order mark
  size_t line_no_ = 0;
  size_t events_ = 0;
  std::vector<int> style_cols_;  // source column -> style slot (-1: dropped)
  std::vector<int> event_cols_;  // source column -> event slot (-1: dropped)
  std::string error_;
};

// Converts a whole text held in memory (used by the fuzzer and the tests).
[[nodiscard]] int ConvertMemory(std::string_view in, SubtitleForm target, std::string& out,
                                std::string* error);

// Converts the file src into dst. dst is replaced only once it has been written completely
// (a temporary file beside it is renamed), so a failure never destroys an existing file.
// With replace false an existing dst is left alone (kConvTargetExists); the final step
// then links the temporary file in, so a file appearing meanwhile is not replaced either.
[[nodiscard]] int ConvertFile(const std::string& src, const std::string& dst,
                              SubtitleForm target, std::string* error, bool replace = true);

// ---- implementation of the templates

template <class Sink>
bool LineSplitter::Feed(const char* data, size_t n, Sink&& sink) {
  const char* p = data;
  const char* end = data + n;
  while (p < end) {
    const void* hit = memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) {
      if (carry_.size() + static_cast<size_t>(end - p) > kMaxLine) {
        too_long_ = true;
        return false;
      }
      carry_.append(p, end);
      return true;
    }
    const char* nl = static_cast<const char*>(hit);
    std::string_view line;
    if (carry_.empty()) {
      line = std::string_view(p, static_cast<size_t>(nl - p));
    } else {
      if (carry_.size() + static_cast<size_t>(nl - p) > kMaxLine) {
        too_long_ = true;
        return false;
      }
      carry_.append(p, nl);
      line = carry_;
    }
    if (line.size() > kMaxLine) {
      too_long_ = true;
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool go_on = sink(line);
    carry_.clear();
    if (!go_on) return false;
    p = nl + 1;
  }
  return true;
}

template <class Sink>
bool LineSplitter::Finish(Sink&& sink) {
  if (carry_.empty()) return true;
  std::string_view line = carry_;
  if (line.back() == '\r') line.remove_suffix(1);
  const bool go_on = sink(line);
  carry_.clear();
  return go_on;
}

}  // namespace bramelconv
