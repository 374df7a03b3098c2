// Option texts: settings keys, window fields, chapter statements and the error rule.
#include "app/options.h"

#include "app/muxsession.h"
#include "app_fixture.h"
#include "core/attribs.h"
#include "core/memblockstream.h"

namespace {

struct KeyCase {
  const char* text;
  const char* key;
  int64_t value;
};

class OutputKeys : public AppTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OutputKeys, StoresValue) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(ParseOutputOption(dlg->session, c.text), 1) << c.text;
  EXPECT_EQ(dlg->session.settings->GetInt(c.key), c.value) << c.text;
  EXPECT_TRUE(fe.messages.empty()) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputKeys,
    ::testing::Values(
        KeyCase{"OPENDML 5", "output/avi/opendml/on", 1},
        KeyCase{"LEGACY 1", "output/avi/legacyindex", 1},
        KeyCase{"RECLISTS 0", "output/avi/reclists", 0},
        KeyCase{"LOGFILE -3", "output/general/logfile/on", -3},
        KeyCase{"MKV LACE 7", "output/mkv/lacing/style", 3},
        KeyCase{"MKV LACE 2", "output/mkv/lacing/style", 2},
        KeyCase{"MKV LACESIZE 300", "output/mkv/lacing/length", 300},
        KeyCase{"MKV LACESIZE 300", "output/mkv/lacing/general/length", 300},
        KeyCase{"MKV LACESIZE dts 0 40", "output/mkv/lacing/dts/use", 0},
        KeyCase{"MKV LACESIZE dts 0 40", "output/mkv/lacing/dts/length", 40},
        KeyCase{"MKV CLUSTERSIZE 1024", "output/mkv/clusters/size", 1024},
        KeyCase{"MKV CLUSTERTIME 20000", "output/mkv/clusters/time", 20000},
        KeyCase{"MKV PREVCLUSTERSIZE 0", "output/mkv/clusters/prevclustersize", 0},
        KeyCase{"MKV CUES 0", "output/mkv/cues/on", 0},
        KeyCase{"MKV CUES VIDEO 0", "output/mkv/cues/video/on", 0},
        KeyCase{"MKV CUES AUDIO 0", "output/mkv/cues/audio/on", 0},
        KeyCase{"MKV CUES AUDIO ONLY_AUDIO_ONLY 9", "output/mkv/cues/audio/only audio-only/on", 1},
        KeyCase{"MKV TIMECODESCALE MKA 20000", "output/mkv/TimecodeScale/mka", 20000},
        KeyCase{"MKV TIMECODESCALE MKV 1000000", "output/mkv/TimecodeScale/mkv", 1000000},
        KeyCase{"MKV FORCE_V1.0 0", "output/mkv/force v1.0", 0},
        KeyCase{"MKV FLOAT_WIDTH 64", "output/mkv/floats/width", 64},
        KeyCase{"MKV 2ND_COPY_OF_TRACKS 0", "output/mkv/2nd Tracks", 0},
        KeyCase{"MKV RANDOMIZE_ORDER 0", "output/mkv/randomize element order", 0},
        KeyCase{"AVI AC3FPC 4", "output/avi/ac3/frames per chunk", 4},
        KeyCase{"AVI RIFFAVISIZE 50", "output/avi/opendml/riff avi size", 50},
        KeyCase{"OGG PAGESIZE 4096", "output/ogg/pagesize", 4096},
        KeyCase{"STDIDX RIFF", "output/avi/opendml/stdindex/pattern", 1},
        KeyCase{"STDIDX 2000 FRAMES", "output/avi/opendml/stdindex/interval", 2000},
        KeyCase{"AUDIO INTERLEAVE 3 FR", "output/avi/audio interleave/unit", 2},
        KeyCase{"MP3 CBR FRAMEMODE 1", "output/avi/mp3/cbr frame mode", 1},
        KeyCase{"OVERLAPPED 0", "output/general/overlapped", 0},
        KeyCase{"UNBUFFERED 0", "output/general/unbuffered", 0}),
    [](const ::testing::TestParamInfo<KeyCase>& tp) { return std::to_string(tp.index); });

struct ErrorCase {
  bool input;
  const char* text;
  const char* token;
  const char* hint = "";  // the sentence after the message, if any
};

