#include "converter/core/subconvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace bramelconv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kDialectMarker = "Dialogue: XSU";  // what the dialect reader keys on
constexpr size_t kDialectFields = 15;                          // fields start after "Dialogue: XSU=0"

// The three section markers both forms must carry, in this order.
constexpr std::string_view kInfoMarker = "[Script Info]";
constexpr std::string_view kStylesMarker = "[V4+ Styles]";
constexpr std::string_view kEventsMarker = "[Events]";

constexpr int kStyleSlots = 23;
constexpr int kColourSlot = 5;  // third colour: "TertiaryColour" in the dialect, "OutlineColour" in ASS
constexpr int kAlignmentSlot = 18;
constexpr std::array<const char*, kStyleSlots> kStyleNames = {
    "Name",      "Fontname",    "Fontsize", "PrimaryColour", "SecondaryColour", "TertiaryColour",
    "BackColour", "Bold",       "Italic",   "Underline",     "StrikeOut",       "ScaleX",
    "ScaleY",    "Spacing",     "Angle",    "BorderStyle",   "Outline",         "Shadow",
    "Alignment", "MarginL",     "MarginR",  "MarginV",       "Encoding"};
// Written for a field the source does not give (or leaves empty): the usual ASS defaults,
// so that a style never ends up with, say, a zero scale.
constexpr std::array<const char*, kStyleSlots> kStyleDefaults = {
    "Default", "Arial", "20", "&H00FFFFFF", "&H000000FF", "&H00000000", "&H00000000", "0",
    "0",       "0",     "0",  "100",        "100",        "0",          "0",          "1",
    "2",       "2",     "2",  "10",         "10",         "10",         "1"};

constexpr int kEventSlots = 10;
constexpr int kLayerSlot = 0;
constexpr std::array<const char*, kEventSlots> kEventNames = {
    "Layer", "Start", "End", "Style", "Name", "MarginL", "MarginR", "MarginV", "Effect", "Text"};
constexpr std::array<const char*, kEventSlots> kEventDefaults = {
    "", "0:00:00.00", "0:00:00.00", "Default", "", "0", "0", "0", "", ""};

