#include "subtitles/mkvsubtitles.h"

#include <cstring>

#include "matroska/mkvcodecs.h"
#include "matroska/mkvreader.h"
#include "sources/mediapacket.h"

namespace {

constexpr int kMaxChapterDepth = 64;

int64_t MulClamp(int64_t a, int64_t b) {
  if (a != 0 && (a > INT64_MAX / b || a < INT64_MIN / b)) return a > 0 ? INT64_MAX : INT64_MIN;
  return a * b;
}

void AddAtoms(CHAPTERS& list, const std::vector<MKVChapterAtom>& atoms, int depth) {
  for (const MKVChapterAtom& a : atoms) {
    const std::string title = a.displays.empty() ? std::string() : a.displays[0].text;
    const std::string lang = a.displays.empty() ? std::string() : a.displays[0].language;
    const int i = list.AddChapter(a.start, a.end < 0 ? CHAP_OPEN_END : a.end, a.enabled, a.hidden,
                                  title, lang);
    list.SetUID(i, static_cast<uint32_t>(a.uid));
    for (size_t d = 1; d < a.displays.size(); ++d) {
      list.SetDisplayString(i, static_cast<int>(d), a.displays[d].text);
      list.SetDisplayLanguage(i, static_cast<int>(d),
                              a.displays[d].language.empty() ? std::string("und") : a.displays[d].language);
    }
    if (!a.children.empty() && depth < kMaxChapterDepth) AddAtoms(*list.GetChildren(i), a.children, depth + 1);
  }
}

}  // namespace

int MKVSUBTITLESOURCE::Open(MatroskaReader* r, int index) {
  Close();
  if (!r || index < 0 || index >= r->GetTrackCount()) return -1;
  const MKVTrack& t = r->Track(index);
  if (t.trackType != MKVTRACK_SUBTITLE) return -1;
  const MKVSUBTITLEROW* row = MatroskaSubtitleRowOfID(t.codecID);
  if (!row) return -1;
  format = row->codec;
  reader = r;
  track = index;
  trackCompression = t.compression == MKVENC_ZLIB ? 1 : 0;
  const uint64_t scale = r->GetTimecodeScale();
  tickNs = scale > 0 && scale < (uint64_t(1) << 40) ? static_cast<int64_t>(scale) : 1000000;
  codecPrivate = t.codecPrivate;
  if (format == CODEC_SUB_SSA) {
    header.Create(CODEC_SUB_SSA);
    header.ParseSSAHeader(std::string(codecPrivate.begin(), codecPrivate.end()));
  }
  SetName(t.name);
  SetLanguageCode(t.language);
  SetDefault(t.flagDefault);
  SetForced(t.flagForced);
  SetAVICompatible(false);
  const int64_t d = r->GetSegmentDurationNs();
  if (d > 0) qwDuration = d;
  return 1;
}

int MKVSUBTITLESOURCE::Close() {
  reader = nullptr;
  track = -1;
  format = CODEC_UNKNOWN;
  codecPrivate.clear();
  header.Close();
  readOrder = 1;
  ended = false;
  return 0;
}

int MKVSUBTITLESOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  out.clear();
  if (format == CODEC_SUB_SSA) {
    header.GetCodecPrivate(out);
  } else if (format == CODEC_SUB_VOBSUB) {
    out = codecPrivate;
  }
  return static_cast<int>(out.size());
}

std::string MKVSUBTITLESOURCE::GetCodecID() {
  switch (format) {
    case CODEC_SUB_SSA: return header.GetCodecID();
    default: return MatroskaSubtitleCodecID(GetCodecInfo().codec);
  }
}

TrackFormat MKVSUBTITLESOURCE::GetTrackFormat() {
  TrackFormat f = SUBTITLESOURCE::GetTrackFormat();
  if (reader && track >= 0) f.keptElements = reader->Track(track).kept;
  return f;
}

bool MKVSUBTITLESOURCE::IsEndOfStream() {
  if (!reader || ended) return true;
  const int r = reader->FillQueue(track);
  if (r == MKVR_END || r == MKVR_TRACKENDED) ended = true;
  return ended;
}

