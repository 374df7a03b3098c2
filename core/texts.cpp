#include "texts.h"

#include <cstdlib>

#include "diskfilestream.h"
#include "strutil.h"
#include "textfilereader.h"

namespace {
constexpr size_t kMaxTexts = 4096;
const LanguageTable* g_current = nullptr;

// "\x" becomes CR LF in place (same length); a lone trailing backslash ends the text.
std::string Unescape(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\\') {
      if (i + 1 >= in.size()) break;
      out += "\r\n";
      i++;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}
}  // namespace

std::unique_ptr<LanguageTable> LoadLanguageFile(const std::string& path) {
  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) < 0) return nullptr;
  TextFileReader reader;
  reader.Attach(&file);
  // Texts are kept in UTF-8, the encoding every front end here displays.
  reader.SetOutputEncoding(TFR_UTF8);
  std::string line;
  if (reader.ReadLine(line) < 0 || line != "SysBramel") return nullptr;
  reader.ReadLine(line);
  if (reader.ReadLine(line) < 0 || line != "NAME") return nullptr;
  auto table = std::make_unique<LanguageTable>();
  if (reader.ReadLine(line) < 0) return nullptr;
  table->name = line;
  reader.ReadLine(line);
  std::string text;
  while (table->numbers.size() < kMaxTexts && reader.ReadLine(line) >= 0) {
    int number = std::atoi(line.c_str());
    if (reader.ReadLine(text) < 0) break;
    if (text.size() < 2) continue;  // dropped with its number; no separator follows
    table->numbers.push_back(number);
    table->texts.push_back(Unescape(text));
    if (reader.ReadLine(line) < 0) break;  // separator
  }
  return table;
}

void SetCurrentLanguage(const LanguageTable* table) { g_current = table; }
const LanguageTable* GetCurrentLanguage() { return g_current; }

std::string GetText(int number) {
  const LanguageTable* t = g_current;
  if (t) {
    size_t lo = 0, hi = t->numbers.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (t->numbers[mid] == number) return t->texts[mid];
      if (t->numbers[mid] < number)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  return StrFormat("<%d> not found", number);
}
