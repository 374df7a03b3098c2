// Line reader with byte-order-mark detection, used by scripts, language files,
// subtitles and chapter files.
#pragma once
#include <cstdint>
#include <string>

#include "bytestream.h"

enum : int {
  TFR_ANSI = 1,
  TFR_UTF8 = 2,
  TFR_UTF16LE = 3,
  TFR_UTF16BE = 4,
};

class TextFileReader {
public:
  // Detects the mark; a file without one whose bytes are valid UTF-8 is read as UTF-8.
  // UTF-16 (little or big endian, with its mark) is decoded as text.
  // The stream is not owned.
  void Attach(BYTESTREAM* stream);
  void SetOutputEncoding(int code) { outputEncoding = code; }
  int GetSourceEncoding() const { return sourceEncoding; }
  int GetMarkLength() const { return markLength; }
  // Length of the line in bytes (after conversion), or -1 at end of file.
  int ReadLine(std::string& line);
  // Both relative to the first byte after the mark.
  int Seek(int64_t pos);
  int64_t GetPos();

  static constexpr int kMaxLine = 1022;

private:
  BYTESTREAM* source = nullptr;
  int sourceEncoding = TFR_ANSI;
  int markLength = 0;
  int outputEncoding = TFR_ANSI;
  // Read-ahead so lines are not read one system call per byte.
  std::string buf;
  size_t bufPos = 0;
  int64_t bufStart = 0;
  int NextByte();
  int ReadUtf16Line(std::string& line);
};
