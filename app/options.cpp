#include "app/options.h"

#include <cstdint>
#include <cstring>

#include "app/frontend.h"
#include "app/profile.h"
#include "app/script.h"
#include "app/tessalydlg.h"
#include "core/attribs.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/timetext.h"
#include "platform/codepage.h"

namespace {

// One option text being read. Every Take remembers the token, so a failure can name the
// place where reading stopped.
class OptionReader {
public:
  OptionReader(TessalyDlg& d, const std::string& t, bool in)
      : dlg(d), text(t), cursor(text), input(in) {}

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
  int Fail() {
    dlg.Message(FormatText(TXT_OPTION_ERROR, {input ? std::string() : text, last}), TXT_ERROR, MSG_ERROR);
    return -1;
  }
  void Set(const char* key, int64_t value) {
    dlg.settings->Set(key, value);
    changes += StrFormat("\n    %s = %lld", key, static_cast<long long>(value));
  }
  // Settings changes so far, one "key = value" row each, for the log.
  std::string changes;
  void SetBool(const char* key, int value) { Set(key, value != 0 ? 1 : 0); }
  const std::string& Last() const { return last; }

  TessalyDlg& dlg;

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

// Settings keys set by "<word> u" (value stored as given) or "<word> u" (stored as 0/1).
struct KeyOption {
  const char* word;
  const char* key;
  bool boolean;
};

constexpr KeyOption kMkvOptions[] = {
    {"CLUSTERSIZE", "output/mkv/clusters/size", false},
    {"CLUSTERTIME", "output/mkv/clusters/time", false},
    {"PREVCLUSTERSIZE", "output/mkv/clusters/prevclustersize", true},
    {"CLUSTERPOSITION", "output/mkv/clusters/position", true},
    {"LIMIT1STCLUSTER", "output/mkv/clusters/limit first", true},
    {"DISPWH", "output/mkv/displaywidth_height", true},
    {"FORCE_V1.0", "output/mkv/force v1.0", true},
    {"FLOAT_WIDTH", "output/mkv/floats/width", false},
    {"2ND_COPY_OF_TRACKS", "output/mkv/2nd Tracks", true},
    {"CLUSTERINDEX", "output/mkv/clusters/index/on", true},
    {"RANDOMIZE_ORDER", "output/mkv/randomize element order", true},
};

constexpr KeyOption kAviOptions[] = {
    {"AC3FPC", "output/avi/ac3/frames per chunk", false},
    {"DTSFPC", "output/avi/dts/frames per chunk", false},
    {"MP3FPC", "output/avi/mp3/frames per chunk", false},
    {"RIFFAVISIZE", "output/avi/opendml/riff avi size", false},
    {"HAALIMODE", "output/avi/opendml/haalimode", false},
};

// Lacing kinds a script may name; anything else would make the text a settings path.
constexpr const char* kLaceKinds[] = {"mp3", "ac3", "dts", "aac", "vorbis", "general"};

int KeyTable(OptionReader& r, const KeyOption* table, size_t count, const std::string& word) {
  for (size_t i = 0; i < count; ++i) {
    if (word != table[i].word) continue;
    int u;
    if (!r.Unsigned(u)) return r.Fail();
    if (table[i].boolean)
      r.SetBool(table[i].key, u);
    else
      r.Set(table[i].key, u);
    return 1;
  }
  return r.Fail();
}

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
  ChapterState& ch = r.dlg.chapters;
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
    r.dlg.frontEnd.ListsChanged();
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
    r.dlg.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "CLEAR") {
    ch.ClearCurrent();
    r.dlg.frontEnd.ListsChanged();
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
    r.Set("output/avi/audio interleave/value", u);
    const std::string unit = r.Take();
    if (unit == "KB") {
      r.Set("output/avi/audio interleave/unit", 1);
    } else if (unit == "FR") {
      r.Set("output/avi/audio interleave/unit", 2);
    } else {
      return r.Fail();
    }
    return 1;
  }
  if (what != "NAME" && what != "LNGCODE" && what != "DEFAULT" &&
      !(kind == STI_AUDIO && what == "SBR"))
    return r.Fail();
  int n = r.Number();
  StreamTreeItem* item = n > 0 ? r.dlg.streams.NthOfKind(kind, n - 1) : nullptr;
  const std::string value = r.Rest();
  if (what == "NAME") {
    if (item) item->name = value;
  } else if (what == "LNGCODE") {
    if (item) item->languageCode = value;
  } else if (what == "SBR") {
    r.Take();
    if (!IsUnsignedToken(r.Last())) return r.Fail();
    if (item) item->sbr = AtoI(r.Last());
  } else {  // DEFAULT ignores a value that is no number
    if (item && IsUnsignedToken(value)) item->isDefault = AtoI(value);
  }
  r.dlg.frontEnd.ListsChanged();
  return 1;
}