// Header, column and event texts of one form replaced by those of the other. Column names
// are compared without regard to case.
struct Replacement {
  const char* from;
  const char* to;
};
constexpr Replacement kSectionPairs[] = {
    {"[V4 Styles]", "[V4+ Styles]"},  // SSA styles become V4+ styles in both targets
};
constexpr Replacement kInfoPairs[] = {
    {"ScriptType: v4.00", "ScriptType: v4.00+"},
};
constexpr Replacement kColumnPairs[] = {
    {"OutlineColour", "TertiaryColour"}, {"OutlineColor", "TertiaryColour"},
    {"TertiaryColor", "TertiaryColour"}, {"PrimaryColor", "PrimaryColour"},
    {"SecondaryColor", "SecondaryColour"}, {"BackColor", "BackColour"},
    {"Actor", "Name"},                   {"MarginT", "MarginV"},
};
// Written for the third colour and for a dialogue event, per target form.
constexpr Replacement kTargetPairs[] = {
    {"TertiaryColour", "OutlineColour"},
    {"Dialogue: XSU=0", "Dialogue: "},
};
// "Marked" (the first SSA event column) has no counterpart: its value is dropped.
constexpr const char* kDroppedEventColumn = "Marked";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A section line: "[Name]" with a plain name (font data lines may also start with '[').
bool IsSectionLine(std::string_view s) {
  if (s.size() < 3 || s.size() > 64 || s.front() != '[' || s.back() != ']') return false;
  for (char c : s.substr(1, s.size() - 2)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '+' || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string_view CanonicalColumn(std::string_view name) {
  for (const Replacement& r : kColumnPairs)
    if (IEquals(name, r.from)) return r.to;
  return name;
}

int StyleSlot(std::string_view column) {
  column = CanonicalColumn(Trim(column));
  for (int i = 0; i < kStyleSlots; ++i)
    if (IEquals(column, kStyleNames[i])) return i;
  return -1;  // e.g. SSA "AlphaLevel": no V4+ counterpart
}

int EventSlot(std::string_view column) {
  column = CanonicalColumn(Trim(column));
  if (IEquals(column, kDroppedEventColumn)) return -1;
  for (int i = 0; i < kEventSlots; ++i)
    if (IEquals(column, kEventNames[i])) return i;
  return -1;
}

// Splits values into fields by the column map; the last column takes the rest of the line
// (texts may hold commas).
template <size_t N>
void SplitFields(std::string_view values, const std::vector<int>& cols,
                 std::array<std::string_view, N>& slots, std::array<bool, N>& given) {
  const size_t n = cols.size();
  for (size_t i = 0; i < n; ++i) {
    std::string_view field;
    if (i + 1 == n) {
      field = values;
      values = {};
    } else {
      const size_t comma = values.find(',');
      if (comma == std::string_view::npos) {
        field = values;
        values = {};
        if (cols[i] >= 0) {
          slots[cols[i]] = field;
          given[cols[i]] = true;
        }
        break;
      }
      field = values.substr(0, comma);
      values.remove_prefix(comma + 1);
    }
    if (cols[i] >= 0) {
      slots[cols[i]] = field;
      given[cols[i]] = true;
    }
  }
}

// SSA numbers alignments 1-3 bottom, 5-7 top, 9-11 middle; V4+ styles use the numeric keypad.
std::string_view NumpadAlignment(std::string_view legacy) {
  static constexpr const char* kMap[12] = {nullptr, "1", "2", "3", nullptr, "7",
                                           "8",     "9", nullptr, "4", "5", "6"};
  int v = 0;
  if (legacy.empty() || legacy.size() > 2) return legacy;
  for (char c : legacy) {
    if (c < '0' || c > '9') return legacy;
    v = v * 10 + (c - '0');
  }
  if (v < 12 && kMap[v]) return kMap[v];
  return legacy;
}

}  // namespace

SubtitleForm TargetFormForExtension(std::string_view ext) {
  if (IEquals(ext, "ass") || IEquals(ext, "ssa")) return SubtitleForm::kDialect;
  if (IEquals(ext, "xsu")) return SubtitleForm::kAss;
  return SubtitleForm::kNone;
}

const char* FormName(SubtitleForm form) {
  switch (form) {
    case SubtitleForm::kDialect: return "XSU";
    case SubtitleForm::kAss: return "ASS";
    default: return "";
  }
}

const char* FormExtension(SubtitleForm form) {
  switch (form) {
    case SubtitleForm::kDialect: return "xsu";
    case SubtitleForm::kAss: return "ass";
    default: return "";
  }
}

LineConverter::LineConverter(SubtitleForm target) : target_(target) {}

int LineConverter::Fail(std::string message) {
  error_ = std::move(message);
  return kConvNotSubtitle;
}

void LineConverter::WriteStyleFormat(std::string& out) const {
  out += "Format:";
  for (int i = 0; i < kStyleSlots; ++i) {
    out += i ? ", " : " ";
    out += (i == kColourSlot && target_ == SubtitleForm::kAss) ? kTargetPairs[0].to
                                                              : kStyleNames[i];
  }
  out += "\r\n";
}

void LineConverter::WriteEventFormat(std::string& out) const {
  out += "Format:";
  for (int i = 0; i < kEventSlots; ++i) {
    out += i ? ", " : " ";
    out += kEventNames[i];
  }
  out += "\r\n";
}

void LineConverter::MapStyleColumns(std::string_view columns) {
  style_cols_.clear();
  while (true) {
    const size_t comma = columns.find(',');
    style_cols_.push_back(StyleSlot(columns.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    columns.remove_prefix(comma + 1);
  }
}

void LineConverter::MapEventColumns(std::string_view columns) {
  event_cols_.clear();
  while (true) {
    const size_t comma = columns.find(',');
    event_cols_.push_back(EventSlot(columns.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    columns.remove_prefix(comma + 1);
  }
}

void LineConverter::WriteStyle(std::string_view values, std::string& out) const {
  std::array<std::string_view, kStyleSlots> slots{};
  std::array<bool, kStyleSlots> given{};
  SplitFields(values, style_cols_, slots, given);
  if (legacy_styles_ && given[kAlignmentSlot])
    slots[kAlignmentSlot] = NumpadAlignment(Trim(slots[kAlignmentSlot]));
  out += "Style: ";
  for (int i = 0; i < kStyleSlots; ++i) {
    if (i) out += ',';
    if (given[i] && !Trim(slots[i]).empty())
      out += slots[i];
    else
      out += kStyleDefaults[i];
  }
  out += "\r\n";
}

void LineConverter::WriteEvent(bool dialogue, std::string_view values, std::string& out) {
  std::array<std::string_view, kEventSlots> slots{};
  std::array<bool, kEventSlots> given{};
  SplitFields(values, event_cols_, slots, given);
  for (int i = 0; i < kEventSlots; ++i)
    if (!given[i]) slots[i] = kEventDefaults[i];
  std::string_view layer = slots[kLayerSlot];
  if (dialogue) {
    ++events_;
    if (target_ == SubtitleForm::kDialect) {
      out += kTargetPairs[1].from;
    } else {
      out += kTargetPairs[1].to;
      if (Trim(layer).empty()) layer = "0";
    }
  } else {
    out += "Comment: ";
    if (target_ == SubtitleForm::kAss && Trim(layer).empty()) layer = "0";
  }
  out += layer;
  for (int i = 1; i < kEventSlots; ++i) {
    out += ',';
    out += slots[i];
  }
  out += "\r\n";
}

int LineConverter::Header(std::string_view name, std::string& out) {
  const bool legacy = IEquals(name, kSectionPairs[0].from);
  if (legacy || IEquals(name, kStylesMarker)) {
    if (seen_events_) return Fail("not a subtitle file: styles after \"[Events]\"");
    legacy_styles_ = legacy;
    // The source's own Format line (if any) replaces this default mapping.
    MapStyleColumns(legacy ? "Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                             "TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, "
                             "Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding"
                           : "Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                             "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, "
                             "ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
                             "Alignment, MarginL, MarginR, MarginV, Encoding");
    section_ = Section::kStyles;
    if (seen_styles_) return kConvOk;  // a second styles block joins the first
    seen_styles_ = true;
    // The dialect reader wants the Format line right under the section line.
    out += kStylesMarker;
    out += "\r\n";
    WriteStyleFormat(out);
    return kConvOk;
  }
  if (IEquals(name, kEventsMarker)) {
    if (!seen_styles_) return Fail("not a subtitle file: \"[Events]\" before the styles");
    MapEventColumns(legacy_styles_ ? "Marked, Start, End, Style, Name, MarginL, MarginR, "
                                     "MarginV, Effect, Text"
                                   : "Layer, Start, End, Style, Name, MarginL, MarginR, "
                                     "MarginV, Effect, Text");
    section_ = Section::kEvents;
    if (seen_events_) return kConvOk;
    seen_events_ = true;
    out += kEventsMarker;
    out += "\r\n";
    WriteEventFormat(out);
    return kConvOk;
  }
  if (IEquals(name, kInfoMarker)) return Fail("not a subtitle file: a second \"[Script Info]\"");
  section_ = Section::kOther;  // [Fonts], [Graphics], editor data: kept as they are
  out += name;
  out += "\r\n";
  return kConvOk;
}

int LineConverter::FeedLine(std::string_view line, std::string& out) {
  ++line_no_;
  if (line.find('\0') != std::string_view::npos)
    return Fail("not a subtitle file: binary data in line " + std::to_string(line_no_));
  if (line_no_ == 1 && line.substr(0, kBom.size()) == kBom) {
    line.remove_prefix(kBom.size());
    bom_ = true;
  }
  const std::string_view trimmed = Trim(line);
  if (!trimmed.empty()) any_text_ = true;

  if (section_ == Section::kBeforeInfo) {
    // Blank and comment lines before the first section are dropped: the dialect reader
    // expects "[Script Info]" at the very start.
    if (trimmed.empty() || trimmed.front() == ';') return kConvOk;
    if (!IEquals(trimmed, kInfoMarker))
      return Fail("not a subtitle file: it does not begin with \"[Script Info]\"");
    if (bom_) out += kBom;  // kept even when blank lines stood between it and the section
    out += kInfoMarker;
    out += "\r\n";
    seen_info_ = true;
    section_ = Section::kInfo;
    return kConvOk;
  }
  // The dialect reader takes any line that begins with a section name as that section.
  for (std::string_view name : {kStylesMarker, std::string_view(kSectionPairs[0].from), kEventsMarker})
    if (IStartsWith(trimmed, name)) return Header(name, out);
  if (IsSectionLine(trimmed)) return Header(trimmed, out);
  // It takes every "Style:" line up to "[Events]" as a style, whatever section it stands in.
  if (seen_styles_ && !seen_events_ && section_ != Section::kStyles &&
      IStartsWith(line, "Style:")) {
    std::string_view values = line.substr(6);
    while (!values.empty() && values.front() == ' ') values.remove_prefix(1);
    WriteStyle(values, out);
    return kConvOk;
  }
  // It also reads dialect events to the end of the file, whatever section they stand in.
  if (seen_events_ && section_ != Section::kEvents &&
      line.substr(0, kDialectMarker.size()) == kDialectMarker) {
    WriteEvent(true, line.size() > kDialectFields ? line.substr(kDialectFields) : "", out);
    return kConvOk;
  }

  switch (section_) {
    case Section::kInfo:
      if (IStartsWith(trimmed, "ScriptType:") &&
          IEquals(Trim(trimmed.substr(11)), "v4.00")) {
        out += kInfoPairs[0].to;
        out += "\r\n";
        return kConvOk;
      }
      break;
    case Section::kStyles:
      if (IStartsWith(line, "Format:")) {
        MapStyleColumns(line.substr(7));
        return kConvOk;  // replaced by the target's own Format line
      }
      if (IStartsWith(line, "Style:")) {
        std::string_view values = line.substr(6);
        while (!values.empty() && values.front() == ' ') values.remove_prefix(1);
        WriteStyle(values, out);
        return kConvOk;
      }
      break;
    case Section::kEvents: {
      if (IStartsWith(line, "Format:")) {
        MapEventColumns(line.substr(7));
        return kConvOk;
      }
      if (line.substr(0, kDialectMarker.size()) == kDialectMarker) {
        // A dialect event, read as the dialect reader does: fields from offset 15.
        WriteEvent(true, line.size() > kDialectFields ? line.substr(kDialectFields) : "", out);
        return kConvOk;
      }
      const bool dialogue = IStartsWith(line, "Dialogue:");
      if (dialogue || IStartsWith(line, "Comment:")) {
        std::string_view values = line.substr(dialogue ? 9 : 8);
        while (!values.empty() && values.front() == ' ') values.remove_prefix(1);
        // In a dialect file plain "Dialogue:" lines are no events (its reader skips them);
        // they are kept, as comments, so the ASS file shows what the program shows.
        WriteEvent(dialogue && target_ == SubtitleForm::kDialect, values, out);
        return kConvOk;
      }
      break;
    }
    default:
      break;
  }
  out += line;
  out += "\r\n";
  return kConvOk;
}

int LineConverter::Finish() {
  if (!error_.empty()) return kConvNotSubtitle;
  if (!any_text_) return Fail("not a subtitle file: the file is empty");
  if (!seen_info_) return Fail("not a subtitle file: no \"[Script Info]\"");
  if (!seen_styles_) return Fail("not a subtitle file: no styles section");
  if (!seen_events_) return Fail("not a subtitle file: no \"[Events]\" section");
  return kConvOk;
}

int ConvertMemory(std::string_view in, SubtitleForm target, std::string& out,
                  std::string* error) {
  out.clear();
  LineConverter conv(target);
  LineSplitter split;
  int rc = kConvOk;
  auto sink = [&](std::string_view line) {
    rc = conv.FeedLine(line, out);
    return rc == kConvOk;
  };
  if (split.Feed(in.data(), in.size(), sink) && split.Finish(sink)) rc = conv.Finish();
  if (split.TooLong()) {
    rc = kConvNotSubtitle;
    if (error) *error = "not a subtitle file: a line is longer than 1 MiB";
  } else if (rc != kConvOk && error) {
    *error = conv.Error();
  }
  if (rc != kConvOk) out.clear();
  return rc;
}

namespace {

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

std::string ExistsText(const std::string& dst) {
  return "\"" + dst + "\" exists already (--force replaces it)";
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Closes and removes the temporary output unless it was committed.
class TempOutput {
 public:
  ~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int Create(const std::string& dst, std::string* error) {
    const size_t slash = dst.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : dst.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? dst : dst.substr(slash + 1);
    std::string tmpl = dir + "." + name + ".XXXXXX";
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) {
      if (error) *error = ErrnoText("cannot write in the folder of", dst);
      return kConvWriteError;
    }
    path_ = tmpl;
    // mkstemp makes 0600; give the output the mode of the file it replaces, or the usual one.
    struct stat st {};
    mode_t mode;
    if (::stat(dst.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 0777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    (void)::fchmod(fd_, mode);
    return kConvOk;
  }
  int fd() const { return fd_; }
  int Commit(const std::string& dst, std::string* error, bool replace) {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      if (error) *error = ErrnoText("cannot write", dst);
      return kConvWriteError;
    }
    fd_ = -1;
    if (!replace) {
      // link() refuses an existing name, so nothing is replaced even in a race.
      if (::link(path_.c_str(), dst.c_str()) != 0) {
        if (errno == EEXIST) {
          if (error) *error = ExistsText(dst);
          return kConvTargetExists;
        }
        if (error) *error = ErrnoText("cannot create", dst);
        return kConvWriteError;
      }
      ::unlink(path_.c_str());
      path_.clear();
      return kConvOk;
    }
    if (::rename(path_.c_str(), dst.c_str()) != 0) {
      if (error) *error = ErrnoText("cannot replace", dst);
      return kConvWriteError;
    }
    path_.clear();
    return kConvOk;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

int ConvertFile(const std::string& src, const std::string& dst, SubtitleForm target,
                std::string* error, bool replace) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (error) *error = ErrnoText("cannot open", src);
    return kConvReadError;
  }
  struct InCloser {
    int fd;
    ~InCloser() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a file: \"" + src + "\"";
    return kConvReadError;
  }

  struct stat dst_st {};
  if (!replace && ::lstat(dst.c_str(), &dst_st) == 0) {
    if (error) *error = ExistsText(dst);
    return kConvTargetExists;
  }
  TempOutput tmp;
  int rc = tmp.Create(dst, error);
  if (rc != kConvOk) return rc;

  static constexpr size_t kChunk = 1 << 18;
  std::vector<char> buf(kChunk);
  std::string out;
  out.reserve(kChunk + 4096);
  LineConverter conv(target);
  LineSplitter split;
  bool write_failed = false;
  int write_errno = 0;
  auto flush = [&]() {
    if (!write_failed && !WriteAll(tmp.fd(), out.data(), out.size())) {
      write_failed = true;
      write_errno = errno;
    }
    out.clear();
    return !write_failed;
  };
  auto sink = [&](std::string_view line) {
    rc = conv.FeedLine(line, out);
    if (rc != kConvOk) return false;
    return out.size() < kChunk || flush();
  };
  while (true) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = ErrnoText("cannot read", src);
      return kConvReadError;
    }
    if (n == 0) break;
    if (!split.Feed(buf.data(), static_cast<size_t>(n), sink)) break;
  }
  if (rc == kConvOk && !split.TooLong() && !write_failed && split.Finish(sink)) rc = conv.Finish();
  if (split.TooLong()) {
    if (error) *error = "not a subtitle file: a line is longer than 1 MiB";
    return kConvNotSubtitle;
  }
  if (rc != kConvOk) {
    if (error) *error = conv.Error();
    return rc;
  }
  if (write_failed || !flush()) {
    errno = write_errno;
    if (error) *error = ErrnoText("cannot write", dst);
    return kConvWriteError;
  }
  return tmp.Commit(dst, error, replace);
}

}  // namespace bramelconv