class OptionErrors : public AppTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OptionErrors, ShowsText215) {
  const ErrorCase& c = GetParam();
  int r = c.input ? ParseInputOption(dlg->session, c.text) : ParseOutputOption(dlg->session, c.text);
  EXPECT_EQ(r, -1);
  ASSERT_EQ(fe.messages.size(), 1u) << c.text;
  std::string shown = c.input ? std::string() : std::string(c.text);
  std::string expected = "Error in option \"" + shown + "\" at \"" + std::string(c.token) + "\".";
  if (*c.hint) expected.append(" ").append(c.hint);
  EXPECT_EQ(fe.messages[0].text, expected);
  EXPECT_EQ(fe.messages[0].caption, "Error");
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    ::testing::Values(ErrorCase{false, "AUDIO INTERLEAVE 100 XX", "XX"},
                      ErrorCase{false, "PRELOAD 12a", "12a"},
                      ErrorCase{false, "MAXFILES -1", "-1"},
                      ErrorCase{false, "MKV LACE", ""},
                      ErrorCase{false, "MKV LACESIZE style 1 2", "style"},
                      ErrorCase{false, "MKV TIMECODESCALE MKB 1", "MKB"},
                      ErrorCase{false, "STDIDX 100 FRAME", "FRAME"},
                      ErrorCase{false, "CHAPTERS SUB END", "END"},
                      ErrorCase{false, "CHAPTERS SUB BEGIN", "BEGIN"},
                      ErrorCase{false, "CHAPTERS ADD x END", "x"},
                      ErrorCase{false, "CHAPTERS MOVE", "MOVE"},
                      ErrorCase{false, "SPLIT POINTS ADD", "ADD"},
                      ErrorCase{false, "AUDIO SBR 1 x", "x"},
                      ErrorCase{false, "NOSUCH 1", "NOSUCH"},
                      ErrorCase{true, "MP3 VERIFY CBR SOMETIMES", "SOMETIMES"},
                      ErrorCase{true, "AVI IGNLCHUNKS MAYBE", "MAYBE"},
                      ErrorCase{true, "OPENDML 1", "OPENDML",
                                "\"OPENDML\" is an output option: put \"SET OUTPUT OPTIONS\" before it."},
                      ErrorCase{true, "CHAPTERS IMPORT yes", "yes"}));

TEST_F(AppTest, InterleaveValueStaysAfterUnitError) {
  EXPECT_EQ(ParseOutputOption(dlg->session, "AUDIO INTERLEAVE 100 XX"), -1);
  EXPECT_EQ(dlg->session.settings->GetInt("output/avi/audio interleave/value"), 100);
  EXPECT_EQ(dlg->session.settings->GetInt("output/avi/audio interleave/unit"), 1);
}

TEST_F(AppTest, OptionTargetSelectsParser) {
  dlg->PostCommand(IDM_SETOPTION, 0, "UNBUFFERED 0");
  dlg->PostCommand(IDM_SETOUTPUTOPTIONS);
  dlg->PostCommand(IDM_SETOPTION, 0, "UNBUFFERED 0");
  dlg->RunQueue();
  EXPECT_EQ(dlg->session.settings->GetInt("input/unbuffered"), 0);
  EXPECT_EQ(dlg->session.settings->GetInt("output/general/unbuffered"), 0);
  EXPECT_EQ(dlg->session.optionTarget, 1);
}

TEST_F(AppTest, InputOptionsSetOpenOptionBits) {
  dlg->session.options.openOptions = 0;
  for (const char* t : {"M2F2 CRC 1", "AVI FORCE MP3VBR 1", "AVI FIXDX50 1", "AVI IGNLCHUNKS ON",
                        "AVI TRY2FIXLCHUNKS 1", "MP3 VERIFY CBR NEVER", "MP3 VERIFY RESDLG 1",
                        "CHAPTERS IMPORT 1", "CHAPTERS FROMFILENAMES 1"})
    EXPECT_EQ(ParseInputOption(dlg->session, t), 1) << t;
  EXPECT_EQ(dlg->session.options.openOptions, 0x1u | 0x2 | 0x4 | 0x8 | 0x20 | 0x300 | 0x400 | 0x10000 | 0x20000);
  EXPECT_EQ(ParseInputOption(dlg->session, "MP3 VERIFY CBR ASK"), 1);
  EXPECT_EQ(dlg->session.options.openOptions & 0x300u, 0x100u);
  EXPECT_EQ(ParseInputOption(dlg->session, "AVI IGNLCHUNKS 512"), 1);
  EXPECT_EQ(dlg->session.options.maxChunkSize, 512);
  EXPECT_EQ(ParseInputOption(dlg->session, "AVI IGNLCHUNKS OFF"), 1);
  EXPECT_EQ(dlg->session.options.openOptions & 1u, 0u);
  EXPECT_EQ(ParseInputOption(dlg->session, "ADD_IMMED 0"), 1);
  EXPECT_EQ(dlg->session.options.addImmediately, 0);
  EXPECT_EQ(ParseInputOption(dlg->session, "USE CACHE junk"), 1);  // read without check
  EXPECT_EQ(dlg->session.settings->GetInt("input/use cache"), 0);
}