int64_t MKVSUBTITLESOURCE::GetNextTimecode() {
  if (!reader || ended) return 0;
  const MKVBlock* b = reader->PeekBlock(track);
  if (!b) {
    if (IsEndOfStream()) return 0;
    return INT64_MAX / 4 / qwTimecodeScale;  // not found yet: not due
  }
  return (MulClamp(b->timecode, tickNs) - qwBias) / qwTimecodeScale;
}

int MKVSUBTITLESOURCE::ReadSubtitle(std::vector<uint8_t>& data, int64_t& timecode, int64_t& duration) {
  data.clear();
  if (!reader || ended) return -1;
  MKVBlockPtr b;
  const int r = reader->PullBlock(track, b);
  if (r != MKVR_OK || !b) {
    if (r == MKVR_END || r == MKVR_TRACKENDED) ended = true;
    return -1;
  }
  timecode = (MulClamp(b->timecode, tickNs) - qwBias) / 1000000;
  duration = (b->refFlags & MKVREF_DURATION) && b->duration > 0 ? MulClamp(b->duration, tickNs) / 1000000 : 0;
  const uint8_t* p = b->data.Data();
  const size_t n = b->data.Length();
  if (format != CODEC_SUB_SSA) {
    data.assign(p, p + n);
    return 1;
  }
  std::string style, rest;
  const std::string block(reinterpret_cast<const char*>(p), n);
  if (SplitMatroskaSSABlock(block, style, rest) != 1) rest = block;
  std::string name = "Default";
  for (int s = 0; s < header.GetStyleCount(); ++s) {
    const std::string& sn = header.GetStyle(s).field[0];
    if (sn == style || (!style.empty() && style[0] == '*' && sn.compare(0, std::string::npos, style, 1) == 0)) {
      name = sn;
      break;
    }
  }
  // The layer goes on as the block had it.
  const size_t c1 = block.find(',');
  const size_t c2 = c1 == std::string::npos ? c1 : block.find(',', c1 + 1);
  std::string layer = c2 == std::string::npos ? std::string() : block.substr(c1 + 1, c2 - c1 - 1);
  if (layer.empty() && header.GetSSAForm() != SSAFORM_SSA) layer.push_back('0');  // V4+ events have one
  std::string out = std::to_string(readOrder++);
  out += ',';
  out += layer;
  out += ',';
  out += name;
  out += ',';
  out += rest;
  data.assign(out.begin(), out.end());
  return 1;
}

bool MKVSUBTITLESOURCE::GetStoredCodecPrivate(std::vector<uint8_t>& out) {
  out = codecPrivate;
  return reader != nullptr;
}

int MKVSUBTITLESOURCE::ReadStoredEntry(MediaPacket& out) {
  if (!reader || ended) return 0;
  MKVBlockPtr b;
  const int r = reader->PullBlock(track, b);
  if (r != MKVR_OK || !b) {
    if (r == MKVR_END || r == MKVR_TRACKENDED) ended = true;
    return 0;
  }
  if (!out.data || out.data.use_count() > 1) out.data = std::make_shared<ByteBuffer>();
  out.data->Assign(b->data.Data(), b->data.Length());
  out.ptsNs = MulClamp(b->timecode, tickNs) - qwBias;
  out.dtsNs = out.ptsNs;
  out.durationNs = (b->refFlags & MKVREF_DURATION) ? MulClamp(b->duration, tickNs) : 0;
  out.key = true;
  out.referenceCount = 0;
  out.frameSizes.clear();
  out.afterNs = out.endNs = kNoPacketTime;
  return 1;
}

int MKVSUBTITLESOURCE::Seek(int64_t t) {
  if (!reader) return 0;
  readOrder = 1;
  ended = false;
  const int64_t target = t + qwBias;
  return reader->Seek(target > 0 ? target / tickNs : 0);
}

int MKVSUBTITLESOURCE::SetActive(int active) {
  bActive = active != 0;
  if (reader && track >= 0) reader->SetTrackActive(track, bActive);
  return 0;
}

int ImportMatroskaChapters(CHAPTERS& chapters, const std::vector<MKVEdition>& editions) {
  const int before = chapters.GetChapterCount();
  for (const MKVEdition& e : editions) AddAtoms(chapters, e.atoms, 0);
  return chapters.GetChapterCount() - before;
}
