#include "app/probe.h"

#include <cstring>
#include <vector>

#include "app/container.h"
#include "core/bytestream.h"
#include "core/texts.h"
#include "sources/framescanner.h"
#include "sources/oggpage.h"
#include "sources/streamreader.h"
#include "subtitles/subtitlesource.h"

namespace {

// Up to n bytes from the start of the stream.
std::vector<uint8_t> Head(BYTESTREAM* s, int n) {
  std::vector<uint8_t> v;
  if (!s || s->Seek(0) != 1) return v;
  v.resize(size_t(n));
  int got = 0;
  while (got < n) {
    int r = s->Read(v.data() + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  v.resize(size_t(got));
  return v;
}

}  // namespace

bool ProbeOgg(BYTESTREAM* s) {
  std::vector<uint8_t> h = Head(s, kOggHeaderSize);
  return IsOggPage(h.data(), int(h.size())) == 1;
}

bool ProbeMatroska(BYTESTREAM* s) {
  static const uint8_t kEBML[4] = {0x1A, 0x45, 0xDF, 0xA3};
  std::vector<uint8_t> h = Head(s, 4);
  return h.size() == 4 && std::memcmp(h.data(), kEBML, 4) == 0;
}

bool ProbeSubtitleText(BYTESTREAM* s) {
  // Text has no NUL bytes, unless it is UTF-16; binary media nearly always has some
  // early on, and this spares reading a large media file line by line.
  std::vector<uint8_t> h = Head(s, 4096);
  if (h.empty()) return false;
  bool utf16 = h.size() >= 2 && ((h[0] == 0xFF && h[1] == 0xFE) || (h[0] == 0xFE && h[1] == 0xFF));
  if (!utf16 && std::memchr(h.data(), 0, h.size())) return false;
  SUBTITLES sub;
  bool ok = sub.Open(s) == 1;
  sub.Close();
  s->Seek(0);
  return ok;
}

int ProbeRiff(BYTESTREAM* s) {
  std::vector<uint8_t> h = Head(s, 12);
  if (h.size() < 12 || std::memcmp(h.data(), "RIFF", 4) != 0) return SFK_NONE;
  if (std::memcmp(h.data() + 8, "WAVE", 4) == 0) return SFK_WAV;
  if (std::memcmp(h.data() + 8, "AVI ", 4) == 0 || std::memcmp(h.data() + 8, "AVIX", 4) == 0)
    return SFK_AVI;
  return SFK_NONE;
}

bool ProbeFrames(BYTESTREAM* s, int codec, int range) {
  const std::unique_ptr<FRAMECODEC> frames = NewFrameCodec(codec);
  if (!frames || !s || s->Seek(0) != 1) return false;
  STREAMREADER reader;
  reader.Attach(s);
  FRAMESCANNER scanner(&reader, frames.get());
  FRAMEHEADER h;
  int64_t skipped = 0;
  // Two following frames must agree: sync bytes alone occur in any data.
  bool found = scanner.Find(range, 2, &h, &skipped) == 1;
  s->Seek(0);
  return found;
}

int ProbeStreamKind(BYTESTREAM* s) {
  if (!s) return SFK_NONE;
  for (const ContainerKind& k : ContainerKinds())
    if (k.probe && k.probe(s)) return k.kind;
  for (int range : kProbeRanges)
    for (const ContainerKind& k : ContainerKinds())
      if (!k.probe && ProbeFrames(s, k.codec, range)) return k.kind;
  return SFK_NONE;
}

bool ProbeIFrameList(BYTESTREAM* s) {
  static const char kMarker[] = "$Spruce_IFrame_List";
  const size_t n = sizeof kMarker - 1;
  std::vector<uint8_t> h = Head(s, int(n) + 3);
  size_t at = h.size() >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF ? 3 : 0;
  if (h.size() < at + n || std::memcmp(h.data() + at, kMarker, n) != 0) return false;
  if (h.size() > at + n) {
    uint8_t next = h[at + n];
    if (next != '\r' && next != '\n') return false;
  }
  return true;
}

bool ProbeChapterXML(BYTESTREAM* s) {
  std::vector<uint8_t> h = Head(s, 4096);
  size_t at = h.size() >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF ? 3 : 0;
  while (at < h.size() && (h[at] == ' ' || h[at] == '\t' || h[at] == '\r' || h[at] == '\n')) at++;
  if (at >= h.size() || h[at] != '<') return false;
  std::string text(h.begin() + long(at), h.end());
  return text.find("<Chapters") != std::string::npos;
}

std::string KindDescription(int kind, bool openDml) {
  const ContainerKind* k = ContainerKindOf(kind);
  if (!k) return "Not Supported File";
  if (k->kind == SFK_AVI && openDml) return "Open-DML";
  return k->description;
}

int KindTypeText(int kind) {
  const ContainerKind* k = ContainerKindOf(kind);
  return k ? k->typeText : TXT_TYPE_CONTAINER;
}