TEST_F(AppTest, WindowFieldOptions) {
  AppOptions& o = dlg->session.options;
  WindowFields& f = dlg->session.fields;
  for (const char* t : {"DONEDLG 0", "CLOSEAPP 1", "OVERWRITEDLG 0", "PRELOAD -40",
                        "MAXFILESIZE OFF", "MAXFILESIZE 700", "MAXFILES ON", "MAXFILES 5",
                        "FRAMES 250", "NUMBERING %s part %03d.avi", "STDOUTPUTFMT MKV",
                        "RESOLUTION 640x352 ignored", "TITLE A title  with blanks",
                        "SPLIT POINTS ON", "PRLAC SCALED"})
    EXPECT_EQ(ParseOutputOption(dlg->session, t), 1) << t;
  EXPECT_EQ(o.showDoneDialog, 0);
  EXPECT_EQ(o.closeAppWhenDone, 1);
  EXPECT_EQ(o.showOverwriteDialog, 0);
  EXPECT_EQ(o.preload, -40);
  EXPECT_EQ(o.useMaxFileSize, 0);
  EXPECT_EQ(o.maxFileSize, 700);
  EXPECT_EQ(o.useMaxFiles, 1);
  EXPECT_EQ(o.maxFiles, 5);
  EXPECT_EQ(o.maxFrames, 250);
  EXPECT_EQ(o.numberingFormat, "%s part %03d.avi");
  EXPECT_EQ(o.stdOutputFormat, 1);
  EXPECT_EQ(f.resolution, "640x352");
  EXPECT_EQ(f.title, "A title  with blanks");
  EXPECT_EQ(o.useSplitPoints, 1);
  EXPECT_EQ(f.progressMode, 10);
  EXPECT_EQ(ParseOutputOption(dlg->session, "NUMBERING OFF"), 1);
  EXPECT_EQ(o.numberingOff, 1);
  EXPECT_EQ(o.numberingFormat, "%s part %03d.avi");
}

TEST_F(AppTest, AudioAndSubtitleChoices) {
  WindowFields& f = dlg->session.fields;
  f.defAudio = true;
  EXPECT_EQ(ParseOutputOption(dlg->session, "NO AUDIO 1"), 1);
  EXPECT_TRUE(f.noAudio);
  EXPECT_FALSE(f.allAudio);
  EXPECT_FALSE(f.defAudio);
  EXPECT_EQ(ParseOutputOption(dlg->session, "ALL AUDIO 1"), 1);
  EXPECT_TRUE(f.allAudio);
  EXPECT_FALSE(f.noAudio);
  EXPECT_EQ(ParseOutputOption(dlg->session, "DEFAULT AUDIO 3"), 1);
  EXPECT_EQ(f.defAudioNbr, "3");
  EXPECT_EQ(ParseOutputOption(dlg->session, "DEFAULT AUDIO ON"), 1);
  EXPECT_TRUE(f.defAudio);
  EXPECT_EQ(ParseOutputOption(dlg->session, "NO SUBTITLES 1"), 1);
  EXPECT_TRUE(f.noSubtitles);
  EXPECT_FALSE(f.allSubtitles);
  EXPECT_EQ(ParseOutputOption(dlg->session, "ALL SUBTITLES 0"), 1);
  EXPECT_FALSE(f.allSubtitles);
  EXPECT_TRUE(f.noSubtitles);
}

