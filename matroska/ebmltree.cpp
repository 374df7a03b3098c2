// The EBML tree of a Matroska file: one line per element with its name, size, position and,
// for leaves, its value; blocks also show their stream, lacing, frames and times.
#include <algorithm>
#include <cstring>
#include <memory>

#include "matroska/ebmltree.h"

#include "core/numtext.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "matroska/ebml.h"

namespace {

constexpr int kMaxDepth = 32;
constexpr int kBlockHeaderBytes = 64 << 10;

struct TreeWalk {
  std::vector<std::string>& lines;
  size_t maxLines;
  bool absolute;
  bool cut = false;
  int64_t clusterTimecode = 0;
  uint64_t timecodeScale = 1000000;

  bool Full() {
    if (lines.size() < maxLines) return false;
    cut = true;
    return true;
  }
  void Add(int depth, const std::string& text) { lines.push_back(std::string(size_t(2 * depth), ' ') + text); }
};

// Printable form of text from the file: control characters become '?', long texts are cut.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    out.push_back(c < 0x20 || c == 0x7F ? '?' : char(c));
  }
  return out;
}

// Reads up to n bytes of the element's payload straight from the stream.
std::vector<uint8_t> Head(EBMLElement& e, size_t n) {
  std::vector<uint8_t> b(size_t(std::min<uint64_t>(e.GetSize(), n)));
  if (b.empty()) return b;
  e.GetStream()->Seek(e.GetDataStart());
  int got = e.GetStream()->Read(b.data(), int(b.size()));
  b.resize(got > 0 ? size_t(got) : 0);
  return b;
}

std::string LeafValue(EBMLElement& e) {
  switch (e.GetDataType()) {
    case EBMLTYPE_UINT:
      return e.GetSize() <= 8 ? StrFormat("%llu", static_cast<unsigned long long>(e.AsUInt())) : "(too long)";
    case EBMLTYPE_SINT:
      return e.GetSize() <= 8 ? StrFormat("%lld", static_cast<long long>(e.AsSInt())) : "(too long)";
    case EBMLTYPE_FLOAT:
      return e.GetSize() == 4 || e.GetSize() == 8 || e.GetSize() == 10 ? StrFormat("%7.2f", e.AsFloat())
                                                                          : "(bad length)";
    case EBMLTYPE_STRING:
    case EBMLTYPE_UTF8: {
      std::vector<uint8_t> b = Head(e, 256);
      std::string s(b.begin(), b.end());
      s = s.substr(0, s.find('\0'));
      return Printable(s) + (e.GetSize() > 256 ? "..." : "");
    }
    default: {
      std::vector<uint8_t> b = Head(e, 16);
      std::string s;
      for (uint8_t c : b) s += StrFormat("%02X ", c);
      if (!s.empty()) s.pop_back();
      if (e.GetSize() > 16) s += " ...";
      return s;
    }
  }
}

void BlockLines(TreeWalk& w, EBMLElement& e, int depth) {
  std::vector<uint8_t> b = Head(e, kBlockHeaderBytes);
  uint64_t track = 0;
  int n = DecodeVIntBounded(b.data(), b.size(), &track);
  if (n <= 0 || b.size() < size_t(n) + 3) {
    w.Add(depth, "(block header cannot be read)");
    return;
  }
  const int16_t rel = int16_t(uint16_t(b[size_t(n)] << 8 | b[size_t(n) + 1]));
  const uint8_t flags = b[size_t(n) + 2];
  size_t p = size_t(n) + 3;
  const int lacing = (flags >> 1) & 3;
  static const char* kLacing[] = {"none", "xiph", "const", "EBML"};
  w.Add(depth, StrFormat("stream: %llu", static_cast<unsigned long long>(track)));
  w.Add(depth, StrFormat("lacing: %s", kLacing[lacing]));
  const uint64_t payload = e.GetSize();
  std::vector<uint64_t> sizes;
  bool ok = true;
  if (lacing == 0) {
    sizes.push_back(payload - p);
  } else if (p < b.size()) {
    const int count = b[p++] + 1;
    uint64_t used = 0;
    if (lacing == 2) {  // const
      uint64_t each = (payload - p) / uint64_t(count);
      sizes.assign(size_t(count), each);
    } else {
      for (int i = 0; i + 1 < count && ok; ++i) {
        uint64_t s = 0;
        if (lacing == 1) {  // xiph
          for (;;) {
            if (p >= b.size()) { ok = false; break; }
            uint8_t v = b[p++];
            s += v;
            if (v != 255) break;
          }
        } else if (i == 0) {
          int m = DecodeVIntBounded(b.data() + p, b.size() - p, &s);
          if (m <= 0) ok = false;
          p += size_t(m > 0 ? m : 0);
        } else {
          int64_t d = 0;
          int m = DecodeSVIntBounded(b.data() + p, b.size() - p, &d);
          if (m <= 0) ok = false;
          p += size_t(m > 0 ? m : 0);
          s = uint64_t(int64_t(sizes.back()) + d);
        }
        sizes.push_back(s);
        used += s;
      }
      if (ok && used + p <= payload) sizes.push_back(payload - p - used);
      else ok = false;
    }
  } else {
    ok = false;
  }
  if (!ok) {
    w.Add(depth, "(lace header cannot be read)");
  } else {
    std::string list;
    for (size_t i = 0; i < sizes.size() && i < 32; ++i) list += (i ? ", " : "") + FormatGrouped(int64_t(sizes[i]));
    if (sizes.size() > 32) list += ", ...";
    w.Add(depth, StrFormat("number of frames: %d (%s)", int(sizes.size()), list.c_str()));
    uint64_t total = 0;
    for (uint64_t s : sizes) total += s;
    w.Add(depth, StrFormat("frame size: %s bytes", FormatGrouped(int64_t(total)).c_str()));
  }
  w.Add(depth, StrFormat("time code, relative to cluster: %d", int(rel)));
  const int64_t abs = w.clusterTimecode + rel;
  w.Add(depth, StrFormat("absolute time code: %s", FormatClock(int64_t(double(abs) * double(w.timecodeScale) / 1e6)).c_str()));
}

