#include "app/muxline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "app/apppaths.h"
#include "app/container.h"
#include "app/probe.h"
#include "app/script.h"
#include "app/tessalydlg.h"
#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "core/messages.h"
#include "core/timetext.h"
#include "platform/codepage.h"
#include "sources/mediasource.h"

// ------------------------------------------------------------ reading the files

namespace {

// Probing must not talk: the job says what is wrong with a file when it adds it.
class SilentSink final : public IMessageSink {
public:
  int ShowMessage(const std::string&, const std::string&, int flags) override {
    return (flags & MSG_DEFBUTTON2) ? MSG_ANSWER_NO : MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string&) override {}
};

}  // namespace

MuxFileFacts ProbeMuxFile(const std::string& path) {
  MuxFileFacts facts;
  SilentSink silent;
  ThreadMessageSink quiet(&silent);
  DISKFILESTREAM file;
  if (!IsRegularFile(path) || file.Open(path, DFS_READ) != 1) return facts;
  facts.exists = true;
  const int kind = ProbeStreamKind(&file) & ~SFK_M2F2;
  const ContainerKind* row = ContainerKindOf(kind);
  if (!row) {
    file.Seek(0);
    bool chapters = ProbeChapterXML(&file);
    file.Seek(0);
    facts.chapters = chapters || ProbeIFrameList(&file);
    return facts;
  }
  facts.media = true;
  facts.container = row->join == JOIN_TRACKS;
  if (!row->create) return facts;
  std::unique_ptr<ContainerFile> c = row->create(kind);
  file.Seek(0);
  ContainerOpen co;
  co.path = path;
  if (c->Open(&file, co) != 1) return facts;
  for (int type : {MEDIATYPE_AUDIO, MEDIATYPE_SUBTITLE, MEDIATYPE_VIDEO}) {
    for (int n = 0; n < c->GetStreamCount(type); ++n) {
      MuxTrack t;
      t.type = type;
      t.id = facts.container ? c->DescribeStream(type, n).index : 0;
      facts.tracks.push_back(t);
    }
  }
  int64_t ns = c->GetDurationNs();
  // An elementary file knows its length through its source.
  if (ns < 0 && !facts.container && c->GetStreamCount(MEDIATYPE_AUDIO) == 1)
    if (std::unique_ptr<AUDIOSOURCE> a = c->OpenAudio(0)) ns = a->GetStretchedDurationNs();
  facts.durationMs = ns >= 0 ? ns / 1000000 : -1;
  c->Close();
  return facts;
}

// ------------------------------------------------------------ the command line