TEST_F(AppTest, StreamPropertiesAndSelection) {
  StreamTree& t = dlg->session.streams;
  t.Add(STI_AUDIO, "a1", "");
  t.Add(STI_SUBTITLE, "s1", "");
  t.Add(STI_AUDIO, "a2", "");
  for (const char* o : {"AUDIO NAME 2 Director's  comments", "AUDIO LNGCODE 1 ger",
                        "SUBTITLE NAME 1 Forced", "SUBTITLE DEFAULT 1 1", "AUDIO DEFAULT 1 x",
                        "AUDIO SBR 2 1", "DELAY 3 -120", "DELAY 2 50", "AUDIO NAME 9 nobody"})
    EXPECT_EQ(ParseOutputOption(dlg->session, o), 1) << o;
  EXPECT_EQ(t.NthOfKind(STI_AUDIO, 1)->name, "Director's  comments");
  EXPECT_EQ(t.NthOfKind(STI_AUDIO, 0)->languageCode, "ger");
  EXPECT_EQ(t.NthOfKind(STI_SUBTITLE, 0)->name, "Forced");
  EXPECT_EQ(t.NthOfKind(STI_SUBTITLE, 0)->isDefault, 1);
  EXPECT_EQ(t.NthOfKind(STI_AUDIO, 0)->isDefault, 0);
  EXPECT_EQ(t.NthOfKind(STI_AUDIO, 1)->sbr, 1);
  EXPECT_EQ(t.NthOfKind(STI_AUDIO, 1)->delay, -120);
  EXPECT_EQ(t.NthOfKind(STI_SUBTITLE, 0)->delay, 0);

  // Select through the dispatcher: 0 = all, beyond the count = nothing.
  dlg->PostCommand(IDM_DESELAUDIO, -1);
  dlg->PostCommand(IDM_SELAUDIO, 1);
  dlg->PostCommand(IDM_SELAUDIO, 7);
  dlg->PostCommand(IDM_DESELSUB, 0);
  dlg->RunQueue();
  EXPECT_FALSE(t.NthOfKind(STI_AUDIO, 0)->checked);
  EXPECT_TRUE(t.NthOfKind(STI_AUDIO, 1)->checked);
  EXPECT_FALSE(t.NthOfKind(STI_SUBTITLE, 0)->checked);

  // STREAMORDER: keys for the first u streams, values beyond the streams ignored.
  EXPECT_EQ(ParseOutputOption(dlg->session, "STREAMORDER 5 9 1 0 7 7"), 1);
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Nth(0)->name, "Director's  comments");  // key 0
  EXPECT_EQ(t.Nth(1)->name, "Forced");                // key 1
  EXPECT_EQ(t.Nth(2)->name, "a1");                    // key 9
  EXPECT_EQ(t.Nth(2)->orderKey, 4);
}

TEST_F(AppTest, ChapterAddEdgeCase) {
  ASSERT_EQ(ParseOutputOption(dlg->session, "CHAPTERS ADD 0:01:00.000 END eng 1 0 Intro"), 1);
  CHAPTERINFO info;
  ASSERT_EQ(dlg->session.chapters.Root().GetChapterInfo(0, info), 1);
  EXPECT_EQ(info.qwBegin, 60000000000LL);
  EXPECT_EQ(info.qwEnd, CHAP_OPEN_END);
  EXPECT_EQ(info.sLanguage, "eng");
  EXPECT_TRUE(info.bEnabled);
  EXPECT_FALSE(info.bHidden);
  EXPECT_EQ(info.sTitle, "Intro");

  // Missing trailing fields: language "und", enabled, not hidden, empty title.
  ASSERT_EQ(ParseOutputOption(dlg->session, "CHAPTERS ADD 2 0:03"), 1);
  ASSERT_EQ(dlg->session.chapters.Root().GetChapterInfo(1, info), 1);
  EXPECT_EQ(info.qwBegin, 120000000000LL);
  EXPECT_EQ(info.qwEnd, 180000000000LL);  // one colon: hours and minutes
  EXPECT_EQ(info.sLanguage, "und");
  EXPECT_TRUE(info.bEnabled);
  EXPECT_FALSE(info.bHidden);
  EXPECT_EQ(info.sTitle, "");
}

