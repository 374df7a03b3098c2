// The subtitle file renderer: SRT entries, Dialogue lines from their parts and from Matroska
// blocks, and the events header, in both line ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "subtitles/subtitlerender.h"

namespace {

TEST(SubtitleRender, EntriesLinesAndHeaders) {
  struct Case {
    const char* what;
    const char* eol;
    std::function<void(SubtitleRenderer&)> render;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"srt", "\r\n", [](SubtitleRenderer& r) { r.SrtEntry(7, 3723456, 3725000, "Two\r\nlines"); },
       "7\r\n01:02:03,456 --> 01:02:05,000\r\nTwo\r\nlines\r\n\r\n"},
      {"srt with position, LF", "\n",
       [](SubtitleRenderer& r) { r.SrtEntry(1, 0, 1, "a", "X1:010 X2:100 Y1:020 Y2:200"); },
       "1\n00:00:00,000 --> 00:00:00,001  X1:010 X2:100 Y1:020 Y2:200\na\n\n"},
      // Negative times are 0; hours go past two digits.
      {"srt times", "\n", [](SubtitleRenderer& r) { r.SrtEntry(2, -5, 360000000, "x"); },
       "2\n00:00:00,000 --> 100:00:00,000\nx\n\n"},
      {"dialogue", "\r\n", [](SubtitleRenderer& r) { r.Dialogue("XSU=00", 1009, 362999, "Top,Bob,,,,,Hi"); },
       "Dialogue: XSU=00,0:00:01.00,0:06:02.99,Top,Bob,,,,,Hi\r\n"},
      {"block", "\n", [](SubtitleRenderer& r) { r.DialogueOfBlock("3,1,Default,,0,0,0,,Hi, there", 500, 1500, false); },
       "Dialogue: 1,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hi, there\n"},
      // An empty layer is what each styles version needs.
      {"block V4+", "\n", [](SubtitleRenderer& r) { r.DialogueOfBlock("3,,Default,,,,,,Hi", 0, 10, false); },
       "Dialogue: 0,0:00:00.00,0:00:00.01,Default,,,,,,Hi\n"},
      {"block V4", "\n", [](SubtitleRenderer& r) { r.DialogueOfBlock("3,,Default,,,,,,Hi", 0, 10, true); },
       "Dialogue: Marked=0,0:00:00.00,0:00:00.01,Default,,,,,,Hi\n"},
      // A block of fewer fields is kept whole as the line's rest.
      {"short block", "\n", [](SubtitleRenderer& r) { r.DialogueOfBlock("Hi", 0, 0, false); },
       "Dialogue: 0,0:00:00.00,0:00:00.00,Hi\n"},
      {"events V4+", "\r\n", [](SubtitleRenderer& r) { r.EventsHeader(false); },
       "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"},
      {"events V4", "\n", [](SubtitleRenderer& r) { r.EventsHeader(true); },
       "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "before|";
    SubtitleRenderer r(out, c.eol);
    c.render(r);
    EXPECT_EQ(out, "before|" + c.want);
  }
}

}  // namespace
