#include "matroska/mkvwriter.h"

#include "core/randomsource.h"


#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/attribs.h"
#include "core/bytestream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "matroska/elements.h"
#include "matroska/mkvcodecs.h"

namespace {
constexpr int kQueueSlots = 32;
constexpr size_t kBatchSize = 1048576;
// Frames from this size on are written from their own buffers instead of being copied
// into the batch.
constexpr size_t kGatherMin = 4096;
constexpr uint64_t kSeekHeadSize = 1024;
constexpr uint64_t kInfoSize = 2048;
constexpr uint64_t kAreaSize = 16384;
constexpr int64_t kSecondaryRoom = int64_t(1) << 30;
constexpr int64_t kUndefinedEnd = int64_t(1) << 60;
const char* const kMuxingApp = "matroska muxer by Ostrin Vael, build date Mar 20 2015";

// A child with a one-byte ID and an unsigned (minimal big-endian) payload, as the
// element tree writes it.
size_t PutUIntChild(uint8_t* out, uint8_t id, uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) n++;
  out[0] = id;
  out[1] = uint8_t(0x80 | n);
  for (int i = 0; i < n; i++) out[2 + i] = uint8_t(v >> (8 * (n - 1 - i)));
  return size_t(2 + n);
}

int SIntLength(int64_t v) {
  uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  int n = 1;
  while (n < 8 && (mag >> (8 * n - 1)) != 0) n++;
  return n;
}

size_t PutSIntChild(uint8_t* out, uint8_t id, int64_t v) {
  int n = SIntLength(v);
  out[0] = id;
  out[1] = uint8_t(0x80 | n);
  uint64_t u = uint64_t(v);
  for (int i = 0; i < n; i++) out[2 + i] = uint8_t(u >> (8 * (n - 1 - i)));
  return size_t(2 + n);
}

uint64_t UIntChildSize(uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) n++;
  return uint64_t(2 + n);
}

uint64_t ElementSize(uint64_t idLength, uint64_t payload) {
  return idLength + uint64_t(VIntMinLength(payload)) + payload;
}

int LaceIndex(int laceType) {
  switch (laceType) {
    case MKVLACE_XIPH: return 1;
    case MKVLACE_EBML: return 2;
    case MKVLACE_FIXED: return 3;
    default: return 0;
  }
}
}  // namespace

void MatroskaTrackInfo::SetType(int type) {
  trackType = type;
  durationPolicy = type == MKVW_SUBTITLES ? 3 : 2;
}

void MatroskaTrackInfo::SetCodecPrivate(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  codecPrivate.assign(b, b + n);
  hasCodecPrivate = p != nullptr;
}

MatroskaWriter::MatroskaWriter() = default;

MatroskaWriter::~MatroskaWriter() {
  writeQueue.Stop();
  if (state == 2) LogLine(5, "(mkv writer) file was not closed; its header is incomplete");
  AbandonReservations();
}

void MatroskaWriter::AbandonReservations() {
  segmentSize.Abandon();
  seekHeadSpace.Abandon();
  tracksSpace.Abandon();
  infoSpace.Abandon();
  area.Abandon();
}

int MatroskaWriter::Fail(int code) {
  writeQueue.Stop();
  if (failure == 0) failure = code;
  AbandonReservations();
  if (code == MKVW_ERR_WRITE && stream && stream->HasWriteError())
    LogLine(5, StrFormat("(mkv writer) write failed: %s", stream->GetWriteErrorText().c_str()));
  return failure;
}

int MatroskaWriter::Open(BYTESTREAM* s) {
  if (!s) return MKVW_ERR_ARG;
  AbandonReservations();
  stream = s;
  settings = MatroskaWriterSettings();
  tracks.clear();
  queues.clear();
  cues.clear();
  primary = SeekTable();
  secondary = SeekTable();
  hasSecondary = false;
  clusterOpen = false;
  fastBlockCount = 0;
  batch = WriteBytes();
  batchPieces.clear();
  batchCrcs.clear();
  batchBytes = 0;
  chapters.clear();
  hasChapters = false;
  relPos = 0;
  maxEndTime = -1;
  prevClusterSize = 0;
  overhead = clusterCount = clusterHeaderBytes = cuePointCount = droppedBlocks = 0;
  failure = 0;
  rng.seed(static_cast<uint32_t>(RandomNumber()) | 1u);
  state = 1;
  return MKVW_OK;
}

void MatroskaWriter::ApplySettings(CAttribs& a, bool hasVideo) {
  // A tree without a key (a writer used on its own) gets the writer's plain defaults.
  auto get = [&a](const SettingKey& key, int64_t def) { return a.HasInt(key) ? a.GetInt(key) : def; };
  MatroskaWriterSettings& s = settings;
  s.timecodeScale = get(hasVideo ? SETTING_MKV_TIMECODE_SCALE_MKV : SETTING_MKV_TIMECODE_SCALE_MKA, 1000000);
  if (s.timecodeScale <= 0) s.timecodeScale = 1000000;
  s.maxClusterSize = get(SETTING_MKV_CLUSTER_SIZE, 512) * 1024;
  s.maxClusterTime = get(SETTING_MKV_CLUSTER_TIME, 30000);
  s.limitFirstCluster = get(SETTING_MKV_CLUSTER_LIMIT_FIRST, 0) != 0;
  s.writePosition = get(SETTING_MKV_CLUSTER_POSITION, 0) != 0;
  s.writePrevSize = get(SETTING_MKV_CLUSTER_PREV_SIZE, 0) != 0;
  s.indexClusters = get(SETTING_MKV_CLUSTER_INDEX, 1) != 0;
  s.cueTargets = 0;
  if (get(SETTING_MKV_CUES, 1)) {
    if (get(SETTING_MKV_CUES_VIDEO, 1)) s.cueTargets |= MKVCUE_VIDEO;
    if (get(SETTING_MKV_CUES_AUDIO, 0) &&
        (get(SETTING_MKV_CUES_AUDIO_ONLY_AUDIO_ONLY, 0) == 0 || !hasVideo))
      s.cueTargets |= MKVCUE_AUDIO;
  }
  s.secondTracks = get(SETTING_MKV_SECOND_TRACKS, 0) != 0;
  s.displaySizeAlways = get(SETTING_MKV_DISPLAY_SIZE, 1) != 0;
  s.lacingStyle = int(get(SETTING_MKV_LACE_STYLE, 1));
  s.randomize = get(SETTING_MKV_RANDOMIZE, 0) != 0;
  int w = int(get(SETTING_MKV_FLOAT_WIDTH, 32));
  s.floatWidth = (w == 64 || w == 80) ? w : 32;
}

