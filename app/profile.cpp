#include "app/profile.h"

#include <strings.h>

#include <climits>

#include "core/diskfilestream.h"
#include "core/textfilereader.h"

int AtoI(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

static std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int ProfileFile::Load(const std::string& path) {
  entries.clear();
  DISKFILESTREAM file;
  if (file.Open(path, DFS_READ) != 1) return -1;
  TextFileReader reader;
  reader.Attach(&file);
  reader.SetOutputEncoding(TFR_UTF8);
  std::string line, section;
  while (reader.ReadLine(line) >= 0) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    SetString(section, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  file.Close();
  return 1;
}

const ProfileFile::Entry* ProfileFile::Find(const std::string& section,
                                            const std::string& key) const {
  for (const Entry& e : entries)
    if (strcasecmp(e.section.c_str(), section.c_str()) == 0 &&
        strcasecmp(e.key.c_str(), key.c_str()) == 0)
      return &e;
  return nullptr;
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  const Entry* e = Find(section, key);
  return e ? e->value : fallback;
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  const Entry* e = Find(section, key);
  return e ? AtoI(e->value) : fallback;
}

void ProfileFile::SetString(const std::string& section, const std::string& key,
                            const std::string& value) {
  if (const Entry* e = Find(section, key)) {
    const_cast<Entry*>(e)->value = value;
    return;
  }
  entries.push_back({section, key, value});
}

int ProfileFile::Save(const std::string& path) const {
  std::string text, section;
  bool first = true;
  // Entries of one section are written together, in the order their sections first appeared.
  std::vector<std::string> sections;
  for (const Entry& e : entries) {
    bool seen = false;
    for (const std::string& s : sections) seen |= strcasecmp(s.c_str(), e.section.c_str()) == 0;
    if (!seen) sections.push_back(e.section);
  }
  for (const std::string& s : sections) {
    if (!first) text += "\n";
    first = false;
    text += "[" + s + "]\n";
    for (const Entry& e : entries)
      if (strcasecmp(e.section.c_str(), s.c_str()) == 0) text += e.key + "=" + e.value + "\n";
  }
  return WriteWholeFile(path, text) == 1 ? 1 : -1;
}
