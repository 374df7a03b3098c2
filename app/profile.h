// The settings file: an INI-style text of [section] headers and key=value lines.
// Sections and keys compare without regard to case; values keep their case.
#pragma once
#include <string>
#include <vector>

class ProfileFile {
public:
  // 1 when read, -1 when the file cannot be opened (an empty profile then).
  int Load(const std::string& path);
  // The value, or fallback when the section or key is missing.
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  // 1 when written, -1 when the file cannot be created or a write failed.
  int Save(const std::string& path) const;

private:
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries;
  const Entry* Find(const std::string& section, const std::string& key) const;
};

// atoi with the C library's reading (leading blanks, sign, digits) but without overflow:
// values beyond the 32-bit range are clamped.
int AtoI(const std::string& text);
