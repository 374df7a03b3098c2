#include "mp4/mp4reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "mp4/mp4codecs.h"

namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// Bounds-checked big-endian reads over a box's bytes; a read past the end gives 0 and
// clears ok.
class Bytes {
public:
  Bytes(const uint8_t* d, size_t len) : p(d), n(len) {}
  bool ok = true;
  size_t Left() const { return at <= n ? n - at : 0; }
  size_t Pos() const { return at; }
  const uint8_t* Here() const { return p + std::min(at, n); }
  bool Has(size_t k) const { return ok && Left() >= k; }
  void Skip(size_t k) {
    if (!Has(k)) {
      ok = false;
      at = n;
      return;
    }
    at += k;
  }
  uint64_t Read(int bytes) {
    if (!Has(size_t(bytes))) {
      ok = false;
      at = n;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[at++];
    return v;
  }
  uint8_t U8() { return uint8_t(Read(1)); }
  uint16_t U16() { return uint16_t(Read(2)); }
  uint32_t U32() { return uint32_t(Read(4)); }
  uint64_t U64() { return Read(8); }

private:
  const uint8_t* p;
  size_t n;
  size_t at = 0;
};

// Calls f(type, payload, size, offset of the box in the buffer) for every whole child box
// in p..p+n; stops at a box whose size does not fit. False when such a box was found.
bool ForEachBox(const uint8_t* p, size_t n, const std::function<void(uint32_t, const uint8_t*, size_t)>& f) {
  size_t at = 0;
  while (n - at >= 8) {
    Bytes b(p + at, n - at);
    uint64_t size = b.U32();
    const uint32_t type = b.U32();
    size_t header = 8;
    if (size == 1) {
      if (!b.Has(8)) return false;
      size = b.U64();
      header = 16;
    } else if (size == 0) {
      size = n - at;
    }
    if (size < header || size > n - at) return false;
    f(type, p + at + header, size_t(size) - header);
    at += size_t(size);
  }
  return at == n || n - at < 8;
}

// The payload of the first child of that type; null when there is none.
const uint8_t* FindBox(const uint8_t* p, size_t n, uint32_t type, size_t* len) {
  const uint8_t* found = nullptr;
  ForEachBox(p, n, [&](uint32_t t, const uint8_t* q, size_t k) {
    if (!found && t == type) {
      found = q;
      *len = k;
    }
  });
  return found;
}

std::string Language15(uint16_t v) {
  if (v == 0x7FFF || v == 0) return v == 0 ? "eng" : "und";
  if (v < 0x400) {
    // Macintosh language codes.
    static const char* const mac[] = {"eng", "fre", "ger", "ita", "dut", "swe", "spa", "dan",
                                      "por", "nor", "heb", "jpn", "ara", "fin", "gre", "ice",
                                      "mlt", "tur", "hrv", "chi", "urd", "hin", "tha", "kor"};
    return v < sizeof(mac) / sizeof(mac[0]) ? mac[v] : "und";
  }
  std::string s;
  for (int shift = 10; shift >= 0; shift -= 5) {
    const int c = (v >> shift) & 0x1F;
    if (c < 1 || c > 26) return "und";
    s += char('a' + c - 1);
  }
  return s;
}

// Text up to the first zero or the end, at most limit bytes.
std::string CText(const uint8_t* p, size_t n, size_t limit = 1024) {
  n = std::min(n, limit);
  size_t k = 0;
  while (k < n && p[k]) k++;
  return std::string(reinterpret_cast<const char*>(p), k);
}

// The value of an ilst item ("data" box: type, locale, value) or of a QuickTime text
// atom (length, language, text).
std::string ItemText(const uint8_t* p, size_t n) {
  size_t len = 0;
  if (const uint8_t* d = FindBox(p, n, Tag("data"), &len)) return len > 8 ? CText(d + 8, len - 8) : std::string();
  Bytes b(p, n);
  const uint16_t k = b.U16();
  b.Skip(2);
  if (!b.ok || k > b.Left()) return std::string();
  return CText(b.Here(), k);
}

// A meta box is a full box in ISO files and a plain container in QuickTime ones.
const uint8_t* MetaChildren(const uint8_t* p, size_t n, size_t* len) {
  if (n >= 12 && std::memcmp(p + 4, "hdlr", 4) == 0) {
    *len = n;
    return p;
  }
  if (n < 4) return nullptr;
  *len = n - 4;
  return p + 4;
}

constexpr uint32_t kNameItem = 0xA96E616D;  // "\xA9nam"

// The name item of a meta box's ilst.
std::string TitleOfMeta(const uint8_t* p, size_t n) {
  size_t ml = 0;
  const uint8_t* m = MetaChildren(p, n, &ml);
  size_t il = 0;
  const uint8_t* ilst = m ? FindBox(m, ml, Tag("ilst"), &il) : nullptr;
  size_t nl = 0;
  const uint8_t* nam = ilst ? FindBox(ilst, il, kNameItem, &nl) : nullptr;
  return nam ? ItemText(nam, nl) : std::string();
}

std::string TitleOfUdta(const uint8_t* p, size_t n) {
  std::string t;
  ForEachBox(p, n, [&](uint32_t type, const uint8_t* q, size_t k) {
    if (!t.empty()) return;
    if (type == kNameItem)
      t = ItemText(q, k);
    else if (type == Tag("name"))
      t = CText(q, k);
    else if (type == Tag("meta"))
      t = TitleOfMeta(q, k);
  });
  return t;
}

int64_t Clamp64(__int128 v) {
  constexpr int64_t lim = INT64_MAX / 4;
  return v > lim ? lim : v < -lim ? -lim : int64_t(v);
}

}  // namespace

