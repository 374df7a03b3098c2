#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "app/frontend.h"
#include "app/muxsession.h"
#include "app/openoptions.h"
#include "app/profile.h"
#include "app/script.h"
#include "core/attribs.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "core/timetext.h"
#include "platform/codepage.h"

namespace {

// One option text being read. Every Take remembers the token, so a failure can name the
// place where reading stopped.
class OptionReader {
public:
  OptionReader(MuxSession& s, const std::string& t, bool in) : session(s), text(t), cursor(text), input(in) {}

  const std::string& Take() {
    last = cursor.Next();
    return last;
  }
  std::string Rest() const { return cursor.Rest(); }
  // n: any token, read like atoi.
  int Number() { return AtoI(Take()); }
  bool Unsigned(int& value) {
    if (!IsUnsignedToken(Take())) return false;
    value = AtoI(last);
    return true;
  }
  bool Signed(int& value) {
    if (!IsSignedToken(Take())) return false;
    value = AtoI(last);
    return true;
  }
  // hint: a sentence after the message that says how to write it right.
  int Fail(const std::string& hint = std::string()) {
    std::string message = FormatText(TXT_OPTION_ERROR, {input ? std::string() : text, last});
    if (!hint.empty()) {
      message.push_back(' ');
      message.append(hint);
    }
    session.host.Message(message, TXT_ERROR, MSG_ERROR);
    return -1;
  }
  void Set(const char* key, int64_t value) {
    session.settings->Set(key, value);
    changes += StrFormat("\n    %s = %lld", key, static_cast<long long>(value));
  }
  // Settings changes so far, one "key = value" row each, for the log.
  std::string changes;
  void Set(const SettingKey& key, int64_t value) { Set(key.path, value); }
  void SetBool(const char* key, int value) { Set(key, value != 0 ? 1 : 0); }
  const std::string& Last() const { return last; }

