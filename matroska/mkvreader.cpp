#include "matroska/mkvreader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/numtext.h"
#include "core/strutil.h"

namespace {
constexpr EBMLID ID(uint32_t v) { return EBMLID::FromValue(v); }

constexpr int kMaxSeekHeads = 64;
constexpr size_t kMaxClusterIndex = 1 << 20;
constexpr size_t kMaxCuePoints = 1 << 20;
constexpr size_t kMaxTracks = 4096;
constexpr int kMaxChapterDepth = 32;
constexpr size_t kMaxDecodedFrame = 64u << 20;  // a decoded frame larger than this is refused
constexpr int64_t kMaxQueuedBlocks = 200000;

void Msg(int level, int64_t pos, const std::string& text) { MKVParserMessage(level, pos, text); }

std::vector<uint8_t> BytesOf(EBMLElement& e) {
  const ByteBuffer* d = e.GetData();
  if (!d) return {};
  return std::vector<uint8_t>(d->Data(), d->Data() + d->Length());
}

uint64_t UIDOf(EBMLElement& e) {
  // UIDs are unsigned integers of up to 8 bytes; longer ones keep their last 8 bytes.
  const ByteBuffer* d = e.GetData();
  if (!d) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < d->Length(); i++) v = (v << 8) | d->Data()[i];
  return v;
}

// Children of a master, one at a time; the callback gets each child element.
template <typename F>
void ForEachChild(EBMLElement& parent, F&& f) {
  EBMLElementPtr c = parent.GetFirstChild();
  int64_t guard = 0;
  while (c && guard++ < 10000000) {
    f(*c);
    int64_t before = c->GetStart();
    EBMLElementPtr next = c->GetNextSibling();
    if (next && next->GetStart() <= before) break;  // no progress: damaged sizes
    c = std::move(next);
  }
}

bool InflateFrame(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = uInt(n);
  size_t cap = std::max<size_t>(n * 3, 4096);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out.size() >= kMaxDecodedFrame) break;
    size_t old = out.size();
    size_t grow = std::min(cap, kMaxDecodedFrame - old);
    out.resize(old + grow);
    zs.next_out = out.data() + old;
    zs.avail_out = uInt(grow);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(old + grow - zs.avail_out);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated input
    cap *= 2;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// Undoes one encoding on a piece of data (a frame or the codec private data).
bool DecodeOne(const MKVContentEncoding& e, const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  if (e.compAlgo == 0) return InflateFrame(in, n, out);
  if (e.compAlgo == 3) {
    out.assign(e.compSettings.begin(), e.compSettings.end());
    out.insert(out.end(), in, in + n);
    return true;
  }
  return false;
}
// Frame bytes read with a laced block's header so that its lace sizes are known before
// the frames are read.
constexpr size_t kLacePrefix = 256;

enum class LaceResult { kOk, kNoCount, kBad, kNeedMore };

// Lace sizes of a block of n bytes whose first avail bytes are at p; the block header
// ends at off. On success off is where the frames start. Any failure while bytes are
// missing asks for the whole block, which then decides.
LaceResult ParseLaces(const uint8_t* p, size_t avail, size_t n, size_t off, int lacing,
                      std::vector<uint32_t>& frameSizes, size_t& framesAt) {
  const bool partial = avail < n;
  auto fail = [&](LaceResult r) { return partial ? LaceResult::kNeedMore : r; };
  if (lacing == 0) {
    frameSizes.push_back(uint32_t(n - off));
    framesAt = off;
    return LaceResult::kOk;
  }
  if (off >= avail) return fail(LaceResult::kNoCount);
  int count = p[off++] + 1;
  std::vector<uint64_t> sizes;
  sizes.reserve(size_t(count));
  uint64_t sum = 0;
  if (lacing == 1) {  // Xiph
    for (int i = 0; i < count - 1; i++) {
      uint64_t s = 0;
      for (;;) {
        if (off >= avail) return fail(LaceResult::kBad);
        uint8_t v = p[off++];
        s += v;
        if (v != 255) break;
      }
      sizes.push_back(s);
      sum += s;
    }
  } else if (lacing == 3 && count > 1) {  // EBML: first size, then signed differences
    uint64_t first = 0;
    int l = DecodeVIntBounded(p + off, avail - off, &first);
    if (l == 0) return fail(LaceResult::kBad);
    off += size_t(l);
    sizes.push_back(first);
    sum = first;
    int64_t prev = int64_t(std::min<uint64_t>(first, INT64_MAX / 2));
    for (int i = 1; i < count - 1; i++) {
      int64_t diff = 0;
      int dl = DecodeSVIntBounded(p + off, avail - off, &diff);
      if (dl == 0) return fail(LaceResult::kBad);
      off += size_t(dl);
      int64_t s = prev + diff;
      if (s < 0 || s > int64_t(n)) return fail(LaceResult::kBad);
      sizes.push_back(uint64_t(s));
      sum += uint64_t(s);
      prev = s;
    }
  }
  if (lacing != 2) {
    if (off > n || sum > n - off) return fail(LaceResult::kBad);
    sizes.push_back(n - off - sum);
  } else {  // fixed
    size_t rest = n - off;
    if (rest % size_t(count) != 0) return fail(LaceResult::kBad);
    sizes.assign(size_t(count), rest / size_t(count));
  }
  for (uint64_t s : sizes) frameSizes.push_back(uint32_t(s));
  framesAt = off;
  return LaceResult::kOk;
}
}  // namespace

MatroskaReader::MatroskaReader() = default;
MatroskaReader::~MatroskaReader() { Close(); }

void MatroskaReader::Close() {
  segments.clear();
  root.reset();
  cache.reset();
  source = nullptr;
  cluster = ClusterState();
  current = 0;
}

// ---------------------------------------------------------------------------------------
// Opening

int MatroskaReader::Open(BYTESTREAM* stream, int flags) {
  Close();
  damagePos = -1;
  if (!stream) return -1;
  source = stream;
  cache = std::make_unique<EBMLREADCACHE>(stream);
  root = EBMLElement::CreateRoot(cache.get());
  if (root->GetSize() == 0) return -1;

  EBMLElementPtr first = root->GetFirstChild();
  if (!first || first->GetTypeCode() != ETC_EBML) {
    Msg(MKVMSG_FATAL, 0, "EBML header not found");
    return -1;
  }
  // Check the document type; other EBML documents are not Matroska.
  {
    EBMLElementList dt;
    first->Search(dt, ID(MKVID_DOCTYPE));
    if (!dt.empty()) {
      std::string type = dt[0]->AsString();
      if (type != "matroska" && type != "webm") {
        Msg(MKVMSG_FATAL, dt[0]->GetStart(), StrFormat("DocType '%s' is not Matroska", type.c_str()));
        return -1;
      }
    }
  }

  // One pass over the root: EBML headers and Segments.
  bool lastIsSegment = false;
  EBMLElementPtr e = std::move(first);
  while (e) {
    lastIsSegment = false;
    if (e->GetTypeCode() == ETC_SEGMENT) {
      auto seg = std::make_unique<MKVSegment>();
      bool unknown = e->IsSizeUnknown();
      seg->element = std::move(e);
      segments.push_back(std::move(seg));
      lastIsSegment = true;
      // A Segment of unknown size runs to the end of the file.
      if (unknown) break;
      EBMLElement* s = segments.back()->element.get();
      e = s->GetNextSibling();
      continue;
    }
    EBMLElementPtr next = e->GetNextSibling();
    if (next && next->GetStart() <= e->GetStart()) break;
    e = std::move(next);
  }
  if (segments.empty()) {
    Msg(MKVMSG_FATAL, 0, "No Segment found!");
    return -1;
  }
  if (flags & MKVOPEN_SEGMENTS_ONLY) return 1;

  for (size_t i = 0; i < segments.size(); i++) {
    // Discovery works on the selected Segment.
    current = int(i);
    auto& seg = segments[i];
    if (DiscoverSegment(*seg, flags) != 1) {
      Msg(MKVMSG_FATAL, seg->element->GetStart(), "Error trying to read SegmentInfo!");
      return -1;
    }
    seg->relativeTime = (flags & MKVOPEN_RELATIVE_TIME) || !seg->prevUID.empty() || !seg->prevFilename.empty();
  }

  totalDurationNs = 0;
  for (size_t i = 0; i < segments.size(); i++) {
    current = int(i);
    int64_t d = GetSegmentDurationNs();
    if (d > 0) totalDurationNs += d;
  }
  current = 0;

  EBMLElement* firstSeg = segments.front()->element.get();
  EBMLElement* lastSeg = segments.back()->element.get();
  if (lastIsSegment && !lastSeg->IsSizeUnknown() && lastSeg->GetEnd() < cache->GetSize() && lastSeg->HasNextSibling())
    Damage(lastSeg->GetEnd(), "end of last segment is not end of file");
  firstSegmentCut = !IsUnknownSize(firstSeg->GetWrittenSize(), 8) && firstSeg->WasCut();
  if (firstSegmentCut) {
    Msg(MKVMSG_BORKED, firstSeg->GetStart(), "end of first segment points beyond the end of the file");
    if (damagePos < 0) damagePos = cache->GetSize();  // the file was cut here
  }

  SelectSegment(0);
  SelectTrack(0);
  Seek(INT64_MIN);
  return 1;
}

