// What a window shows of the stream tree and does to it, without a window.
#include "app/streamview.h"

#include "app_fixture.h"

namespace {

TEST_F(AppTest, StreamMenuFollowsTheStreamKind) {
  const std::string demo = std::string(BRAMEL_SOURCE_DIR) + "/data/demo/";
  for (const char* f : {"commentary.aac", "music.mp3", "subtitles.srt"}) dlg->AddFile(demo + f, -1, false);
  ASSERT_EQ(dlg->session.streams.Count(), 3);
  struct Want {
    uint16_t command;
    bool separatorBefore;
  };
  const std::vector<std::vector<Want>> wanted = {
      // AAC: default; save AAC, save audio and the SBR switch after one separator.
      {{IDM_SETDEFAULTTRACK, false}, {IDM_SAVEAAC, true}, {IDM_SAVEAUDIO, false}, {IDM_CHANGESBR, false}},
      {{IDM_SETDEFAULTTRACK, false}, {IDM_SAVEAUDIO, true}},
      {{IDM_SETDEFAULTTRACK, false}, {IDM_SAVESUBTITLE, true}},
  };
  for (int n = 0; n < 3; ++n) {
    std::vector<StreamMenuEntry> menu = StreamContextMenu(*dlg, n);
    ASSERT_EQ(menu.size(), wanted[size_t(n)].size()) << n;
    for (size_t k = 0; k < menu.size(); ++k) {
      EXPECT_EQ(menu[k].command, wanted[size_t(n)][k].command) << n << " " << k;
      EXPECT_EQ(menu[k].separatorBefore, wanted[size_t(n)][k].separatorBefore) << n << " " << k;
      EXPECT_FALSE(menu[k].text.empty());
    }
  }
  EXPECT_TRUE(StreamContextMenu(*dlg, 3).empty());
  // The default switch is ticked once the stream is the default.
  EXPECT_FALSE(StreamContextMenu(*dlg, 1)[0].checked);
  dlg->PostCommand(IDM_SETDEFAULTTRACK, 1);
  dlg->RunQueue();
  EXPECT_TRUE(StreamContextMenu(*dlg, 1)[0].checked);
  EXPECT_TRUE(StreamIsDefault(*dlg, 1));
  EXPECT_EQ(StreamItemLine(*dlg, 1, true).rfind("(default) audio: MPEG 1 Layer 3", 0), 0u) << StreamItemLine(*dlg, 1, true);
  EXPECT_TRUE(fe.messages.empty());
}

TEST_F(AppTest, StreamEditsReachTheLine) {
  dlg->AddFile(std::string(BRAMEL_SOURCE_DIR) + "/data/demo/music.mp3", -1, false);
  ASSERT_EQ(dlg->session.streams.Count(), 1);
  EXPECT_EQ(SetStreamDelay(*dlg, 0, "-120"), 1);
  EXPECT_EQ(dlg->session.streams.Nth(0)->delay, -120);
  EXPECT_NE(StreamItemLine(*dlg, 0, true).find(", delay: -120 ms"), std::string::npos);
  // Codes are cut to 9 bytes, names to 255, never inside a character.
  EXPECT_EQ(SetStreamLanguageCode(*dlg, 0, "abcdefghijk"), 1);
  EXPECT_EQ(dlg->session.streams.Nth(0)->languageCode, "abcdefghi");
  std::string name(254, 'n');
  name += "\xC3\xA4\xC3\xA4";  // two two-byte characters across the limit
  EXPECT_EQ(SetStreamName(*dlg, 0, name), 1);
  EXPECT_EQ(dlg->session.streams.Nth(0)->name, std::string(254, 'n'));
  EXPECT_EQ(SetStreamName(*dlg, 0, "Music"), 1);
  // A collapsed stream shows its language code and name in its own line; its children
  // carry them with their labels.
  EXPECT_NE(StreamItemLine(*dlg, 0, true).find("abcdefghi, Music)"), std::string::npos) << StreamItemLine(*dlg, 0, true);
  EXPECT_EQ(StreamItemLine(*dlg, 0, false).find("Music"), std::string::npos);
  std::vector<StreamChildLine> children = StreamItemChildren(*dlg, 0);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].kind, STI_NAME);
  EXPECT_EQ(children[0].text, "stream name: Music");
  EXPECT_EQ(children[1].kind, STI_LANGUAGE);
  EXPECT_EQ(SetStreamDelay(*dlg, 5, "1"), -1);
  // The language box: entries and lookup by code.
  EXPECT_EQ(StreamLanguageText(4), "German      - DE");
  EXPECT_EQ(FindStreamLanguage("DE"), 4);
  EXPECT_EQ(FindStreamLanguage(""), -1);
  EXPECT_EQ(FindStreamLanguage("xx"), -1);
}

}  // namespace
