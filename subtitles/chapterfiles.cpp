#include "subtitles/chapterfiles.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include <pugixml.hpp>

#include "core/bytestream.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/textfilereader.h"
#include "core/timetext.h"
#include "subtitles/windowstream.h"

namespace {

// Nesting deeper than this is no chapter file a person made; it only costs stack.
constexpr int kMaxDepth = 64;

std::string ClockText(int64_t ns) { return FormatClock(ns / 1000000); }

// ns of a time text's ms; -1 for none or for times too large to hold in ns.
int64_t MsToNs(int64_t ms) { return ms < 0 || ms > INT64_MAX / 1000000 ? -1 : ms * 1000000; }

void AppendEscaped(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

void TextElement(std::string& out, const char* name, const std::string& text) {
  out += '<';
  out += name;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += name;
  out += ">\r\n";
}

void AtomsXML(std::string& out, CHAPTERS& list, int depth) {
  for (int i = 0; i < list.GetChapterCount(); ++i) {
    out += "<ChapterAtom>\r\n";
    TextElement(out, "ChapterTimeStart", ClockText(list.GetChapterBegin(i)));
    if (list.GetChapterEnd(i) != CHAP_OPEN_END)
      TextElement(out, "ChapterTimeEnd", ClockText(list.GetChapterEnd(i)));
    if (list.IsHidden(i)) TextElement(out, "ChapterFlagHidden", "1");
    if (!list.IsEnabled(i)) TextElement(out, "ChapterFlagEnabled", "0");
    for (int d = 0; d < list.GetDisplayCount(i); ++d) {
      out += "<ChapterDisplay>\r\n";
      TextElement(out, "ChapterString", list.GetDisplayString(i, d));
      TextElement(out, "ChapterLanguage", list.GetDisplayLanguage(i, d));
      out += "</ChapterDisplay>\r\n";
    }
    if (list.HasChildren(i) && depth < kMaxDepth) AtomsXML(out, *list.GetChildren(i), depth + 1);
    out += "</ChapterAtom>\r\n";
  }
}

void ScriptLines(std::string& out, CHAPTERS& list, int depth) {
  for (int i = 0; i < list.GetChapterCount(); ++i) {
    const int64_t end = list.GetChapterEnd(i);
    std::string language = list.GetDisplayLanguage(i, 0);
    // A missing language would shift every later field of the statement.
    if (language.empty()) language = "und";
    out += "ADD " + ClockText(list.GetChapterBegin(i)) + " ";
    out += StrFormat("%s %s %d %d %s", end == CHAP_OPEN_END ? "END" : ClockText(end).c_str(),
                     language.c_str(), list.IsEnabled(i) ? 1 : 0, list.IsHidden(i) ? 1 : 0,
                     list.GetDisplayString(i, 0).c_str());
    out += '\n';
    if (list.HasChildren(i) && depth < kMaxDepth) {
      out += "SUB BEGIN\n";
      ScriptLines(out, *list.GetChildren(i), depth + 1);
      out += "SUB END\n";
    }
  }
}

// Chapter XML of other tools writes "HH:MM:SS.nnnnnnnnn": a fraction of more than three
// digits is a decimal fraction of the second (read as milliseconds it would put chapters
// days away). Up to three digits the time reads as every other time text does.
int64_t XmlTime(const pugi::xml_node& n) {
  const std::string text = n.child_value();
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    size_t digits = 0;
    int64_t fraction = 0;
    size_t k = dot + 1;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k, ++digits)
      if (digits < 9) fraction = fraction * 10 + (text[k] - '0');
    const bool onlyBlanks = text.find_first_not_of(" \t\r\n", k) == std::string::npos;
    if (digits > 3 && onlyBlanks) {
      for (size_t d = digits; d < 9; ++d) fraction *= 10;
      const int64_t ns = MsToNs(ParseTime(text.substr(0, dot)));
      return ns < 0 || ns > INT64_MAX - fraction ? -1 : ns + fraction;
    }
  }
  return MsToNs(ParseTime(text));
}

bool XmlFlag(const pugi::xml_node& n) {
  const char* s = n.child_value();
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
  return std::strtoll(s, nullptr, 10) != 0;
}