int MatroskaReader::SelectSegment(int n) {
  if (n < 0 || n >= int(segments.size())) return -1;
  current = n;
  cluster = ClusterState();
  Seek(INT64_MIN);
  return 1;
}

EBMLElementPtr MatroskaReader::ElementAt(MKVSegment& seg, int64_t absPos) {
  EBMLElement* s = seg.element.get();
  if (absPos < s->GetDataStart() || absPos >= s->GetEnd()) return nullptr;
  cache->Seek(absPos);
  return s->ReadElement();
}

int MatroskaReader::DiscoverSegment(MKVSegment& seg, int flags) {
  EBMLElement* s = seg.element.get();
  // Level-1 elements found by the linear pass, kept apart from those the SeekHeads name so
  // that an element found both ways is not taken for two seek entries.
  std::vector<int64_t> linearTracks, linearInfos, linearCues, linearChapters, linearTags;
  // 1. Linear pass up to the first Cluster.
  int64_t pos = s->GetDataStart();
  for (int64_t guard = 0; pos < s->GetEnd() && guard < 100000; guard++) {
    cache->Seek(pos);
    EBMLElementPtr c = s->ReadElement();
    if (!c) break;
    switch (c->GetTypeCode()) {
      case ETC_SEEKHEAD: seg.seekHeads.push_back(c->GetStart()); break;
      case ETC_TRACKS: linearTracks.push_back(c->GetStart()); break;
      case ETC_SEGMENTINFO: linearInfos.push_back(c->GetStart()); break;
      case ETC_CUES: linearCues.push_back(c->GetStart()); break;
      case ETC_CHAPTERS: linearChapters.push_back(c->GetStart()); break;
      case ETC_TAGS: linearTags.push_back(c->GetStart()); break;
      case ETC_ATTACHMENTS: seg.attachments.push_back(c->GetStart()); break;
      case ETC_CLUSTER:
        if (seg.firstClusterPos < 0) seg.firstClusterPos = c->GetStart();
        break;
      default: break;
    }
    if (c->GetTypeCode() == ETC_CLUSTER && !(flags & MKVOPEN_FULL_PASS)) break;
    // Clusters of unknown size end at the next level-1 ID; the walk finds it.
    c->ResolveSize();
    if (c->GetEnd() <= pos) break;
    pos = c->GetEnd();
  }
  if (seg.seekHeads.size() > 1) Msg(MKVMSG_NOTE, seg.seekHeads[1], "found more than one Seekhead");

  // 2. SeekHeads.
  std::vector<int64_t> indexedInfos, indexedTracks;
  size_t linearHeads = seg.seekHeads.size();
  for (size_t h = 0; h < seg.seekHeads.size() && h < size_t(kMaxSeekHeads); h++) {
    EBMLElementPtr head = ElementAt(seg, seg.seekHeads[h]);
    if (!head || head->GetTypeCode() != ETC_SEEKHEAD) continue;
    EBMLElementList seeks;
    head->Search(seeks, ID(MKVID_SEEK));
    if (seeks.empty()) Msg(MKVMSG_BORKED, head->GetStart(), "Seekhead without Seek");
    for (size_t k = 0; k < seeks.size(); k++) {
      EBMLElementList lists[2];
      const EBMLID ids[2] = {ID(MKVID_SEEKID), ID(MKVID_SEEKPOSITION)};
      seeks[k]->SearchMulti(lists, ids, 2);
      if (lists[0].size() != 1) {
        Msg(MKVMSG_BORKED, seeks[k]->GetStart(), "invalid number of SeekIDs in Seek");
        if (lists[0].empty()) continue;
      }
      if (lists[1].size() != 1) {
        Msg(MKVMSG_BORKED, seeks[k]->GetStart(), "invalid number of SeekPosition in Seek");
        if (lists[1].empty()) continue;
      }
      std::vector<uint8_t> idBytes = BytesOf(*lists[0][0]);
      uint64_t rel = lists[1][0]->AsUInt();
      EBMLID target;
      if (idBytes.size() >= 1 && idBytes.size() <= 4) {
        std::memcpy(target.bytes, idBytes.data(), idBytes.size());
        target.length = uint8_t(idBytes.size());
      }
      uint32_t tv = target.Value();
      if (rel >= s->GetSize()) {
        Msg(MKVMSG_BORKED, lists[1][0]->GetStart(),
            StrFormat("Entry %d of Seek head %d (SeekID: %02X %02X %02X %02X) pointing to bad position!", int(k),
                      int(h), target.bytes[0], target.bytes[1], target.bytes[2], target.bytes[3]));
        continue;
      }
      int64_t abs = s->GetDataStart() + int64_t(rel);
      if (tv == MKVID_CLUSTER) {
        // Checked when used: loading every Cluster here would read the whole file.
        if (seg.clusterIndex.size() < kMaxClusterIndex) seg.clusterIndex.push_back({rel, -1});
        continue;
      }
      EBMLElementPtr found = EBMLElement::FollowPosition(s, target, rel);
      if (!found || !target.IsValid()) {
        Msg(MKVMSG_BORKED, abs,
            StrFormat("Entry %d of Seek head %d (SeekID: %02X %02X %02X %02X) pointing to bad position!", int(k),
                      int(h), target.bytes[0], target.bytes[1], target.bytes[2], target.bytes[3]));
        continue;
      }
      switch (found->GetTypeCode()) {
        case ETC_SEEKHEAD:
          if (std::find(seg.seekHeads.begin(), seg.seekHeads.end(), abs) == seg.seekHeads.end()) {
            seg.seekHeads.push_back(abs);
            Msg(MKVMSG_NOTE, abs, "Seekhead contains link to another Seekhead");
          }
          break;
        case ETC_SEGMENTINFO: indexedInfos.push_back(abs); break;
        case ETC_TRACKS: indexedTracks.push_back(abs); break;
        case ETC_CUES: seg.cuesElements.push_back(abs); break;
        case ETC_CHAPTERS: seg.chaptersElements.push_back(abs); break;
        case ETC_TAGS: seg.tagsElements.push_back(abs); break;
        case ETC_ATTACHMENTS: seg.attachments.push_back(abs); break;
        default: break;
      }
    }
  }
  bool haveHeads = linearHeads > 0 || !seg.seekHeads.empty();
  std::sort(seg.clusterIndex.begin(), seg.clusterIndex.end(),
            [](const MKVClusterIndexEntry& a, const MKVClusterIndexEntry& b) { return a.position < b.position; });
  seg.clusterIndex.erase(std::unique(seg.clusterIndex.begin(), seg.clusterIndex.end(),
                                     [](const MKVClusterIndexEntry& a, const MKVClusterIndexEntry& b) {
                                       return a.position == b.position;
                                     }),
                         seg.clusterIndex.end());

  // Two seek entries naming one element are worth a note; the linear finds then join in
  // without one.
  auto dedupe = [](std::vector<int64_t>& v, const char* what, const std::vector<int64_t>& linear) {
    std::vector<int64_t> out;
    for (int64_t p : v) {
      if (std::find(out.begin(), out.end(), p) != out.end()) {
        Msg(MKVMSG_NOTE, p, StrFormat("Found 2 seek elements, pointing at the same %s element!", what));
        continue;
      }
      out.push_back(p);
    }
    for (int64_t p : linear)
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    v = out;
  };

  // 3./4. SegmentInfo.
  for (int64_t p : linearInfos)
    if (haveHeads && std::find(indexedInfos.begin(), indexedInfos.end(), p) == indexedInfos.end())
      Msg(MKVMSG_WARNING, p, "Segment Info present but not indexed in existing Seekhead");
  seg.infos = indexedInfos;
  dedupe(seg.infos, "Segment Info", linearInfos);
  if (seg.infos.empty()) Msg(MKVMSG_WARNING, s->GetStart(), "Segment Info not found");
  else if (ParseInfo(seg) != 1) return -1;

  // 5. Chapters.
  dedupe(seg.chaptersElements, "Chapters", linearChapters);
  ParseChapters(seg);

  // 6./7. Tracks.
  for (int64_t p : linearTracks)
    if (haveHeads && std::find(indexedTracks.begin(), indexedTracks.end(), p) == indexedTracks.end())
      Msg(MKVMSG_WARNING, p, "Track information present, but not indexed in existing Seekhead");
  // A second copy of Tracks after the Clusters is a feature of well-made files; only Tracks
  // that the linear pass did not find at all make the structure broken.
  for (int64_t p : indexedTracks)
    if (linearTracks.empty())
      Msg(MKVMSG_BORKED, p,
          "Track information found by following Seekhead, but not by linear parsing.\n  EBML-File structure is broken!");
  seg.tracksElements = indexedTracks;
  dedupe(seg.tracksElements, "Tracks", linearTracks);
  if (seg.tracksElements.empty()) {
    Msg(MKVMSG_FATAL, s->GetStart(), "No track information found");
    return -1;
  }
  if (ParseTracks(seg) != 1) return -1;

  // 8. Tags.
  dedupe(seg.tagsElements, "Tags", linearTags);
  ParseTags(seg);

  // 9. Cues.
  dedupe(seg.cuesElements, "Cues", linearCues);
  ParseCues(seg);
  if (seg.cuesElements.empty()) {
    if (!seg.clusterIndex.empty())
      Msg(MKVMSG_WARNING, s->GetStart(), "No cues present. Seeking in the file might be slow");
    else
      Msg(MKVMSG_WARNING, s->GetStart(), "Neither cues nor index to clusters present. Seeking will most likely be slow");
    seg.seekMode = 2;
  }

  if (seg.firstClusterPos < 0) {
    // Clusters may follow level-1 elements that the linear pass stopped before.
    if (!seg.clusterIndex.empty()) seg.firstClusterPos = s->GetDataStart() + int64_t(seg.clusterIndex.front().position);
  }
  if (seg.firstClusterPos >= 0) {
    int64_t end = 0;
    int64_t tc = ClusterTimecodeAt(seg.firstClusterPos, &end);
    if (tc == INT64_MIN) seg.firstClusterPos = -1;
    else seg.firstClusterTimecode = tc;
  }
  if (seg.firstClusterPos < 0) Damage(s->GetStart(), "no clusters found in segment");
  return 1;
}