TEST_F(AppTest, ChapterAppendAndSubLevels) {
  for (const char* t : {"CHAPTERS APPEND 0:00:00 One", "CHAPTERS APPEND 0:10:00 Two",
                        "CHAPTERS SUB BEGIN", "CHAPTERS APPENDREL 0:00:30 Two-a",
                        "CHAPTERS APPENDREL 0:01:00 Two-b", "CHAPTERS SUB END",
                        "CHAPTERS ADD 0:20:00 0:25:00 fre 0 1 Three"})
    ASSERT_EQ(ParseOutputOption(dlg->session, t), 1) << t;
  CHAPTERS& root = dlg->session.chapters.Root();
  ASSERT_EQ(root.GetChapterCount(), 3);
  EXPECT_EQ(root.GetChapterEnd(0), 600000000000LL);  // closed by the second APPEND
  EXPECT_EQ(root.GetChapterEnd(1), CHAP_OPEN_END);
  CHAPTERS* sub = root.GetChildren(1);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->GetChapterCount(), 2);
  EXPECT_EQ(sub->GetChapterBegin(0), 630000000000LL);  // parent's begin + 30 s
  EXPECT_EQ(sub->GetChapterBegin(1), 690000000000LL);  // previous sibling + 60 s
  EXPECT_FALSE(root.IsEnabled(2));
  EXPECT_TRUE(root.IsHidden(2));

  EXPECT_EQ(dlg->session.chapters.ScriptLines(), (std::vector<std::string>{
                                                     "ADD 00:00:00.000 00:10:00.000 und 1 0 One",
                                                     "ADD 00:10:00.000 END und 1 0 Two",
                                                     "SUB BEGIN",
                                                     "ADD 00:10:30.000 END und 1 0 Two-a",
                                                     "ADD 00:11:30.000 END und 1 0 Two-b",
                                                     "SUB END",
                                                     "ADD 00:20:00.000 00:25:00.000 fre 0 1 Three",
                                                 }));
  ASSERT_EQ(ParseOutputOption(dlg->session, "CHAPTERS CLEAR"), 1);
  EXPECT_TRUE(dlg->session.chapters.Empty());
}

TEST_F(AppTest, SplitPointsAdd) {
  EXPECT_EQ(ParseOutputOption(dlg->session, "SPLIT POINTS ADD 1:17:25.500 - 1:20"), 1);
  EXPECT_EQ(ParseOutputOption(dlg->session, "SPLIT POINTS ADD chapter 2.*"), 1);
  ASSERT_EQ(dlg->session.splitPoints.GetCount(), 2);
  EXPECT_EQ(dlg->session.splitPoints.Get(0).qwBegin, (4645LL * 1000 + 500) * 1000000);
  EXPECT_EQ(dlg->session.splitPoints.Get(1).iFlags & 4, 4);
}

// Scripts and options work on a session alone: its host takes the commands and refusals,
// no dispatcher is behind it.
class RecordingHost final : public SessionHost {
public:
  std::vector<AppCommand> posted;
  std::vector<std::string> messages;
  void PostCommand(uint16_t id, int32_t arg, std::string text, int origin) override {
    posted.push_back({id, arg, std::move(text), origin});
  }
  int Message(const std::string& text, int, int) override {
    messages.push_back(text);
    return MSG_ANSWER_OK;
  }
  void Log(const std::string&, int, int) override {}
};

TEST(SessionAlone, ScriptsAndOptionsNeedNoDispatcher) {
  RecordingHost host;
  NullFrontEnd view;
  MuxSession session(host, view);
  const std::string text = "SET OUTPUT OPTIONS\nSET OPTION PRELOAD 350\nSTART out.mka\n";
  MEMBLOCKSTREAM script;
  script.Fill(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
  EXPECT_TRUE(RunScriptStream(script, "/nowhere", session));
  ASSERT_EQ(host.posted.size(), 3u);
  EXPECT_EQ(host.posted[1].id, IDM_SETOPTION);
  EXPECT_EQ(host.posted[2].id, IDM_STARTMUXING);
  EXPECT_EQ(host.posted[2].text, "out.mka");
  EXPECT_EQ(ParseOutputOption(session, host.posted[1].text), 1);
  EXPECT_EQ(session.options.preload, 350);
  EXPECT_EQ(ParseOutputOption(session, "PRELOAD many"), -1);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(session.options.preload, 350);
}

}  // namespace