std::string Mp4TypeText(uint32_t type) {
  std::string s;
  for (int i = 3; i >= 0; i--) {
    const char c = char((type >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) || uint8_t(c) == 0xA9 ? c : '?';
  }
  if (uint8_t(s[0]) == 0xA9) s = "\xC2\xA9" + s.substr(1);  // the copyright sign as UTF-8
  return s;
}

bool ProbeMp4(BYTESTREAM* s) {
  if (!s || s->Seek(0) != 1) return false;
  uint8_t h[16];
  int64_t pos = 0;
  const int64_t size = s->GetSize();
  // At most a few leading boxes; the movie's boxes follow a known first one.
  for (int i = 0; i < 4; i++) {
    if (s->Seek(pos) != 1 || s->Read(h, 16) < 8) return false;
    uint64_t len = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
    const uint32_t type = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    if (len == 1) {
      len = 0;
      for (int k = 8; k < 16; k++) len = len << 8 | h[k];
      if (len < 16) return false;
    } else if (len == 0) {
      return type == Tag("mdat") && i > 0;
    } else if (len < 8) {
      return false;
    }
    if (type == Tag("ftyp")) return i == 0 && len >= 16 && len <= 4096;
    if (type == Tag("moov")) return true;
    if (type != Tag("mdat") && type != Tag("free") && type != Tag("skip") && type != Tag("wide") && type != Tag("pnot"))
      return false;
    if (type == Tag("mdat") && i > 0) return true;
    pos += int64_t(len);
    if (size > 0 && pos >= size) return false;
  }
  return false;
}

Mp4Track* Mp4Reader::TrackById(uint32_t id) {
  for (Mp4Track& t : tracks)
    if (t.id == id) return &t;
  return nullptr;
}

void Mp4Reader::NoteDamage(int64_t at) {
  if (at >= 0 && (damagePos < 0 || at < damagePos)) damagePos = at;
}

int64_t Mp4Reader::TicksToNs(int64_t ticks, uint32_t timescale) const {
  if (timescale == 0) return 0;
  return Clamp64(static_cast<__int128>(ticks) * 1000000000 / timescale);
}

int64_t Mp4Reader::PresentationNs(const Mp4Track& t, int64_t cts) const {
  return Clamp64(static_cast<__int128>(t.emptyEditNs) + TicksToNs(cts - t.mediaTime, t.timescale) + biasNs);
}

int Mp4Reader::ReadBytes(uint64_t offset, uint32_t size, uint8_t* out) {
  if (!stream) return -1;
  if (offset > uint64_t(fileSize) || size > uint64_t(fileSize) - offset) return 0;
  if (stream->Seek(int64_t(offset)) != 1) return -1;
  uint32_t got = 0;
  while (got < size) {
    const int r = stream->Read(out + got, int(std::min<uint32_t>(size - got, 1u << 30)));
    if (r <= 0) return r == 0 ? 0 : -1;
    got += uint32_t(r);
  }
  return 1;
}

int Mp4Reader::ReadSample(const Mp4Sample& s, ByteBuffer& out) {
  if (s.size > kMaxSampleSize) return 0;
  // The read fills every byte, so the room is not zeroed first; a failed read leaves none.
  out.ResizeForOverwrite(s.size);
  if (s.size == 0) return 1;
  const int r = ReadBytes(s.offset, s.size, out.Data());
  if (r != 1) out.Resize(0);
  return r;
}

int Mp4Reader::Open(BYTESTREAM* s) {
  stream = s;
  tracks.clear();
  chapters.clear();
  topBoxes.clear();
  warnings.clear();
  error.clear();
  if (!s) {
    error = "no stream";
    return -1;
  }
  fileSize = std::max<int64_t>(0, s->GetSize());
  // The top level: every box's place, the movie box and the fragments.
  int64_t pos = 0, moovAt = -1, moovSize = 0;
  std::vector<std::pair<int64_t, int64_t>> moofs;
  while (fileSize - pos >= 8) {
    uint8_t h[16];
    if (s->Seek(pos) != 1 || s->Read(h, 8) != 8) break;
    uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
    const uint32_t type = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    int64_t header = 8;
    if (size == 1) {
      if (s->Read(h + 8, 8) != 8) break;
      size = 0;
      for (int k = 8; k < 16; k++) size = size << 8 | h[k];
      header = 16;
    } else if (size == 0) {
      size = uint64_t(fileSize - pos);
    }
    if (size < uint64_t(header) || size > uint64_t(INT64_MAX / 2)) {
      warnings.push_back("box '" + Mp4TypeText(type) + "' at byte " + std::to_string(pos) +
                         " has a size that cannot be");
      NoteDamage(pos);
      break;
    }
    topBoxes.push_back({type, pos, int64_t(size)});
    if (topBoxes.size() == 1 && type == Tag("ftyp") && size >= 16) {
      uint8_t brand[4];
      if (s->Read(brand, 4) == 4 && std::memcmp(brand, "qt  ", 4) == 0) quickTime = true;
    }
    const bool cut = size > uint64_t(fileSize - pos);
    if (cut) {
      truncated = true;
      NoteDamage(fileSize);
      warnings.push_back("box '" + Mp4TypeText(type) + "' at byte " + std::to_string(pos) +
                         " runs past the end of the file");
    }
    if (type == Tag("moov") && moovAt < 0 && !cut) {
      moovAt = pos + header;
      moovSize = int64_t(size) - header;
    } else if (type == Tag("moof") && !cut) {
      moofs.push_back({pos, int64_t(size)});
    }
    if (cut) break;
    pos += int64_t(size);
  }
  if (topBoxes.empty() && fileSize < 8) {
    error = "the file is too short";
    return -1;
  }
  if (moovAt < 0) {
    error = "it has no movie box (moov)";
    return -1;
  }
  if (uint64_t(moovSize) > kMaxMovieBox) {
    error = "its movie box is larger than " + std::to_string(kMaxMovieBox >> 20) + " MiB";
    return -1;
  }
  std::vector<uint8_t> moov(static_cast<size_t>(moovSize));
  if (ReadBytes(uint64_t(moovAt), uint32_t(moovSize), moov.data()) != 1) {
    error = "its movie box cannot be read";
    return -1;
  }
  if (ParseMovie(moov.data(), moov.size()) != 1) return -1;
  moov.clear();
  moov.shrink_to_fit();
  for (const auto& [at, size] : moofs) {
    if (uint64_t(size) > kMaxFragmentBox) {
      warnings.push_back("fragment at byte " + std::to_string(at) + " is too large; the rest is left out");
      NoteDamage(at);
      break;
    }
    std::vector<uint8_t> moof(static_cast<size_t>(size));
    if (ReadBytes(uint64_t(at), uint32_t(size), moof.data()) != 1) break;
    fragmented = true;
    const auto moofAt = at;  // clang 14 cannot capture a structured binding
    // The box header is read again by the child walk.
    ForEachBox(moof.data(), moof.size(), [&](uint32_t type, const uint8_t* q, size_t k) {
      if (type == Tag("moof")) ParseFragment(q, k, moofAt);
    });
  }
  FinishTracks();
  return 1;
}

int Mp4Reader::ParseMovie(const uint8_t* p, size_t n) {
  bool sawTrack = false;
  // mvhd first: tracks need the movie's timescale.
  size_t len = 0;
  if (const uint8_t* mvhd = FindBox(p, n, Tag("mvhd"), &len)) {
    Bytes b(mvhd, len);
    const int version = b.U8();
    b.Skip(3);
    b.Skip(version == 1 ? 16 : 8);
    movieTimescale = b.U32();
    movieDuration = version == 1 ? b.U64() : b.U32();
    if (!b.ok) movieTimescale = 0;
  }
  std::vector<uint8_t> udtaTitle;
  ForEachBox(p, n, [&](uint32_t type, const uint8_t* q, size_t k) {
    if (type == Tag("trak")) {
      sawTrack = true;
      ParseTrack(q, k, movieTimescale);
    } else if (type == Tag("udta")) {
      if (title.empty()) title = TitleOfUdta(q, k);
      size_t cl = 0;
      if (const uint8_t* chpl = FindBox(q, k, Tag("chpl"), &cl)) {
        Bytes b(chpl, cl);
        const int version = b.U8();
        b.Skip(3);
        if (version == 1) b.Skip(4);
        const int count = b.U8();
        for (int i = 0; i < count && b.ok && chapters.size() < kMaxChapters; i++) {
          const uint64_t start = b.U64();  // 100 ns units
          const int tl = b.U8();
          if (!b.Has(size_t(tl))) break;
          std::string text(reinterpret_cast<const char*>(b.Here()), size_t(tl));
          b.Skip(size_t(tl));
          chapters.push_back({Clamp64(static_cast<__int128>(start) * 100), text});
        }
      }
    } else if (type == Tag("meta") && title.empty()) {
      // A movie-level meta box (outside udta) in some files.
      title = TitleOfMeta(q, k);
    } else if (type == Tag("mvex")) {
      ForEachBox(q, k, [&](uint32_t t2, const uint8_t* r, size_t m) {
        if (t2 != Tag("trex")) return;
        Bytes b(r, m);
        b.Skip(4);
        const uint32_t id = b.U32();
        b.Skip(4);  // sample description index
        const uint32_t d = b.U32(), sz = b.U32(), fl = b.U32();
        if (!b.ok) return;
        if (Mp4Track* t = TrackById(id)) {
          t->trexDuration = d;
          t->trexSize = sz;
          t->trexFlags = fl;
        }
      });
    }
  });
  if (!sawTrack) {
    error = "its movie box holds no track";
    return -1;
  }
  return 1;
}

void Mp4Reader::ParseTrack(const uint8_t* p, size_t n, uint32_t movieTs) {
  Mp4Track t;
  size_t len = 0;
  if (const uint8_t* tkhd = FindBox(p, n, Tag("tkhd"), &len)) {
    Bytes b(tkhd, len);
    const int version = b.U8();
    const uint32_t flags = uint32_t(b.Read(3));
    t.enabled = (flags & 1) != 0;
    b.Skip(version == 1 ? 16 : 8);
    t.id = b.U32();
  }
  if (const uint8_t* tref = FindBox(p, n, Tag("tref"), &len)) {
    size_t cl = 0;
    if (const uint8_t* chap = FindBox(tref, len, Tag("chap"), &cl)) {
      Bytes b(chap, cl);
      t.chapterTrackId = b.U32();
    }
  }
  const uint8_t* mdia = FindBox(p, n, Tag("mdia"), &len);
  if (!mdia) return;
  const size_t mdiaLen = len;
  if (const uint8_t* mdhd = FindBox(mdia, mdiaLen, Tag("mdhd"), &len)) {
    Bytes b(mdhd, len);
    const int version = b.U8();
    b.Skip(3);
    b.Skip(version == 1 ? 16 : 8);
    t.timescale = b.U32();
    t.mediaDuration = version == 1 ? b.U64() : b.U32();
    const uint16_t lang = b.U16();
    if (b.ok) t.language = Language15(lang & 0x7FFF);
    if (!b.ok) t.timescale = 0;
  }
  if (const uint8_t* elng = FindBox(mdia, mdiaLen, Tag("elng"), &len)) {
    if (len > 4) {
      std::string tagText = CText(elng + 4, len - 4, 64);
      // A plain three-letter code replaces mdhd's; longer tags are left to it.
      if (tagText.size() == 3) t.language = tagText;
    }
  }
  if (const uint8_t* hdlr = FindBox(mdia, mdiaLen, Tag("hdlr"), &len)) {
    Bytes b(hdlr, len);
    b.Skip(8);
    t.handler = b.U32();
  }
  switch (t.handler) {
    case Tag("vide"): t.kind = MP4TRACK_VIDEO; break;
    case Tag("soun"): t.kind = MP4TRACK_AUDIO; break;
    case Tag("sbtl"):
    case Tag("text"):
    case Tag("subt"): t.kind = MP4TRACK_SUBTITLE; break;
    default: break;
  }
  if (const uint8_t* udta = FindBox(p, n, Tag("udta"), &len)) t.name = TitleOfUdta(udta, len);

  // Edit list: leading empty edits delay the track; the first media edit says where its
  // presentation starts.
  if (const uint8_t* edts = FindBox(p, n, Tag("edts"), &len)) {
    size_t el = 0;
    if (const uint8_t* elst = FindBox(edts, len, Tag("elst"), &el)) {
      Bytes b(elst, el);
      const int version = b.U8();
      b.Skip(3);
      const uint32_t count = b.U32();
      const size_t entry = version == 1 ? 20 : 12;
      uint64_t empty = 0;
      bool media = false;
      for (uint32_t i = 0; i < count && b.Has(entry); i++) {
        const uint64_t dur = version == 1 ? b.U64() : b.U32();
        const int64_t mt = version == 1 ? int64_t(b.U64()) : int64_t(int32_t(b.U32()));
        b.Skip(4);
        if (mt == -1) {
          if (!media) empty = std::min<uint64_t>(empty + dur, uint64_t(INT64_MAX / 4));
          continue;
        }
        if (media) {
          t.editsIgnored = true;
          break;
        }
        media = true;
        t.mediaTime = std::max<int64_t>(0, mt);
      }
      t.emptyEditNs = TicksToNs(int64_t(empty), movieTs);
    }
  }

  const uint8_t* minf = FindBox(mdia, mdiaLen, Tag("minf"), &len);
  size_t sl = 0;
  const uint8_t* stbl = minf ? FindBox(minf, len, Tag("stbl"), &sl) : nullptr;
  if (!stbl) {
    tracks.push_back(std::move(t));
    return;
  }
  Mp4SampleTable& st = t.samples;
  uint32_t sizeCount = 0;
  ForEachBox(stbl, sl, [&](uint32_t type, const uint8_t* q, size_t k) {
    Bytes b(q, k);
    b.Skip(4);  // version and flags
    switch (type) {
      case Tag("stsd"): {
        const uint32_t count = b.U32();
        if (count == 0 || !b.ok) break;
        // The first entry describes the track.
        ForEachBox(b.Here(), b.Left(), [&](uint32_t format, const uint8_t* e, size_t el) {
          if (t.format == 0) DescribeSampleEntry(t, format, e, el);
        });
        break;
      }
      case Tag("stts"): {
        const uint32_t count = b.U32();
        if (!b.ok || count > b.Left() / 8) {
          t.tablesDisagree = true;
          break;
        }
        st.times.reserve(count);
        for (uint32_t i = 0; i < count; i++) {
          const uint32_t c = b.U32(), d = b.U32();
          st.times.push_back({c, d});
        }
        break;
      }
      case Tag("ctts"): {
        const uint32_t count = b.U32();
        if (!b.ok || count > b.Left() / 8) {
          t.tablesDisagree = true;
          break;
        }
        st.offsets.reserve(count);
        for (uint32_t i = 0; i < count; i++) {
          const uint32_t c = b.U32();
          // Version 0 is unsigned, but writers store negative offsets in it too.
          st.offsets.push_back({c, int32_t(b.U32())});
        }
        break;
      }
      case Tag("stsc"): {
        const uint32_t count = b.U32();
        if (!b.ok || count > b.Left() / 12) {
          t.tablesDisagree = true;
          break;
        }
        for (uint32_t i = 0; i < count; i++) {
          const uint32_t first = b.U32(), spc = b.U32();
          b.Skip(4);
          // First chunks ascend from 1; a run that does not is where the table stops.
          if (first == 0 || (!st.chunkRuns.empty() && first - 1 <= st.chunkRuns.back().firstChunk)) {
            t.tablesDisagree = true;
            break;
          }
          st.chunkRuns.push_back({first - 1, spc});
        }
        break;
      }
      case Tag("stsz"): {
        const uint32_t fixed = b.U32(), count = b.U32();
        if (!b.ok) break;
        st.fixedSize = fixed;
        sizeCount = count;
        if (fixed == 0) {
          if (count > b.Left() / 4) {
            t.tablesDisagree = true;
            sizeCount = uint32_t(b.Left() / 4);
          }
          st.sizes.resize(sizeCount);
          for (uint32_t i = 0; i < sizeCount; i++) st.sizes[i] = b.U32();
        }
        break;
      }
      case Tag("stz2"): {
        b.Skip(3);
        const int field = b.U8();
        const uint32_t count = b.U32();
        if (!b.ok || (field != 4 && field != 8 && field != 16)) break;
        const uint64_t bytes = (uint64_t(count) * uint64_t(field) + 7) / 8;
        sizeCount = count;
        if (bytes > b.Left()) {
          t.tablesDisagree = true;
          sizeCount = uint32_t(uint64_t(b.Left()) * 8 / uint64_t(field));
        }
        st.sizes.resize(sizeCount);
        const uint8_t* d = b.Here();
        for (uint32_t i = 0; i < sizeCount; i++) {
          if (field == 4)
            st.sizes[i] = (i & 1) ? (d[i / 2] & 0x0F) : (d[i / 2] >> 4);
          else if (field == 8)
            st.sizes[i] = d[i];
          else
            st.sizes[i] = uint32_t(d[2 * i]) << 8 | d[2 * i + 1];
        }
        break;
      }
      case Tag("stco"):
      case Tag("co64"): {
        const uint32_t count = b.U32();
        const size_t each = type == Tag("co64") ? 8 : 4;
        if (!b.ok || count > b.Left() / each) {
          t.tablesDisagree = true;
          break;
        }
        st.chunkOffsets.resize(count);
        for (uint32_t i = 0; i < count; i++) st.chunkOffsets[i] = each == 8 ? b.U64() : b.U32();
        break;
      }
      case Tag("stss"): {
        const uint32_t count = b.U32();
        if (!b.ok || count > b.Left() / 4) {
          t.tablesDisagree = true;
          break;
        }
        st.allSync = false;
        st.syncSamples.reserve(count);
        for (uint32_t i = 0; i < count; i++) {
          const uint32_t v = b.U32();
          if (v == 0 || (!st.syncSamples.empty() && v - 1 <= st.syncSamples.back())) continue;
          st.syncSamples.push_back(v - 1);
        }
        break;
      }
      default: break;
    }
  });
  // QuickTime PCM: a sample is one sample of every channel, whatever stsz says.
  if (t.pcm != MP4PCM_NONE && st.sizes.empty() && t.pcmFrameBytes > 0) st.fixedSize = uint32_t(t.pcmFrameBytes);
  // Samples of one fixed size cannot outnumber the bytes of the file.
  if (st.sizes.empty() && st.fixedSize > 0 && sizeCount > uint64_t(fileSize) / st.fixedSize) {
    sizeCount = uint32_t(uint64_t(fileSize) / st.fixedSize);
    t.tablesDisagree = true;
  }
  t.tableSizeCount = sizeCount;
  tracks.push_back(std::move(t));
}

void Mp4Reader::ParseFragment(const uint8_t* p, size_t n, int64_t moofOffset) {
  int64_t nextBase = moofOffset;
  ForEachBox(p, n, [&](uint32_t type, const uint8_t* q, size_t k) {
    if (type != Tag("traf")) return;
    size_t len = 0;
    const uint8_t* tfhd = FindBox(q, k, Tag("tfhd"), &len);
    if (!tfhd) return;
    Bytes h(tfhd, len);
    h.Skip(1);
    const uint32_t flags = uint32_t(h.Read(3));
    Mp4Track* t = TrackById(h.U32());
    if (!t || !h.ok) return;
    int64_t base = nextBase;
    if (flags & 0x1)
      base = int64_t(std::min<uint64_t>(h.U64(), uint64_t(INT64_MAX / 2)));
    else if (flags & 0x20000)
      base = moofOffset;
    if (flags & 0x2) h.Skip(4);
    uint32_t defDuration = t->trexDuration, defSize = t->trexSize, defFlags = t->trexFlags;
    if (flags & 0x8) defDuration = h.U32();
    if (flags & 0x10) defSize = h.U32();
    if (flags & 0x20) defFlags = h.U32();
    if (!h.ok) return;
    Mp4SampleTable& st = t->samples;
    // Tables from the movie box go first; their sizes become explicit.
    if (st.sizes.empty() && t->tableSizeCount > 0) {
      st.Settle(t->tableSizeCount);
      st.sizes.assign(st.count, st.fixedSize);
    }
    t->tableSizeCount = 0;
    if (const uint8_t* tfdt = FindBox(q, k, Tag("tfdt"), &len)) {
      Bytes b(tfdt, len);
      const int version = b.U8();
      b.Skip(3);
      const uint64_t dt = version == 1 ? b.U64() : b.U32();
      if (b.ok) {
        const int64_t next = int64_t(std::min<uint64_t>(dt, uint64_t(INT64_MAX / 4)));
        st.MoveNextDts(next, t->fragmentEnd);
        t->fragmentEnd = next;
      }
    }
    int64_t dataEnd = base;
    ForEachBox(q, k, [&](uint32_t t2, const uint8_t* r, size_t m) {
      if (t2 != Tag("trun")) return;
      Bytes b(r, m);
      b.Skip(1);  // version: offsets are read signed either way
      const uint32_t tf = uint32_t(b.Read(3));
      uint32_t count = b.U32();
      int64_t offset = dataEnd;
      if (tf & 0x1) offset = base + int64_t(int32_t(b.U32()));
      uint32_t firstFlags = defFlags;
      const bool hasFirst = (tf & 0x4) != 0;
      if (hasFirst) firstFlags = b.U32();
      if (!b.ok) return;
      const size_t each = size_t((tf & 0x100) ? 4 : 0) + ((tf & 0x200) ? 4 : 0) + ((tf & 0x400) ? 4 : 0) +
                          ((tf & 0x800) ? 4 : 0);
      if (each > 0 && count > b.Left() / each) {
        count = uint32_t(b.Left() / each);
        t->tablesDisagree = true;
      }
      // Samples described by defaults alone are bounded by the bytes they would take.
      if (each == 0) {
        const uint64_t room = offset >= 0 && offset < fileSize ? uint64_t(fileSize - offset) : 0;
        count = uint32_t(std::min<uint64_t>({count, defSize ? room / defSize : 0, 1u << 20}));
      }
      if (count == 0 || offset < 0) return;
      const bool hadOffsets = !st.offsets.empty();
      if ((tf & 0x800) && !hadOffsets && !st.sizes.empty()) st.offsets.push_back({uint32_t(st.sizes.size()), 0});
      st.AppendChunk(uint64_t(offset), count);
      uint64_t bytes = 0;
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t d = (tf & 0x100) ? b.U32() : defDuration;
        const uint32_t sz = (tf & 0x200) ? b.U32() : defSize;
        const uint32_t fl = (tf & 0x400) ? b.U32() : (i == 0 && hasFirst) ? firstFlags : defFlags;
        int32_t cto = 0;
        if (tf & 0x800) {
          const uint32_t v = b.U32();
          cto = int32_t(v);  // as for ctts: negative offsets are met in version 0 too
        }
        st.AppendTime(d);
        st.AppendSize(sz);
        if ((tf & 0x800) || !st.offsets.empty()) st.AppendOffset(cto);
        st.AppendSync((fl & 0x10000) == 0);
        bytes += sz;
        t->fragmentEnd = std::min<int64_t>(t->fragmentEnd + d, INT64_MAX / 4);
      }
      dataEnd = int64_t(std::min<uint64_t>(uint64_t(offset) + bytes, uint64_t(INT64_MAX / 2)));
    });
    nextBase = dataEnd;
  });
}