int MatroskaReader::ParseInfo(MKVSegment& seg) {
  EBMLElementPtr info = ElementAt(seg, seg.infos.front());
  if (!info || info->GetTypeCode() != ETC_SEGMENTINFO) return -1;
  ForEachChild(*info, [&](EBMLElement& c) {
    switch (c.GetTypeCode()) {
      case ETC_TIMECODESCALE: {
        uint64_t v = c.AsUInt();
        if (v == 0 || v > 1000000000000ull) Msg(MKVMSG_BORKED, c.GetStart(), "invalid TimecodeScale; using 1000000");
        else seg.timecodeScale = v;
        break;
      }
      case ETC_SEGMENTDURATION: {
        double d = c.AsFloat();
        if (std::isfinite(d) && d >= 0) seg.duration = d;
        else Msg(MKVMSG_BORKED, c.GetStart(), "invalid Duration");
        break;
      }
      case ETC_TITLE: seg.title = c.AsString(); break;
      case ETC_MUXINGAPP: seg.muxingApp = c.AsString(); break;
      case ETC_WRITINGAPP: seg.writingApp = c.AsString(); break;
      case ETC_SEGMENTUID: seg.segmentUID = BytesOf(c); break;
      case ETC_SEGMENTFILENAME: seg.segmentFilename = c.AsString(); break;
      case ETC_PREVUID: seg.prevUID = BytesOf(c); break;
      case ETC_PREVFILENAME: seg.prevFilename = c.AsString(); break;
      case ETC_NEXTUID: seg.nextUID = BytesOf(c); break;
      case ETC_NEXTFILENAME: seg.nextFilename = c.AsString(); break;
      default: break;
    }
  });
  return 1;
}

int MatroskaReader::ParseTracks(MKVSegment& seg) {
  int running = 0;
  bool anyEntry = false;
  for (int64_t p : seg.tracksElements) {
    EBMLElementPtr tr = ElementAt(seg, p);
    if (!tr || tr->GetTypeCode() != ETC_TRACKS) continue;
    ForEachChild(*tr, [&](EBMLElement& c) {
      if (c.GetTypeCode() != ETC_TRACKENTRY) return;
      anyEntry = true;
      if (seg.tracks.size() < kMaxTracks) ParseTrackEntry(seg, c, running);
      running++;
    });
  }
  if (!anyEntry) {
    Msg(MKVMSG_FATAL, seg.tracksElements.front(), "Found 'Tracks', but no 'TrackEntry'");
    return -1;
  }
  seg.tracksByType.assign(256, {});
  for (size_t i = 0; i < seg.tracks.size(); i++)
    seg.tracksByType[size_t(seg.tracks[i].trackType & 0xFF)].push_back(int(i));
  return 1;
}

namespace {
// Track elements kept as the source stores them: in the entry, then in its Video master.
constexpr uint32_t kKeptInEntry[] = {MKVID_FLAGHEARINGIMPAIRED, MKVID_FLAGVISUALIMPAIRED, MKVID_FLAGTEXTDESCRIPTIONS,
                                     MKVID_FLAGORIGINAL,        MKVID_FLAGCOMMENTARY,     MKVID_CODECNAME};
constexpr uint32_t kKeptInVideo[] = {MKVID_STEREOMODE,      MKVID_ALPHAMODE,    MKVID_DISPLAYUNIT,
                                     MKVID_PIXELCROPBOTTOM, MKVID_PIXELCROPTOP, MKVID_PIXELCROPLEFT,
                                     MKVID_PIXELCROPRIGHT,  MKVID_COLOUR,       MKVID_PROJECTION};
constexpr uint64_t kMaxKeptPayload = 64 * 1024;
constexpr size_t kMaxKept = 32;

// Keeps the element when its id is one of the list; a master's payload is its children's bytes.
void KeepElement(std::vector<KeptTrackElement>& kept, EBMLElement& e, const uint32_t* ids, size_t count, bool inVideo) {
  const uint32_t id = e.GetID().Value();
  if (std::find(ids, ids + count, id) == ids + count || kept.size() >= kMaxKept || e.GetSize() > kMaxKeptPayload ||
      e.IsSizeUnknown())
    return;
  KeptTrackElement k;
  k.id = id;
  k.inVideo = inVideo;
  k.payload.resize(size_t(e.GetSize()));
  if (!k.payload.empty()) {
    BYTESTREAM* s = e.GetStream();
    s->Seek(e.GetDataStart());
    if (s->Read(k.payload.data(), int(k.payload.size())) != int(k.payload.size())) return;
  }
  kept.push_back(std::move(k));
}
}  // namespace