// ------------------------------------------------------------ MKV

int MkvOption(OptionReader& r) {
  const std::string word = r.Take();
  if (word == "LACE") {
    int u;
    if (!r.Unsigned(u)) return r.Fail();
    r.Set("output/mkv/lacing/style", u > 3 ? 3 : u);
    return 1;
  }
  if (word == "LACESIZE") {
    const std::string first = r.Take();
    if (IsUnsignedToken(first)) {
      int u = AtoI(first);
      r.Set("output/mkv/lacing/length", u);
      SetLacePair(*r.dlg.settings, "general", 1, u);
      r.changes += StrFormat("\n    lacing general = use 1, %d ms", u);
      return 1;
    }
    const char* kind = nullptr;
    for (const char* k : kLaceKinds)
      if (first == k) kind = k;
    if (!kind) return r.Fail();
    int use = r.Number();
    int length = r.Number();
    SetLacePair(*r.dlg.settings, kind, use, length);
    r.changes += StrFormat("\n    lacing %s = use %d, %d ms", kind, use, length);
    return 1;
  }
  if (word == "CUES") {
    const std::string next = r.Take();
    const char* key = "output/mkv/cues/on";
    std::string value = next;
    if (next == "VIDEO") {
      key = "output/mkv/cues/video/on";
      value = r.Take();
    } else if (next == "AUDIO") {
      key = "output/mkv/cues/audio/on";
      value = r.Take();
      if (value == "ONLY_AUDIO_ONLY") {
        key = "output/mkv/cues/audio/only audio-only/on";
        value = r.Take();
      }
    }
    if (!IsUnsignedToken(value)) return r.Fail();
    r.SetBool(key, AtoI(value));
    return 1;
  }
  if (word == "TIMECODESCALE") {
    const std::string which = r.Take();
    const char* key = which == "MKA"   ? "output/mkv/TimecodeScale/mka"
                      : which == "MKV" ? "output/mkv/TimecodeScale/mkv"
                                       : nullptr;
    if (!key) return r.Fail();
    int u;
    if (!r.Unsigned(u)) return r.Fail();
    r.Set(key, u);
    return 1;
  }
  return KeyTable(r, kMkvOptions, sizeof(kMkvOptions) / sizeof(kMkvOptions[0]), word);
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
  r.dlg.frontEnd.ListsChanged();
  return 1;
}

