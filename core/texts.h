// Numbered user-interface texts of the current language.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct LanguageTable {
  std::string name;
  std::vector<int> numbers;        // in file order
  std::vector<std::string> texts;  // parallel to numbers
};

// Reads a language file; null when it cannot be opened or is not one.
std::unique_ptr<LanguageTable> LoadLanguageFile(const std::string& path);

// The current table (not owned); null means every lookup is "not found".
void SetCurrentLanguage(const LanguageTable* table);
const LanguageTable* GetCurrentLanguage();

// Text of the current table, or "<%d> not found".
std::string GetText(int number);

// Fills a numbered text's printf-style placeholders, in order, with texts the caller has
// already formatted. Language files come from outside, so their placeholders never reach
// printf: a wrong or missing one cannot read a wrong argument.
std::string FillPlaceholders(const std::string& format, const std::vector<std::string>& args);
std::string FormatText(int number, const std::vector<std::string>& args);