void MatroskaReader::ParseTrackEntry(MKVSegment& seg, EBMLElement& entry, int runningIndex) {
  MKVTrack t;
  bool haveUID = false, haveNumber = false, haveType = false;
  EBMLElementPtr video, audio, encodings;
  ForEachChild(entry, [&](EBMLElement& c) {
    KeepElement(t.kept, c, kKeptInEntry, std::size(kKeptInEntry), false);
    switch (c.GetTypeCode()) {
      case ETC_TRACKNUMBER:
        t.trackNumber = c.AsUInt();
        haveNumber = true;
        break;
      case ETC_TRACKUID:
        t.trackUID = UIDOf(c);
        haveUID = true;
        break;
      case ETC_TRACKTYPE:
        t.trackType = int(c.AsUInt() & 0xFF);
        haveType = true;
        break;
      case ETC_FLAGENABLED: t.flagEnabled = c.AsUInt() != 0; break;
      case ETC_FLAGDEFAULT: t.flagDefault = c.AsUInt() != 0; break;
      case ETC_FLAGFORCED: t.flagForced = c.AsUInt() != 0; break;
      case ETC_FLAGLACING: t.flagLacing = c.AsUInt() != 0; break;
      case ETC_MINCACHE: t.minCache = c.AsUInt(); break;
      case ETC_MAXCACHE: t.maxCache = c.AsUInt(); break;
      case ETC_DEFAULTDURATION: t.defaultDuration = c.AsUInt(); break;
      case ETC_TRACKTIMECODESCALE: t.trackTimecodeScale = c.AsFloat(); break;
      case ETC_NAME:
        t.name = c.AsString();
        t.hasName = true;
        break;
      case ETC_LANGUAGE: t.language = c.AsString(); break;
      case ETC_CODECID: t.codecID = c.AsString(); break;
      case ETC_CODECPRIVATE: t.codecPrivate = BytesOf(c); break;
      case ETC_CODECNAME: t.codecName = c.AsString(); break;
      case ETC_CODECDELAY: t.codecDelay = c.AsUInt(); break;
      case ETC_SEEKPREROLL: t.seekPreRoll = c.AsUInt(); break;
      case ETC_TRACKVIDEO:
        ForEachChild(c, [&](EBMLElement& v) {
          KeepElement(t.kept, v, kKeptInVideo, std::size(kKeptInVideo), true);
          switch (v.GetTypeCode()) {
            case ETC_PIXELWIDTH: t.pixelWidth = v.AsUInt(); break;
            case ETC_PIXELHEIGHT: t.pixelHeight = v.AsUInt(); break;
            case ETC_DISPLAYWIDTH: t.displayWidth = v.AsUInt(); break;
            case ETC_DISPLAYHEIGHT: t.displayHeight = v.AsUInt(); break;
            case ETC_DISPLAYUNIT: t.displayUnit = v.AsUInt(); break;
            case ETC_FLAGINTERLACED: t.interlaced = v.AsUInt(); break;
            case ETC_COLOURSPACE: t.colourSpace = v.AsString(); break;
            case ETC_GAMMAVALUE: t.gammaValue = v.AsFloat(); break;
            default: break;
          }
        });
        break;
      case ETC_TRACKAUDIO:
        ForEachChild(c, [&](EBMLElement& a) {
          switch (a.GetTypeCode()) {
            case ETC_SAMPLINGFREQUENCY: t.samplingFrequency = a.AsFloat(); break;
            case ETC_OUTPUTSAMPLINGFREQUENCY: t.outputSamplingFrequency = a.AsFloat(); break;
            case ETC_CHANNELS: t.channels = a.AsUInt(); break;
            case ETC_BITDEPTH: t.bitDepth = a.AsUInt(); break;
            default: break;
          }
        });
        break;
      case ETC_CONTENTENCODINGS: ParseEncodings(t, c); break;
      default: break;
    }
  });
  int64_t at = entry.GetStart();
  if (!haveUID) {
    Msg(MKVMSG_BORKED, at, "TrackUID for Track not found");
    t.trackUID = uint64_t(runningIndex);
  }
  if (!haveNumber) Msg(MKVMSG_BORKED, at, "TrackEntry does not contain a track number");
  if (!haveType) {
    Msg(MKVMSG_FATAL, at, "track type not indicated");
    return;
  }
  if (t.trackType == MKVTRACK_VIDEO && (t.pixelWidth == 0 || t.pixelHeight == 0)) {
    Msg(MKVMSG_FATAL, at, "resolution of video stream not indicated");
    return;
  }
  if (!std::isfinite(t.trackTimecodeScale) || t.trackTimecodeScale < 1e-9 || t.trackTimecodeScale > 1e9) {
    Msg(MKVMSG_WARNING, at, "TrackTimecodescale not between 10^-9 and 10^9 !");
    t.trackTimecodeScale = 1.0;
  }
  // Rates are turned into integers downstream: one far beyond any audio is not believed.
  constexpr double kMaxFrequency = 1e7;
  if (!std::isfinite(t.samplingFrequency) || t.samplingFrequency < 0 || t.samplingFrequency > kMaxFrequency) {
    if (t.trackType == MKVTRACK_AUDIO)
      Msg(MKVMSG_WARNING, at, "SamplingFrequency out of range, 8000 Hz used");
    t.samplingFrequency = 8000.0;
  }
  if (!std::isfinite(t.outputSamplingFrequency) || t.outputSamplingFrequency > kMaxFrequency)
    t.outputSamplingFrequency = -1.0;
  // Merge by UID: a second entry with the same UID describes the same track.
  for (auto& other : seg.tracks)
    if (other.trackUID == t.trackUID) return;
  for (auto& other : seg.tracks)
    if (haveNumber && other.trackNumber == t.trackNumber)
      Msg(MKVMSG_BORKED, at, StrFormat("two tracks with the track number %llu", (unsigned long long)t.trackNumber));
  seg.tracks.push_back(std::move(t));
}

void MatroskaReader::ParseEncodings(MKVTrack& t, EBMLElement& encs) {
  ForEachChild(encs, [&](EBMLElement& enc) {
    if (enc.GetTypeCode() != ETC_CONTENTENCODING || t.encodings.size() >= 8) return;
    MKVContentEncoding e;
    ForEachChild(enc, [&](EBMLElement& c) {
      switch (c.GetTypeCode()) {
        case ETC_CONTENTENCODINGORDER: e.order = c.AsUInt(); break;
        case ETC_CONTENTENCODINGSCOPE: e.scope = c.AsUInt(); break;
        case ETC_CONTENTENCODINGTYPE: e.type = c.AsUInt(); break;
        case ETC_CONTENTCOMPRESSION:
          e.hasCompression = true;
          ForEachChild(c, [&](EBMLElement& cc) {
            if (cc.GetTypeCode() == ETC_CONTENTCOMPALGO) e.compAlgo = cc.AsUInt();
            else if (cc.GetTypeCode() == ETC_CONTENTCOMPSETTINGS) e.compSettings = BytesOf(cc);
          });
          break;
        case ETC_CONTENTENCRYPTION: e.encrypted = true; break;
        default: break;
      }
    });
    t.encodings.push_back(std::move(e));
  });
  // Decoding runs from the highest order down.
  std::stable_sort(t.encodings.begin(), t.encodings.end(),
                   [](const MKVContentEncoding& a, const MKVContentEncoding& b) { return a.order > b.order; });
  for (const auto& e : t.encodings) {
    if (e.type != 0 || e.encrypted) t.encodingProblem = "encrypted blocks cannot be read";
    else if (e.compAlgo != 0 && e.compAlgo != 3)
      t.encodingProblem = StrFormat("compression algorithm %llu is not supported", (unsigned long long)e.compAlgo);
  }
  if (!t.encodingProblem.empty()) {
    t.compression = MKVENC_UNSUPPORTED;
    Msg(MKVMSG_WARNING, encs.GetStart(),
        StrFormat("track %llu: %s; its blocks are skipped", (unsigned long long)t.trackNumber, t.encodingProblem.c_str()));
    return;
  }
  for (const auto& e : t.encodings)
    if (e.scope & 1) t.compression = e.compAlgo == 0 ? MKVENC_ZLIB : MKVENC_HEADERSTRIP;
  // Codec private data encoded as well (scope bit 1).
  for (const auto& e : t.encodings) {
    if (!(e.scope & 2) || t.codecPrivate.empty()) continue;
    std::vector<uint8_t> out;
    if (DecodeOne(e, t.codecPrivate.data(), t.codecPrivate.size(), out)) t.codecPrivate.swap(out);
    else {
      t.compression = MKVENC_UNSUPPORTED;
      t.encodingProblem = "the codec private data cannot be decoded";
    }
  }
}

void MatroskaReader::ParseCues(MKVSegment& seg) {
  if (seg.cuesElements.empty()) return;
  seg.seekMode = 1;
  EBMLElementPtr cues = ElementAt(seg, seg.cuesElements.front());
  if (!cues || cues->GetTypeCode() != ETC_CUES) return;
  ForEachChild(*cues, [&](EBMLElement& cp) {
    if (cp.GetTypeCode() != ETC_CUEPOINT || seg.cueTable.size() >= kMaxCuePoints) return;
    MKVCuePoint point;
    int times = 0;
    ForEachChild(cp, [&](EBMLElement& c) {
      if (c.GetTypeCode() == ETC_CUETIME) {
        if (times++ == 0) point.time = c.AsUInt();
      } else if (c.GetTypeCode() == ETC_CUETRACKPOSITIONS && point.positions.size() < 64) {
        MKVCuePosition p;
        ForEachChild(c, [&](EBMLElement& x) {
          switch (x.GetTypeCode()) {
            case ETC_CUETRACK: p.track = x.AsUInt(); break;
            case ETC_CUECLUSTERPOSITION: p.clusterPosition = x.AsUInt(); break;
            case ETC_CUERELATIVEPOSITION: p.relativePosition = x.AsUInt(); break;
            case ETC_CUEBLOCKNUMBER: p.blockNumber = x.AsUInt(); break;
            default: break;
          }
        });
        p.trackIndex = TrackIndexOfNumber(p.track);
        if (p.trackIndex >= 0) seg.tracks[size_t(p.trackIndex)].cuePoints++;
        point.positions.push_back(p);
      }
    });
    if (times != 1) Msg(MKVMSG_BORKED, cp.GetStart(), "not exactly 1 CueTime in CuePoint");
    if (point.positions.empty()) {
      Msg(MKVMSG_BORKED, cp.GetStart(), "CuePoint without CueTrackPositions");
      return;
    }
    if (times >= 1) seg.cueTable.push_back(std::move(point));
  });
  if (seg.cueTable.empty()) Msg(MKVMSG_BORKED, cues->GetStart(), "Cues don't contain Cuepoints");
  std::stable_sort(seg.cueTable.begin(), seg.cueTable.end(),
                   [](const MKVCuePoint& a, const MKVCuePoint& b) { return a.time < b.time; });
}