int OutputOption(OptionReader& r) {
  TessalyDlg& dlg = r.dlg;
  AppOptions& o = dlg.options;
  WindowFields& f = dlg.fields;
  const std::string word = r.Take();
  int u, s;

  if (word == "DONEDLG") { o.showDoneDialog = r.Number() != 0; return 1; }
  if (word == "CLOSEAPP") { o.closeAppWhenDone = r.Number() != 0; return 1; }
  if (word == "OVERWRITEDLG") { o.showOverwriteDialog = r.Number() != 0; return 1; }
  if (word == "OPENDML") { r.SetBool("output/avi/opendml/on", r.Number()); return 1; }
  if (word == "LEGACY") { r.SetBool("output/avi/legacyindex", r.Number()); return 1; }
  if (word == "RECLISTS") { r.SetBool("output/avi/reclists", r.Number()); return 1; }
  if (word == "PRELOAD") {
    if (!r.Signed(s)) return r.Fail();
    o.preload = s;
    return 1;
  }
  if (word == "LOGFILE") {
    if (!r.Signed(s)) return r.Fail();
    r.Set("output/general/logfile/on", s);
    return 1;
  }
  if (word == "MAXFILESIZE") return OnOffNumber(r, o.useMaxFileSize, o.maxFileSize, true);
  if (word == "MAXFILES") return OnOffNumber(r, o.useMaxFiles, o.maxFiles, false);
  if (word == "DELAY") {
    if (!r.Unsigned(u) || !r.Signed(s)) return r.Fail();
    // A subtitle stream has no delay of its own; naming one changes nothing.
    StreamTreeItem* item = u > 0 ? dlg.streams.Nth(u - 1) : nullptr;
    if (item && item->kind == STI_AUDIO) item->delay = s;
    dlg.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "AUDIO") return StreamProperty(r, STI_AUDIO);
  if (word == "NUMBERING") {
    const std::string rest = r.Rest();
    const std::string t = r.Take();
    if (t == "OFF") {
      o.numberingOff = 1;
    } else if (t == "ON") {
      o.numberingOff = 0;
    } else {
      o.numberingFormat = rest;
    }
    return 1;
  }
  if (word == "DEFAULT") {
    if (r.Take() != "AUDIO") return r.Fail();
    const std::string t = r.Take();
    if (t == "OFF") {
      f.defAudio = false;
    } else if (t == "ON") {
      f.defAudio = true;
    } else if (IsUnsignedToken(t)) {
      f.defAudioNbr = t;
      dlg.frontEnd.SetControlText(CTL_DEFAUDIONBR, t);
    } else {
      return r.Fail();
    }
    dlg.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "FRAMES") {
    if (!r.Unsigned(u)) return r.Fail();
    o.maxFrames = u;
    return 1;
  }
  if (word == "MP3") {
    if (r.Take() != "CBR" || r.Take() != "FRAMEMODE") return r.Fail();
    r.SetBool("output/avi/mp3/cbr frame mode", r.Number());
    return 1;
  }
  if (word == "ALL" || word == "NO") {
    const std::string what = r.Take();
    bool all = word == "ALL";
    if (what == "SUBTITLES")
      return all ? Choice(r, f.allSubtitles, &f.noSubtitles, nullptr)
                 : Choice(r, f.noSubtitles, &f.allSubtitles, nullptr);
    if (what == "AUDIO")
      return all ? Choice(r, f.allAudio, &f.noAudio, &f.defAudio)
                 : Choice(r, f.noAudio, &f.allAudio, &f.defAudio);
    return r.Fail();
  }
  if (word == "SPLIT") {
    if (r.Take() != "POINTS") return r.Fail();
    const std::string t = r.Take();
    if (t == "OFF") { o.useSplitPoints = 0; return 1; }
    if (t == "ON") { o.useSplitPoints = 1; return 1; }
    if (t == "ADD") {
      if (dlg.splitPoints.Add(r.Rest()) != 1) return r.Fail();
      return 1;
    }
    return r.Fail();
  }
  if (word == "STDIDX") {
    const std::string t = r.Take();
    if (t == "RIFF") { r.Set("output/avi/opendml/stdindex/pattern", 1); return 1; }
    if (t == "AUTO") { r.Set("output/avi/opendml/stdindex/pattern", 3); return 1; }
    if (!IsUnsignedToken(t)) return r.Fail();
    int interval = AtoI(t);
    if (r.Take() != "FRAMES") return r.Fail();
    r.Set("output/avi/opendml/stdindex/pattern", 2);
    r.Set("output/avi/opendml/stdindex/interval", interval);
    return 1;
  }
  if (word == "SUBTITLE") return StreamProperty(r, STI_SUBTITLE);
  if (word == "PRLAC") {
    const std::string t = r.Take();
    if (t == "BYTE") { f.progressMode = 1; return 1; }
    if (t == "SCALED") { f.progressMode = 10; return 1; }
    return r.Fail();
  }
  if (word == "STREAMORDER") {
    if (!r.Unsigned(u)) return r.Fail();
    std::vector<int> keys;
    int count = u < dlg.streams.Count() ? u : dlg.streams.Count();
    for (int i = 0; i < count; ++i) keys.push_back(r.Number());
    dlg.streams.Reorder(keys);
    dlg.frontEnd.ListsChanged();
    return 1;
  }
  if (word == "MKV") return MkvOption(r);
  if (word == "AVI") return KeyTable(r, kAviOptions, sizeof(kAviOptions) / sizeof(kAviOptions[0]), r.Take());
  if (word == "OGG") {
    if (r.Take() != "PAGESIZE" || !r.Unsigned(u)) return r.Fail();
    r.Set("output/ogg/pagesize", u);
    return 1;
  }
  if (word == "CHAPTERS") return ChapterStatement(r);
  if (word == "STDOUTPUTFMT") {
    const std::string t = r.Take();
    if (t == "AVI") { o.stdOutputFormat = 0; return 1; }
    if (t == "MKV") { o.stdOutputFormat = 1; return 1; }
    return r.Fail();
  }
  if (word == "RESOLUTION") {
    f.resolution = r.Take();
    dlg.frontEnd.SetControlText(CTL_RESOLUTION, f.resolution);
    return 1;
  }
  if (word == "TITLE") {
    // The window keeps Unicode texts, so the title stays in UTF-8.
    f.title = r.Rest();
    dlg.frontEnd.SetControlText(CTL_TITLE, f.title);
    return 1;
  }
  if (word == "OVERLAPPED") {
    if (!r.Unsigned(u)) return r.Fail();
    r.SetBool("output/general/overlapped", u);
    return 1;
  }
  if (word == "UNBUFFERED") {
    if (!r.Unsigned(u)) return r.Fail();
    r.SetBool("output/general/unbuffered", u);
    return 1;
  }
  if (word == "VERIFY") {
    // Self-verification: every output frame is compared with its source when the job ends.
    if (!r.Unsigned(u)) return r.Fail();
    r.SetBool("output/general/verify", u);
    return 1;
  }
  return r.Fail();
}

