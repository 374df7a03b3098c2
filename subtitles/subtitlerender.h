// Text subtitle files as the program writes them: SRT entries and SSA/ASS Dialogue lines
// with their times, and the events block header, appended to a text in the line ends
// the caller chooses. The files of subtitle sources (and so the GAB2 chunks of AVI files)
// and the SRT and SSA files extraction writes are all made here.
#pragma once
#include <cstdint>
#include <string>

// "01:02:03,456" and "1:02:03.45" (hundredths); a negative time is 0.
void AppendSrtTime(std::string& out, int64_t ms);
void AppendSsaTime(std::string& out, int64_t ms);

class SubtitleRenderer {
public:
  // The text rendered into is the caller's; lineEnd is "\r\n" or "\n".
  SubtitleRenderer(std::string& text, const char* lineEnd) : out(text), eol(lineEnd) {}

  // "N", "begin --> end" with the position after two blanks when there is one, the text,
  // and a blank line.
  void SrtEntry(int64_t number, int64_t beginMs, int64_t endMs, const std::string& text,
                const std::string& position = std::string());
  // "Dialogue: FIRST,begin,end,REST": FIRST is the layer (or "Marked=0", or the dialect's
  // "XSU=0..."), REST the style and the fields after it.
  void Dialogue(const std::string& first, int64_t beginMs, int64_t endMs, const std::string& rest);
  // A Matroska SSA block ("ReadOrder,Layer,Style,Name,...,Text") as a Dialogue line. An
  // empty layer is "Marked=0" under V4 styles, "0" under V4+ styles.
  void DialogueOfBlock(const std::string& block, int64_t beginMs, int64_t endMs, bool v4Styles);
  // "[Events]" and its Format line; V4 events begin with "Marked" instead of "Layer".
  void EventsHeader(bool v4Styles);

private:
  std::string& out;
  const char* eol;
};