void MatroskaWriter::SetTrackCount(int n) {
  tracks.assign(size_t(std::max(0, n)), MatroskaTrackInfo());
}

MatroskaTrackInfo* MatroskaWriter::Track(int index) {
  return index >= 0 && index < int(tracks.size()) ? &tracks[size_t(index)] : nullptr;
}

const MatroskaLaceStats& MatroskaWriter::GetLaceStats(int track, int laceType) {
  static const MatroskaLaceStats kNone;
  MatroskaTrackInfo* t = Track(track);
  return t ? t->lace[LaceIndex(laceType)] : kNone;
}

void MatroskaWriter::SetChapters(std::vector<MatroskaChapter> chapterList, int64_t endNs) {
  chapters = std::move(chapterList);
  chapterEnd = endNs;
  hasChapters = !chapters.empty();
}

int64_t MatroskaWriter::TakeOverhead() {
  int64_t o = overhead;
  overhead = 0;
  return o;
}

// ---- Seek tables ----

// Seek (2-byte ID) holding SeekID and SeekPosition (2-byte IDs, unsigned payloads): the
// size its element tree has, without building one for every Cluster.
int64_t MatroskaWriter::SeekEntrySize(uint32_t id, uint64_t pos) {
  uint64_t payload = (2 + UIntChildSize(id) - 1) + (2 + UIntChildSize(pos) - 1);
  return int64_t(ElementSize(2, payload));
}

bool MatroskaWriter::AddSeek(SeekTable& table, uint32_t id, uint64_t pos, bool forced) {
  if (!forced && table.room <= 256) return false;
  table.entries.push_back({id, pos});
  table.room -= SeekEntrySize(id, pos);
  return true;
}

void MatroskaWriter::AddClusterSeek(uint64_t pos) {
  if (!hasSecondary) {
    if (AddSeek(primary, MKVID_CLUSTER, pos, false)) return;
    hasSecondary = true;
    secondary.room = kSecondaryRoom;
  }
  AddSeek(secondary, MKVID_CLUSTER, pos, true);
}

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildSeekHead(const SeekTable& table) {
  auto head = std::make_unique<EBMLWriterElement>(MKVID_SEEKHEAD, &opts);
  head->SetMaster();
  for (const SeekRecord& r : table.entries) {
    EBMLWriterElement* seek = head->AddMaster(MKVID_SEEK, EBMLWriterElement::ADD_END_KEEP);
    seek->AddUInt(MKVID_SEEKID, r.id);
    seek->AddUInt(MKVID_SEEKPOSITION, r.pos);
  }
  return head;
}