void MatroskaReader::ParseTags(MKVSegment& seg) {
  for (int64_t p : seg.tagsElements) {
    EBMLElementPtr tags = ElementAt(seg, p);
    if (!tags || tags->GetTypeCode() != ETC_TAGS) continue;
    ForEachChild(*tags, [&](EBMLElement& tag) {
      if (tag.GetTypeCode() != ETC_TAG) return;
      bool haveTarget = false;
      std::vector<int> targets;
      std::vector<std::pair<std::string, std::string>> simple;
      ForEachChild(tag, [&](EBMLElement& c) {
        if (c.GetTypeCode() == ETC_TARGET) {
          haveTarget = true;
          ForEachChild(c, [&](EBMLElement& x) {
            if (x.GetTypeCode() != ETC_TAGTRACKUID) return;
            uint64_t uid = UIDOf(x);
            if (uid == 0) return;  // 0 targets everything
            int found = -1;
            for (size_t i = 0; i < seg.tracks.size(); i++)
              if (seg.tracks[i].trackUID == uid) found = int(i);
            if (found < 0) Msg(MKVMSG_BORKED, x.GetStart(), "invalid TrackUID in Target");
            else targets.push_back(found);
          });
        } else if (c.GetTypeCode() == ETC_SIMPLETAG && simple.size() < 4096) {
          std::string name, value;
          ForEachChild(c, [&](EBMLElement& x) {
            if (x.GetTypeCode() == ETC_TAGNAME) name = x.AsString();
            else if (x.GetTypeCode() == ETC_TAGSTRING) value = x.AsString();
          });
          simple.emplace_back(name, value);
        }
      });
      if (!haveTarget) Msg(MKVMSG_BORKED, tag.GetStart(), "Tag does not contain Target");
      for (auto& [name, value] : simple) {
        if ((name == "BITSPS" || name == "BPS") && !targets.empty()) {
          int64_t v = std::strtoll(value.c_str(), nullptr, 10);
          for (int i : targets)
            if (v > 0) seg.tracks[size_t(i)].tagBitrate = v;
        } else if (targets.empty() && seg.tagPairs.size() < 4096) {
          seg.tagPairs.emplace_back(name, value);
        }
      }
    });
  }
}

void MatroskaReader::ParseChapters(MKVSegment& seg) {
  for (int64_t p : seg.chaptersElements) {
    EBMLElementPtr ch = ElementAt(seg, p);
    if (!ch || ch->GetTypeCode() != ETC_CHAPTERS) continue;
    bool anyEdition = false;
    ForEachChild(*ch, [&](EBMLElement& ed) {
      if (ed.GetTypeCode() != ETC_EDITIONENTRY || seg.editions.size() >= 256) return;
      anyEdition = true;
      MKVEdition edition;
      ForEachChild(ed, [&](EBMLElement& a) {
        if (a.GetTypeCode() != ETC_CHAPTERATOM || edition.atoms.size() >= 65536) return;
        MKVChapterAtom atom;
        ParseAtom(a, atom, 0);
        edition.atoms.push_back(std::move(atom));
      });
      if (edition.atoms.empty()) Msg(MKVMSG_BORKED, ed.GetStart(), "EditionEntry without ChapterAtom");
      seg.editions.push_back(std::move(edition));
    });
    if (!anyEdition) Msg(MKVMSG_BORKED, ch->GetStart(), "Chapters without EditionEntries");
  }
}

void MatroskaReader::ParseAtom(EBMLElement& atomElement, MKVChapterAtom& atom, int depth) {
  bool haveEnd = false;
  ForEachChild(atomElement, [&](EBMLElement& c) {
    switch (c.GetTypeCode()) {
      case ETC_CHAPTERUID: atom.uid = UIDOf(c); break;
      case ETC_CHAPTERTIMESTART: atom.start = int64_t(std::min<uint64_t>(c.AsUInt(), INT64_MAX)); break;
      case ETC_CHAPTERTIMEEND:
        atom.end = int64_t(std::min<uint64_t>(c.AsUInt(), INT64_MAX));
        haveEnd = true;
        break;
      case ETC_CHAPTERFLAGENABLED: atom.enabled = c.AsUInt() != 0; break;
      case ETC_CHAPTERFLAGHIDDEN: atom.hidden = c.AsUInt() != 0; break;
      case ETC_CHAPTERTRACK: {
        size_t before = atom.tracks.size();
        ForEachChild(c, [&](EBMLElement& x) {
          if (x.GetTypeCode() == ETC_CHAPTERTRACKNUMBER && atom.tracks.size() < 256) atom.tracks.push_back(x.AsUInt());
        });
        if (atom.tracks.size() == before)
          Msg(MKVMSG_BORKED, c.GetStart(), "ChapterTrack does not contain any ChapterTrackNumbers");
        break;
      }
      case ETC_CHAPTERDISPLAY: {
        if (atom.displays.size() >= 256) break;
        MKVChapterDisplay d;
        ForEachChild(c, [&](EBMLElement& x) {
          if (x.GetTypeCode() == ETC_CHAPSTRING) d.text = x.AsString();
          else if (x.GetTypeCode() == ETC_CHAPLANGUAGE && d.language.empty()) d.language = x.AsString();
        });
        atom.displays.push_back(std::move(d));
        break;
      }
      case ETC_CHAPTERATOM:
        if (depth + 1 >= kMaxChapterDepth) {
          Msg(MKVMSG_BORKED, c.GetStart(), "chapters nested too deeply; inner ones ignored");
          break;
        }
        if (atom.children.size() < 65536) {
          MKVChapterAtom child;
          ParseAtom(c, child, depth + 1);
          atom.children.push_back(std::move(child));
        }
        break;
      default: break;
    }
  });
  if (!haveEnd) Msg(MKVMSG_NOTE, atomElement.GetStart(), "chapter end has not been written");
  else if (atom.end < atom.start)
    Msg(MKVMSG_BORKED, atomElement.GetStart(), "temporal inversion: chapter ends earlier than it starts");
}

// ---------------------------------------------------------------------------------------
// Tracks and queries

int MatroskaReader::GetTrackCount() const { return segments.empty() ? 0 : int(Segment().tracks.size()); }

int MatroskaReader::GetTrackCount(int type) const {
  if (segments.empty() || type < 0 || type > 255 || Segment().tracksByType.empty()) return 0;
  return int(Segment().tracksByType[size_t(type)].size());
}

int MatroskaReader::GetTrackIndex(int type, int n) const {
  if (n < 0 || n >= GetTrackCount(type)) return -1;
  return Segment().tracksByType[size_t(type)][size_t(n)];
}

int MatroskaReader::SelectTrack(int index) {
  if (index < 0 || index >= GetTrackCount()) return -1;
  selectedTrack = index;
  return 1;
}

void MatroskaReader::SetActiveTracks(const int* list) {
  if (segments.empty()) return;
  for (auto& t : Segment().tracks) t.active = false;
  for (int i = 0; list && list[i] != -1 && i < 100000; i++)
    if (list[i] >= 0 && list[i] < GetTrackCount()) Track(list[i]).active = true;
}

void MatroskaReader::SetTrackActive(int index, bool active) {
  if (index >= 0 && index < GetTrackCount()) {
    Track(index).active = active;
    if (!active) {
      Track(index).queue.clear();
      Track(index).queuedBytes = 0;
    }
  }
}

int MatroskaReader::TrackIndexOfNumber(uint64_t number) const {
  const auto& tracks = Segment().tracks;
  for (size_t i = 0; i < tracks.size(); i++)
    if (tracks[i].trackNumber == number) return int(i);
  return -1;
}

int64_t MatroskaReader::GetSegmentDurationNs() const {
  if (segments.empty()) return -1;
  const MKVSegment& s = Segment();
  if (s.duration >= 0) return int64_t(std::llround(s.duration * double(s.timecodeScale)));
  return -1;
}

int64_t MatroskaReader::GetDefaultDuration(int index) const {
  if (index < 0 || index >= GetTrackCount()) return 0;
  const MKVTrack& t = Track(index);
  if (t.defaultDuration) return int64_t(t.defaultDuration);
  long hz = std::lround(t.samplingFrequency);
  if (t.codecID == "A_MPEG/L3") {
    if (hz == 44100) return 26122450;
    if (hz == 48000) return 24000000;
  } else if (t.codecID == "A_AC3" && hz == 48000) {
    return 32000000;
  } else if (t.codecID == "A_DTS" && hz == 48000) {
    return 10666667;
  }
  return 0;
}

int64_t MatroskaReader::GetAverageFrameSize(int index) const {
  if (index < 0 || index >= GetTrackCount()) return 0;
  const MKVTrack& t = Track(index);
  return t.framesRead ? t.bytesRead / t.framesRead : 0;
}