// Reads the atoms among the siblings starting at node into list.
int ImportAtoms(CHAPTERS& list, pugi::xml_node node, int depth) {
  int added = 0;
  for (; node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    const char* name = node.name();
    if (std::strcmp(name, "Chapters") == 0 || std::strcmp(name, "EditionEntry") == 0) {
      if (depth < kMaxDepth) added += ImportAtoms(list, node.first_child(), depth + 1);
      continue;
    }
    if (std::strcmp(name, "ChapterAtom") != 0) continue;
    const int i = list.AddChapter(0, CHAP_OPEN_END, true, false, std::string(), "und");
    ++added;
    int display = 0;
    bool childrenRead = false;
    bool badBegin = false;  // a start that cannot be read (or does not fit) drops the atom
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const char* cn = c.name();
      if (std::strcmp(cn, "ChapterTimeStart") == 0) {
        const int64_t t = XmlTime(c);
        if (t >= 0)
          list.SetChapterBegin(i, t);
        else
          badBegin = true;
      } else if (std::strcmp(cn, "ChapterTimeEnd") == 0) {
        const int64_t t = XmlTime(c);
        if (t >= 0) list.SetChapterEnd(i, t);
      } else if (std::strcmp(cn, "ChapterFlagHidden") == 0) {
        list.SetHidden(i, XmlFlag(c));
      } else if (std::strcmp(cn, "ChapterFlagEnabled") == 0) {
        list.SetEnabled(i, XmlFlag(c));
      } else if (std::strcmp(cn, "ChapterDisplay") == 0) {
        const pugi::xml_node lang = c.child("ChapterLanguage");
        const std::string language = lang ? lang.child_value() : "";
        list.SetDisplayString(i, display, c.child("ChapterString").child_value());
        list.SetDisplayLanguage(i, display, language.empty() ? std::string("und") : language);
        ++display;
      } else if (std::strcmp(cn, "ChapterAtom") == 0 && !childrenRead) {
        // The first nested atom reads all its siblings as the sub-chapters.
        childrenRead = true;
        if (depth < kMaxDepth) ImportAtoms(*list.GetChildren(i), c, depth + 1);
      }
    }
    if (badBegin && list.DeleteChapter(i) == 1) --added;
  }
  return added;
}