// ---- header elements ----

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildTracks() {
  auto root = std::make_unique<EBMLWriterElement>(MKVID_TRACKS, &opts);
  root->SetMaster();
  for (const MatroskaTrackInfo& t : tracks) {
    EBMLWriterElement* e = root->AddMaster(MKVID_TRACKENTRY, EBMLWriterElement::ADD_END_KEEP);
    e->AddUIntDef(MKVID_TRACKUID, t.trackUID, 0);
    if (settings.writeFlagDefault) e->AddUInt(MKVID_FLAGDEFAULT, t.flagDefault ? 1 : 0);
    if (t.flagForced) e->AddUInt(MKVID_FLAGFORCED, 1);
    if (settings.writeFlagEnabled) e->AddUInt(MKVID_FLAGENABLED, t.flagEnabled ? 1 : 0);
    if (settings.writeFlagLacing) e->AddUInt(MKVID_FLAGLACING, t.flagLacing ? 1 : 0);
    e->AddUIntDef(MKVID_DEFAULTDURATION, uint64_t(std::max<int64_t>(0, t.defaultDuration)), 0);
    e->AddUIntDef(MKVID_CODECDELAY, uint64_t(std::max<int64_t>(0, t.codecDelay)), 0);
    e->AddUIntDef(MKVID_SEEKPREROLL, uint64_t(std::max<int64_t>(0, t.seekPreRoll)), 0);
    const MKVSUBTITLEROW* sub = MatroskaSubtitleRowOfID(t.codecID);
    const bool vobsub = sub && sub->codec == CODEC_SUB_VOBSUB;
    e->AddUInt(MKVID_MINCACHE, vobsub ? 0 : uint64_t(std::max(0, t.minCache)));
    e->AddUInt(MKVID_MAXCACHE, vobsub ? 0 : uint64_t(std::max(0, t.maxCache)));
    e->AddString(MKVID_CODECID, t.codecID);
    if (t.hasCodecPrivate) e->AddBinary(MKVID_CODECPRIVATE, t.codecPrivate.data(), t.codecPrivate.size());
    e->AddString(MKVID_NAME, t.name);
    // Without the element readers take the format's default, English; unset means undetermined.
    e->AddString(MKVID_LANGUAGE, t.language.empty() ? std::string("und") : t.language);
    e->AddFloatDef(MKVID_TRACKTIMECODESCALE, t.trackTimecodeScale, -1.0);
    if (t.trackType == MKVW_VIDEO) {
      EBMLWriterElement* v = e->AddMaster(MKVID_TRACKVIDEO);
      v->AddUInt(MKVID_PIXELWIDTH, uint64_t(std::max(0, t.pixelWidth)));
      v->AddUInt(MKVID_PIXELHEIGHT, uint64_t(std::max(0, t.pixelHeight)));
      int dw = t.displayWidth > 0 ? t.displayWidth : t.pixelWidth;
      int dh = t.displayHeight > 0 ? t.displayHeight : t.pixelHeight;
      if (settings.displaySizeAlways || dw != t.pixelWidth || dh != t.pixelHeight) {
        v->AddUInt(MKVID_DISPLAYWIDTH, uint64_t(std::max(0, dw)));
        v->AddUInt(MKVID_DISPLAYHEIGHT, uint64_t(std::max(0, dh)));
      }
      v->AddUIntDef(MKVID_DISPLAYUNIT, uint64_t(std::max(0, t.displayUnit)), 0);
      v->AddUIntDef(MKVID_COLOURSPACE, t.colourSpace, 0);
      v->AddFloatDef(MKVID_GAMMAVALUE, t.gammaValue, 0.0);
      for (const KeptTrackElement& k : t.keptElements)
        if (k.inVideo && !(k.id == MKVID_DISPLAYUNIT && t.displayUnit > 0))
          v->AddBinary(k.id, k.payload.data(), k.payload.size());
    } else if (t.trackType == MKVW_AUDIO) {
      EBMLWriterElement* a = e->AddMaster(MKVID_TRACKAUDIO);
      double sf = t.samplingFrequency;
      double osf = t.outputSamplingFrequency > 0 ? t.outputSamplingFrequency : t.samplingFrequency;
      a->AddFloatDef(MKVID_SAMPLINGFREQUENCY, sf, 8000.0);
      a->AddFloatDef(MKVID_OUTPUTSAMPLINGFREQUENCY, osf, sf);
      a->AddUIntDef(MKVID_CHANNELS, uint64_t(std::max(0, t.channels)), 1);
      for (int64_t p : t.channelPositions) a->AddSIntDef(MKVID_CHANNELPOSITION, p, 0);
      a->AddUIntDef(MKVID_BITDEPTH, uint64_t(std::max(0, t.bitDepth)), 0);
    }
    for (const KeptTrackElement& k : t.keptElements)
      if (!k.inVideo) e->AddBinary(k.id, k.payload.data(), k.payload.size());
    if (t.compression) {
      EBMLWriterElement* encs = e->AddMaster(MKVID_CONTENTENCODINGS);
      EBMLWriterElement* enc = encs->AddMaster(MKVID_CONTENTENCODING);
      enc->AddUInt(MKVID_CONTENTENCODINGTYPE, 0);
      enc->AddUInt(MKVID_CONTENTENCODINGSCOPE, 1);
      enc->AddUInt(MKVID_CONTENTENCODINGORDER, 0);
      EBMLWriterElement* comp = enc->AddMaster(MKVID_CONTENTCOMPRESSION);
      if (t.compression == 1) comp->AddUInt(MKVID_CONTENTCOMPALGO, 0);
    }
    // The number and the type lead the entry whatever the order of the rest: a reader that
    // meets the DefaultDuration before it knows the track is video does not take it as the
    // frame rate, and guesses one from the rounded block times.
    e->AddUIntDef(MKVID_TRACKTYPE, uint64_t(t.trackType), 0, EBMLWriterElement::ADD_KEEP);
    e->AddUIntDef(MKVID_TRACKNUMBER, uint64_t(t.trackNumber), 0, EBMLWriterElement::ADD_KEEP);
  }
  return root;
}

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildInfo(bool withTitle, bool withDuration) {
  auto info = std::make_unique<EBMLWriterElement>(MKVID_SEGMENTINFO, &opts);
  info->SetMaster();
  info->AddBinary(MKVID_SEGMENTUID, segmentUID, sizeof(segmentUID));
  if (withDuration && settings.duration != -1.0) info->AddFloat(MKVID_SEGMENTDURATION, float(settings.duration));
  info->AddString(MKVID_WRITINGAPP, settings.writingApp);
  info->AddString(MKVID_MUXINGAPP, kMuxingApp);
  if (withTitle) info->AddString(MKVID_TITLE, settings.title);
  info->AddUIntDef(MKVID_TIMECODESCALE, uint64_t(settings.timecodeScale), 1000000);
  return info;
}

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildCues() {
  auto root = std::make_unique<EBMLWriterElement>(MKVID_CUES, &opts);
  root->SetMaster();
  for (const CueRecord& c : cues) {
    EBMLWriterElement* point = root->AddMaster(MKVID_CUEPOINT, EBMLWriterElement::ADD_END_KEEP);
    point->AddUInt(MKVID_CUETIME, uint64_t(std::max<int64_t>(0, c.time)));
    for (const CueTrackRecord& p : c.positions) {
      EBMLWriterElement* pos = point->AddMaster(MKVID_CUETRACKPOSITIONS);
      pos->AddUInt(MKVID_CUECLUSTERPOSITION, p.clusterPos);
      pos->AddUInt(MKVID_CUETRACK, uint64_t(tracks[size_t(p.track)].trackNumber));
      pos->AddUIntDef(MKVID_CUEBLOCKNUMBER, uint64_t(p.blockNumber), 0);
    }
  }
  return root;
}

void MatroskaWriter::AddChapterAtoms(EBMLWriterElement* parent, const std::vector<MatroskaChapter>& list,
                                     int64_t parentEnd, int64_t segEnd) {
  for (size_t i = 0; i < list.size(); i++) {
    const MatroskaChapter& c = list[i];
    int64_t begin = c.begin < 0 ? 0 : c.begin;
    int64_t end = c.end;
    if (end == -1) end = i + 1 < list.size() ? list[i + 1].begin : parentEnd;
    if (begin >= segEnd || end <= 0) continue;
    if (end > segEnd) end = segEnd;
    // A chapter past the file's end (or given an end before its start) ends where it starts.
    if (end < begin) end = begin;
    EBMLWriterElement* atom = parent->AddMaster(MKVID_CHAPTERATOM, EBMLWriterElement::ADD_END_KEEP);
    atom->AddUIntDef(MKVID_CHAPTERUID, c.uid, 0);
    atom->AddUInt(MKVID_CHAPTERTIMESTART, uint64_t(begin));
    atom->AddUIntDef(MKVID_CHAPTERTIMEEND, uint64_t(end), 0);
    atom->AddUInt(MKVID_CHAPTERFLAGENABLED, c.enabled ? 1 : 0);
    atom->AddUInt(MKVID_CHAPTERFLAGHIDDEN, c.hidden ? 1 : 0);
    for (const MatroskaChapterDisplay& d : c.displays) {
      EBMLWriterElement* disp = atom->AddMaster(MKVID_CHAPTERDISPLAY);
      auto s = std::make_unique<EBMLWriterElement>(MKVID_CHAPSTRING, &opts);
      s->SetPayloadBytes(d.text.data(), d.text.size());  // an empty title is still a title
      disp->AddChild(std::move(s));
      disp->AddString(MKVID_CHAPLANGUAGE, d.language.empty() ? std::string("und") : d.language);
    }
    if (!c.children.empty()) AddChapterAtoms(atom, c.children, end, segEnd);
  }
}

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildChapters(int64_t lastEnd) {
  auto root = std::make_unique<EBMLWriterElement>(MKVID_CHAPTERS, &opts);
  root->SetMaster();
  EBMLWriterElement* edition = root->AddMaster(MKVID_EDITIONENTRY);
  // Chapters end with the file: where the caller says (the next file's start), else with
  // its last block; one that begins at or after that end is left out.
  int64_t segEnd = chapterEnd >= 0 ? chapterEnd : lastEnd > 0 ? lastEnd : kUndefinedEnd;
  AddChapterAtoms(edition, chapters, lastEnd, segEnd);
  if (edition->ChildCount() == 0) return nullptr;
  return root;
}

