// The shipped language files: every one the list names loads, in ascending numbers (lookup
// is a binary search), with every text of the English file, and each text takes its
// arguments as the English one does: the same printf fields in the same order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/texts.h"

namespace {

const std::string kLang = std::string(BRAMEL_SOURCE_DIR) + "/data/lang";

// The printf fields of a text, as the program fills them ("%%" is none).
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.*'", text[j])) ++j;
    while (j < text.size() && std::strchr("hlLqjztI64", text[j])) ++j;
    out.push_back(text.substr(i, j < text.size() ? j - i + 1 : j - i));
    i = j;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& f : v) s += (s.empty() ? "" : " ") + f;
  return "[" + s + "]";
}

// What a translation gets wrong against the English texts, one line per text.
std::vector<std::string> Differences(const LanguageTable& english, const LanguageTable& other) {
  std::map<int, std::string> texts;
  for (size_t i = 0; i < other.numbers.size(); ++i) texts[other.numbers[i]] = other.texts[i];
  std::vector<std::string> faults;
  for (size_t i = 0; i < english.numbers.size(); ++i) {
    const int n = english.numbers[i];
    auto it = texts.find(n);
    if (it == texts.end()) {
      faults.push_back("text " + std::to_string(n) + " is missing (English: \"" + english.texts[i] + "\")");
      continue;
    }
    const auto want = Fields(english.texts[i]);
    const auto got = Fields(it->second);
    if (want != got)
      faults.push_back("text " + std::to_string(n) + " has the fields " + Joined(got) + ", English " + Joined(want));
  }
  return faults;
}

std::vector<std::string> ListedFiles() {
  std::ifstream list(kLang + "/SysBramel.dll");
  std::string line;
  std::getline(list, line);
  EXPECT_EQ(line.compare(0, 7, "number="), 0) << line;
  const int count = std::atoi(line.c_str() + 7);
  std::vector<std::string> names;
  while (static_cast<int>(names.size()) < count && std::getline(list, line)) names.push_back(line);
  EXPECT_EQ(static_cast<int>(names.size()), count);
  return names;
}

TEST(LanguageFiles, EveryListedFileHasEveryEnglishTextWithItsFields) {
  auto english = LoadLanguageFile(kLang + "/English.lng");
  ASSERT_TRUE(english);
  const auto names = ListedFiles();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "English.lng") << "the first of the list is the language without a choice";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto table = LoadLanguageFile(kLang + "/" + name);
    ASSERT_TRUE(table) << name << " does not load";
    for (size_t i = 1; i < table->numbers.size(); ++i)
      EXPECT_LT(table->numbers[i - 1], table->numbers[i]) << "numbers must ascend: the lookup is a binary search";
    for (const std::string& fault : Differences(*english, *table)) ADD_FAILURE() << name << ": " << fault;
  }
}

// The comparison itself catches each kind of fault.
TEST(LanguageFiles, FieldsDifferInNumberOrderOrKind) {
  struct Case {
    const char* english;
    const char* other;
    bool same;
  } cases[] = {
      {"%s at %s", "bei %s: %s", true},
      {"100%% of %s", "%s zu 100%%", true},
      {"%s of %s", "%s", false},             // number
      {"%s frames, %d", "%d Bilder, %s", false},  // order
      {"%I64d bytes", "%d Bytes", false},        // kind
      {"%04d", "%4d", false},
  };
  for (const Case& c : cases) {
    LanguageTable en, other;
    en.numbers = {7};
    en.texts = {c.english};
    other.numbers = {7};
    other.texts = {c.other};
    EXPECT_EQ(Differences(en, other).empty(), c.same) << c.english << " / " << c.other;
  }
  LanguageTable en, none;
  en.numbers = {7};
  en.texts = {"x"};
  EXPECT_EQ(Differences(en, none).size(), 1u);
}

}  // namespace