void Walk(TreeWalk& w, EBMLElement& parent, int depth) {
  if (depth > kMaxDepth) {
    w.Add(depth, "(nesting too deep; the rest of this element is left out)");
    return;
  }
  for (EBMLElementPtr c = parent.GetFirstChild(); c; c = c->GetNextSibling()) {
    if (w.Full()) return;
    const int64_t pos = w.absolute ? c->GetStart() : c->GetRelativeStart();
    const char* name = c->GetInfo() ? c->GetTypeString() : "unknown ID";
    std::string line = StrFormat("%s, %s bytes at %s", name,
                                 c->IsSizeUnknown() && !c->IsMaster() ? "unknown" : FormatGrouped(int64_t(c->GetSize())).c_str(),
                                 FormatGrouped(pos).c_str());
    if (c->IsSizeUnknown()) line += " (size unknown)";
    if (c->WasCut()) line += StrFormat(" (written size %s, cut)", FormatGrouped(int64_t(c->GetWrittenSize())).c_str());
    const int code = c->GetTypeCode();
    if (!c->IsMaster() && c->GetInfo()) line += ": " + LeafValue(*c);
    w.Add(depth, line);
    if (code == ETC_CLUSTERTIMECODE && c->GetSize() <= 8) w.clusterTimecode = int64_t(c->AsUInt());
    if (code == ETC_TIMECODESCALE && c->GetSize() <= 8 && c->AsUInt() > 0) w.timecodeScale = c->AsUInt();
    if (code == ETC_SIMPLEBLOCK || code == ETC_BLOCK) BlockLines(w, *c, depth + 1);
    if (c->IsMaster()) {
      if (code == ETC_CLUSTER) w.clusterTimecode = 0;
      Walk(w, *c, depth + 1);
      if (w.cut) return;
    }
    c->Release();
  }
}

}  // namespace

std::vector<std::string> BuildEBMLTree(BYTESTREAM* stream, bool absolute, size_t maxLines) {
  std::vector<std::string> lines;
  if (!stream) return lines;
  EBMLREADCACHE cache(stream);
  EBMLElementPtr root = EBMLElement::CreateRoot(&cache);
  TreeWalk w{lines, maxLines, absolute};
  std::vector<std::string> problems;
  {
    class Capture final : public IMessageSink {
    public:
      explicit Capture(std::vector<std::string>& l) : list(l), scope(this) {}
      int ShowMessage(const std::string& t, const std::string&, int) override {
        LogLine(0, t);
        return MSG_ANSWER_OK;
      }
      void LogLine(int, const std::string& t) override {
        if (list.size() < 200) list.push_back(t);
      }

    private:
      std::vector<std::string>& list;
      ThreadMessageSink scope;
    } capture(problems);
    if (root) Walk(w, *root, 0);
  }
  if (w.cut) lines.push_back(StrFormat("(tree cut after %s lines)", FormatGrouped(int64_t(maxLines)).c_str()));
  if (lines.empty()) lines.push_back("(no EBML element found)");
  if (!problems.empty()) {
    lines.push_back(std::string());
    lines.push_back("The file is damaged; the parser reported:");
    AppendLines(lines, problems, "  ");
  }
  return lines;
}