// ------------------------------------------------------------ input options

int InputOption(OptionReader& r) {
  AppOptions& o = r.dlg.options;
  const std::string word = r.Take();
  int u;
  if (word == "ADD_IMMED") {
    if (!r.Unsigned(u)) return r.Fail();
    o.addImmediately = u != 0;
    return 1;
  }
  if (word == "UNBUFFERED") {
    if (!r.Unsigned(u)) return r.Fail();
    r.SetBool("input/unbuffered", u);
    return 1;
  }
  if (word == "USE") {
    if (r.Take() != "CACHE") return r.Fail();
    r.SetBool("input/use cache", r.Number());
    return 1;
  }
  if (word == "M2F2") {
    if (r.Take() != "CRC") return r.Fail();
    SetBit(o.openOptions, OO_M2F2_CRC, r.Number() != 0);
    return 1;
  }
  if (word == "AVI") {
    const std::string what = r.Take();
    if (what == "FORCE") {
      if (r.Take() != "MP3VBR") return r.Fail();
      SetBit(o.openOptions, OO_FORCE_MP3_VBR, r.Number() != 0);
      return 1;
    }
    if (what == "FIXDX50") {
      SetBit(o.openOptions, OO_FIX_DX50, r.Number() != 0);
      return 1;
    }
    if (what == "IGNLCHUNKS") {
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
    if (what == "TRY2FIXLCHUNKS") {
      SetBit(o.openOptions, OO_TRY_FIX_LARGE_CHUNKS, r.Number() != 0);
      return 1;
    }
    return r.Fail();
  }
  if (word == "MP3") {
    if (r.Take() != "VERIFY") return r.Fail();
    const std::string what = r.Take();
    if (what == "CBR") {
      const std::string t = r.Take();
      uint32_t mode = t == "ASK" ? 1 : t == "ALWAYS" ? 2 : t == "NEVER" ? 3 : 0;
      if (mode == 0) return r.Fail();
      o.openOptions = (o.openOptions & ~OO_MP3_CBR_MASK) | (mode << 8);
      return 1;
    }
    if (what == "RESDLG") {
      SetBit(o.openOptions, OO_MP3_CBR_RESULT, r.Number() != 0);
      return 1;
    }
    return r.Fail();
  }
  if (word == "CHAPTERS") {
    const std::string what = r.Take();
    uint32_t mask = what == "IMPORT"          ? static_cast<uint32_t>(OO_IMPORT_CHAPTERS)
                    : what == "FROMFILENAMES" ? static_cast<uint32_t>(OO_CHAPTERS_FROM_NAMES)
                                              : 0u;
    if (mask == 0 || !r.Unsigned(u)) return r.Fail();
    SetBit(o.openOptions, mask, u != 0);
    return 1;
  }
  return r.Fail();
}

}  // namespace

// Every option taken is logged with the settings it changed.
static int Logged(OptionReader& r, const std::string& text, bool input, int result) {
  if (result == 1)
    r.dlg.Log(StrFormat("%s option: %s%s", input ? "input" : "output", text.c_str(),
                        r.changes.c_str()),
              4);
  return result;
}

int ParseInputOption(TessalyDlg& dlg, const std::string& text) {
  OptionReader r(dlg, text, true);
  return Logged(r, text, true, InputOption(r));
}

int ParseOutputOption(TessalyDlg& dlg, const std::string& text) {
  OptionReader r(dlg, text, false);
  return Logged(r, text, false, OutputOption(r));
}

int ParseOption(TessalyDlg& dlg, const std::string& text) {
  return dlg.optionTarget == 1 ? ParseOutputOption(dlg, text) : ParseInputOption(dlg, text);
}