std::unique_ptr<EBMLWriterElement> MatroskaWriter::BuildTags() {
  auto root = std::make_unique<EBMLWriterElement>(MKVID_TAGS, &opts);
  root->SetMaster();
  double durNs = settings.duration * double(settings.timecodeScale);
  for (const MatroskaTrackInfo& t : tracks) {
    EBMLWriterElement* tag = root->AddMaster(MKVID_TAG, EBMLWriterElement::ADD_END_KEEP);
    EBMLWriterElement* target = tag->AddMaster(MKVID_TARGET);
    target->AddUInt(MKVID_TAGTRACKUID, t.trackUID);
    int64_t bps = durNs > 0 ? int64_t(double(t.bytesWritten) * 8.0 * 1e9 / durNs) : 0;
    double fps = durNs > 0 ? double(t.framesWritten) * 1e9 / durNs : 0.0;
    const std::string bpsText = StrFormat("%lld", static_cast<long long>(bps));
    const std::pair<const char*, std::string> simple[3] = {
        {"BITSPS", bpsText}, {"BPS", bpsText}, {"FPS", StrFormat("%7.4f", fps)}};
    for (const auto& [name, value] : simple) {
      EBMLWriterElement* st = tag->AddMaster(MKVID_SIMPLETAG);
      st->AddString(MKVID_TAGNAME, name);
      st->AddString(MKVID_TAGSTRING, value);
    }
  }
  return root;
}

// ---- file head ----

