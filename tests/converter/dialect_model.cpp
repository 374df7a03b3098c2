#include "dialect_model.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const kStyleNames[23] = {
    "Name",      "Fontname", "Fontsize", "PrimaryColour", "SecondaryColour", "TertiaryColour",
    "BackColour", "Bold",    "Italic",   "Underline",     "StrikeOut",       "ScaleX",
    "ScaleY",    "Spacing",  "Angle",    "BorderStyle",   "Outline",         "Shadow",
    "Alignment", "MarginL",  "MarginR",  "MarginV",       "Encoding"};
const char* const kEventNames[10] = {"Layer",   "Start",   "End",     "Style",  "Name",
                                     "MarginL", "MarginR", "MarginV", "Effect", "Text"};

bool IPrefix(const std::string& s, const char* p) {
  const size_t n = std::strlen(p);
  return s.size() >= n && strncasecmp(s.data(), p, n) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// Column names of a Format line, mapped to fields by prefix; the last match in table order wins.
std::vector<int> MapColumns(const std::string& line, const char* const* names, int count,
                            bool ignore_case) {
  std::vector<int> map;
  std::string rest = line.size() > 8 ? line.substr(8) : "";
  size_t start = 0;
  while (true) {
    size_t comma = rest.find(',', start);
    std::string col = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!col.empty() && col.front() == ' ') col.erase(0, 1);
    int slot = -1;
    for (int i = 0; i < count; ++i) {
      const size_t n = std::strlen(names[i]);
      const bool hit = col.size() >= n && (ignore_case ? strncasecmp(col.data(), names[i], n) == 0
                                                       : std::strncmp(col.data(), names[i], n) == 0);
      if (hit) slot = i;
    }
    map.push_back(slot);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return map;
}

int64_t ParseTimeMs(const std::string& t) {
  const size_t c1 = t.find(':');
  const size_t c2 = t.find(':', c1 == std::string::npos ? 0 : c1 + 1);
  const size_t dot = t.find('.');
  if (c1 == std::string::npos || c2 == std::string::npos || dot == std::string::npos) return -1;
  // Bounded numbers: the model must not overflow on fuzzed times.
  auto num = [](const std::string& d) { return std::atoll(d.substr(0, 9).c_str()); };
  const int64_t h = num(t.substr(0, c1));
  const int64_t m = num(t.substr(c1 + 1, c2 - c1 - 1));
  const int64_t s = num(t.substr(c2 + 1, dot - c2 - 1));
  const int64_t cs = num(t.substr(dot + 1));
  return h * 3600000 + m * 60000 + s * 1000 + cs * 10;
}

}  // namespace

const std::vector<std::string>* ModelFile::Style(const std::string& name) const {
  for (const auto& s : styles)
    if (s[0] == name || (!name.empty() && name[0] == '*' && s[0] == name.substr(1))) return &s;
  return nullptr;
}

std::string ModelFile::StyleField(const std::string& style, const std::string& field) const {
  const auto* s = Style(style);
  if (!s) return "<no style>";
  for (int i = 0; i < 23; ++i)
    if (field == kStyleNames[i]) return (*s)[i];
  return "<no field>";
}

bool ReadDialectModel(const std::string& text, ModelFile& file) {
  file = ModelFile();
  for (const char* n : kStyleNames) file.style_fields.push_back(n);
  const std::vector<std::string> lines = Lines(text);
  size_t i = 0;
  if (lines.empty()) return file.error = "empty", false;
  bool info = false;
  for (int off = 5; off >= 0 && !info; --off)
    info = lines[0].size() >= static_cast<size_t>(off) && IPrefix(lines[0].substr(off), "[Script Info]");
  if (!info) return file.error = "no [Script Info] in the first line", false;
  for (++i; i < lines.size() && !IPrefix(lines[i], "[V4+ Styles]"); ++i) {
  }
  if (++i >= lines.size() || lines[i].rfind("Format:", 0) != 0)
    return file.error = "no Format line under [V4+ Styles]", false;
  const std::vector<int> scols = MapColumns(lines[i], kStyleNames, 23, true);
  if (scols.size() > 23) return file.error = "too many style columns", false;
  for (++i; i < lines.size() && lines[i] != "[Events]"; ++i) {
    if (lines[i].rfind("Style:", 0) != 0) continue;
    std::vector<std::string> style(23);
    const std::string rest = lines[i].size() > 7 ? lines[i].substr(7) : "";
    size_t start = 0;
    for (size_t c = 0; c < scols.size(); ++c) {
      size_t comma = rest.find(',', start);
      const std::string part = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (scols[c] >= 0) style[scols[c]] = part;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    file.styles.push_back(style);
  }
  if (i >= lines.size()) return file.error = "no [Events]", false;
  if (++i >= lines.size() || lines[i].rfind("Format:", 0) != 0)
    return file.error = "no Format line under [Events]", false;
  const std::vector<int> ecols = MapColumns(lines[i], kEventNames, 10, false);
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, 13, "Dialogue: XSU") != 0) continue;
    std::vector<std::string> f(10);
    const std::string rest = l.size() > 15 ? l.substr(15) : "";
    size_t start = 0;
    for (size_t c = 0; c < ecols.size(); ++c) {
      size_t comma = c + 1 == ecols.size() ? std::string::npos : rest.find(',', start);
      const std::string part = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (ecols[c] >= 0) f[ecols[c]] = part;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    ModelEvent e;
    e.layer = f[0];
    e.begin_ms = ParseTimeMs(f[1]);
    e.end_ms = ParseTimeMs(f[2]);
    e.style = f[3];
    e.name = f[4];
    e.text = f[9];
    e.style_found = file.Style(e.style) != nullptr;
    file.events.push_back(e);
  }
  return true;
}

std::vector<PeerCue> ParseSrt(const std::string& srt) {
  std::vector<PeerCue> cues;
  const std::vector<std::string> lines = Lines(srt);
  auto ms = [](const std::string& t) {
    return std::atoll(t.substr(0, 2).c_str()) * 3600000 + std::atoll(t.substr(3, 2).c_str()) * 60000 +
           std::atoll(t.substr(6, 2).c_str()) * 1000 + std::atoll(t.substr(9, 3).c_str());
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t arrow = lines[i].find(" --> ");
    if (arrow == std::string::npos || lines[i].size() < 29) continue;
    PeerCue cue{ms(lines[i].substr(0, 12)), ms(lines[i].substr(arrow + 5, 12)), ""};
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      if (!cue.text.empty()) cue.text += "\n";
      bool tag = false;
      for (char c : lines[i]) {
        if (c == '<') tag = true;
        else if (c == '>') tag = false;
        else if (!tag) cue.text += c;
      }
    }
    cues.push_back(cue);
  }
  return cues;
}
