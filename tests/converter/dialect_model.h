#pragma once
// An independent model of Bramel's reader of its SSA dialect, written from the reading
// rules (offsets, prefixes, "Dialogue: XSU" events), so the tests can tell whether a
// converted file opens there with the expected events and styles.
#include <cstdint>
#include <string>
#include <vector>

struct ModelEvent {
  std::string layer, style, name, text;
  int64_t begin_ms = 0, end_ms = 0;
  bool style_found = false;
};

struct ModelFile {
  std::vector<std::string> style_fields;             // the 23 field names, in order
  std::vector<std::vector<std::string>> styles;      // 23 texts per style
  std::vector<ModelEvent> events;
  std::string error;
  const std::vector<std::string>* Style(const std::string& name) const;
  std::string StyleField(const std::string& style, const std::string& field) const;
};

// True when the text opens as the dialect; file.error says why not.
bool ReadDialectModel(const std::string& text, ModelFile& file);

// Plain subtitles (begin, end, text) as the peer prints them in SRT, with markup removed.
struct PeerCue {
  int64_t begin_ms, end_ms;
  std::string text;
  bool operator==(const PeerCue&) const = default;
};
std::vector<PeerCue> ParseSrt(const std::string& srt);