void Mp4Reader::FinishTracks() {
  int64_t endNs = -1;
  for (Mp4Track& t : tracks) {
    Mp4SampleTable& st = t.samples;
    const uint32_t described = st.sizes.empty() ? t.tableSizeCount : uint32_t(st.sizes.size());
    if (!st.Settle(described)) t.tablesDisagree = true;
    if (st.allSync == false) {
      // Sync samples beyond the count mean nothing.
      while (!st.syncSamples.empty() && st.syncSamples.back() >= st.count) st.syncSamples.pop_back();
    }
    if (t.timescale == 0 && t.kind != MP4TRACK_OTHER) {
      t.tablesDisagree = true;
      st.count = 0;
    }
    if (t.tablesDisagree) {
      warnings.push_back("track " + std::to_string(t.id) +
                         ": its sample tables disagree; it is read as far as they agree (" + std::to_string(st.count) +
                         " samples)");
    }
    if (t.chapterTrackId)
      if (Mp4Track* c = TrackById(t.chapterTrackId)) c->isChapterTrack = true;
    if (t.kind == MP4TRACK_AUDIO && t.codecID == "A_OPUS") t.seekPreRollNs = 80000000;
    // The samples a decoder drops (Opus pre-skip) go as the track's codec delay; the part of
    // the edit that skips them is that delay, not a shift of the track.
    if (t.codecDelayNs > 0 && t.timescale > 0) {
      const int64_t ticks = int64_t(static_cast<__int128>(t.codecDelayNs) * t.timescale / 1000000000);
      t.mediaTime = std::max<int64_t>(0, t.mediaTime - ticks);
    }
    if (t.kind == MP4TRACK_AUDIO && t.codec.codec == CODEC_MPA && t.codecID.empty()) {
      // The layer is the first frame's.
      Mp4SampleCursor c;
      c.Reset(&st);
      Mp4Sample s;
      uint8_t h[4];
      if (c.Get(s) && s.size >= 4 && ReadBytes(s.offset, 4, h) == 1) DescribeMpegAudioFrame(t, h, 4);
      if (t.codecID.empty()) t.codec.codec = CODEC_UNKNOWN;
      t.codec.codecID = t.codecID;
    }
  }
  // The file's common shift: the earliest presentation (the first samples of each track)
  // becomes 0 when an edit would put it before 0, so that no frame is lost.
  int64_t least = 0;
  for (Mp4Track& t : tracks) {
    if (t.isChapterTrack || t.kind == MP4TRACK_OTHER) continue;
    Mp4SampleCursor c;
    c.Reset(&t.samples);
    Mp4Sample s;
    for (int i = 0; i < 64 && c.Get(s); i++, c.Next()) least = std::min(least, PresentationNs(t, s.cts));
  }
  biasNs = -least;
  for (Mp4Track& t : tracks) {
    if (t.kind == MP4TRACK_OTHER || t.samples.count == 0) continue;
    // The end of the last sample in decode order bounds the duration.
    uint64_t total = 0;
    for (const auto& r : t.samples.times) total += uint64_t(r.count) * r.delta;
    endNs = std::max(endNs, PresentationNs(t, t.samples.firstDts + int64_t(std::min<uint64_t>(total, INT64_MAX / 4))));
  }
  if (movieTimescale > 0 && movieDuration > 0 && movieDuration != UINT32_MAX && movieDuration != UINT64_MAX)
    durationNs = TicksToNs(int64_t(std::min<uint64_t>(movieDuration, INT64_MAX / 4)), movieTimescale);
  if (durationNs <= 0 || fragmented) durationNs = endNs;
  ReadChapterTrack();
}

void Mp4Reader::ReadChapterTrack() {
  Mp4Track* ct = nullptr;
  for (Mp4Track& t : tracks)
    if (t.isChapterTrack) ct = &t;
  if (!ct) return;
  std::vector<Mp4Chapter> found;
  Mp4SampleCursor c;
  c.Reset(&ct->samples);
  Mp4Sample s;
  ByteBuffer data;
  for (; c.Get(s) && found.size() < kMaxChapters; c.Next()) {
    if (s.size > 65536 || ReadSample(s, data) != 1) break;
    Bytes b(data.Data(), data.Length());
    const uint16_t len = b.U16();
    std::string text;
    if (b.ok && len <= b.Left()) text.assign(reinterpret_cast<const char*>(b.Here()), len);
    // Text samples may carry a UTF-16 byte order mark; those are left as they are.
    found.push_back({PresentationNs(*ct, s.cts) - biasNs, text});
  }
  // A chapter track is the fuller source; it replaces chpl entries.
  if (!found.empty()) chapters = std::move(found);
}