bool ReadAll(BYTESTREAM* stream, std::string& data, size_t limit) {
  data.clear();
  if (!stream) return false;
  stream->Seek(0);
  char buf[65536];
  for (;;) {
    const int n = stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    if (data.size() + static_cast<size_t>(n) > limit) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string BuildChapterXML(CHAPTERS& chapters) {
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n";
  out += "<Chapters>\r\n<EditionEntry>\r\n";
  AtomsXML(out, chapters, 0);
  out += "</EditionEntry>\r\n</Chapters>\r\n";
  return out;
}

std::string BuildChapterScript(CHAPTERS& chapters) {
  std::string out = "SET OUTPUT OPTIONS\nWITH SET OPTION CHAPTERS\n";
  ScriptLines(out, chapters, 0);
  out += "END WITH\n";
  return out;
}

int SaveChapters(CHAPTERS& chapters, const std::string& fileName, BYTESTREAM* stream) {
  if (!stream) return -1;
  const bool script = fileName.size() >= 4 &&
                      strcasecmp(fileName.c_str() + fileName.size() - 4, ".cx3") == 0;
  const std::string text = script ? BuildChapterScript(chapters) : BuildChapterXML(chapters);
  size_t done = 0;
  while (done < text.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(text.size() - done, 1 << 20));
    const int n = stream->Write(text.data() + done, chunk);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return stream->HasWriteError() ? -1 : 1;
}

int ImportChapterXML(CHAPTERS& chapters, const char* data, size_t size) {
  if (size > kMaxChapterXML) return -1;
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  if (!r) return 0;
  return ImportAtoms(chapters, doc.first_child(), 0) > 0 ? 1 : 0;
}

int ImportChapterXML(CHAPTERS& chapters, BYTESTREAM* stream) {
  std::string data;
  if (!ReadAll(stream, data, kMaxChapterXML)) return stream ? -1 : 0;
  return ImportChapterXML(chapters, data.data(), data.size());
}

int64_t ParseIFrameTimecode(const std::string& line) {
  int64_t f[4] = {0, 0, 0, 0};
  int k = 0;
  bool digit = false;
  for (char c : line) {
    if (c >= '0' && c <= '9') {
      if (f[k] > 100000000) return -1;
      f[k] = f[k] * 10 + (c - '0');
      digit = true;
    } else if (c == ':') {
      if (!digit || k == 3) return -1;
      ++k;
      digit = false;
    } else if (c != ' ' && c != '\t') {
      return -1;
    }
  }
  if (k != 3 || !digit) return -1;
  const int64_t frames = f[3] < 26 ? f[3] * 40 : f[3] * 33;
  return (f[0] * 60 + f[1]) * 60000 + f[2] * 1000 + frames;
}

int ImportIFrameList(CHAPTERS& chapters, BYTESTREAM* stream, int& counter) {
  if (!stream) return 0;
  const int64_t size = stream->GetSize();
  WINDOWSTREAM whole(stream, 0, size < 0 ? INT64_MAX / 2 : size);
  TextFileReader reader;
  reader.SetOutputEncoding(TFR_UTF8);
  reader.Attach(&whole);
  std::string line;
  if (reader.ReadLine(line) < 0) return 0;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line != "$Spruce_IFrame_List") return 0;
  int added = 0;
  while (reader.ReadLine(line) >= 0) {
    const int64_t ns = MsToNs(ParseIFrameTimecode(line));
    if (ns < 0) continue;
    ++counter;
    const int i = chapters.AddChapter(ns, CHAP_OPEN_END, true, false,
                                      StrFormat("chapter %02d", counter), "eng");
    chapters.SetDisplayString(i, 1, StrFormat("Kapitel %02d", counter));
    chapters.SetDisplayLanguage(i, 1, "ger");
    chapters.SetDisplayString(i, 2, StrFormat("chapitre %02d", counter));
    chapters.SetDisplayLanguage(i, 2, "fre");
    ++added;
  }
  return added;
}

std::string FormatChapterLine(const CHAPTERS& chapters, int i) {
  const int64_t end = chapters.GetChapterEnd(i);
  return StrFormat("%s - %s> %s", ClockText(chapters.GetChapterBegin(i)).c_str(),
                   end == CHAP_OPEN_END ? "end" : ClockText(end).c_str(),
                   chapters.GetDisplayString(i, 0).c_str());
}

int ParseChapterLine(const std::string& text, int64_t& qwBegin, int64_t& qwEnd, std::string& title) {
  const size_t gt = text.find('>');
  const std::string head = text.substr(0, gt);
  const size_t firstDash = head.find('-');
  const int64_t begin = MsToNs(ParseTime(head.substr(0, firstDash)));
  if (begin < 0) return -1;
  int64_t end = CHAP_OPEN_END;
  if (firstDash != std::string::npos) {
    std::string part = head.substr(head.rfind('-') + 1);
    size_t a = part.find_first_not_of(" \t");
    part = a == std::string::npos ? std::string() : part.substr(a);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
    if (strcasecmp(part.c_str(), "end") != 0) {
      end = MsToNs(ParseTime(part));
      if (end < 0) return -1;
    }
  }
  std::string t;
  if (gt != std::string::npos) {
    const size_t a = text.find_first_not_of(" \t", gt + 1);
    if (a != std::string::npos) t = text.substr(a);
  }
  qwBegin = begin;
  qwEnd = end;
  title = std::move(t);
  return 1;
}

int ApplyChapterLine(CHAPTERS& chapters, int i, const std::string& text) {
  int64_t begin = 0, end = 0;
  std::string title;
  if (i != CHAP_LAST && (i < 0 || i >= chapters.GetChapterCount())) return -1;
  if (ParseChapterLine(text, begin, end, title) != 1) return -1;
  chapters.SetChapterBegin(i, begin);
  chapters.SetChapterEnd(i, end);
  chapters.SetDisplayString(i, 0, title);
  return 1;
}