int MatroskaWriter::BeginWrite() {
  if (state != 1) return MKVW_ERR_STATE;
  opts.floatWidth = settings.floatWidth;
  opts.rng = settings.randomize ? &rng : nullptr;
  if (settings.timecodeScale <= 0) settings.timecodeScale = 1000000;
  queues.assign(tracks.size(), {});
  lastCueNs.assign(tracks.size(), 0);
  hasCue.assign(tracks.size(), false);
  for (MatroskaTrackInfo& t : tracks) {
    while (t.trackUID == 0) t.trackUID = (uint32_t(rng()) & 0xFFFF) | (uint32_t(rng()) << 16);
  }
  for (uint8_t& b : segmentUID) b = uint8_t(rng() % 255 + 1);

  EBMLStreamSink sink(stream);
  EBMLWriterElement ebml(MKVID_EBML, &opts);
  const int keep = EBMLWriterElement::ADD_END_KEEP;
  ebml.AddUInt(MKVID_EBMLVERSION, 1, keep);
  ebml.AddUInt(MKVID_EBMLREADVERSION, 1, keep);
  ebml.AddUInt(MKVID_EBMLMAXIDLENGTH, 4, keep);
  ebml.AddUInt(MKVID_EBMLMAXSIZELENGTH, 8, keep);
  ebml.AddUInt(MKVID_DOCTYPEVERSION, 1, keep);
  ebml.AddUInt(MKVID_DOCTYPEREADVERSION, 1, keep);
  ebml.AddString(MKVID_DOCTYPE, "matroska", keep);
  int64_t start = stream->GetPos();
  if (start < 0) return Fail(MKVW_ERR_WRITE);
  int r = ebml.Write(sink);
  if (r != EBMLW_OK) return Fail(r);

  // Segment with the unknown size: a file cut short stays readable up to its last
  // complete Cluster. Close writes the real size.
  segmentStart = start + int64_t(sink.Count());
  static const uint8_t kSegmentHead[12] = {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (!sink.Put(kSegmentHead, sizeof(kSegmentHead))) return Fail(MKVW_ERR_WRITE);
  segmentDataStart = segmentStart + 12;
  segmentSize.Reserve("Segment size", segmentStart + 4, 8);
  relPos = 0;

  primary.entries.clear();
  primary.room = int64_t(kSeekHeadSize) - 4 - VIntMinLength(kSeekHeadSize - 4);
  secondary = SeekTable();
  hasSecondary = false;

  // Tracks: room per track plus the variable texts, and never less than the entries
  // need with the fields that may still change (DefaultDuration, CRC).
  uint64_t tracksReserve = 256 * uint64_t(tracks.size());
  for (const MatroskaTrackInfo& t : tracks)
    tracksReserve += t.codecID.size() + t.codecPrivate.size() + t.name.size() + std::max<size_t>(3, t.language.size());
  auto provisionalTracks = BuildTracks();
  uint64_t need = provisionalTracks->GetTotalSize() + 6 + 11 * uint64_t(tracks.size()) + 16;
  tracksReserve = std::max(tracksReserve, need);

  AddSeek(primary, MKVID_TRACKS, kSeekHeadSize, true);
  AddSeek(primary, MKVID_SEGMENTINFO, kSeekHeadSize + tracksReserve, true);

  // The places written now hold valid provisional elements, so that a file cut short
  // still names its tracks and its TimecodeScale.
  auto head = BuildSeekHead(primary);
  head->SetFixedSize(kSeekHeadSize);
  seekHeadSpace.Reserve("SeekHead", segmentDataStart, kSeekHeadSize);
  if ((r = head->Write(sink)) != EBMLW_OK) return Fail(r);
  relPos += kSeekHeadSize;

  provisionalTracks->SetFixedSize(tracksReserve);
  tracksSpace.Reserve("Tracks", segmentDataStart + int64_t(relPos), tracksReserve);
  if ((r = provisionalTracks->Write(sink)) != EBMLW_OK) return Fail(r);
  relPos += tracksReserve;

  auto info = BuildInfo(true, false);
  info->SetFixedSize(kInfoSize);
  info->GetTotalSize();
  if (!info->LayoutOK()) {
    info = BuildInfo(false, false);
    info->SetFixedSize(kInfoSize);
  }
  infoSpace.Reserve("SegmentInfo", segmentDataStart + int64_t(relPos), kInfoSize);
  if ((r = info->Write(sink)) != EBMLW_OK) return Fail(r);
  relPos += kInfoSize;

  area.Reserve("Chapters/Tags area", segmentDataStart + int64_t(relPos), kAreaSize);
  if (!EBMLPutVoid(sink, kAreaSize)) return Fail(MKVW_ERR_WRITE);
  relPos += kAreaSize;

  if (uint64_t(stream->GetPos() - segmentDataStart) != relPos) return Fail(MKVW_ERR_LAYOUT);
  writeQueue.Start(stream, std::max(0, settings.writeQueueDepth));
  state = 2;
  return MKVW_OK;
}

// ---- blocks ----

int MatroskaWriter::ResolveTrack(const MatroskaBlockInfo& b) {
  if (b.flags & MBI_TRACKNUMBER) {
    for (size_t i = 0; i < tracks.size(); i++)
      if (tracks[i].trackNumber == b.track) return int(i);
    return -1;
  }
  return b.track >= 0 && b.track < int(tracks.size()) ? b.track : -1;
}

int MatroskaWriter::AddBlock(MatroskaBlockInfo b) {
  if (state != 2) return MKVW_ERR_STATE;
  if (failure) return failure;
  int ti = ResolveTrack(b);
  if (ti < 0 || !b.data) return MKVW_ERR_ARG;
  if (b.referenceCount < 0 || b.referenceCount > 2) return MKVW_ERR_ARG;
  if (b.frameCount > 1) {
    // Lacing carries at most 256 frames, and the sizes must add up to the data.
    if (b.frameCount > 256 || int(b.frameSizes.size()) < b.frameCount) return MKVW_ERR_ARG;
    int64_t sum = 0;
    for (int i = 0; i < b.frameCount; i++) {
      if (b.frameSizes[size_t(i)] < 0) return MKVW_ERR_ARG;
      sum += b.frameSizes[size_t(i)];
    }
    if (uint64_t(sum) != b.data->Length()) return MKVW_ERR_ARG;
  }
  int result = MKVW_OK;
  if (queues[size_t(ti)].size() >= size_t(kQueueSlots)) {
    int r = WriteOneQueued();
    // A block that no Cluster can hold is dropped and reported; the file goes on.
    if (r == MKVW_ERR_TIMECODE) result = r;
    else if (r < 0) return r;
  }
  queues[size_t(ti)].push_back(std::move(b));
  tracks[size_t(ti)].pending++;
  return result;
}

int MatroskaWriter::WriteOneQueued() {
  int best = -1;
  int64_t bestTime = 0;
  for (size_t i = 0; i < queues.size(); i++) {
    if (queues[i].empty()) continue;
    const MatroskaBlockInfo& b = queues[i].front();
    int64_t t = (b.flags & MBI_NANOSECONDS) ? b.timecode : b.timecode * settings.timecodeScale;
    if (best < 0 || t < bestTime) {
      best = int(i);
      bestTime = t;
    }
  }
  if (best < 0) return 0;
  MatroskaBlockInfo b = std::move(queues[size_t(best)].front());
  queues[size_t(best)].pop_front();
  int r = WriteBlock(b, best);
  tracks[size_t(best)].pending--;
  return r;
}

void MatroskaWriter::NewCluster(int64_t timecode) {
  int64_t base = std::max<int64_t>(timecode, 0);
  int64_t ctc = base;
  const int64_t T = settings.maxClusterTime;
  // Long clusters start below zero so that their relative timecodes run up to +30000;
  // the shift never leaves the first block outside the signed 16-bit range.
  if (T > 30000 && !(settings.limitFirstCluster && base == 0)) ctc = base + std::min<int64_t>(T - 30000, 32767);
  // The head children go to the front or the end as AddChild would place them.
  clusterHead.clear();
  auto addHead = [this](const uint8_t* p, size_t n) {
    if (AppendsAtEnd()) clusterHead.insert(clusterHead.end(), p, p + n);
    else clusterHead.insert(clusterHead.begin(), p, p + n);
  };
  uint8_t child[16];
  addHead(child, PutUIntChild(child, 0xE7, uint64_t(ctc)));
  if (settings.writePrevSize && prevClusterSize != 0) addHead(child, PutUIntChild(child, 0xAB, prevClusterSize));
  if (settings.writePosition) addHead(child, PutUIntChild(child, 0xA7, relPos));
  fastBlockCount = 0;
  clusterOpen = true;
  clusterPos = relPos;
  clusterTimecode = ctc;
  clusterSize = 0;
  clusterFrameBytes = 0;
  blockNumber = 1;
  clusterCount++;
}

bool MatroskaWriter::BlockFits(int64_t timecode, int64_t dataSize) const {
  int64_t rel = timecode - clusterTimecode;
  if (rel > std::min<int64_t>(settings.maxClusterTime, 30000) || rel < -32768) return false;
  return clusterSize <= 1024 || clusterSize + dataSize <= settings.maxClusterSize;
}

// Cluster ID, size, CRC-32 over the children, the head children, then per block the
// BlockGroup (BlockDuration, ReferenceBlocks, Block): what the element tree would write.
int MatroskaWriter::SerialiseCluster(uint64_t total) {
  uint64_t gathered = 0;
  for (size_t i = 0; i < fastBlockCount; i++) {
    size_t len = fastBlocks[i].data->Length();
    if (len >= kGatherMin) gathered += len;
  }
  if (gathered > total) return Fail(MKVW_ERR_LAYOUT);
  const size_t own = size_t(total - gathered);
  size_t at = batch.size();
  batch.resize(at + own);
  uint8_t* out = batch.data() + at;
  uint64_t payload = 6 + uint64_t(clusterHead.size()) + uint64_t(clusterSize);
  for (int i = 0; i < 4; i++) out[i] = uint8_t(MKVID_CLUSTER >> (24 - 8 * i));
  size_t n = 4;
  if (ElementSize(4, payload) != total) return Fail(MKVW_ERR_LAYOUT);
  n += size_t(EncodeVInt(payload, out + n));
  size_t crcAt = n;
  n += 6;
  std::memcpy(out + n, clusterHead.data(), clusterHead.size());
  n += clusterHead.size();
  const size_t firstPiece = batchPieces.size();
  size_t pieceStart = 0;
  auto closeOwn = [&] {
    if (n > pieceStart) batchPieces.push_back(BatchPiece{at + pieceStart, n - pieceStart, nullptr});
    pieceStart = n;
  };
  for (size_t i = 0; i < fastBlockCount; i++) {
    FastBlock& b = fastBlocks[i];
    out[n++] = 0xA0;
    n += size_t(EncodeVInt(b.groupPayload, out + n));
    for (int k = 0; k < b.childCount; k++) {
      switch (b.order[k]) {
        case kChildDuration: n += PutUIntChild(out + n, 0x9B, b.duration); break;
        case kChildReference0: n += PutSIntChild(out + n, 0xFB, b.references[0]); break;
        case kChildReference1: n += PutSIntChild(out + n, 0xFB, b.references[1]); break;
        case kChildDiscardPadding:
          out[n++] = uint8_t(MKVID_DISCARDPADDING >> 8);
          n += PutSIntChild(out + n, uint8_t(MKVID_DISCARDPADDING & 0xFF), b.discardPadding);
          break;
        default: {
          out[n++] = 0xA1;
          n += size_t(EncodeVInt(b.blockPayload, out + n));
          std::memcpy(out + n, b.header.data(), b.header.size());
          n += b.header.size();
          size_t len = b.data->Length();
          if (len >= kGatherMin) {
            closeOwn();
            batchPieces.push_back(BatchPiece{0, len, std::move(b.data)});
          } else {
            if (len) std::memcpy(out + n, b.data->Data(), len);
            n += len;
          }
        }
      }
    }
    b.data.reset();  // the batch holds what it still needs
  }
  fastBlockCount = 0;
  closeOwn();
  if (n != own) return Fail(MKVW_ERR_LAYOUT);
  batchCrcs.push_back({at + crcAt, firstPiece, batchPieces.size()});
  batchBytes += size_t(total);
  return MKVW_OK;
}

bool MatroskaWriter::PushBatch() {
  if (batchPieces.empty()) return true;
  bool ok = writeQueue.Push(std::move(batch), std::move(batchPieces), std::move(batchCrcs));
  batch = WriteBytes();
  batchPieces = std::vector<BatchPiece>();
  batchCrcs = std::vector<PendingCrc>();
  batchBytes = 0;
  return ok;
}

int MatroskaWriter::FlushCluster(bool forcedSeek) {
  if (!clusterOpen) return MKVW_OK;
  uint64_t total = ElementSize(4, 6 + uint64_t(clusterHead.size()) + uint64_t(clusterSize));
  // Clusters are gathered into batches of at least kBatchSize bytes, which the stream
  // takes without copying them once more.
  if (batch.capacity() < batch.size() + size_t(total)) {
    if (batch.empty()) batch = writeQueue.TakeBuffer();
    // Room for a batch and a Cluster of the usual size; a larger Cluster grows it as needed,
    // so the configured maximum never sizes an allocation by itself.
    batch.reserve(std::max(batch.size() + size_t(total), 2 * kBatchSize + 65536));
  }
  int r = SerialiseCluster(total);
  if (r != MKVW_OK) return r;
  clusterOpen = false;
  if ((batchBytes >= kBatchSize || forcedSeek) && !PushBatch()) return Fail(MKVW_ERR_WRITE);
  clusterHeaderBytes += int64_t(total) - clusterSize;
  overhead += int64_t(total) - clusterFrameBytes;
  if (settings.indexClusters) {
    if (forcedSeek) AddSeek(hasSecondary ? secondary : primary, MKVID_CLUSTER, clusterPos, true);
    else AddClusterSeek(clusterPos);
  }
  relPos += total;
  prevClusterSize = total;
  return MKVW_OK;
}

int MatroskaWriter::WriteBlock(MatroskaBlockInfo& b, int ti) {
  MatroskaTrackInfo& t = tracks[size_t(ti)];
  if (b.frameCount > 1) t.flagLacing = 1;
  int64_t tc = b.timecode, dur = b.duration;
  const int64_t scale = settings.timecodeScale;
  // The segment ends where its latest frame ends, whether or not the block says how long it
  // is: with B-frames the last block stored is not the last shown. A video frame lasts at
  // least the track's default duration (its own duration from rounded source times may be a
  // tick short), and its end is rounded up to the next tick so that the last frame fits whole.
  if (t.trackType == MKVW_VIDEO && t.defaultDuration > 0) {
    const bool inNs = (b.flags & MBI_NANOSECONDS) != 0;
    const int64_t shownNs = std::max(inNs ? dur : dur * scale, t.defaultDuration * std::max(1, b.frameCount));
    const int64_t endNs = (inNs ? tc : tc * scale) + shownNs;
    maxEndTime = std::max(maxEndTime, endNs >= 0 ? (endNs + scale - 1) / scale : endNs / scale);
  }
  if (b.flags & MBI_NANOSECONDS) {
    tc /= scale;
    dur /= scale;
    b.flags &= ~MBI_NANOSECONDS;
  }
  maxEndTime = std::max(maxEndTime, tc + std::max<int64_t>(0, dur));
  if (!clusterOpen) {
    if (clusterCount == 0) LogLine(1, "creating first cluster...");
    NewCluster(tc);
  }
  if (!(t.durationPolicy == 3 || (t.durationPolicy == 2 && t.pending == 1))) dur = 0;
  if (dur < 0) dur = 0;
  int64_t dataSize = int64_t(b.data->Length());
  if (!BlockFits(tc, dataSize)) {
    if (blockNumber > 1) {
      int r = FlushCluster(false);
      if (r < 0) return r;
      NewCluster(tc);
    }
    int64_t rel = tc - clusterTimecode;
    if (!BlockFits(tc, dataSize) && (rel < -32768 || rel > 32767)) {
      droppedBlocks++;
      if (t.framesDropped == 0) t.firstDroppedTick = tc;
      const int n = b.frameCount > 1 ? b.frameCount : 1;
      t.framesDropped += n;
      if (b.tag >= 0 && !t.droppedTags.empty() && t.droppedTags.back().first + t.droppedTags.back().second == b.tag)
        t.droppedTags.back().second += n;  // a run of dropped frames is kept as one
      else if (b.tag >= 0 && t.droppedTags.size() < MatroskaTrackInfo::kMaxDroppedKept)
        t.droppedTags.emplace_back(b.tag, n);
      LogLine(5, StrFormat("(mkv writer) block of track %d at %lld cannot be stored: timecode out of range",
                           t.trackNumber, static_cast<long long>(tc)));
      return MKVW_ERR_TIMECODE;
    }
  }
  int r = AddToCluster(b, ti, tc, dur);
  if (r < 0) return r;
  if (b.referenceCount == 0 &&
      ((t.trackType == MKVW_VIDEO && (settings.cueTargets & MKVCUE_VIDEO)) ||
       (t.trackType == MKVW_AUDIO && (settings.cueTargets & MKVCUE_AUDIO))))
    AddCue(ti, tc);
  t.blocksWritten++;
  t.bytesWritten += dataSize;
  t.framesWritten += b.frameCount > 1 ? b.frameCount : 1;
  blockNumber++;
  return MKVW_OK;
}

int MatroskaWriter::AddToCluster(MatroskaBlockInfo& b, int ti, int64_t tc, int64_t dur) {
  MatroskaTrackInfo& t = tracks[size_t(ti)];
  int64_t rel = tc - clusterTimecode;
  uint8_t head[16];
  int n = EncodeVInt(uint64_t(t.trackNumber), head, 0);
  head[n++] = uint8_t(uint16_t(int16_t(rel)) >> 8);
  head[n++] = uint8_t(uint16_t(int16_t(rel)));
  // Scratch vectors kept by the writer, so that a block allocates nothing here.
  std::vector<uint8_t>& header = scratchHeader;
  header.assign(head, head + n);

  int frames = b.frameCount > 1 ? b.frameCount : 1;
  int laceType = MKVLACE_NONE;
  size_t laceBytes = 0;
  if (frames == 1) {
    header.push_back(0);
  } else {
    std::vector<uint8_t>& xiph = scratchXiph;
    std::vector<uint8_t>& ebml = scratchEbml;
    xiph.clear();
    ebml.clear();
    xiph.push_back(uint8_t(frames - 1));
    for (int i = 0; i + 1 < frames; i++) {
      int32_t s = b.frameSizes[size_t(i)];
      while (s >= 255) {
        xiph.push_back(255);
        s -= 255;
      }
      xiph.push_back(uint8_t(s));
    }
    bool fixed = false;
    if (settings.lacingStyle == 2 || settings.lacingStyle == 3) {
      fixed = std::all_of(b.frameSizes.begin(), b.frameSizes.begin() + frames,
                          [&](int32_t s) { return s == b.frameSizes[0]; });
      ebml.push_back(uint8_t(frames - 1));
      if (!fixed) {
        uint8_t v[8];
        int k = EncodeVInt(uint64_t(b.frameSizes[0]), v, 0);
        ebml.insert(ebml.end(), v, v + k);
        for (int i = 1; i + 1 < frames; i++) {
          k = EncodeSVInt(int64_t(b.frameSizes[size_t(i)]) - b.frameSizes[size_t(i - 1)], v);
          ebml.insert(ebml.end(), v, v + k);
        }
      }
    }
    bool useEbml = settings.lacingStyle == 2 || (settings.lacingStyle == 3 && ebml.size() < xiph.size());
    const std::vector<uint8_t>& lace = useEbml ? ebml : xiph;
    laceType = useEbml ? (fixed ? MKVLACE_FIXED : MKVLACE_EBML) : MKVLACE_XIPH;
    header.push_back(laceType == MKVLACE_XIPH ? 0x02 : laceType == MKVLACE_FIXED ? 0x04 : 0x06);
    header.insert(header.end(), lace.begin(), lace.end());
    laceBytes = lace.size();
  }

  clusterFrameBytes += int64_t(b.data->Length());
  if (fastBlockCount == fastBlocks.size()) fastBlocks.emplace_back();
  FastBlock& f = fastBlocks[fastBlockCount++];
  f.header.assign(header.begin(), header.end());
  f.duration = dur != 0 ? uint64_t(dur) : 0;
  f.references[0] = b.referenceCount > 0 ? b.references[0] : 0;
  f.references[1] = b.referenceCount > 1 ? b.references[1] : 0;
  f.discardPadding = b.discardPaddingNs;
  f.blockPayload = uint64_t(header.size()) + b.data->Length();
  f.data = std::move(b.data);
  // Children in the order AddChild gives them: appended, or in front when the order is
  // randomised and the draw says so.
  f.childCount = 0;
  uint64_t group = 0;
  auto place = [this, &f](uint8_t kind) {
    if (AppendsAtEnd()) {
      f.order[f.childCount++] = kind;
    } else {
      std::memmove(f.order + 1, f.order, size_t(f.childCount));
      f.order[0] = kind;
      f.childCount++;
    }
  };
  if (f.duration) {
    place(kChildDuration);
    group += UIntChildSize(f.duration);
  }
  for (int i = 0; i < 2; i++) {
    if (f.references[i] == 0) continue;
    place(i == 0 ? kChildReference0 : kChildReference1);
    group += 2 + uint64_t(SIntLength(f.references[i]));
  }
  if (f.discardPadding != 0) {
    place(kChildDiscardPadding);
    group += 3 + uint64_t(SIntLength(f.discardPadding));
  }
  place(kChildBlock);
  group += ElementSize(1, f.blockPayload);
  f.groupPayload = group;
  clusterSize += int64_t(ElementSize(1, group));

  MatroskaLaceStats& ls = t.lace[LaceIndex(laceType)];
  ls.blocks++;
  ls.frames += frames;
  ls.headerBytes += int64_t(laceBytes);
  return MKVW_OK;
}

void MatroskaWriter::AddCue(int ti, int64_t tc) {
  int64_t ns = tc * settings.timecodeScale;
  if (hasCue[size_t(ti)] && ns - lastCueNs[size_t(ti)] <= settings.minCueDistance) return;
  CueTrackRecord pos{ti, clusterPos, settings.cueBlockNumber ? blockNumber : 0};
  if (!cues.empty() && cues.back().time == tc) {
    cues.back().positions.push_back(pos);
  } else {
    cues.push_back({tc, {pos}});
    cuePointCount++;
  }
  lastCueNs[size_t(ti)] = ns;
  hasCue[size_t(ti)] = true;
}

// ---- finishing ----

int MatroskaWriter::WriteAtEnd(EBMLWriterElement& e, bool countOverhead) {
  uint64_t total = e.GetTotalSize();
  EBMLStreamSink sink(stream);
  int r = e.Write(sink);
  if (r != EBMLW_OK) return Fail(r);
  relPos += total;
  if (countOverhead) overhead += int64_t(total);
  return MKVW_OK;
}

int MatroskaWriter::PlaceInAreaOrEnd(EBMLWriterElement& e, uint32_t id) {
  uint64_t total = e.GetTotalSize();
  uint64_t room = area.IsPending() ? area.GetSize() : 0;
  if (e.LayoutOK() && (total == room || total + 2 <= room)) {
    uint64_t rel = uint64_t(area.GetPos() - segmentDataStart);
    int r = area.FillFront(stream, e);
    if (r != EBMLW_OK) return Fail(r);
    AddSeek(primary, id, rel, true);
    return MKVW_OK;
  }
  AddSeek(primary, id, relPos, true);
  return WriteAtEnd(e, true);
}

// Fills a reserved place with its element, or, when the element outgrew the place,
// writes the element at the end, points its Seek entry there and voids the place.
int MatroskaWriter::FillReserved(EBMLReservation& r, std::unique_ptr<EBMLWriterElement> e, uint32_t id) {
  e->SetFixedSize(r.GetSize());
  e->GetTotalSize();
  if (e->LayoutOK()) {
    int c = r.Fill(stream, *e);
    return c == EBMLW_OK ? MKVW_OK : Fail(c);
  }
  e->SetFixedSize(0);
  for (SeekRecord& s : primary.entries)
    if (s.id == id && s.pos == uint64_t(r.GetPos() - segmentDataStart)) s.pos = relPos;
  int c = WriteAtEnd(*e, true);
  if (c < 0) return c;
  EBMLWriterElement voidEl(MKVID_VOID, &opts);
  voidEl.SetFixedSize(r.GetSize());
  c = r.Fill(stream, voidEl);
  return c == EBMLW_OK ? MKVW_OK : Fail(c);
}

int MatroskaWriter::Close() {
  if (state != 2) {
    if (state == 1) state = 0;
    return state == 0 && failure ? failure : MKVW_ERR_STATE;
  }
  state = 0;
  if (failure) return Fail(failure);
  int r;
  for (;;) {
    r = WriteOneQueued();
    if (r == 0) break;
    if (r < 0 && r != MKVW_ERR_TIMECODE) return Fail(r);
  }
  settings.duration = maxEndTime >= 0 ? double(float(maxEndTime)) : -1.0;
  // A file without any block still gets one empty Cluster: some readers search past the
  // headers for the first Cluster and take a file without one as damaged.
  if (clusterCount == 0) NewCluster(0);
  if ((r = FlushCluster(true)) < 0) return r;
  if (!PushBatch()) return Fail(MKVW_ERR_WRITE);
  if (!writeQueue.Drain()) return Fail(MKVW_ERR_WRITE);
  writeQueue.Stop();

  auto cuesEl = BuildCues();
  if (cuesEl->GetTotalSize() > 8) {
    AddSeek(primary, MKVID_CUES, relPos, true);
    cuesEl->EnableCRC();
    if ((r = WriteAtEnd(*cuesEl, true)) < 0) return r;
  }
  cuesEl.reset();

  if (hasChapters) {
    int64_t lastEnd = settings.duration > 0 ? int64_t(settings.duration * double(settings.timecodeScale)) : 0;
    auto ch = BuildChapters(lastEnd);
    if (ch && (r = PlaceInAreaOrEnd(*ch, MKVID_CHAPTERS)) < 0) return r;
  }

  if (settings.secondTracks) {
    auto copy = BuildTracks();
    copy->EnableCRC();
    AddSeek(primary, MKVID_TRACKS, relPos, true);
    if ((r = WriteAtEnd(*copy, true)) < 0) return r;
  }

  if (!tracks.empty()) {
    auto tags = BuildTags();
    tags->EnableCRC();
    if ((r = PlaceInAreaOrEnd(*tags, MKVID_TAGS)) < 0) return r;
  }

  auto tracksEl = BuildTracks();
  tracksEl->EnableCRC();
  if ((r = FillReserved(tracksSpace, std::move(tracksEl), MKVID_TRACKS)) < 0) return r;
  auto info = BuildInfo(true, true);
  info->EnableCRC();
  if ((r = FillReserved(infoSpace, std::move(info), MKVID_SEGMENTINFO)) < 0) return r;

  if (hasSecondary) {
    auto second = BuildSeekHead(secondary);
    second->EnableCRC();
    AddSeek(primary, MKVID_SEEKHEAD, relPos, true);
    if ((r = WriteAtEnd(*second, true)) < 0) return r;
  }

  if ((r = area.FillVoid(stream)) != EBMLW_OK) return Fail(r);

  auto head = BuildSeekHead(primary);
  head->EnableCRC();
  head->SetFixedSize(kSeekHeadSize);
  if ((r = seekHeadSpace.Fill(stream, *head)) != EBMLW_OK) return Fail(r);

  uint8_t size[8];
  EncodeVInt(relPos, size, 8);
  if ((r = segmentSize.FillBytes(stream, size, 8)) != EBMLW_OK) return Fail(r);
  if (stream->HasWriteError()) return Fail(MKVW_ERR_WRITE);
  return MKVW_OK;
}

// ---- overhead estimate ----

int64_t EstimateMatroskaOverhead(const MatroskaOverheadQuery& q) {
  const double D = double(q.duration);
  const double cf = q.cueFactor;
  int64_t result = 0;
  int64_t clusters = 0;
  if ((q.flags & 1) && q.clusterSize > 0) clusters = q.totalSize / q.clusterSize;
  if ((q.flags & 2) && q.clusterTime > 0) clusters = std::max(clusters, q.duration * 1000 / q.clusterTime);
  int64_t perCluster = 11 + ((q.flags & 16) ? 0 : 18) + 6;
  if ((q.flags & 1) && q.clusterSize >= 4194304) perCluster += 1;
  if (q.flags & 4) perCluster += ((q.flags & 1) && q.clusterSize <= 131072) ? 4 : 5;
  if (q.flags & 8) perCluster += 6;
  result += clusters * perCluster;
  if (q.divisor > 0) {
    double K = double(q.divisor);
    result += int64_t(D * cf / K) * 18;
    result += int64_t(D * cf * 13.0 - 3.0 * cf * D / K);
  }
  for (const MatroskaOverheadTrack& t : q.tracks) {
    double B = (t.flags & 2) ? t.frameSize : 1000.0;
    double F = (t.flags & 4) ? t.frameDuration : 24.0;
    double N = (t.flags & 8) ? t.framesPerLace : 8.0;
    double M = t.laceDuration;
    if (F <= 0) continue;
    bool laced = (t.flags & 1) != 0;
    if (!laced || (t.lacingType == 1 && B >= 1020) || M <= 1.0) {
      double w = 8 + 2 * (B > 250) + 2 * (B > 16375);
      result += int64_t(D * 1000.0 * w / F);
      continue;
    }
    if (t.flags & 16) {
      N = M / F;
      if (N - std::floor(N) > 0.0001) N = std::trunc(N + 1);
    }
    double P = std::trunc(B * N);
    double laceDur = F * N;
    if (laceDur <= 0) continue;
    double per = 9 + 2 * (P > 250) + 2 * (P > 16375);
    if (t.lacingType == 1) per += std::trunc((B / 255.0 + 1.0) * N);
    if (t.lacingType == 3 && !(t.flags & 32)) per += std::trunc((N - 1) * 1.3 + 2.0);
    result += int64_t(D * 1000.0 * per / laceDur);
  }
  return result;
}
