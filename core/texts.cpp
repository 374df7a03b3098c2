#include "texts.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <cstring>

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
  // Texts are looked up by number: a file need not list them in order.
  std::vector<size_t> order(table->numbers.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return table->numbers[a] < table->numbers[b]; });
  auto sorted = std::make_unique<LanguageTable>();
  sorted->name = table->name;
  for (size_t i : order) {
    if (!sorted->numbers.empty() && sorted->numbers.back() == table->numbers[i]) continue;
    sorted->numbers.push_back(table->numbers[i]);
    sorted->texts.push_back(std::move(table->texts[i]));
  }
  return sorted;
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

std::string FillPlaceholders(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < fmt.size() && std::strchr("-+ #0123456789.*'", fmt[j])) ++j;
    while (j < fmt.size() && std::strchr("hlLqjztI64", fmt[j])) ++j;
    if (j >= fmt.size()) break;  // an unfinished conversion ends the text
    if (next < args.size()) out += args[next];
    ++next;
    i = j;
  }
  return out;
}

std::string FormatText(int number, const std::vector<std::string>& args) {
  return FillPlaceholders(GetText(number), args);
}