namespace {

struct TrackValue {
  int id;
  std::string value;
  std::string arg;  // the option as written, for messages
};

// Which tracks of a kind a file gives: all, none, or a list (or all but a list).
struct TrackChoice {
  bool given = false;
  bool none = false;
  bool invert = false;
  std::set<int> ids;
  std::string arg;
};

struct FileOptions {
  std::vector<TrackValue> language, name, defaultFlag, forced, sync;
  TrackChoice audio, video, subtitles;
  bool noChapters = false;
  bool any = false;
};

// The per-file options that take a list of ID:VALUE: each option's names and the list it fills.
struct TrackValueOption {
  const char* names[2];
  std::vector<TrackValue> FileOptions::*list;
  bool valueOptional;
};
const TrackValueOption kTrackValueOptions[] = {
    {{"--language", nullptr}, &FileOptions::language, false},
    {{"--track-name", nullptr}, &FileOptions::name, false},
    {{"--default-track-flag", "--default-track"}, &FileOptions::defaultFlag, true},
    {{"--forced-display-flag", "--forced-track"}, &FileOptions::forced, true},
    {{"--sync", "-y"}, &FileOptions::sync, false},
};

// The per-file track choices: the option that lists the tracks kept, the one that keeps none.
struct TrackChoiceOption {
  const char* listNames[2];
  const char* noneNames[2];
  TrackChoice FileOptions::*choice;
};
const TrackChoiceOption kTrackChoiceOptions[] = {
    {{"-a", "--audio-tracks"}, {"-A", "--no-audio"}, &FileOptions::audio},
    {{"-d", "--video-tracks"}, {"-D", "--no-video"}, &FileOptions::video},
    {{"-s", "--subtitle-tracks"}, {"-S", "--no-subtitles"}, &FileOptions::subtitles},
};

bool IsOneOf(const std::string& a, const char* const (&names)[2]) {
  return a == names[0] || (names[1] && a == names[1]);
}

template <class Option, size_t N, class Names>
const Option* FindOption(const Option (&table)[N], const std::string& a, Names Option::*names) {
  for (const Option& o : table)
    if (IsOneOf(a, o.*names)) return &o;
  return nullptr;
}

struct InputUnit {
  std::vector<std::string> paths;  // the file and the files appended to it
  FileOptions options;
  std::vector<MuxFileFacts> facts;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseBool(const std::string& s, bool& v) {
  const std::string l = Lower(s);
  if (l == "1" || l == "yes" || l == "true") v = true;
  else if (l == "0" || l == "no" || l == "false") v = false;
  else return false;
  return true;
}

// A text that goes into a statement: one line, within the reader's line length, and UTF-8
// (the reader would take any other line as the legacy code page and convert it).
bool FitsStatement(const std::string& s) {
  return s.find('\n') == std::string::npos && s.find('\r') == std::string::npos &&
         s.find('\0') == std::string::npos && s.size() <= 900 && IsValidUtf8(s.data(), s.size());
}

// H:MM:SS.mmm, as the script reads times.
std::string ClockText(int64_t ms) {
  char b[48];
  std::snprintf(b, sizeof b, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return b;
}

// A time of the command line: the script's time forms, but a bare number is refused (the
// script would read it as minutes, other muxers as seconds).
int64_t ParseLineTime(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") == std::string::npos) return -1;
  if (s.find_first_of("0123456789") == std::string::npos) return -1;
  return ParseTime(s);
}

// Two-letter codes of the commonest languages, as Matroska's three-letter (bibliographic)
// codes: users of other muxers write "de" as often as "ger".
const char* const kTwoLetterLanguages[][2] = {
    {"ar", "ara"}, {"cs", "cze"}, {"da", "dan"}, {"de", "ger"}, {"el", "gre"}, {"en", "eng"},
    {"es", "spa"}, {"fi", "fin"}, {"fr", "fre"}, {"he", "heb"}, {"hi", "hin"}, {"hu", "hun"},
    {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"nl", "dut"}, {"no", "nor"}, {"pl", "pol"},
    {"pt", "por"}, {"ru", "rus"}, {"sv", "swe"}, {"tr", "tur"}, {"uk", "ukr"}, {"zh", "chi"},
};

std::string LanguageCode(const std::string& code) {
  for (const auto& pair : kTwoLetterLanguages)
    if (code == pair[0]) return pair[1];
  return code;
}

const char* kSplitForms = "size:SIZE[K|M|G], duration:TIME, timestamps:TIME[,TIME...], "
                          "chapters:all|N[,N...] or frames:N[,N...]";

class Translator {
public:
  Translator(const MUXPROBE& p, MuxLine& l) : probe(p), line(l) {}
  int Run(const std::vector<std::string>& args);

private:
  const MUXPROBE& probe;
  MuxLine& line;
  std::string output, title, split, maxFiles;
  bool verify = false;
  bool nativeVideo = false, unpackB = false;
  std::string aspFourCC;
  int64_t splitMiB = 0;  // the size of a split by size
  bool aviOutput = false;
  std::vector<std::string> chapterFiles;
  std::vector<InputUnit> units;
  std::vector<std::string> out;  // statements

  int Fail(const std::string& text) {
    line.error = text;
    return -1;
  }
  bool TakeTrackValue(const std::string& opt, const std::string& v, std::vector<TrackValue>& list,
                      bool valueOptional);
  bool TakeChoice(const std::string& opt, const std::string& v, TrackChoice& c);
  int CheckTracks(const InputUnit& u);
  int Emit();
  int EmitSplit(bool& numbered);
};

bool Translator::TakeTrackValue(const std::string& opt, const std::string& v,
                                std::vector<TrackValue>& list, bool valueOptional) {
  const size_t colon = v.find(':');
  const std::string id = v.substr(0, colon);
  if (!AllDigits(id) || (colon == std::string::npos && !valueOptional)) {
    line.error = opt + " " + v + ": expected ID:VALUE, with ID a track number as 'bramel info' shows it";
    return false;
  }
  TrackValue t;
  t.id = std::atoi(id.c_str());
  t.value = colon == std::string::npos ? std::string() : v.substr(colon + 1);
  t.arg = opt + " " + v;
  if (!FitsStatement(t.value)) {
    line.error = t.arg + ": the value must be one line of UTF-8 text, at most 900 bytes";
    return false;
  }
  list.push_back(t);
  return true;
}

bool Translator::TakeChoice(const std::string& opt, const std::string& v, TrackChoice& c) {
  c = TrackChoice();
  c.given = true;
  c.arg = opt + " " + v;
  std::string list = v;
  if (!list.empty() && list[0] == '!') {
    c.invert = true;
    list.erase(0, 1);
  }
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    const std::string id = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!AllDigits(id)) {
      line.error = c.arg + ": expected a list of track numbers such as 1,3 (or !2 for all but 2)";
      return false;
    }
    c.ids.insert(std::atoi(id.c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

int Translator::Run(const std::vector<std::string>& args) {
  FileOptions pending;
  bool filesOnly = false;
  bool appendNext = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool hasInline = false;
    if (!filesOnly && a.compare(0, 2, "--") == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      hasInline = true;
    }
    // The value of an option that takes one.
    auto take = [&](std::string& v) {
      if (hasInline) {
        v = value;
        return true;
      }
      if (i + 1 >= args.size()) {
        line.error = a + ": needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    auto flag = [&]() {
      if (hasInline) {
        line.error = a + ": takes no value";
        return false;
      }
      return true;
    };
    std::string v;
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      if (!filesOnly && (a == "+" || (a.size() > 1 && a[0] == '+'))) {
        if (a == "+") {
          appendNext = true;
          continue;
        }
        a.erase(0, 1);
        appendNext = true;
      }
      if (a.empty() || !FitsStatement(a) || a[0] == ' ') {
        return Fail("'" + a + "': not a file name the script can take (one line of UTF-8, no leading blank)");
      }
      if (appendNext) {
        appendNext = false;
        if (units.empty()) return Fail("+" + a + ": nothing to append to; name the first file before it");
        if (pending.any) return Fail("+" + a + ": file options apply to the first file of a join, not to an appended one");
        units.back().paths.push_back(a);
        continue;
      }
      InputUnit u;
      u.paths.push_back(a);
      u.options = pending;
      pending = FileOptions();
      units.push_back(std::move(u));
      continue;
    }
    if (appendNext) return Fail("+: needs a file name after it");
    if (a == "--") {
      filesOnly = true;
    } else if (a == "-o" || a == "--output") {
      // A second one would win unseen over the first.
      if (!output.empty()) return Fail(a + ": one output only; " + output + " is named already");
      if (!take(output)) return -1;
    } else if (a == "--title") {
      if (!take(title)) return -1;
      if (!FitsStatement(title)) return Fail("--title: the title must be one line of UTF-8 text, at most 900 bytes");
    } else if (a == "--split") {
      if (!split.empty()) return Fail(a + ": one --split only; --split " + split + " is given already");
      if (!take(split)) return -1;
    } else if (a == "--split-max-files") {
      if (!take(maxFiles)) return -1;
      if (!AllDigits(maxFiles) || std::atoi(maxFiles.c_str()) < 1)
        return Fail("--split-max-files " + maxFiles + ": expected a number of files, 1 or more");
    } else if (a == "--chapters") {
      if (!take(v)) return -1;
      if (!FitsStatement(v) || v.empty() || v[0] == ' ') return Fail("--chapters '" + v + "': not a file name the script can take");
      chapterFiles.push_back(v);
    } else if (a == "--native-video") {
      if (!flag()) return -1;
      nativeVideo = true;
    } else if (a == "--unpack-bframes") {
      if (!flag()) return -1;
      unpackB = true;
    } else if (a == "--avi-fourcc") {
      if (!take(aspFourCC)) return -1;
      if (aspFourCC.size() != 4 || !std::all_of(aspFourCC.begin(), aspFourCC.end(),
                                                [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return Fail("--avi-fourcc " + aspFourCC + ": expected four letters or digits");
    } else if (a == "--verify") {
      if (!flag()) return -1;
      verify = true;
    } else if (a == "--yes") {
      if (!flag()) return -1;
      line.assumeYes = true;
    } else if (a == "--print-script") {
      if (!flag()) return -1;
      line.printScript = true;
    } else if (a == "--progress") {
      if (!hasInline || !ParseProgressOption(args[i], line.progress))
        return Fail(args[i] + ": expected --progress=machine or --progress=human");
    } else if (a == "--help" || a == "-h") {
      return 0;
    } else if (const TrackValueOption* valueOpt = FindOption(kTrackValueOptions, a, &TrackValueOption::names)) {
      if (!take(v) || !TakeTrackValue(a, v, pending.*(valueOpt->list), valueOpt->valueOptional)) return -1;
      pending.any = true;
    } else if (const TrackChoiceOption* listOpt = FindOption(kTrackChoiceOptions, a, &TrackChoiceOption::listNames)) {
      if (!take(v) || !TakeChoice(a, v, pending.*(listOpt->choice))) return -1;
      pending.any = true;
    } else if (const TrackChoiceOption* noneOpt = FindOption(kTrackChoiceOptions, a, &TrackChoiceOption::noneNames)) {
      if (!flag()) return -1;
      TrackChoice& c = pending.*(noneOpt->choice);
      c = TrackChoice();
      c.given = c.none = true;
      c.arg = a;
      pending.any = true;
    } else if (a == "--no-chapters") {
      if (!flag()) return -1;
      pending.noChapters = true;
      pending.any = true;
    } else {
      return Fail(args[i] + ": unknown option");
    }
  }
  if (appendNext) return Fail("+: needs a file name after it");
  if (pending.any) return Fail("file options at the end apply to no file; put them before the file they are for");
  if (output.empty()) return Fail("-o OUT: the output file is missing");
  if (units.empty()) return Fail("no input file");
  if (!FitsStatement(output) || output[0] == ' ')
    return Fail("-o '" + output + "': not a file name the script can take");
  const size_t dot = output.rfind('.');
  const size_t slash = output.rfind('/');
  const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                              ? std::string()
                              : Lower(output.substr(dot));
  if (ext != ".mkv" && ext != ".mka" && ext != ".avi")
    return Fail("-o " + output + ": the name must end in .mkv or .mka (Matroska) or .avi (AVI)");
  aviOutput = ext == ".avi";

  for (InputUnit& u : units) {
    for (const std::string& p : u.paths) {
      MuxFileFacts f = probe(p);
      if (f.exists && !f.media && !(f.chapters && u.paths.size() == 1 && !u.options.any))
        return Fail(p + ": not a media file that bramel reads");
      u.facts.push_back(f);
    }
    if (CheckTracks(u) != 1) return -1;
  }
  for (const std::string& c : chapterFiles) {
    MuxFileFacts f = probe(c);
    if (f.exists && !f.chapters) return Fail("--chapters " + c + ": not a chapter file (chapter XML or I-frame list)");
  }
  return Emit();
}

const MuxTrack* FindTrack(const MuxFileFacts& f, int id) {
  for (const MuxTrack& t : f.tracks)
    if (t.id == id) return &t;
  return nullptr;
}

int Translator::CheckTracks(const InputUnit& u) {
  const MuxFileFacts& f = u.facts[0];
  const std::string& path = u.paths[0];
  if (!f.exists) return 1;  // the job says that it cannot be opened
  auto check = [&](const std::vector<TrackValue>& list, bool audioOnly, bool noVideo) {
    for (const TrackValue& t : list) {
      const MuxTrack* track = FindTrack(f, t.id);
      if (!track) return Fail(t.arg + ": " + path + " has no track " + std::to_string(t.id));
      if (audioOnly && track->type != MEDIATYPE_AUDIO)
        return Fail(t.arg + ": track " + std::to_string(t.id) + " of " + path +
                    " is no audio track; only audio tracks can be delayed");
      if (noVideo && track->type == MEDIATYPE_VIDEO)
        return Fail(t.arg + ": track " + std::to_string(t.id) + " of " + path +
                    " is the video; only audio and subtitle tracks take this option");
    }
    return 1;
  };
  // The video's name and language go into Matroska only; which video is the job's is known
  // once every file is seen.
  if (check(u.options.language, false, aviOutput) != 1 || check(u.options.name, false, aviOutput) != 1 ||
      check(u.options.defaultFlag, false, true) != 1 || check(u.options.forced, false, true) != 1 ||
      check(u.options.sync, true, true) != 1)
    return -1;
  for (const auto* list : {&u.options.defaultFlag, &u.options.forced}) {
    for (const TrackValue& t : *list) {
      bool b;
      if (!t.value.empty() && !ParseBool(t.value, b)) return Fail(t.arg + ": the flag is 0 or 1");
    }
  }
  for (const TrackValue& t : u.options.language) {
    bool known = t.value.size() == 3 && t.value.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    for (const auto& pair : kTwoLetterLanguages) known |= t.value == pair[0];
    if (!known) return Fail(t.arg + ": expected a three-letter language code such as eng, ger or fre");
  }
  for (const TrackValue& t : u.options.sync) {
    std::string ms = t.value;
    if (!ms.empty() && (ms[0] == '-' || ms[0] == '+')) ms.erase(0, 1);
    if (!AllDigits(ms)) return Fail(t.arg + ": expected ID:MS, a delay in milliseconds (negative: earlier)");
  }
  if (!u.options.forced.empty() && aviOutput)
    return Fail(u.options.forced[0].arg + ": AVI output carries no forced flag; write Matroska (.mkv, .mka)");
  const std::pair<const TrackChoice*, int> choices[] = {
      {&u.options.audio, MEDIATYPE_AUDIO},
      {&u.options.video, MEDIATYPE_VIDEO},
      {&u.options.subtitles, MEDIATYPE_SUBTITLE}};
  for (const auto& [c, type] : choices) {
    for (int id : c->ids) {
      const MuxTrack* track = FindTrack(f, id);
      if (!track) return Fail(c->arg + ": " + path + " has no track " + std::to_string(id));
      if (track->type != type)
        return Fail(c->arg + ": track " + std::to_string(id) + " of " + path + " is no " +
                    (type == MEDIATYPE_AUDIO ? "audio" : type == MEDIATYPE_VIDEO ? "video" : "subtitle") +
                    " track");
    }
  }
  return 1;
}

bool Keeps(const TrackChoice& c, int id) {
  if (!c.given) return true;
  if (c.none) return false;
  return (c.ids.count(id) != 0) != c.invert;
}

int Translator::EmitSplit(bool& numbered) {
  numbered = false;
  if (split.empty()) {
    out.push_back("SET OPTION MAXFILESIZE OFF");
    out.push_back("SET OPTION SPLIT POINTS OFF");
    return 1;
  }
  // The short forms: "700M" is a size, "00:10:00" or "90s" a duration.
  static const char* const kModes[] = {"size:", "duration:", "timestamps:", "chapters:", "frames:"};
  bool named = false;
  for (const char* m : kModes) named |= Lower(split).compare(0, std::strlen(m), m) == 0;
  if (!named) {
    const char last = split.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(split.back())));
    const bool digits = split.size() > 1 && split.find_first_not_of("0123456789") == split.size() - 1;
    if (digits && (last == 'k' || last == 'm' || last == 'g')) split = "size:" + split;
    else if (ParseLineTime(split) > 0) split = "duration:" + split;
  }
  const size_t colon = split.find(':');
  const std::string mode = Lower(split.substr(0, colon == std::string::npos ? 0 : colon));
  const std::string v = colon == std::string::npos ? std::string() : split.substr(colon + 1);
  auto bad = [&](const std::string& why) {
    return Fail("--split " + split + ": " + why + " (forms: " + kSplitForms + ")");
  };
  auto list = [&](std::vector<std::string>& items) {
    size_t start = 0;
    for (;;) {
      size_t comma = v.find(',', start);
      items.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) return;
      start = comma + 1;
    }
  };
  // Points with their order: the job sorts them, and --split-max-files keeps the first.
  std::vector<std::pair<int64_t, std::string>> points;
  bool everyChapter = false;
  if (mode == "size") {
    std::string digits = v;
    int64_t unit = 1;
    if (!digits.empty()) {
      const char u = char(std::tolower(static_cast<unsigned char>(digits.back())));
      if (u == 'k' || u == 'm' || u == 'g') {
        unit = u == 'k' ? 1024 : u == 'm' ? 1048576 : 1073741824;
        digits.pop_back();
      }
    }
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
      return bad("expected a size such as 700M");
    const int64_t mib = std::stoll(digits) * unit / 1048576;
    if (mib < 1 || mib > 0x7FFFFFFF) return bad("the size is in whole MiB, from 1M");
    splitMiB = mib;
    out.push_back("SET OPTION MAXFILESIZE " + std::to_string(mib));
    out.push_back("SET OPTION MAXFILESIZE ON");
    out.push_back("SET OPTION SPLIT POINTS OFF");
    numbered = true;
    return 1;
  }
  if (mode == "duration") {
    const int64_t every = ParseLineTime(v);
    if (every <= 0) return bad("expected a time such as 00:10:00 or 90s");
    int64_t length = -1;
    for (const InputUnit& u : units) {
      int64_t sum = 0;
      for (const MuxFileFacts& f : u.facts) {
        if (f.durationMs < 0) {
          sum = -1;
          break;
        }
        sum += f.durationMs;
      }
      length = std::max(length, sum);
    }
    if (length < 0) return bad("the length of the inputs is not known; give the times with timestamps:");
    if (length / every > 10000) return bad("that makes more than 10000 files");
    for (int64_t t = every; t < length; t += every) points.push_back({t, ClockText(t)});
  } else if (mode == "timestamps") {
    std::vector<std::string> items;
    list(items);
    for (const std::string& s : items) {
      const int64_t t = ParseLineTime(s);
      if (t < 0) return bad("'" + s + "' is no time such as 00:10:00 or 90s");
      points.push_back({t, ClockText(t)});
    }
  } else if (mode == "chapters") {
    if (Lower(v) == "all") {
      everyChapter = true;
      points.push_back({0, "chapter *"});
    } else {
      std::vector<std::string> items;
      list(items);
      for (const std::string& s : items) {
        if (!AllDigits(s) || std::atoi(s.c_str()) < 1) return bad("'" + s + "' is no chapter number");
        points.push_back({std::atoi(s.c_str()), "chapter " + std::to_string(std::atoi(s.c_str()))});
      }
    }
  } else if (mode == "frames") {
    std::vector<std::string> items;
    list(items);
    for (const std::string& s : items) {
      if (!AllDigits(s) || std::atoi(s.c_str()) < 1) return bad("'" + s + "' is no frame number");
      points.push_back({std::atoi(s.c_str()), "frame " + std::to_string(std::atoi(s.c_str()))});
    }
  } else {
    return bad("unknown form");
  }
  // The job's file limit leaves split points alone: the points past the last file go here.
  if (!maxFiles.empty()) {
    if (everyChapter)
      return bad("--split-max-files cannot limit a split at every chapter; name the chapters (chapters:2,3)");
    std::stable_sort(points.begin(), points.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const size_t keep = size_t(std::atoi(maxFiles.c_str())) - 1;
    if (points.size() > keep) points.resize(keep);
  }
  out.push_back("SET OPTION MAXFILESIZE OFF");
  if (!points.empty()) {
    out.push_back("WITH SET OPTION SPLIT POINTS ADD");
    for (const auto& p : points) out.push_back(p.second);
    out.push_back("END WITH");
  }
  out.push_back("SET OPTION SPLIT POINTS ON");
  numbered = true;
  return 1;
}

int Translator::Emit() {
  out.push_back("Bramel");
  out.push_back("SET INPUT OPTIONS");
  out.push_back("SET OPTION ADD_IMMED 1");
  out.push_back("SET OPTION CHAPTERS IMPORT 1");
  out.push_back("SET OPTION CHAPTERS FROMFILENAMES 0");
  int files = 0;  // entries of the file list so far
  // The stream list as the job will see it: audio and subtitle streams in order.
  struct Stream {
    int type;
    const InputUnit* unit;
    int id;
  };
  std::vector<Stream> streams;
  bool haveVideo = false, dropVideo = false;
  std::string dropArg;
  std::vector<std::string> videoProps;
  for (const InputUnit& u : units) {
    const MuxFileFacts& f = u.facts[0];
    if (!f.media) {
      // A chapter list or a file the job cannot open: it reports the latter.
      for (const std::string& p : u.paths) out.push_back("Files " + p);
      continue;
    }
    const bool joinElementary = !f.container && u.paths.size() > 1;
    const bool noChapters = u.options.noChapters && f.container;
    if (noChapters) out.push_back("SET OPTION CHAPTERS IMPORT 0");
    if (joinElementary) out.push_back("SET OPTION ADD_IMMED 0");
    const int first = files + 1;
    for (const std::string& p : u.paths) {
      out.push_back("Files " + p);
      ++files;
    }
    if (f.container || joinElementary) {
      out.push_back("DESELECT FILE 0");
      for (int k = first; k <= files; ++k) out.push_back("SELECT FILE " + std::to_string(k));
      out.push_back("ADD VIDEOSOURCE");
    }
    if (joinElementary) out.push_back("SET OPTION ADD_IMMED 1");
    if (noChapters) out.push_back("SET OPTION CHAPTERS IMPORT 1");
    for (int type : {MEDIATYPE_AUDIO, MEDIATYPE_SUBTITLE})
      for (const MuxTrack& t : f.tracks)
        if (t.type == type) streams.push_back({type, &u, t.id});
    // The first file with video gives the job its video (the first video source built);
    // leaving it out leaves the job without video.
    const MuxTrack* video = nullptr;
    for (const MuxTrack& t : f.tracks)
      if (t.type == MEDIATYPE_VIDEO && !video) video = &t;
    bool jobVideo = false;
    if (video) {
      const TrackChoice& c = u.options.video;
      if (!haveVideo) {
        haveVideo = true;
        dropVideo = !Keeps(c, video->id);
        dropArg = c.arg + " " + u.paths[0];
        jobVideo = !dropVideo;
      } else if (dropVideo && Keeps(c, video->id)) {
        return Fail(dropArg + ": the video comes from the first file with video; to take the video of " +
                    u.paths[0] + ", name it first");
      }
    }
    for (const auto& [list, word] : {std::pair{&u.options.name, "NAME "}, std::pair{&u.options.language, "LNGCODE "}}) {
      for (const TrackValue& t : *list) {
        const MuxTrack* track = FindTrack(f, t.id);
        if (!track || track->type != MEDIATYPE_VIDEO) continue;
        if (!jobVideo || track != video)
          return Fail(t.arg + ": track " + std::to_string(t.id) + " of " + u.paths[0] +
                      " is a video the job does not take");
        videoProps.push_back(std::string("SET OPTION VIDEO ") + word +
                             (list == &u.options.language ? LanguageCode(t.value) : t.value));
      }
    }
  }
  for (const std::string& c : chapterFiles) out.push_back("Files " + c);

  out.push_back("SET OUTPUT OPTIONS");
  std::vector<std::string> ticks, props;
  bool dropAudio = false, dropSubtitles = false;
  int audioN = 0, subtitleN = 0, streamN = 0;
  for (const Stream& s : streams) {
    ++streamN;
    const bool audio = s.type == MEDIATYPE_AUDIO;
    const int n = audio ? ++audioN : ++subtitleN;
    const std::string kind = audio ? "AUDIO" : "SUBTITLE";
    const FileOptions& o = s.unit->options;
    if (!Keeps(audio ? o.audio : o.subtitles, s.id)) {
      ticks.push_back("DESELECT " + kind + " " + std::to_string(n));
      (audio ? dropAudio : dropSubtitles) = true;
    }
    for (const TrackValue& t : o.name)
      if (t.id == s.id) props.push_back("SET OPTION " + kind + " NAME " + std::to_string(n) + " " + t.value);
    for (const TrackValue& t : o.language)
      if (t.id == s.id) props.push_back("SET OPTION " + kind + " LNGCODE " + std::to_string(n) + " " + LanguageCode(t.value));
    for (const auto& [list, word] : {std::pair{&o.defaultFlag, " DEFAULT "}, std::pair{&o.forced, " FORCED "}}) {
      for (const TrackValue& t : *list) {
        bool b = true;
        if (!t.value.empty()) ParseBool(t.value, b);
        if (t.id == s.id) props.push_back("SET OPTION " + kind + word + std::to_string(n) + " " + (b ? "1" : "0"));
      }
    }
    for (const TrackValue& t : o.sync) {
      const long long ms = std::strtoll(t.value.c_str(), nullptr, 10);
      if (t.id == s.id)
        props.push_back("SET OPTION DELAY " + std::to_string(streamN) + " " + std::to_string(ms));
    }
  }
  out.push_back("SET OPTION ALL AUDIO 1");
  if (dropAudio) out.push_back("SET OPTION ALL AUDIO 0");
  out.push_back("SET OPTION ALL SUBTITLES 1");
  if (dropSubtitles) out.push_back("SET OPTION ALL SUBTITLES 0");
  if (haveVideo) out.push_back(std::string("SET OPTION NO VIDEO ") + (dropVideo ? "1" : "0"));
  out.insert(out.end(), ticks.begin(), ticks.end());
  out.insert(out.end(), videoProps.begin(), videoProps.end());
  out.insert(out.end(), props.begin(), props.end());
  if (!title.empty()) out.push_back("SET OPTION TITLE " + title);
  bool numbered = false;
  if (EmitSplit(numbered) != 1) return -1;
  const size_t dot = output.rfind('.');
  const std::string ext = output.substr(dot);
  // An AVI file of more than 4 GB needs OpenDML: without it the job would ask.
  if (Lower(ext) == ".avi") out.push_back(std::string("SET OPTION OPENDML ") + (splitMiB > 0 && splitMiB <= 4000 ? "0" : "1"));
  out.push_back(std::string("SET OPTION NUMBERING ") + (numbered ? "%s-%03d" : "%s") + ext);
  out.push_back("SET OPTION NUMBERING ON");
  if (maxFiles.empty()) {
    out.push_back("SET OPTION MAXFILES OFF");
  } else {
    out.push_back("SET OPTION MAXFILES " + maxFiles);
    out.push_back("SET OPTION MAXFILES ON");
  }
  if (verify) out.push_back("SET OPTION VERIFY 1");
  if (nativeVideo) out.push_back("SET OPTION MKV NATIVEVIDEO 1");
  if (unpackB) out.push_back("SET OPTION MKV UNPACKBFRAMES 1");
  if (!aspFourCC.empty()) out.push_back("SET OPTION AVI ASPFOURCC " + aspFourCC);
  out.push_back("SET OPTION DONEDLG 0");
  out.push_back("START " + output);
  line.script.clear();
  for (const std::string& s : out) line.script += s + "\n";
  return 1;
}

}  // namespace

int BuildMuxLine(const std::vector<std::string>& args, const MUXPROBE& probe, MuxLine& line) {
  line = MuxLine();
  Translator t(probe, line);
  const int rc = t.Run(args);
  if (rc != 1) line.script.clear();
  return rc;
}

bool ParseProgressOption(const std::string& arg, int& mode) {
  if (arg == "--progress=machine") mode = MUXPROGRESS_MACHINE;
  else if (arg == "--progress=human") mode = MUXPROGRESS_HUMAN;
  else return false;
  return true;
}

const char* MuxLineHelp() {
  return "Usage: bramel mux -o OUT [options] [file options] FILE [[file options] FILE...]\n"
         "Muxes the tracks of the FILEs into OUT in one line: OUT ending in .avi gives AVI,\n"
         ".mkv or .mka Matroska (a job without video always writes .mka). File options come\n"
         "before the FILE they are for; ID counts the file's tracks from 0, as the \"id\" of\n"
         "'bramel info --json' (an audio or subtitle file's one track is 0). The first file\n"
         "with video gives the video.\n"
         "\n"
         "Options:\n"
         "  -o, --output OUT          the output file\n"
         "  --title TEXT              the title of the output\n"
         "  --split size:700M         a new file every 700 MiB (K, M or G); also --split 700M\n"
         "  --split duration:TIME     a new file every TIME (00:10:00, 90s, 1h30m); also\n"
         "                            --split 00:10:00\n"
         "  --split timestamps:T1,T2  new files at these times\n"
         "  --split chapters:all|N,M  new files at every chapter, or at chapters N, M\n"
         "  --split frames:N,M        new files at video frames N, M\n"
         "  --split-max-files N       at most N files (the last one takes the rest)\n"
         "  --chapters FILE           chapters from a chapter XML file or I-frame list\n"
         "  --verify                  read the output back and compare every frame\n"
         "  --native-video            AVI's H.264 and MPEG-4 video into Matroska under its\n"
         "                            own codec id (else as a VfW track)\n"
         "  --unpack-bframes          with --native-video: packed MPEG-4 frames become two\n"
         "  --avi-fourcc FOURCC       the FourCC of MPEG-4 video written to AVI (FMP4)\n"
         "  --yes                     answer every question with yes\n"
         "  --print-script            print the script that does the job, and stop\n"
         "  --progress=machine        progress as key=value lines on stderr\n"
         "  --help                    show this help\n"
         "\n"
         "File options:\n"
         "  --language ID:LANG        language of a track (eng, ger, fre, ...; en, de, fr)\n"
         "  --track-name ID:NAME      name of a track (the video's too, in Matroska)\n"
         "  --default-track-flag ID[:0|1]  the default flag of an audio or subtitle track\n"
         "  --forced-display-flag ID[:0|1]  the forced flag of an audio or subtitle track\n"
         "                            (Matroska only)\n"
         "  --sync ID:MS              delay an audio track by MS milliseconds (negative: earlier)\n"
         "  -a, --audio-tracks IDS    only these audio tracks (1,3; !2 for all but 2)\n"
         "  -s, --subtitle-tracks IDS only these subtitle tracks\n"
         "  -d, --video-tracks IDS    the video track: a list without it leaves the video out\n"
         "  -A, -D, -S                no audio, video or subtitle tracks of the file\n"
         "  --no-chapters             leave the file's own chapters out\n"
         "  +FILE                     append FILE to the file before it (join)\n"
         "\n"
         "A wrong option or track number is a usage error (exit status 2). Everything else\n"
         "is the job's, as for a script: see 'man bramel' and docs/mux.md.\n";
}

// ------------------------------------------------------------ running it

int OnMuxLineCommand(TessalyDlg& dlg, const AppCommand& cmd) {
  if (cmd.id != IDM_RUNSCRIPTTEXT) return 0;
  MEMBLOCKSTREAM text;
  if (cmd.text.size() > (1u << 24) || text.Fill(cmd.text.data(), static_cast<int>(cmd.text.size())) != 1)
    return 1;
  const int run = dlg.BeginScriptRun("(command line)", cmd.origin);
  (void)RunScriptStream(text, ".", dlg.session, run);
  return 1;
}
