#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/memblockstream.h"
#include "core/textfilereader.h"
#include "core/texts.h"
#include "platform/codepage.h"

namespace {
std::vector<std::string> ReadAll(const std::string& bytes, int out, int* enc = nullptr) {
  MEMBLOCKSTREAM m;
  m.Fill(bytes.data(), static_cast<int>(bytes.size()));
  TextFileReader r;
  r.Attach(&m);
  r.SetOutputEncoding(out);
  if (enc) *enc = r.GetSourceEncoding();
  std::vector<std::string> lines;
  std::string line;
  while (r.ReadLine(line) >= 0) lines.push_back(line);
  return lines;
}
}  // namespace

TEST(TextFileReader, MarksAndEncodings) {
  int enc = 0;
  // UTF-8 with mark, delivered as ANSI (Windows-1252).
  auto l = ReadAll("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F" "e\r\nx", TFR_ANSI, &enc);
  EXPECT_EQ(enc, TFR_UTF8);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "gr\xFC\xDF" "e");
  EXPECT_EQ(l[1], "x");
  // Mark-less valid UTF-8 is read as UTF-8, not garbled.
  l = ReadAll("caf\xC3\xA9\n", TFR_UTF8, &enc);
  EXPECT_EQ(enc, TFR_UTF8);
  EXPECT_EQ(l.at(0), "caf\xC3\xA9");
  // Mark-less legacy bytes are ANSI and converted to UTF-8.
  l = ReadAll("caf\xE9\n\x80", TFR_UTF8, &enc);
  EXPECT_EQ(enc, TFR_ANSI);
  EXPECT_EQ(l.at(0), "caf\xC3\xA9");
  EXPECT_EQ(l.at(1), "\xE2\x82\xAC");
  // UTF-16 with its mark, either byte order, is decoded as text (pairs of surrogates too).
  struct Utf16Case {
    std::string bytes;
    int encoding;
    std::vector<std::string> lines;
  };
  const Utf16Case utf16[] = {
      {std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0\xAC\x20", 12), TFR_UTF16LE, {"a", "\xC3\xA9\xE2\x82\xAC"}},
      {std::string("\xFE\xFF" "\0a\0\n\0b", 8), TFR_UTF16BE, {"a", "b"}},
      {std::string("\xFF\xFE" "\x3D\xD8\x00\xDE", 6), TFR_UTF16LE, {"\xF0\x9F\x98\x80"}},
      {std::string("\xFF\xFE" "\x3D\xD8" "a\0", 6), TFR_UTF16LE, {"\xEF\xBF\xBD" "a"}},
  };
  for (const Utf16Case& c : utf16) {
    l = ReadAll(c.bytes, TFR_UTF8, &enc);
    EXPECT_EQ(enc, c.encoding);
    EXPECT_EQ(l, c.lines);
  }
}

TEST(TextFileReader, LineLimitsAndEnd) {
  std::string longLine(1100, 'a');
  auto l = ReadAll(longLine + "\nlast", TFR_ANSI);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].size(), 1022u);
  EXPECT_EQ(l[1].size(), 77u);
  EXPECT_EQ(l[2], "last");
  EXPECT_TRUE(ReadAll("", TFR_ANSI).empty());
  l = ReadAll("\n\n", TFR_ANSI);
  EXPECT_EQ(l.size(), 2u);
  l = ReadAll("a\rb\r\n", TFR_ANSI);
  EXPECT_EQ(l.at(0), "ab");
}

TEST(TextFileReader, SeekIsRelativeToMark) {
  std::string bytes = "\xEF\xBB\xBFone\ntwo\n";
  MEMBLOCKSTREAM m;
  m.Fill(bytes.data(), static_cast<int>(bytes.size()));
  TextFileReader r;
  r.Attach(&m);
  std::string line;
  r.ReadLine(line);
  EXPECT_EQ(r.GetPos(), 4);
  r.Seek(4);
  r.ReadLine(line);
  EXPECT_EQ(line, "two");
  r.Seek(0);
  r.ReadLine(line);
  EXPECT_EQ(line, "one");
}

TEST(LanguageFile, LoadAndLookup) {
  std::string path = testing::TempDir() + "/lang_test.txt";
  {
    std::ofstream f(path, std::ios::binary);
    f << "SysBramel\nx\nNAME\nTest\nx\n"
         "3\nthree\n-\n"
         "5\na\\nb\n-\n"
         "7\nq\n"       // too short: dropped, no separator follows
         "9\nnine\\\n-\n";
  }
  auto t = LoadLanguageFile(path);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Test");
  SetCurrentLanguage(t.get());
  EXPECT_EQ(GetText(3), "three");
  EXPECT_EQ(GetText(5), "a\r\nb");
  EXPECT_EQ(GetText(7), "<7> not found");
  EXPECT_EQ(GetText(9), "nine");
  EXPECT_EQ(GetText(4), "<4> not found");
  SetCurrentLanguage(nullptr);
  {
    std::ofstream f(path, std::ios::binary);
    f << "Other\nx\nNAME\n";
  }
  EXPECT_FALSE(LoadLanguageFile(path));
  EXPECT_FALSE(LoadLanguageFile(path + ".missing"));
  std::remove(path.c_str());
}

namespace {
// Hands out one byte per read, as a pipe or a cut stream may.
class OneByteStream : public BYTESTREAM {
public:
  explicit OneByteStream(std::string b) : bytes(std::move(b)) {}
  int Read(void* p, int n) override {
    if (n <= 0 || pos >= static_cast<int64_t>(bytes.size())) return 0;
    static_cast<char*>(p)[0] = bytes[static_cast<size_t>(pos++)];
    return 1;
  }
  int64_t GetPos() override { return pos; }
  int64_t GetSize() override { return static_cast<int64_t>(bytes.size()); }
  int Seek(int64_t p) override { pos = p; return 1; }
  bool IsEndOfStream() override { return pos >= GetSize(); }

private:
  std::string bytes;
  int64_t pos = 0;
};
}  // namespace

TEST(TextFileReader, ShortReadsKeepTheMark) {
  OneByteStream s("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\nb");
  TextFileReader r;
  r.Attach(&s);
  EXPECT_EQ(r.GetSourceEncoding(), TFR_UTF8);
  EXPECT_EQ(r.GetMarkLength(), 3);
  r.SetOutputEncoding(TFR_UTF8);
  std::string line;
  r.ReadLine(line);
  EXPECT_EQ(line, "gr\xC3\xBC\xC3\x9F");
  r.ReadLine(line);
  EXPECT_EQ(line, "b");
}
