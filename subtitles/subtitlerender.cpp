#include "subtitles/subtitlerender.h"

#include <cstdio>

#include "subtitles/subtitlesource.h"

namespace {

void SplitMs(int64_t ms, int64_t& h, int& m, int& s, int& f) {
  if (ms < 0) ms = 0;
  h = ms / 3600000;
  m = static_cast<int>(ms / 60000 % 60);
  s = static_cast<int>(ms / 1000 % 60);
  f = static_cast<int>(ms % 1000);
}

}  // namespace

void AppendSrtTime(std::string& out, int64_t ms) {
  int64_t h;
  int m, s, f;
  SplitMs(ms, h, m, s, f);
  char buf[48];
  const int n = snprintf(buf, sizeof buf, "%02lld:%02d:%02d,%03d", static_cast<long long>(h), m, s, f);
  out.append(buf, static_cast<size_t>(n));
}

void AppendSsaTime(std::string& out, int64_t ms) {
  int64_t h;
  int m, s, f;
  SplitMs(ms, h, m, s, f);
  char buf[48];
  const int n = snprintf(buf, sizeof buf, "%lld:%02d:%02d.%02d", static_cast<long long>(h), m, s, f / 10);
  out.append(buf, static_cast<size_t>(n));
}

void SubtitleRenderer::SrtEntry(int64_t number, int64_t beginMs, int64_t endMs, const std::string& text,
                                const std::string& position) {
  char buf[24];
  const int n = snprintf(buf, sizeof buf, "%lld", static_cast<long long>(number));
  out.append(buf, static_cast<size_t>(n));
  out += eol;
  AppendSrtTime(out, beginMs);
  out += " --> ";
  AppendSrtTime(out, endMs);
  if (!position.empty()) {
    out += "  ";
    out += position;
  }
  out += eol;
  out += text;
  out += eol;
  out += eol;
}

void SubtitleRenderer::Dialogue(const std::string& first, int64_t beginMs, int64_t endMs, const std::string& rest) {
  out += "Dialogue: ";
  out += first;
  out += ',';
  AppendSsaTime(out, beginMs);
  out += ',';
  AppendSsaTime(out, endMs);
  out += ',';
  out += rest;
  out += eol;
}

void SubtitleRenderer::DialogueOfBlock(const std::string& block, int64_t beginMs, int64_t endMs, bool v4Styles) {
  const size_t c1 = block.find(',');
  const size_t c2 = c1 == std::string::npos ? c1 : block.find(',', c1 + 1);
  std::string layer = c2 == std::string::npos ? std::string() : block.substr(c1 + 1, c2 - c1 - 1);
  if (layer.empty()) layer = v4Styles ? "Marked=0" : "0";
  Dialogue(layer, beginMs, endMs, c2 == std::string::npos ? block : block.substr(c2 + 1));
}

void SubtitleRenderer::EventsHeader(bool v4Styles) {
  out += "[Events]";
  out += eol;
  out += "Format:";
  for (int f = 0; f < SSA_EVENT_FIELDS; ++f) {
    if (f) out += ',';
    out += ' ';
    out += f == SSAEV_LAYER && v4Styles ? "Marked" : kSSAEventFields[f];
  }
  out += eol;
}