  MuxSession& session;

private:
  std::string text;
  TokenCursor cursor;
  bool input;
  std::string last;
};

void SetBit(uint32_t& flags, uint32_t mask, bool on) {
  if (on)
    flags |= mask;
  else
    flags &= ~mask;
}

// Lacing kinds a script may name; anything else would make the text a settings path.
constexpr const char* kLaceKinds[] = {"mp3", "ac3", "dts", "aac", "vorbis", "general"};

int64_t TimeNs(const std::string& token) {
  int64_t ms = ParseTime(token);
  if (ms < 0 || ms > INT64_MAX / 1000000) return -1;
  return ms * 1000000;
}

// ------------------------------------------------------------ chapters

// The chapter just added, as the chapter editor shows it, indented by level.
std::string ChapterRow(ChapterState& ch) {
  CHAPTERINFO info;
  if (ch.Current().GetChapterInfo(CHAP_LAST, info) != 1) return std::string();
  std::string end = info.qwEnd == CHAP_OPEN_END ? "end" : FormatClock(info.qwEnd / 1000000);
  return StrFormat("\n    %*schapter %s - %s> %s (%s%s%s)", 2 * ch.Level(), "",
                   FormatClock(info.qwBegin / 1000000).c_str(), end.c_str(), info.sTitle.c_str(),
                   info.sLanguage.c_str(), info.bEnabled ? "" : ", disabled",
                   info.bHidden ? ", hidden" : "");
}

int ChapterStatement(OptionReader& r) {
  ChapterState& ch = r.session.chapters;
  const std::string word = r.Take();
  if (word == "SUB") {
    const std::string what = r.Take();
    if (what == "BEGIN") return ch.SubBegin() == 1 ? 1 : r.Fail();
    if (what == "END") return ch.SubEnd() == 1 ? 1 : r.Fail();
    return r.Fail();
  }
  if (word == "ADD") {
    int64_t begin = TimeNs(r.Take());
    if (begin < 0) return r.Fail();
    const std::string endToken = r.Take();
    int64_t end = -1;
    if (!endToken.empty() && endToken != "END") {
      end = TimeNs(endToken);
      if (end < 0) return r.Fail();
    }
    std::string lang = r.Take();
    if (lang.empty()) lang = "und";
    const std::string enabled = r.Take();
    bool isEnabled = enabled.empty() ? true : AtoI(enabled) != 0;
    const std::string hidden = r.Take();
    bool isHidden = hidden.empty() ? false : AtoI(hidden) != 0;
    ch.Add(begin, end, isEnabled, isHidden, r.Rest(), lang);
    r.changes += ChapterRow(ch);
    r.session.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "APPEND" || word == "APPENDREL") {
    int64_t time = TimeNs(r.Take());
    if (time < 0) return r.Fail();
    if (word == "APPEND") {
      if (ch.Count() > 0 && ch.LastEnd() < 0) ch.SetLastEnd(time);
    } else {
      int64_t base = ch.Count() > 0 ? ch.LastBegin() : ch.Level() > 0 ? ch.ParentLastBegin() : 0;
      if (base > 0 && time > INT64_MAX - base) return r.Fail();
      time += base;
    }
    ch.Add(time, -1, true, false, r.Rest(), "und");
    r.changes += ChapterRow(ch);
    r.session.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "CLEAR") {
    ch.ClearCurrent();
    r.session.frontEnd.ListsChanged();
    return 1;
  }
  return r.Fail();
}

// ------------------------------------------------------------ stream properties

int StreamProperty(OptionReader& r, int kind) {
  const std::string what = r.Take();
  if (kind == STI_AUDIO && what == "INTERLEAVE") {
    int u;
    if (!r.Unsigned(u)) return r.Fail();
    r.Set(SETTING_AVI_INTERLEAVE_VALUE, u);
    const std::string unit = r.Take();
    if (unit == "KB") {
      r.Set(SETTING_AVI_INTERLEAVE_UNIT, 1);
    } else if (unit == "FR") {
      r.Set(SETTING_AVI_INTERLEAVE_UNIT, 2);
    } else {
      return r.Fail();
    }
    return 1;
  }
  if (what != "NAME" && what != "LNGCODE" && what != "DEFAULT" && what != "FORCED" &&
      !(kind == STI_AUDIO && what == "SBR"))
    return r.Fail();
  int n = r.Number();
  StreamTreeItem* item = n > 0 ? r.session.streams.NthOfKind(kind, n - 1) : nullptr;
  const std::string value = r.Rest();
  if (what == "NAME") {
    if (item) item->name = value;
  } else if (what == "LNGCODE") {
    if (item) item->languageCode = value;
  } else if (what == "SBR") {
    r.Take();
    if (!IsUnsignedToken(r.Last())) return r.Fail();
    if (item) item->sbr = AtoI(r.Last());
  } else if (what == "FORCED") {
    if (!IsUnsignedToken(value)) return r.Fail();
    if (item) item->isForced = AtoI(value) != 0;
  } else {  // DEFAULT ignores a value that is no number
    if (item && IsUnsignedToken(value)) item->isDefault = AtoI(value);
  }
  r.session.frontEnd.ListsChanged();
  return 1;
}

// ------------------------------------------------------------ MKV

int MkvLaceSize(OptionReader& r) {
  const std::string first = r.Take();
  if (IsUnsignedToken(first)) {
    int u = AtoI(first);
    r.Set(SETTING_MKV_LACE_LENGTH, u);
    SetLacePair(*r.session.settings, "general", 1, u);
    r.changes += StrFormat("\n    lacing general = use 1, %d ms", u);
    return 1;
  }
  const char* kind = nullptr;
  for (const char* k : kLaceKinds)
    if (first == k) kind = k;
  if (!kind) return r.Fail();
  int use = r.Number();
  int length = r.Number();
  SetLacePair(*r.session.settings, kind, use, length);
  r.changes += StrFormat("\n    lacing %s = use %d, %d ms", kind, use, length);
  return 1;
}

int MkvCues(OptionReader& r) {
  const std::string next = r.Take();
  const char* key = SETTING_MKV_CUES.path;
  std::string value = next;
  if (next == "VIDEO") {
    key = SETTING_MKV_CUES_VIDEO.path;
    value = r.Take();
  } else if (next == "AUDIO") {
    key = SETTING_MKV_CUES_AUDIO.path;
    value = r.Take();
    if (value == "ONLY_AUDIO_ONLY") {
      key = SETTING_MKV_CUES_AUDIO_ONLY_AUDIO_ONLY.path;
      value = r.Take();
    }
  }
  if (!IsUnsignedToken(value)) return r.Fail();
  r.SetBool(key, AtoI(value));
  return 1;
}

// ------------------------------------------------------------ output options

int OnOffNumber(OptionReader& r, int& useFlag, int& value, bool allowNegative) {
  const std::string t = r.Take();
  if (t == "OFF") {
    useFlag = 0;
  } else if (t == "ON") {
    useFlag = 1;
  } else if (allowNegative ? IsSignedToken(t) : IsUnsignedToken(t)) {
    value = AtoI(t);
  } else {
    return r.Fail();
  }
  return 1;
}

int Choice(OptionReader& r, bool& target, bool* untickA, bool* untickB) {
  int n = r.Number();
  target = n != 0;
  if (target) {
    if (untickA) *untickA = false;
    if (untickB) *untickB = false;
  }
  r.session.frontEnd.ListsChanged();
  return 1;
}

int MaxFileSize(OptionReader& r) {
  // MiB: a size below 1 would end every file before its first frame.
  AppOptions& o = r.session.options;
  const int before = o.maxFileSize;
  const int rc = OnOffNumber(r, o.useMaxFileSize, o.maxFileSize, true);
  if (rc != 1) return rc;
  if (o.maxFileSize < 1) {
    o.maxFileSize = before;
    return r.Fail();
  }
  return 1;
}

// The writer has 32- and 64-bit floats (and the old 80-bit form); any other width would be
// logged as asked and written as 32.
int FloatWidth(OptionReader& r) {
  int w;
  if (!r.Unsigned(w) || (w != 32 && w != 64 && w != 80)) return r.Fail();
  r.Set(SETTING_MKV_FLOAT_WIDTH, w);
  return 1;
}
// The FourCC MPEG-4 visual video gets in AVI: four letters or digits.
int AspFourCC(OptionReader& r) {
  const std::string v = r.Take();
  if (v.size() != 4 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return r.Fail();
  r.Set(SETTING_AVI_ASP_FOURCC, int64_t(uint32_t(uint8_t(v[0])) | uint32_t(uint8_t(v[1])) << 8 |
                                        uint32_t(uint8_t(v[2])) << 16 | uint32_t(uint8_t(v[3])) << 24));
  return 1;
}
int MaxFiles(OptionReader& r) {
  return OnOffNumber(r, r.session.options.useMaxFiles, r.session.options.maxFiles, false);
}

int Delay(OptionReader& r) {
  int u, s;
  if (!r.Unsigned(u) || !r.Signed(s)) return r.Fail();
  // A subtitle stream has no delay of its own; naming one changes nothing.
  StreamTreeItem* item = u > 0 ? r.session.streams.Nth(u - 1) : nullptr;
  if (item && item->kind == STI_AUDIO) item->delay = s;
  r.session.frontEnd.ListsChanged();
  return 1;
}

int AudioProperty(OptionReader& r) { return StreamProperty(r, STI_AUDIO); }
// The job's video track: its name and language (Matroska output).
int VideoProperty(OptionReader& r) {
  const std::string what = r.Take();
  const std::string value = r.Rest();
  if (what == "NAME")
    r.session.fields.videoName = value;
  else if (what == "LNGCODE")
    r.session.fields.videoLanguage = value;
  else return r.Fail();
  return 1;
}
int SubtitleProperty(OptionReader& r) { return StreamProperty(r, STI_SUBTITLE); }

int Numbering(OptionReader& r) {
  AppOptions& o = r.session.options;
  const std::string rest = r.Rest();
  const std::string t = r.Take();
  if (t == "OFF") {
    o.numberingOff = 1;
  } else if (t == "ON") {
    o.numberingOff = 0;
  } else if (rest.find_first_not_of(" \t") == std::string::npos) {
    // An empty pattern would name the files only by their extension (hidden files).
    return r.Fail();
  } else {
    o.numberingFormat = rest;
  }
  return 1;
}

int DefaultAudio(OptionReader& r) {
  WindowFields& f = r.session.fields;
  const std::string t = r.Take();
  if (t == "OFF") {
    f.defAudio = false;
  } else if (t == "ON") {
    f.defAudio = true;
  } else if (IsUnsignedToken(t)) {
    f.defAudioNbr = t;
    r.session.frontEnd.SetControlText(CTL_DEFAUDIONBR, t);
  } else {
    return r.Fail();
  }
  r.session.frontEnd.ListsChanged();
  return 1;
}

int AllSubtitles(OptionReader& r) {
  WindowFields& f = r.session.fields;
  return Choice(r, f.allSubtitles, &f.noSubtitles, nullptr);
}
int NoSubtitles(OptionReader& r) {
  WindowFields& f = r.session.fields;
  return Choice(r, f.noSubtitles, &f.allSubtitles, nullptr);
}
int AllAudio(OptionReader& r) {
  WindowFields& f = r.session.fields;
  return Choice(r, f.allAudio, &f.noAudio, &f.defAudio);
}
int NoAudio(OptionReader& r) {
  WindowFields& f = r.session.fields;
  return Choice(r, f.noAudio, &f.allAudio, &f.defAudio);
}

int SplitPoints(OptionReader& r) {
  AppOptions& o = r.session.options;
  const std::string t = r.Take();
  if (t == "OFF") { o.useSplitPoints = 0; return 1; }
  if (t == "ON") { o.useSplitPoints = 1; return 1; }
  if (t == "ADD") {
    if (r.session.splitPoints.Add(r.Rest()) != 1) return r.Fail();
    return 1;
  }
  return r.Fail();
}

int StdIndex(OptionReader& r) {
  const std::string t = r.Take();
  if (t == "RIFF") { r.Set(SETTING_AVI_STDINDEX_PATTERN, 1); return 1; }
  if (t == "AUTO") { r.Set(SETTING_AVI_STDINDEX_PATTERN, 3); return 1; }
  if (!IsUnsignedToken(t)) return r.Fail();
  int interval = AtoI(t);
  if (r.Take() != "FRAMES") return r.Fail();
  r.Set(SETTING_AVI_STDINDEX_PATTERN, 2);
  r.Set(SETTING_AVI_STDINDEX_INTERVAL, interval);
  return 1;
}

// One of two words, each with its value for the field; anything else fails.
int WordChoice(OptionReader& r, int& field, const char* first, int firstValue, const char* second, int secondValue) {
  const std::string t = r.Take();
  if (t == first)
    field = firstValue;
  else if (t == second)
    field = secondValue;
  else
    return r.Fail();
  return 1;
}

int ProgressAccuracy(OptionReader& r) { return WordChoice(r, r.session.fields.progressMode, "BYTE", 1, "SCALED", 10); }

int StreamOrder(OptionReader& r) {
  MuxSession& session = r.session;
  int u;
  if (!r.Unsigned(u)) return r.Fail();
  std::vector<int> keys;
  int count = u < session.streams.Count() ? u : session.streams.Count();
  for (int i = 0; i < count; ++i) keys.push_back(r.Number());
  session.streams.Reorder(keys);
  session.frontEnd.ListsChanged();
  return 1;
}

int StdOutputFormat(OptionReader& r) { return WordChoice(r, r.session.options.stdOutputFormat, "AVI", 0, "MKV", 1); }

int Resolution(OptionReader& r) {
  r.session.fields.resolution = r.Take();
  r.session.frontEnd.SetControlText(CTL_RESOLUTION, r.session.fields.resolution);
  return 1;
}

int Title(OptionReader& r) {
  // The window keeps Unicode texts, so the title stays in UTF-8.
  r.session.fields.title = r.Rest();
  r.session.frontEnd.SetControlText(CTL_TITLE, r.session.fields.title);
  return 1;
}

int IgnoreLargeChunks(OptionReader& r) {
  AppOptions& o = r.session.options;
  const std::string t = r.Take();
  if (t == "ON") {
    SetBit(o.openOptions, OO_IGNORE_LARGE_CHUNKS, true);
  } else if (t == "OFF") {
    SetBit(o.openOptions, OO_IGNORE_LARGE_CHUNKS, false);
  } else if (IsUnsignedToken(t)) {
    o.maxChunkSize = AtoI(t);
  } else {
    return r.Fail();
  }
  return 1;
}

int VerifyMp3Cbr(OptionReader& r) {
  AppOptions& o = r.session.options;
  const std::string t = r.Take();
  uint32_t mode = t == "ASK" ? 1 : t == "ALWAYS" ? 2 : t == "NEVER" ? 3 : 0;
  if (mode == 0) return r.Fail();
  o.openOptions = (o.openOptions & ~OO_MP3_CBR_MASK) | (mode << 8);
  return 1;
}

// ------------------------------------------------------------ the option table

// How the value after an option's words is read.
enum : int {
  VAL_NONE = 0,      // no value: the handler reads the rest
  VAL_NUMBER = 1,    // any token, read like atoi (no token reads 0)
  VAL_UNSIGNED = 2,  // digits only, else the option fails
  VAL_SIGNED = 3,    // digits with an optional sign, else the option fails
};

// Where the value goes.
enum : int {
  TO_HANDLER = 0,      // the handler reads and stores everything after the words
  TO_KEY = 1,          // the settings key, as read
  TO_KEY_BOOL = 2,     // the settings key, 0 or 1
  TO_OPEN_OPTION = 3,  // an OpenOptions bit of the window, set when the value is not 0
  TO_FIELD = 4,        // a field of the window
};

// What a value outside [min, max] does.
enum : int {
  RANGE_REFUSED = 0,  // the option fails (text 215)
  RANGE_CLAMPED = 1,  // the nearest bound is taken
};

struct OptionRow {
  bool input;        // SET INPUT OPTIONS, else SET OUTPUT OPTIONS
  const char* words; // the words that name the option, blank-separated
  int value;         // VAL_
  int to;            // TO_
  const char* key = nullptr;                  // TO_KEY, TO_KEY_BOOL
  uint32_t bit = 0;                           // TO_OPEN_OPTION
  void (*field)(MuxSession&, int) = nullptr;  // TO_FIELD
  int (*handler)(OptionReader&) = nullptr;    // TO_HANDLER
  // Accepted values; a row without bounds takes every value its kind reads.
  int64_t min = INT64_MIN;
  int64_t max = INT64_MAX;
  int outOfRange = RANGE_REFUSED;

  constexpr OptionRow Range(int64_t lo, int64_t hi, int mode = RANGE_REFUSED) const {
    OptionRow r = *this;
    r.min = lo;
    r.max = hi;
    r.outOfRange = mode;
    return r;
  }
};

constexpr OptionRow Key(bool input, const char* words, int value, const SettingKey& key) {
  return {input, words, value, TO_KEY, key.path};
}
constexpr OptionRow Bool(bool input, const char* words, int value, const SettingKey& key) {
  return {input, words, value, TO_KEY_BOOL, key.path};
}
constexpr OptionRow Bit(const char* words, int value, uint32_t bit) {
  return {true, words, value, TO_OPEN_OPTION, nullptr, bit};
}
constexpr OptionRow Field(bool input, const char* words, int value, void (*field)(MuxSession&, int)) {
  return {input, words, value, TO_FIELD, nullptr, 0, field};
}
constexpr OptionRow Handler(bool input, const char* words, int (*handler)(OptionReader&)) {
  return {input, words, VAL_NONE, TO_HANDLER, nullptr, 0, nullptr, handler};
}

constexpr bool IN = true;
constexpr bool OUT = false;

// Every option of SET OPTION: its words, how its value is read, where it goes.
const OptionRow kOptions[] = {
    // Output options
    Field(OUT, "DONEDLG", VAL_NUMBER, [](MuxSession& d, int v) { d.options.showDoneDialog = v != 0; }),
    Field(OUT, "CLOSEAPP", VAL_NUMBER, [](MuxSession& d, int v) { d.options.closeAppWhenDone = v != 0; }),
    Field(OUT, "OVERWRITEDLG", VAL_NUMBER, [](MuxSession& d, int v) { d.options.showOverwriteDialog = v != 0; }),
    Bool(OUT, "OPENDML", VAL_NUMBER, SETTING_AVI_OPENDML),
    Bool(OUT, "LEGACY", VAL_NUMBER, SETTING_AVI_LEGACY_INDEX),
    Bool(OUT, "RECLISTS", VAL_NUMBER, SETTING_AVI_REC_LISTS),
    Field(OUT, "PRELOAD", VAL_SIGNED, [](MuxSession& d, int v) { d.options.preload = v; }),
    Key(OUT, "LOGFILE", VAL_SIGNED, SETTING_LOGFILE),
    Handler(OUT, "MAXFILESIZE", MaxFileSize),
    Handler(OUT, "MAXFILES", MaxFiles),
    Handler(OUT, "DELAY", Delay),
    Handler(OUT, "AUDIO", AudioProperty),
    Handler(OUT, "VIDEO", VideoProperty),
    Handler(OUT, "NUMBERING", Numbering),
    Handler(OUT, "DEFAULT AUDIO", DefaultAudio),
    Field(OUT, "FRAMES", VAL_UNSIGNED, [](MuxSession& d, int v) { d.options.maxFrames = v; }),
    Bool(OUT, "MP3 CBR FRAMEMODE", VAL_NUMBER, SETTING_AVI_MP3_CBR_FRAME_MODE),
    Handler(OUT, "ALL SUBTITLES", AllSubtitles),
    Handler(OUT, "ALL AUDIO", AllAudio),
    Handler(OUT, "NO SUBTITLES", NoSubtitles),
    Handler(OUT, "NO AUDIO", NoAudio),
    Field(OUT, "NO VIDEO", VAL_NUMBER, [](MuxSession& d, int v) { d.fields.noVideo = v != 0; }),
    Handler(OUT, "SPLIT POINTS", SplitPoints),
    Handler(OUT, "STDIDX", StdIndex),
    Handler(OUT, "SUBTITLE", SubtitleProperty),
    Handler(OUT, "PRLAC", ProgressAccuracy),
    Handler(OUT, "STREAMORDER", StreamOrder),
    Key(OUT, "MKV LACE", VAL_UNSIGNED, SETTING_MKV_LACE_STYLE).Range(0, 3, RANGE_CLAMPED),
    Handler(OUT, "MKV LACESIZE", MkvLaceSize),
    Handler(OUT, "MKV CUES", MkvCues),
    // A tick of 0 ns is no time; one of more than a second cannot place audio frames.
    Key(OUT, "MKV TIMECODESCALE MKA", VAL_UNSIGNED, SETTING_MKV_TIMECODE_SCALE_MKA).Range(1, 1000000000),
    Key(OUT, "MKV TIMECODESCALE MKV", VAL_UNSIGNED, SETTING_MKV_TIMECODE_SCALE_MKV).Range(1, 1000000000),
    // KiB; an open Cluster is held in memory, so its size is bounded (64 MiB).
    Key(OUT, "MKV CLUSTERSIZE", VAL_UNSIGNED, SETTING_MKV_CLUSTER_SIZE).Range(1, 65536),
    Key(OUT, "MKV CLUSTERTIME", VAL_UNSIGNED, SETTING_MKV_CLUSTER_TIME),
    Bool(OUT, "MKV PREVCLUSTERSIZE", VAL_UNSIGNED, SETTING_MKV_CLUSTER_PREV_SIZE),
    Bool(OUT, "MKV CLUSTERPOSITION", VAL_UNSIGNED, SETTING_MKV_CLUSTER_POSITION),
    Bool(OUT, "MKV LIMIT1STCLUSTER", VAL_UNSIGNED, SETTING_MKV_CLUSTER_LIMIT_FIRST),
    Bool(OUT, "MKV DISPWH", VAL_UNSIGNED, SETTING_MKV_DISPLAY_SIZE),
    Bool(OUT, "MKV FORCE_V1.0", VAL_UNSIGNED, SETTING_MKV_FORCE_V1),
    Handler(OUT, "MKV FLOAT_WIDTH", FloatWidth),
    Bool(OUT, "MKV 2ND_COPY_OF_TRACKS", VAL_UNSIGNED, SETTING_MKV_SECOND_TRACKS),
    Bool(OUT, "MKV CLUSTERINDEX", VAL_UNSIGNED, SETTING_MKV_CLUSTER_INDEX),
    Bool(OUT, "MKV RANDOMIZE_ORDER", VAL_UNSIGNED, SETTING_MKV_RANDOMIZE),
    Key(OUT, "AVI AC3FPC", VAL_UNSIGNED, SETTING_AVI_AC3_FRAMES_PER_CHUNK),
    Key(OUT, "AVI DTSFPC", VAL_UNSIGNED, SETTING_AVI_DTS_FRAMES_PER_CHUNK),
    Key(OUT, "AVI MP3FPC", VAL_UNSIGNED, SETTING_AVI_MP3_FRAMES_PER_CHUNK),
    Key(OUT, "AVI RIFFAVISIZE", VAL_UNSIGNED, SETTING_AVI_RIFF_AVI_SIZE),
    Key(OUT, "AVI HAALIMODE", VAL_UNSIGNED, SETTING_AVI_HAALI_MODE),
    Key(OUT, "OGG PAGESIZE", VAL_UNSIGNED, SETTING_OGG_PAGE_SIZE),
    Handler(OUT, "CHAPTERS", ChapterStatement),
    Handler(OUT, "STDOUTPUTFMT", StdOutputFormat),
    Handler(OUT, "RESOLUTION", Resolution),
    Handler(OUT, "TITLE", Title),
    Bool(OUT, "OVERLAPPED", VAL_UNSIGNED, SETTING_OUTPUT_OVERLAPPED),
    Bool(OUT, "UNBUFFERED", VAL_UNSIGNED, SETTING_OUTPUT_UNBUFFERED),
    // Self-verification: every output frame is compared with its source when the job ends.
    Bool(OUT, "VERIFY", VAL_UNSIGNED, SETTING_VERIFY),
    Bool(OUT, "MKV NATIVEVIDEO", VAL_UNSIGNED, SETTING_MKV_NATIVE_VIDEO),
    Bool(OUT, "MKV UNPACKBFRAMES", VAL_UNSIGNED, SETTING_MKV_UNPACK_BFRAMES),
    Handler(OUT, "AVI ASPFOURCC", AspFourCC),
    // Input options
    Field(IN, "ADD_IMMED", VAL_UNSIGNED, [](MuxSession& d, int v) { d.options.addImmediately = v != 0; }),
    Bool(IN, "UNBUFFERED", VAL_UNSIGNED, SETTING_INPUT_UNBUFFERED),
    Bool(IN, "USE CACHE", VAL_NUMBER, SETTING_INPUT_USE_CACHE),
    Bit("M2F2 CRC", VAL_NUMBER, OO_M2F2_CRC),
    Bit("AVI FORCE MP3VBR", VAL_NUMBER, OO_FORCE_MP3_VBR),
    Bit("AVI FIXDX50", VAL_NUMBER, OO_FIX_DX50),
    Handler(IN, "AVI IGNLCHUNKS", IgnoreLargeChunks),
    Bit("AVI TRY2FIXLCHUNKS", VAL_NUMBER, OO_TRY_FIX_LARGE_CHUNKS),
    Handler(IN, "MP3 VERIFY CBR", VerifyMp3Cbr),
    Bit("MP3 VERIFY RESDLG", VAL_NUMBER, OO_MP3_CBR_RESULT),
    Bit("CHAPTERS IMPORT", VAL_UNSIGNED, OO_IMPORT_CHAPTERS),
    Bit("CHAPTERS FROMFILENAMES", VAL_UNSIGNED, OO_CHAPTERS_FROM_NAMES),
};

// Word n (from 0) of a row's words; empty past the last.
std::string WordOf(const char* words, size_t n) {
  const char* p = words;
  for (; n > 0; --n) {
    p = std::strchr(p, ' ');
    if (!p) return std::string();
    ++p;
  }
  const char* end = std::strchr(p, ' ');
  return end ? std::string(p, end) : std::string(p);
}

size_t WordCount(const char* words) {
  size_t n = 1;
  for (const char* p = words; *p; ++p)
    if (*p == ' ') ++n;
  return n;
}

int ApplyRow(OptionReader& r, const OptionRow& row) {
  if (row.to == TO_HANDLER) return row.handler(r);
  int v = 0;
  switch (row.value) {
    case VAL_NUMBER: v = r.Number(); break;
    case VAL_UNSIGNED: if (!r.Unsigned(v)) return r.Fail(); break;
    case VAL_SIGNED: if (!r.Signed(v)) return r.Fail(); break;
    default: break;
  }
  if (v < row.min || v > row.max) {
    if (row.outOfRange != RANGE_CLAMPED) return r.Fail();
    v = int(v < row.min ? row.min : row.max);
  }
  switch (row.to) {
    case TO_KEY: r.Set(row.key, v); break;
    case TO_KEY_BOOL: r.SetBool(row.key, v); break;
    case TO_OPEN_OPTION: SetBit(r.session.options.openOptions, row.bit, v != 0); break;
    case TO_FIELD: row.field(r.session, v); break;
    default: break;
  }
  return 1;
}

// How to write a word that names no option here: its right case, or the other kind of
// options it belongs to (a common slip: an output option before "SET OUTPUT OPTIONS").
std::string WordHint(const std::vector<const OptionRow*>& rows, size_t depth, const std::string& word, bool input) {
  for (const OptionRow* row : rows) {
    const std::string w = WordOf(row->words, depth);
    if (w != word && SameIgnoringCase(w, word)) return FormatText(TXT_SCRIPT_CASE_HINT, {w});
  }
  if (depth == 0 && !word.empty())
    for (const OptionRow& row : kOptions)
      if (row.input != input && WordOf(row.words, 0) == word)
        return FormatText(input ? TXT_OPTION_IS_OUTPUT : TXT_OPTION_IS_INPUT, {word});
  return std::string();
}

// Reads the option's words one by one until they name exactly one row of the table.
int RunOption(OptionReader& r, bool input) {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : kOptions)
    if (row.input == input) rows.push_back(&row);
  for (size_t depth = 0;; ++depth) {
    const std::string& word = r.Take();
    std::vector<const OptionRow*> next;
    for (const OptionRow* row : rows)
      if (WordOf(row->words, depth) == word) next.push_back(row);
    if (next.empty()) return r.Fail(WordHint(rows, depth, word, input));
    for (const OptionRow* row : next)
      if (WordCount(row->words) == depth + 1) return ApplyRow(r, *row);
    rows.swap(next);
  }
}

}  // namespace

// Every option taken is logged with the settings it changed.
static int Logged(OptionReader& r, const std::string& text, bool input, int result) {
  if (result == 1)
    r.session.host.Log(StrFormat("%s option: %s%s", input ? "input" : "output", text.c_str(), r.changes.c_str()), 4);
  return result;
}

int ParseInputOption(MuxSession& session, const std::string& text) {
  OptionReader r(session, text, true);
  return Logged(r, text, true, RunOption(r, true));
}

int ParseOutputOption(MuxSession& session, const std::string& text) {
  OptionReader r(session, text, false);
  return Logged(r, text, false, RunOption(r, false));
}

int ParseOption(MuxSession& session, const std::string& text) {
  return session.optionTarget == 1 ? ParseOutputOption(session, text) : ParseInputOption(session, text);
}