int64_t MatroskaReader::GetAverageBitrate(int index) const {
  if (index < 0 || index >= GetTrackCount()) return 0;
  const MKVTrack& t = Track(index);
  if (t.tagBitrate > 0) return t.tagBitrate;
  int64_t dd = GetDefaultDuration(index);
  int64_t fs = GetAverageFrameSize(index);
  if (dd > 0 && fs > 0) return int64_t(double(fs) * 8.0 * 1e9 / double(dd));
  // Without a frame duration: bytes over the time the blocks read so far span.
  if (t.blocksRead > 1 && t.lastTimecode > t.firstTimecode) {
    double ns = double(t.lastTimecode - t.firstTimecode) * double(Segment().timecodeScale);
    double perBlock = ns / double(t.blocksRead - 1);
    return int64_t(double(t.bytesRead) * 8.0 * 1e9 / (perBlock * double(t.blocksRead)));
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Cluster walking

int MatroskaReader::ReadChildHeader(int64_t pos, int64_t limit, ChildHeader& h) {
  if (pos >= limit) return 0;
  cache->Seek(pos);
  h = ChildHeader();
  h.start = pos;
  int n = EBMLElement::ReadID(cache.get(), h.id);
  if (n <= 0) return n;
  bool unknown = false;
  int m = EBMLElement::ReadSize(cache.get(), h.size, unknown);
  if (m <= 0) return m == 0 ? 0 : -1;
  h.unknown = unknown;
  h.dataStart = pos + n + m;
  if (h.dataStart > limit) return 0;
  return 1;
}

bool MatroskaReader::IsLevel1OrAbove(const EBMLID& id) const {
  // Void and CRC-32 may stand anywhere; they end nothing.
  if (id == ID(MKVID_VOID) || id == ID(MKVID_CRC32)) return false;
  if (id == ID(MKVID_SEGMENT) || id == ID(MKVID_EBML)) return true;
  return MKVFindChild(ETC_SEGMENT, id) != nullptr;
}

int64_t MatroskaReader::ClusterTimecodeAt(int64_t absPos, int64_t* clusterEnd) {
  MKVSegment& seg = Segment();
  int64_t segEnd = seg.element->GetEnd();
  ChildHeader h;
  if (ReadChildHeader(absPos, segEnd, h) != 1 || !(h.id == ID(MKVID_CLUSTER))) return INT64_MIN;
  int64_t end = h.unknown ? segEnd : std::min(h.End(), segEnd);
  int64_t pos = h.dataStart;
  int64_t tc = INT64_MIN;
  for (int guard = 0; pos < end && guard < 10000000; guard++) {
    ChildHeader c;
    if (ReadChildHeader(pos, end, c) != 1) break;
    if (IsLevel1OrAbove(c.id)) break;
    if (c.unknown) break;
    if (c.id == ID(MKVID_CLUSTERTIMECODE) && tc == INT64_MIN) {
      uint8_t b[8] = {0};
      uint64_t v = 0;
      if (c.size <= 8 && cache->Read(b, int(c.size)) == int(c.size)) {
        for (uint64_t i = 0; i < c.size; i++) v = (v << 8) | b[i];
        tc = int64_t(std::min<uint64_t>(v, INT64_MAX / 4));
      }
      if (!clusterEnd) return tc;
      if (!h.unknown) break;
    }
    if (c.End() <= pos) break;
    pos = c.End();
  }
  if (clusterEnd) *clusterEnd = h.unknown ? pos : end;
  return tc == INT64_MIN ? 0 : tc;
}

void MatroskaReader::Damage(int64_t pos, const std::string& text) {
  Msg(MKVMSG_BORKED, pos, text);
  if (damagePos < 0 || pos < damagePos) damagePos = pos;
}

int MatroskaReader::EnterCluster(int64_t pos) {
  MKVSegment& seg = Segment();
  int64_t segEnd = seg.element->GetEnd();
  ChildHeader h;
  if (ReadChildHeader(pos, segEnd, h) != 1 || !(h.id == ID(MKVID_CLUSTER))) return 0;
  cluster = ClusterState();
  cluster.open = true;
  cluster.start = pos;
  cluster.dataStart = h.dataStart;
  cluster.unknown = h.unknown;
  cluster.end = h.unknown ? segEnd : h.End();
  if (cluster.end > segEnd) {
    if (pos != lastCutCluster) Damage( pos, "Cluster goes beyond the end of its Segment; cut");
    lastCutCluster = pos;
    cluster.end = segEnd;
  }
  cluster.pos = h.dataStart;
  ReadClusterTimecode(cluster);
  return 1;
}

int MatroskaReader::ReadClusterTimecode(ClusterState& c) {
  // The Timecode normally comes first; look no further than needed to find it.
  int64_t pos = c.dataStart;
  for (int guard = 0; pos < c.end && guard < 10000000; guard++) {
    ChildHeader h;
    if (ReadChildHeader(pos, c.end, h) != 1 || h.unknown || IsLevel1OrAbove(h.id)) break;
    if (h.id == ID(MKVID_CLUSTERTIMECODE)) {
      uint8_t b[8] = {0};
      uint64_t v = 0;
      if (h.size <= 8 && cache->Read(b, int(h.size)) == int(h.size)) {
        for (uint64_t i = 0; i < h.size; i++) v = (v << 8) | b[i];
        c.timecode = int64_t(std::min<uint64_t>(v, INT64_MAX / 4));
        c.haveTimecode = true;
        return 1;
      }
      break;
    }
    if (h.End() <= pos) break;
    pos = h.End();
  }
  Damage( c.start, "not exactly one Timecode in Cluster");
  c.timecode = 0;
  return 0;
}

int MatroskaReader::ResyncToCluster(int64_t from) {
  MKVSegment& seg = Segment();
  int64_t segEnd = seg.element->GetEnd();
  static const uint8_t kClusterId[4] = {0x1F, 0x43, 0xB6, 0x75};
  std::vector<uint8_t> buf(65536 + 3);
  int64_t pos = std::max(from, seg.element->GetDataStart());
  int64_t start = pos;
  while (pos + 4 <= segEnd) {
    int want = int(std::min<int64_t>(int64_t(buf.size()), segEnd - pos));
    cache->Seek(pos);
    int n = cache->Read(buf.data(), want);
    if (n < 4) break;
    for (int i = 0; i + 4 <= n; i++) {
      if (buf[size_t(i)] != 0x1F || std::memcmp(buf.data() + i, kClusterId, 4) != 0) continue;
      int64_t at = pos + i;
      if (EnterCluster(at) == 1 && cluster.haveTimecode) {
        Damage( start,
            StrFormat("damaged data; %s bytes skipped up to the next Cluster", FormatGrouped(at - start).c_str()));
        return 1;
      }
      cluster.open = false;
    }
    pos += n - 3;
  }
  Damage( start, "damaged data up to the end of the Segment; no further Cluster found");
  seg.finished = true;
  cluster.open = false;
  return 0;
}

int MatroskaReader::NextClusterFrom(int64_t pos) {
  MKVSegment& seg = Segment();
  int64_t segEnd = seg.element->GetEnd();
  cluster.open = false;
  for (int guard = 0; guard < 1000000; guard++) {
    ChildHeader h;
    int r = ReadChildHeader(pos, segEnd, h);
    if (r == 0) {
      seg.finished = true;
      return 0;
    }
    if (r < 0) return ResyncToCluster(pos + 1);
    if (h.id == ID(MKVID_CLUSTER)) return EnterCluster(pos);
    if (h.id == ID(MKVID_SEGMENT) || h.id == ID(MKVID_EBML)) {
      // A following Segment inside an unknown-size one: this Segment ends here.
      seg.finished = true;
      return 0;
    }
    if (h.unknown || h.End() > segEnd) {
      if (h.unknown && MKVFindChild(ETC_SEGMENT, h.id)) {
        // Level-1 element of unknown size: its children are skipped by the next pass.
        pos = h.dataStart;
        continue;
      }
      return ResyncToCluster(pos + 1);
    }
    if (!MKVFindChild(ETC_SEGMENT, h.id) && h.size > uint64_t(segEnd - h.dataStart) / 2) return ResyncToCluster(pos + 1);
    pos = h.End();
  }
  seg.finished = true;
  return 0;
}

int MatroskaReader::SeekToCluster(int64_t absPos) {
  MKVSegment& seg = Segment();
  seg.finished = false;
  if (EnterCluster(absPos) == 1) return 1;
  Damage( absPos, "no Cluster at the indexed position");
  return 0;
}

int MatroskaReader::ReadNextRawBlock(MKVBlockPtr& out) {
  MKVSegment& seg = Segment();
  out.reset();
  for (int guard = 0; guard < 100000000; guard++) {
    if (seg.finished) return MKVR_END;
    if (!cluster.open) {
      if (seg.firstClusterPos < 0 || EnterCluster(seg.firstClusterPos) != 1) {
        seg.finished = true;
        return MKVR_END;
      }
    }
    ChildHeader h;
    int r = ReadChildHeader(cluster.pos, cluster.end, h);
    if (r == 0) {
      NextClusterFrom(std::max(cluster.pos, cluster.dataStart));
      continue;
    }
    if (r < 0) {
      ResyncToCluster(cluster.pos + 1);
      continue;
    }
    if (IsLevel1OrAbove(h.id)) {
      if (!cluster.unknown) Damage( h.start, "level-1 element inside a Cluster; the Cluster ends here");
      NextClusterFrom(h.start);
      continue;
    }
    if (h.unknown) {
      Damage( h.start, "element of unknown size inside a Cluster");
      ResyncToCluster(h.start + 1);
      continue;
    }
    uint32_t idv = h.id.Value();
    if (h.End() > cluster.end) {
      // The data of a cut block is incomplete: it is not delivered as if whole.
      Damage( h.start, "element goes beyond the end of its Cluster");
      cluster.pos = cluster.end;
      if (idv == MKVID_BLOCKGROUP || idv == MKVID_SIMPLEBLOCK) return MKVR_UNUSABLE;
      continue;
    }
    cluster.pos = h.End();
    if (idv == MKVID_CLUSTERTIMECODE) {
      if (++cluster.timecodeCount > 1) Damage( h.start, "not exactly one Timecode in Cluster");
      continue;
    }
    if (idv == MKVID_BLOCKGROUP) return ParseBlockGroup(h, out);
    if (idv == MKVID_SIMPLEBLOCK) return ParseBlockPayload(h.dataStart, h.size, true, out);
  }
  return MKVR_END;
}

int MatroskaReader::ParseBlockGroup(const ChildHeader& group, MKVBlockPtr& out) {
  int64_t pos = group.dataStart, end = group.End();
  int blocks = 0, durations = 0, refs = 0;
  int64_t blockStart = 0;
  uint64_t blockSize = 0;
  int64_t refValues[3] = {0, 0, 0};
  uint64_t duration = 0;
  int64_t discardPadding = 0;
  for (int guard = 0; pos < end && guard < 100000; guard++) {
    ChildHeader h;
    if (ReadChildHeader(pos, end, h) != 1 || h.unknown) {
      Damage( pos, "damaged BlockGroup");
      break;
    }
    if (h.End() > end) {
      Damage( h.start, "element goes beyond the end of its BlockGroup");
      h.size = uint64_t(end - h.dataStart);
    }
    uint32_t idv = h.id.Value();
    if (idv == MKVID_BLOCK) {
      if (blocks++ == 0) {
        blockStart = h.dataStart;
        blockSize = h.size;
      }
    } else if (idv == 0xFB || idv == 0xFD) {
      if (h.size <= 8) {
        uint8_t b[8];
        if (cache->Read(b, int(h.size)) == int(h.size)) {
          ByteBuffer v(b, size_t(h.size));
          if (refs < 3) refValues[refs] = v.AsSigned();
        }
      }
      refs++;
    } else if (idv == MKVID_BLOCKDURATION) {
      if (h.size <= 8) {
        uint8_t b[8];
        if (cache->Read(b, int(h.size)) == int(h.size)) {
          ByteBuffer v(b, size_t(h.size));
          if (durations == 0) duration = v.AsUnsigned();
        }
      }
      durations++;
    } else if (idv == MKVID_DISCARDPADDING && h.size <= 8) {
      uint8_t b[8];
      if (cache->Read(b, int(h.size)) == int(h.size)) discardPadding = ByteBuffer(b, size_t(h.size)).AsSigned();
    }
    if (h.End() <= pos) break;
    pos = h.End();
  }
  if (blocks == 0) {
    Damage( group.start, "no Block found in Blockgroup");
    return MKVR_UNUSABLE;
  }
  if (blocks > 1) Msg(MKVMSG_NOTE, group.start, "more than one block in BlockGroup");
  int r = ParseBlockPayload(blockStart, blockSize, false, out);
  if (!out) return r;
  MKVBlock& b = *out;
  b.filePos = group.start;
  b.discardPaddingNs = discardPadding;
  b.referenceCount = std::min(refs, 2);
  if (refs == 0) {
    b.keyframe = true;
  } else if (refs == 1) {
    b.references[0] = refValues[0];
    if (refValues[0] < 0) b.refFlags |= MKVREF_BACKWARD;
    else if (refValues[0] > 0) b.refFlags |= MKVREF_FORWARD;
    else Msg(MKVMSG_OBFUSCATED, group.start, "frame only refers to itself");
  } else {
    b.references[0] = refValues[0];
    b.references[1] = refValues[1];
    if ((refValues[0] < 0 && refValues[1] > 0) || (refValues[0] > 0 && refValues[1] < 0))
      b.refFlags |= MKVREF_FORWARD | MKVREF_BACKWARD;
    else
      Msg(MKVMSG_OBFUSCATED, group.start, "Frame refers to 2 other frames but is not bidirectional");
    if (refs > 2) Msg(MKVMSG_OBFUSCATED, group.start, "block refers to more than 2 other blocks");
  }
  if (durations > 1) Damage( group.start, "more than one 'duration' element encountered in 'BlockGroup'");
  if (durations >= 1) {
    b.refFlags |= MKVREF_DURATION;
    b.duration = int64_t(std::min<uint64_t>(duration, INT64_MAX / 4));
    const MKVTrack& t = Track(b.trackIndex);
    if (t.trackTimecodeScale != 1.0) b.duration = std::llround(double(b.duration) * t.trackTimecodeScale);
  }
  return r;
}

int MatroskaReader::ParseBlockPayload(int64_t dataStart, uint64_t size, bool simple, MKVBlockPtr& out) {
  out.reset();
  MKVSegment& seg = Segment();
  if (size < 4) {
    Damage( dataStart, "Block too small to hold its header");
    return MKVR_UNUSABLE;
  }
  uint8_t head[12];
  int hn = int(std::min<uint64_t>(size, sizeof(head)));
  cache->Seek(dataStart);
  if (cache->Read(head, hn) != hn) {
    Damage( dataStart, "Block cannot be read");
    return MKVR_UNUSABLE;
  }
  uint64_t trackNumber = 0;
  int tn = DecodeVIntBounded(head, size_t(hn), &trackNumber);
  if (tn == 0 || uint64_t(tn) + 3 > size) {
    Damage( dataStart, "invalid track number in Block");
    return MKVR_UNUSABLE;
  }
  int16_t rel = int16_t(uint16_t(head[tn] << 8 | head[tn + 1]));
  uint8_t flags = head[tn + 2];
  int index = TrackIndexOfNumber(trackNumber);
  if (index < 0) {
    Damage( dataStart, "Block belongs to stream which is not described in 'Tracks'");
    return MKVR_UNUSABLE;
  }
  MKVTrack& t = seg.tracks[size_t(index)];
  int64_t tc = cluster.timecode + rel;
  if (seg.relativeTime) tc -= seg.firstClusterTimecode;
  if (t.trackTimecodeScale != 1.0) tc = std::llround(double(tc) * t.trackTimecodeScale);

  // Statistics count every block, kept or not.
  totalBlocks++;
  t.blocksRead++;
  for (auto& other : seg.tracks)
    if (&other != &t && !other.ended) other.blocksSinceLast++;
  t.blocksSinceLast = 0;

  if (tc < seekTarget || (restrictTrack >= 0 && restrictTrack != index) || !t.active) return MKVR_OK;
  if (t.compression == MKVENC_UNSUPPORTED) {
    if (!t.encodingReported) {
      Msg(MKVMSG_WARNING, dataStart,
          StrFormat("track %llu: %s; its blocks are skipped", (unsigned long long)t.trackNumber, t.encodingProblem.c_str()));
      t.encodingReported = true;
    }
    return MKVR_UNUSABLE;
  }
  if (size > EBML_MAX_PAYLOAD) {
    Damage( dataStart, StrFormat("Block of %s bytes is too large", FormatGrouped(int64_t(size)).c_str()));
    return MKVR_UNUSABLE;
  }

  auto b = std::make_unique<MKVBlock>();
  b->trackNumber = trackNumber;
  b->trackIndex = index;
  b->timecode = tc;
  b->simple = simple;
  b->filePos = dataStart;
  if (simple) {
    b->keyframe = (flags & 0x80) != 0;
    b->discardable = (flags & 0x01) != 0;
    if (!b->keyframe) b->refFlags |= MKVREF_BACKWARD;
  }
  // The lace header is parsed from a short prefix; the frames are then read straight into
  // the block's buffer, so that each payload byte is copied once.
  const size_t n = size_t(size);
  const int lacing = (flags >> 1) & 3;
  uint8_t prefix[kLacePrefix];
  size_t avail = size_t(hn);
  const uint8_t* p = head;
  if (lacing != 0 && n > avail) {
    avail = std::min(n, sizeof(prefix));
    cache->Seek(dataStart);
    if (cache->Read(prefix, int(avail)) != int(avail)) {
      Damage(dataStart, "Block cannot be read completely");
      return MKVR_UNUSABLE;
    }
    p = prefix;
  }
  size_t off = 0;
  LaceResult lr = ParseLaces(p, avail, n, size_t(tn) + 3, lacing, b->frameSizes, off);
  bool whole = false;  // the payload is in b->data from its first byte
  if (lr == LaceResult::kNeedMore) {
    // A lace header longer than the prefix: the whole payload, parsed in memory.
    b->data.ResizeForOverwrite(n);
    cache->Seek(dataStart);
    if (cache->ReadDirect(b->data.Data(), int(n)) != int(n)) {
      Damage(dataStart, "Block cannot be read completely");
      return MKVR_UNUSABLE;
    }
    b->frameSizes.clear();
    lr = ParseLaces(b->data.Data(), n, n, size_t(tn) + 3, lacing, b->frameSizes, off);
    whole = true;
  }
  if (lr != LaceResult::kOk) {
    Damage(dataStart,
           lr == LaceResult::kNoCount ? "laced Block without lace count" : "lace sizes do not fit the Block");
    return MKVR_UNUSABLE;
  }
  if (whole) {
    // Drop the header: frames start at offset 0.
    std::memmove(b->data.Data(), b->data.Data() + off, n - off);
    b->data.Resize(n - off);
  } else {
    size_t have = avail > off ? avail - off : 0;  // frame bytes already read with the prefix
    b->data.ResizeForOverwrite(n - off);
    if (have) std::memcpy(b->data.Data(), p + off, have);
    if (n - off > have) {
      int rest = int(n - off - have);
      cache->Seek(dataStart + int64_t(off + have));
      if (cache->ReadDirect(b->data.Data() + have, rest) != rest) {
        Damage(dataStart, "Block cannot be read completely");
        return MKVR_UNUSABLE;
      }
    }
  }
  if (t.compression != MKVENC_NONE && DecodeFrames(t, *b) != 1) {
    Damage( dataStart, StrFormat("track %llu: a frame cannot be decoded", (unsigned long long)t.trackNumber));
    return MKVR_UNUSABLE;
  }
  out = std::move(b);
  return MKVR_OK;
}

int MatroskaReader::DecodeFrames(MKVTrack& t, MKVBlock& b) {
  std::vector<uint8_t> joined, piece, next;
  std::vector<uint32_t> sizes;
  size_t off = 0;
  for (uint32_t fs : b.frameSizes) {
    piece.assign(b.data.Data() + off, b.data.Data() + off + fs);
    off += fs;
    for (const auto& e : t.encodings) {
      if (!(e.scope & 1)) continue;
      if (!DecodeOne(e, piece.data(), piece.size(), next)) return -1;
      piece.swap(next);
    }
    if (piece.size() > kMaxDecodedFrame || joined.size() + piece.size() > EBML_MAX_PAYLOAD) return -1;
    sizes.push_back(uint32_t(piece.size()));
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  b.data.Assign(joined.data(), joined.size());
  b.frameSizes = std::move(sizes);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Delivery

int MatroskaReader::ReadBlock(MKVBlockPtr* out) {
  if (segments.empty()) return MKVR_END;
  if (out) out->reset();
  MKVBlockPtr b;
  int r = ReadNextRawBlock(b);
  if (r != MKVR_OK || !b) return r;
  MKVTrack& t = Track(b->trackIndex);
  t.bytesRead += int64_t(b->data.Length());
  t.framesRead += b->FrameCount();
  if (t.firstTimecode == INT64_MIN) t.firstTimecode = b->timecode;
  t.lastTimecode = std::max(t.lastTimecode, b->timecode);
  if (out) {
    *out = std::move(b);
    return MKVR_OK;
  }
  t.queuedBytes += int64_t(b->data.Length());
  t.ended = false;
  t.queue.push_back(std::move(b));
  return MKVR_OK;
}

int MatroskaReader::FillQueue(int index) {
  if (index < 0 || index >= GetTrackCount()) return MKVR_TRACKENDED;
  MKVTrack& t = Track(index);
  if (!t.queue.empty()) return MKVR_OK;
  if (!t.active) return MKVR_TRACKENDED;
  while (t.queue.empty()) {
    if (Segment().finished) return MKVR_END;
    // Read-ahead is bounded by what piles up in the other tracks' queues, so that a
    // sparse track never pulls the whole file into memory.
    int64_t bytes = 0, blocks = 0;
    for (const auto& other : Segment().tracks) {
      if (&other == &t) continue;
      bytes += other.queuedBytes;
      blocks += int64_t(other.queue.size());
    }
    if (bytes > readAheadBytes || blocks > kMaxQueuedBlocks) {
      t.ended = true;
      return MKVR_NOTFOUND;
    }
    int r = ReadBlock();
    if (r == MKVR_END) return MKVR_END;
  }
  return MKVR_OK;
}

int MatroskaReader::PullBlock(int index, MKVBlockPtr& out) {
  out.reset();
  int r = FillQueue(index);
  if (r != MKVR_OK) return r;
  MKVTrack& t = Track(index);
  out = std::move(t.queue.front());
  t.queue.pop_front();
  t.queuedBytes -= int64_t(out->data.Length());
  return MKVR_OK;
}

const MKVBlock* MatroskaReader::PeekBlock(int index) {
  if (FillQueue(index) != MKVR_OK) return nullptr;
  return Track(index).queue.front().get();
}

int MatroskaReader::Seek(int64_t ticks) {
  if (segments.empty()) return 0;
  MKVSegment& seg = Segment();
  for (auto& t : seg.tracks) {
    t.queue.clear();
    t.queuedBytes = 0;
    t.ended = false;
    t.blocksSinceLast = 0;
  }
  seg.finished = false;
  cluster.open = false;
  seekTarget = ticks;
  if (seg.firstClusterPos < 0) {
    seg.finished = true;
    return 0;
  }
  int64_t base = seg.element->GetDataStart();
  // Compare in the Segment's own ticks: the relative-time switch shifts block times only.
  int64_t t = ticks == INT64_MIN ? INT64_MIN : ticks + (seg.relativeTime ? seg.firstClusterTimecode : 0);
  if (t == INT64_MIN || t <= seg.firstClusterTimecode) return EnterCluster(seg.firstClusterPos) == 1 ? 1 : 0;

  if (!seg.cueTable.empty()) {
    auto it = std::upper_bound(seg.cueTable.begin(), seg.cueTable.end(), uint64_t(t),
                               [](uint64_t v, const MKVCuePoint& c) { return v < c.time; });
    if (it != seg.cueTable.begin()) {
      --it;
      // Cues of another track may point further; take the earliest position of this point.
      uint64_t rel = it->positions.front().clusterPosition;
      for (const auto& p : it->positions) rel = std::min(rel, p.clusterPosition);
      if (SeekToCluster(base + int64_t(rel)) == 1) return 1;
    }
    return EnterCluster(seg.firstClusterPos) == 1 ? 1 : 0;
  }
  if (!seg.clusterIndex.empty()) {
    // Binary search over the indexed Clusters, loading timecodes as needed.
    size_t lo = 0, hi = seg.clusterIndex.size();
    size_t best = SIZE_MAX;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      MKVClusterIndexEntry& e = seg.clusterIndex[mid];
      if (e.timecode < 0) {
        int64_t tc = ClusterTimecodeAt(base + int64_t(e.position), nullptr);
        e.timecode = tc == INT64_MIN ? INT64_MAX : tc;
      }
      if (e.timecode <= t) {
        best = mid;
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (best != SIZE_MAX && SeekToCluster(base + int64_t(seg.clusterIndex[best].position)) == 1) return 1;
    return EnterCluster(seg.firstClusterPos) == 1 ? 1 : 0;
  }
  // No index: walk the Clusters by their sizes and stop at the last one starting at or before t.
  int64_t pos = seg.firstClusterPos, chosen = pos;
  for (int guard = 0; guard < 10000000; guard++) {
    int64_t end = 0;
    int64_t tc = ClusterTimecodeAt(pos, &end);
    if (tc == INT64_MIN || tc > t) break;
    chosen = pos;
    if (end <= pos) break;
    // Next Cluster: skip level-1 elements in between.
    int64_t next = -1, p = end;
    for (int g2 = 0; g2 < 1000; g2++) {
      ChildHeader h;
      if (ReadChildHeader(p, seg.element->GetEnd(), h) != 1) break;
      if (h.id == ID(MKVID_CLUSTER)) {
        next = p;
        break;
      }
      if (h.unknown || h.End() <= p) break;
      p = h.End();
    }
    if (next < 0) break;
    pos = next;
  }
  return EnterCluster(chosen) == 1 ? 1 : 0;
}
