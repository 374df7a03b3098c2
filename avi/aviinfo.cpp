#include "avi/aviinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avi/aviformat.h"
#include "avi/aviheaderpos.h"
#include "avi/avireader.h"
#include "core/jsonwriter.h"
#include "core/numtext.h"
#include "core/strutil.h"
#include "core/texts.h"

namespace {

constexpr int kMaxRiffDepth = 16;
constexpr int kChunksPerLevel = 2000;  // the 2000th chunk of a list opens a "REST" item
constexpr size_t kMaxFieldEntries = 4096;  // index entries shown per "indx" chunk

std::string Printable(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && p[i]; ++i) {
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    out.push_back(p[i] < 0x20 || p[i] == 0x7F ? '?' : char(p[i]));
  }
  return out;
}

int ReadAt(BYTESTREAM* s, int64_t pos, void* dst, int n) {
  if (s->Seek(pos) < 0) return 0;
  int got = s->Read(dst, n);
  return got > 0 ? got : 0;
}

// One field as the tree shows it: the name padded to 21 characters, the value after it.
std::string FieldLine(const AVIFieldInfo& f, const uint8_t* p, size_t n) {
  const int64_t v = GetFieldValue(p, n, f);
  std::string value;
  switch (f.kind) {
    case AVIFIELD_FOURCC: value = StrFormat("%17s", FourCCText(uint32_t(v)).c_str()); break;
    case AVIFIELD_HEX: value = StrFormat("%17s", StrFormat("0x%08llX", static_cast<unsigned long long>(v)).c_str()); break;
    default: value = StrFormat("%17s", FormatGrouped(v).c_str()); break;
  }
  return StrFormat("%-21s: %s", f.name, value.c_str());
}

struct RiffWalk {
  BYTESTREAM* s;
  int64_t fileSize;
  std::vector<std::string>& lines;
  size_t maxLines;
  const INFOPROGRESS& progress;
  bool cut = false;
  bool stopped = false;
  int64_t mibReported = 0;

  bool Full() {
    if (stopped) return true;
    if (lines.size() < maxLines) return false;
    cut = true;
    return true;
  }
  // Each new MiB of file position once, in order, even when a chunk spans several.
  void Reached(int64_t pos) {
    if (!progress) return;
    for (const int64_t mib = pos >> 20; mibReported < mib && !stopped;)
      if (!progress(int(++mibReported))) stopped = true;
  }
  void Add(int depth, const std::string& text) {
    if (!Full()) lines.push_back(std::string(size_t(2 * depth), ' ') + text);
  }
  void Fields(int depth, const AVIFieldTable& t, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < t.count && !Full(); ++i)
      if (size_t(t.fields[i].offset) + t.fields[i].width <= n) Add(depth, FieldLine(t.fields[i], p, n));
  }

  // Remembers the first byte found not zero, so that a run of zero headers before data is
  // read once, not once per header.
  int64_t nonZeroAt = -1;
  bool AllZero(int64_t from, int64_t end) {
    if (from < nonZeroAt) return false;
    std::vector<uint8_t> b(65536);
    for (int64_t at = from; at < end;) {
      const int got = ReadAt(s, at, b.data(), int(std::min<int64_t>(int64_t(b.size()), end - at)));
      if (got <= 0) return false;
      for (int i = 0; i < got; ++i)
        if (b[size_t(i)]) {
          nonZeroAt = at + i;
          return false;
        }
      at += got;
    }
    return true;
  }

  // The fields of the header chunks that carry them.
  void ChunkFields(uint32_t id, int64_t dataPos, uint32_t size, int depth) {
    const bool isIndx = id == fcc::indx;
    if (id != fcc::avih && id != fcc::strh && id != fcc::dmlh && !isIndx) return;
    const size_t want = isIndx ? std::min<size_t>(size, 24 + 16 * kMaxFieldEntries) : std::min<size_t>(size, 56);
    std::vector<uint8_t> b(want);
    b.resize(size_t(ReadAt(s, dataPos, b.data(), int(want))));
    if (id == fcc::avih) Fields(depth, MainAVIHeader::Fields(), b.data(), b.size());
    if (id == fcc::strh) Fields(depth, AVIStreamHeader::Fields(), b.data(), b.size());
    if (id == fcc::dmlh) Fields(depth, ODMLExtendedAVIHeader::Fields(), b.data(), std::min<size_t>(b.size(), 4));
    if (!isIndx) return;
    Fields(depth, AVISUPERINDEX::Fields(), b.data(), b.size());
    if (b.size() < 24 || b[3] != AVI_INDEX_OF_INDEXES) return;
    const uint32_t inUse = GetLE32(b.data() + 4);
    for (size_t e = 0; e < inUse && 24 + 16 * (e + 1) <= b.size() && !Full(); ++e) {
      const uint8_t* q = b.data() + 24 + 16 * e;
      Add(depth, StrFormat("entry %3d: qwOffset %s, dwSize %s, dwDuration %s", int(e),
                           FormatGrouped(int64_t(GetLE64(q))).c_str(), FormatGrouped(GetLE32(q + 8)).c_str(),
                           FormatGrouped(GetLE32(q + 12)).c_str()));
    }
    if (inUse > (b.size() - 24) / 16) Add(depth, StrFormat("(%u entries in use, the chunk holds fewer)", inUse));
  }

  // The items of the data between start and end; depth is the indent of its first level.
  // nest counts the lists around (the bound), depth also the "REST" items.
  void List(int64_t start, int64_t end, int depth, uint32_t listType, int64_t listSize, int nest) {
    int chunksHere = 0;
    int level = depth;
    int64_t pos = start;
    while (pos < end && !Full()) {
      Reached(pos);
      if (stopped) return;
      if (end - pos < 8) {
        Add(level, StrFormat("(%s bytes at %s are too few for a chunk header)", FormatGrouped(end - pos).c_str(),
                             FormatGrouped(pos).c_str()));
        return;
      }
      uint8_t h[12];
      const int got = ReadAt(s, pos, h, 12);
      if (got < 8) {
        Add(level, StrFormat("(the file ends at %s, inside this list)", FormatGrouped(fileSize).c_str()));
        return;
      }
      const uint32_t id = GetLE32(h);
      const uint32_t size = GetLE32(h + 4);
      // The zeros that fill the last sector of a CD image (or a disk's end) as one line.
      if (nest == 0 && id == 0 && size == 0 && AllZero(pos, end)) {
        Add(level, StrFormat("(%s bytes of zeros at %s, to the end)", FormatGrouped(end - pos).c_str(),
                             FormatGrouped(pos).c_str()));
        return;
      }
      const uint64_t padded = PaddedSize(size);
      const bool isList = (id == fcc::RIFF || id == fcc::LIST) && size >= 4 && got >= 12;
      int64_t next = pos + 8 + int64_t(padded);
      std::string note;
      if (next > end) {
        note = next > fileSize && end >= fileSize ? " (runs past the end of the file)"
                                                  : " (runs past the end of its list)";
      }
      if (!isList) {
        // Long lists: the 2000th chunk and those after it go under a "REST" item, which
        // holds 2000 chunks and then nests the next "REST" item.
        if (chunksHere == (level == depth ? kChunksPerLevel - 1 : kChunksPerLevel)) {
          Add(level, StrFormat("REST <  > %s", FormatGrouped(listSize).c_str()));
          ++level;
          chunksHere = 0;
        }
        ++chunksHere;
        std::string line = StrFormat("%s %s %s", FourCCText(id).c_str(), FormatGrouped(int64_t(padded), 21).c_str(),
                                     FormatGrouped(pos, 14).c_str());
        if (listType == fcc::INFO) {
          uint8_t t[256];
          const int n = ReadAt(s, pos + 8, t, int(std::min<uint64_t>(size, sizeof t)));
          line += " [" + Printable(t, size_t(n)) + "]";
        }
        Add(level, line + note);
        ChunkFields(id, pos + 8, size, level + 1);
      } else {
        const uint32_t type = GetLE32(h + 8);
        Add(level, StrFormat("%s %s %s at %s", FourCCText(id).c_str(), FourCCText(type).c_str(),
                             FormatGrouped(int64_t(padded)).c_str(), FormatGrouped(pos).c_str()) +
                       note);
        if (nest + 1 > kMaxRiffDepth) {
          Add(level + 1, "(nesting too deep; the contents of this list are left out)");
        } else {
          List(pos + 12, std::min(next, end), level + 1, type, int64_t(padded), nest + 1);
        }
      }
      if (next > end) return;
      pos = next;
    }
  }
};

const int kHistogram[] = {100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 200000, 500000, 1000000};

std::string Clock(int64_t ns) {
  if (ns < 0) ns = 0;
  const int64_t ms = ns / 1000000;
  return StrFormat("%d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
}

std::string Fps(double fps) { return StrFormat("%.3f", fps); }

// The top level of the first RIFF holds an "idx1" (an OpenDML file with the old index too).
bool HasIdx1(BYTESTREAM* s, int64_t fileSize) {
  uint8_t h[12];
  if (ReadAt(s, 0, h, 12) != 12 || GetLE32(h) != fcc::RIFF) return false;
  const int64_t end = std::min<int64_t>(fileSize, 8 + int64_t(GetLE32(h + 4)));
  int64_t pos = 12;
  for (int i = 0; i < 10000 && pos + 8 <= end; ++i) {
    if (ReadAt(s, pos, h, 8) != 8) return false;
    if (GetLE32(h) == fcc::idx1) return true;
    pos += 8 + int64_t(PaddedSize(GetLE32(h + 4)));
  }
  return false;
}

// Ticks of an AVI stream header in ns; -1 without a rate.
int64_t AviTicksNs(const AVIStreamHeader& h, int64_t ticks) {
  if (!h.dwRate) return -1;
  return int64_t(std::llround(double(ticks) * double(h.dwScale) * 1e9 / double(h.dwRate)));
}

}  // namespace

bool LooksLikeAVI(BYTESTREAM* stream) {
  uint8_t h[12];
  if (!stream || ReadAt(stream, 0, h, 12) != 12) return false;
  stream->Seek(0);
  return GetLE32(h) == fcc::RIFF && GetLE32(h + 8) == fcc::AVI_;
}

std::vector<std::string> BuildRIFFTree(BYTESTREAM* stream, size_t maxLines, const INFOPROGRESS& progress) {
  std::vector<std::string> lines;
  if (!stream) return lines;
  const int64_t size = stream->GetSize();
  RiffWalk w{stream, size, lines, maxLines, progress};
  w.List(0, size, 0, 0, size, 0);
  if (w.stopped) lines.push_back("(stopped before the end of the file)");
  if (w.cut) lines.push_back(StrFormat("(tree cut after %s lines)", FormatGrouped(int64_t(maxLines)).c_str()));
  if (lines.empty()) lines.push_back("(no RIFF chunk found)");
  return lines;
}

std::vector<std::string> AviReportLines(BYTESTREAM* stream, bool* readable) {
  std::vector<std::string> out;
  AVIFILEEX avi;
  const bool opened = stream && avi.Open(stream) == AVI_OK;
  if (readable) *readable = opened;
  if (!opened) {
    out.push_back(std::string());
    out.push_back(GetText(TXT_INFO_DAMAGED));
    for (const std::string& w : avi.GetWarnings()) out.push_back("  " + w);
    out.push_back("  The file cannot be read as AVI.");
    return out;
  }
  const int64_t fileSize = stream->GetSize();
  const MainAVIHeader& mh = avi.GetMainHeader();
  const int vs = avi.GetVideoStream();
  const AVIStreamHeader* vh = vs >= 0 ? avi.GetStreamHeader(vs) : nullptr;
  const AVIVideoFormat* vf = vs >= 0 ? avi.GetVideoFormat(vs) : nullptr;
  const bool odml = avi.GetKind() == AVI_KIND_OPENDML;

  int kind = TXT_AVI_STANDARD;
  if (odml) kind = HasIdx1(stream, fileSize) ? TXT_AVI_OPENDML_LEGACY : TXT_AVI_OPENDML;
  out.push_back(StrFormat("%s: %s", GetText(TXT_AVI_KIND).c_str(), GetText(kind).c_str()));
  out.push_back(StrFormat("%-30s: %s", "Writing-App", avi.GetSoftware().c_str()));
  out.push_back(StrFormat("%-30s: %s", "Title", avi.GetTitle().c_str()));
  const int width = vf ? int(vf->bih.biWidth) : int(mh.dwWidth);
  const int height = vf ? std::abs(int(vf->bih.biHeight)) : int(mh.dwHeight);
  out.push_back(StrFormat("%s: %dx%d", GetText(TXT_INFO_RESOLUTION).c_str(), width, height));
  out.push_back(StrFormat("%-30s: %s", "FourCC", vh ? FourCCText(vh->fccHandler).c_str() : ""));
  out.push_back(StrFormat("%-30s: %s", GetText(TXT_INFO_COMPRESSION).c_str(), vf ? FourCCText(vf->bih.biCompression).c_str() : ""));

  const double strhFps = vh && vh->dwScale ? double(vh->dwRate) / double(vh->dwScale) : 0.0;
  const double avihFps = mh.dwMicroSecPerFrame ? 1e6 / double(mh.dwMicroSecPerFrame) : 0.0;
  out.push_back(StrFormat("%-23s (strh): %s fps", GetText(TXT_INFO_FRAME_RATE).c_str(), Fps(strhFps).c_str()));
  out.push_back(StrFormat("%-23s (avih): %s fps", GetText(TXT_INFO_FRAME_RATE).c_str(), Fps(avihFps).c_str()));
  if (vh && AviMicroSecPerFrame(*vh) >= 0 && AviMicroSecPerFrame(*vh) != int64_t(mh.dwMicroSecPerFrame))
    out.push_back(StrFormat("  %s", GetText(TXT_INFO_RATES_DIFFER).c_str()));

  const int64_t frames = avi.GetVideoFrameCount();
  const int64_t nsPerFrame = avi.GetNanoSecPerFrame();
  const int64_t durationNs = frames * nsPerFrame;
  out.push_back(StrFormat("%-30s:%10lld (%s)", GetText(TXT_INFO_FRAME_COUNT).c_str(), static_cast<long long>(frames),
                          Clock(durationNs).c_str()));
  out.push_back(StrFormat("%-30s:%10lld", GetText(TXT_INFO_KEY_FRAMES).c_str(), static_cast<long long>(avi.GetKeyFrameCount())));
  out.push_back(StrFormat("%-30s:%10lld", GetText(TXT_INFO_DELTA_FRAMES).c_str(), static_cast<long long>(avi.GetDeltaFrameCount())));
  out.push_back(StrFormat("%-30s:%10lld", GetText(TXT_INFO_DROPPED_FRAMES).c_str(), static_cast<long long>(avi.GetEmptyFrameCount())));
  out.push_back(StrFormat("%-30s:%10u", "strh[0].dwLength", vh ? vh->dwLength : 0u));
  out.push_back(std::string());
  // In an OpenDML file the main header counts the frames of the first RIFF only.
  const int64_t realTotal = odml ? avi.GetFirstRiffFrameCount() : frames;
  out.push_back(StrFormat("%-30s:%10u", "MainAVIHeader.dwTotalFrames", mh.dwTotalFrames));
  out.push_back(StrFormat("%-30s:%10lld", GetText(TXT_INFO_REAL_FRAME_COUNT).c_str(), static_cast<long long>(realTotal)));
  if (int64_t(mh.dwTotalFrames) != realTotal) out.push_back(StrFormat("  %s", GetText(TXT_INFO_HEADER_WRONG).c_str()));
  if (avi.HasDmlh()) out.push_back(StrFormat("%-30s:%10u", "dmlh.dwTotalFrames", avi.GetDmlh().dwTotalFrames));
  out.push_back(StrFormat("%-30s:%10u", GetText(TXT_INFO_BUFFER_SIZE).c_str(), mh.dwSuggestedBufferSize));
  out.push_back(std::string());

  out.push_back(StrFormat("%-30s: 0x%08X", GetText(TXT_INFO_FLAGS).c_str(), mh.dwFlags));
  static const struct {
    uint32_t flag;
    const char* name;
  } kFlags[] = {{AVIF_HASINDEX, "AVIF_HASINDEX"},           {AVIF_MUSTUSEINDEX, "AVIF_MUSTUSEINDEX"},
                {AVIF_ISINTERLEAVED, "AVIF_ISINTERLEAVED"}, {AVIF_TRUSTCKTYPE, "AVIF_TRUSTCKTYPE"},
                {AVIF_WASCAPTUREFILE, "AVIF_WASCAPTUREFILE"}, {AVIF_COPYRIGHTED, "AVIF_COPYRIGHTED"}};
  for (const auto& f : kFlags)
    if (mh.dwFlags & f.flag) out.push_back(StrFormat("%-30s  %s", "", f.name));

  static const char* kIndex[] = {"none", "idx1", "OpenDML (indx)", "none usable: read by walking the movi lists"};
  const int src = avi.GetIndexSource();
  out.push_back(StrFormat("%-30s: %s", "Index", src >= 0 && src <= 3 ? kIndex[src] : "?"));

  const int64_t videoBytes = vs >= 0 ? avi.GetStreamSize(vs) : 0;
  out.push_back(StrFormat("%-30s: %s %s", GetText(TXT_INFO_VIDEO_SIZE).c_str(), FormatGrouped(videoBytes).c_str(), GetText(TXT_BYTES).c_str()));
  const int64_t rate = durationNs > 0 ? int64_t(double(videoBytes) * 1e9 / double(durationNs) / 1024.0) : 0;
  out.push_back(StrFormat("%-30s: %lld %s/s", GetText(TXT_INFO_VIDEO_RATE).c_str(), static_cast<long long>(rate), GetText(TXT_KB).c_str()));
  int audioCount = 0, textCount = 0;
  for (int i = 0; i < avi.GetStreamCount(); ++i) {
    audioCount += avi.GetStreamType(i) == AVISTREAM_AUDIO;
    textCount += avi.GetStreamType(i) == AVISTREAM_TEXT;
  }
  out.push_back(StrFormat("%s: %d", GetText(TXT_INFO_AUDIO_COUNT).c_str(), audioCount));
  out.push_back(" ");

  int a = 0;
  for (int i = 0; i < avi.GetStreamCount(); ++i) {
    if (avi.GetStreamType(i) != AVISTREAM_AUDIO) continue;
    const AVIStreamHeader* h = avi.GetStreamHeader(i);
    const int64_t chunks = avi.GetChunkCount(i);
    const int64_t bytes = avi.GetStreamSize(i);
    out.push_back(StrFormat("%s: %d (%s %d)", GetText(TXT_INFO_AUDIO_STREAM).c_str(), ++a, GetText(TXT_INFO_STREAM).c_str(), i));
    if (!avi.GetStreamName(i).empty())
      out.push_back(StrFormat("  %-25s: %s", GetText(TXT_INFO_STREAM_NAME).c_str(), avi.GetStreamName(i).c_str()));
    // Without a rate in the format (VBR MPEG audio), from the bytes over the stream's length.
    int64_t bitRate = avi.GetAvgBytesPerSec(i) * 8;
    if (bitRate <= 0 && h && h->dwRate && h->dwScale && h->dwLength)
      bitRate = std::llround(double(bytes) * 8.0 * double(h->dwRate) / (double(h->dwLength) * double(h->dwScale)));
    out.push_back(StrFormat("  %-25s: %s Bit/s", GetText(TXT_INFO_BIT_RATE).c_str(), FormatGrouped(bitRate).c_str()));
    out.push_back(StrFormat("  %-25s: %s", GetText(TXT_INFO_CHUNKS).c_str(), FormatGrouped(chunks).c_str()));
    const int align = avi.GetBlockAlign(i);
    if (avi.IsMPEGAudioVBR(i))
      out.push_back(StrFormat("  %-25s: %s %s", GetText(TXT_INFO_DURATION).c_str(), FormatGrouped(h ? h->dwLength : 0).c_str(),
                              GetText(TXT_INFO_FRAMES).c_str()));
    else if (align > 1)
      out.push_back(StrFormat("  %-25s: %s units \xC3\xA0 %d %s", GetText(TXT_INFO_DURATION).c_str(),
                              FormatGrouped(bytes / align).c_str(), align, GetText(TXT_BYTES).c_str()));
    out.push_back(StrFormat("  %-25s: %s %s", GetText(TXT_INFO_BYTES_PER_CHUNK).c_str(),
                            FormatGrouped(chunks > 0 ? bytes / chunks : 0).c_str(), GetText(TXT_BYTES).c_str()));
    out.push_back(StrFormat("  %-25s: %s %s", GetText(TXT_INFO_SIZE).c_str(), FormatGrouped(bytes).c_str(), GetText(TXT_BYTES).c_str()));
    out.push_back(StrFormat("  %-25s: %10s0x%04X", GetText(TXT_INFO_FORMAT_TAG).c_str(), "", avi.GetAudioFormatTag(i)));
    out.push_back(StrFormat("  %-25s: %d", GetText(TXT_INFO_SAMPLE_RATE).c_str(), avi.GetSampleRate(i)));
    out.push_back(StrFormat("  %-25s: %d", GetText(TXT_INFO_CHANNELS).c_str(), avi.GetChannels(i)));
    out.push_back(StrFormat("  %-25s: %u", GetText(TXT_INFO_BUFFER_SIZE).c_str(), h ? h->dwSuggestedBufferSize : 0u));
    out.push_back(StrFormat("  %-25s: %s", "default", avi.IsDefault(i) ? "yes" : "no"));
    out.push_back(" ");
  }

  out.push_back(StrFormat("%s: %d", GetText(TXT_INFO_SUBTITLE_COUNT).c_str(), textCount));
  int t = 0;
  for (int i = 0; i < avi.GetStreamCount(); ++i) {
    if (avi.GetStreamType(i) != AVISTREAM_TEXT) continue;
    const AVIStreamHeader* h = avi.GetStreamHeader(i);
    out.push_back(StrFormat("%s: %d (%s %d)", GetText(TXT_INFO_SUBTITLE).c_str(), ++t, GetText(TXT_INFO_STREAM).c_str(), i));
    if (!avi.GetStreamName(i).empty())
      out.push_back(StrFormat("  %-25s: %s", GetText(TXT_INFO_STREAM_NAME).c_str(), avi.GetStreamName(i).c_str()));
    out.push_back(StrFormat("  %-25s: %u", GetText(TXT_INFO_BUFFER_SIZE).c_str(), h ? h->dwSuggestedBufferSize : 0u));
  }

  if (odml) {
    out.push_back(std::string());
    out.push_back(StrFormat("%s: ", GetText(TXT_INFO_SUPER_INDEX).c_str()));
    for (int i = 0; i < avi.GetStreamCount(); ++i) {
      const AVISTREAMRECORD* rec = avi.GetStreamRecord(i);
      if (!rec) continue;
      out.push_back(StrFormat("  %s: %d", GetText(TXT_INFO_STREAM).c_str(), i));
      const std::vector<AVISUPERINDEXDURATION> entries = CountSuperIndexDurations(avi, i);
      out.push_back(StrFormat("      %s: %d ", GetText(TXT_INFO_ENTRIES).c_str(), int(entries.size())));
      if (entries.empty()) continue;
      out.push_back(StrFormat("                     %-20s    %-20s", GetText(TXT_INFO_ACTUAL_DURATION).c_str(), GetText(TXT_INFO_DW_DURATION).c_str()));
      out.push_back("      " + std::string(50, '-'));
      for (const AVISUPERINDEXDURATION& e : entries) {
        const int64_t c = e.qwCounted;
        out.push_back(StrFormat("      %s %3d: %s%s       %s", GetText(TXT_INFO_ENTRY).c_str(), e.iEntry,
                                c >= 0 ? FormatGrouped(c, 20).c_str() : StrFormat("%20s", "?").c_str(),
                                FormatGrouped(e.dwRecorded, 20).c_str(),
                                c == int64_t(e.dwRecorded) ? "OK" : GetText(TXT_INFO_WRONG).c_str()));
      }
    }
  }

  out.push_back(std::string());
  int64_t total = 0;
  int64_t buckets[sizeof kHistogram / sizeof kHistogram[0] + 1] = {};
  const size_t nb = sizeof kHistogram / sizeof kHistogram[0];
  for (int i = 0; i < avi.GetStreamCount(); ++i) {
    const int64_t n = avi.GetChunkCount(i);
    for (int64_t c = 0; c < n; ++c) {
      AVICHUNKINFO info;
      if (avi.GetChunkInfo(i, c, &info) != 1) break;
      size_t b = 0;
      while (b < nb && int64_t(info.dwSize) >= kHistogram[b]) ++b;
      // A chunk of exactly the last limit still counts as "up to" it.
      if (b == nb && info.dwSize == uint32_t(kHistogram[nb - 1])) b = nb - 1;
      ++buckets[b];
      ++total;
    }
  }
  out.push_back(StrFormat("%s: %lld", GetText(TXT_INFO_TOTAL_CHUNKS).c_str(), static_cast<long long>(total)));
  out.push_back(StrFormat("%s:", GetText(TXT_INFO_CHUNK_SIZES).c_str()));
  for (size_t b = 0; b <= nb; ++b) {
    const bool over = b == nb;
    out.push_back(StrFormat("%8s %10d %s: %10lld", GetText(over ? TXT_INFO_OVER : TXT_INFO_UP_TO).c_str(), kHistogram[over ? nb - 1 : b],
                            GetText(TXT_BYTES).c_str(), static_cast<long long>(buckets[b])));
  }

  const AVITRUNCATION& cut = avi.GetTruncation();
  if (cut.bTruncated || !avi.GetWarnings().empty()) {
    out.push_back(std::string());
    out.push_back(GetText(TXT_INFO_DAMAGED));
    if (cut.bTruncated)
      out.push_back(StrFormat("  The file is cut: it holds %s of %s bytes; %lld video frames (%s) can be read.",
                              FormatGrouped(cut.qwFileSize).c_str(), FormatGrouped(cut.qwExpectedSize).c_str(),
                              static_cast<long long>(cut.qwVideoFrames), Clock(cut.qwTimeReached).c_str()));
    AppendLines(out, avi.GetWarnings(), "  ");
  }
  return out;
}

void AviJsonContainer(JsonWriter& w, AVIFILEEX& avi) {
  w.Field("avi_kind", avi.GetKind() == AVI_KIND_OPENDML ? "opendml" : "standard");
  static const char* kIndex[] = {"none", "idx1", "opendml", "walk"};
  const int src = avi.GetIndexSource();
  w.Field("index", src >= 0 && src <= 3 ? kIndex[src] : "none");
}

void AviJsonBody(JsonWriter& w, AVIFILEEX& avi) {
  const int64_t nsPerFrame = avi.GetNanoSecPerFrame();
  w.Key("info");
  w.BeginObject();
  w.FieldIntOrNull("duration_ns", avi.GetVideoFrameCount() * nsPerFrame, avi.GetVideoStream() >= 0);
  w.FieldInt("timecode_scale_ns", 1);
  w.Field("title", avi.GetTitle());
  w.Field("muxing_app", std::string());
  w.Field("writing_app", avi.GetSoftware());
  w.Field("uid", std::string());
  w.EndObject();
  w.Key("tracks");
  w.BeginArray();
  for (int i = 0; i < avi.GetStreamCount(); ++i) {
    const AVIStreamHeader* h = avi.GetStreamHeader(i);
    const int type = avi.GetStreamType(i);
    const AVIVideoFormat* vf = avi.GetVideoFormat(i);
    const AVIAudioFormat* af = avi.GetAudioFormat(i);
    const std::vector<uint8_t>* strf = avi.GetFormatChunk(i);
    w.BeginObject();
    w.FieldInt("id", i);
    w.FieldInt("number", i);
    w.FieldInt("uid", 0);
    w.Field("type", type == AVISTREAM_VIDEO ? "video" : type == AVISTREAM_AUDIO ? "audio"
                    : type == AVISTREAM_TEXT ? "subtitles" : "unknown");
    std::string codec;
    if (vf) codec = FourCCText(vf->bih.biCompression);
    else if (af) codec = StrFormat("0x%04X", avi.GetAudioFormatTag(i));
    else if (h) codec = FourCCText(h->fccHandler);
    w.Field("codec_id", codec);
    w.Field("codec_name", std::string());
    if (!af) w.Field("fourcc", h ? FourCCText(h->fccHandler) : std::string());
    if (af) w.FieldInt("format_tag", avi.GetAudioFormatTag(i));
    if (!avi.GetStreamName(i).empty()) w.Field("name", avi.GetStreamName(i));
    w.Field("language", std::string());
    w.FieldBool("default", avi.IsDefault(i));
    w.FieldBool("enabled", true);
    w.FieldBool("forced", false);
    w.FieldIntOrNull("default_duration_ns", nsPerFrame, i == avi.GetVideoStream() && nsPerFrame > 0);
    w.Field("compression", "none");
    const size_t fixed = vf ? 40 : af ? 18 : 0;
    w.FieldInt("codec_private_size", strf && strf->size() > fixed ? int64_t(strf->size() - fixed) : 0);
    const int64_t chunks = avi.GetChunkCount(i);
    w.FieldInt("frames", i == avi.GetVideoStream() ? avi.GetVideoFrameCount() : chunks);
    w.FieldInt("blocks", chunks);
    w.FieldInt("bytes", avi.GetStreamSize(i));
    const int64_t start = h ? AviTicksNs(*h, h->dwStart) : -1;
    w.FieldIntOrNull("start_ns", start, start >= 0);
    int64_t dur = h ? AviTicksNs(*h, int64_t(h->dwLength)) : -1;
    if (i == avi.GetVideoStream()) dur = avi.GetVideoFrameCount() * nsPerFrame;
    w.FieldIntOrNull("duration_ns", dur, dur >= 0);
    if (af) {
      w.Key("audio");
      w.BeginObject();
      w.Key("sampling_frequency");
      w.Double(double(avi.GetSampleRate(i)));
      w.Key("output_sampling_frequency");
      w.Null();
      w.FieldInt("channels", avi.GetChannels(i));
      w.FieldIntOrNull("bit_depth", avi.GetBitsPerSample(i), avi.GetBitsPerSample(i) > 0);
      w.EndObject();
    }
    if (vf) {
      w.Key("video");
      w.BeginObject();
      w.FieldInt("pixel_width", vf->bih.biWidth);
      w.FieldInt("pixel_height", std::abs(int64_t(vf->bih.biHeight)));
      w.FieldInt("display_width", vf->bih.biWidth);
      w.FieldInt("display_height", std::abs(int64_t(vf->bih.biHeight)));
      w.FieldInt("display_unit", 0);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
  w.Key("chapters");
  w.BeginObject();
  w.FieldInt("count", 0);
  w.FieldInt("total_count", 0);
  w.Key("editions");
  w.BeginArray();
  w.EndArray();
  w.EndObject();
  w.Key("attachments");
  w.BeginObject();
  w.FieldInt("count", 0);
  w.EndObject();
  w.Key("tags");
  w.BeginArray();
  w.EndArray();
  w.FieldBool("blocks_counted", true);  // from the index
  w.FieldBool("blocks_complete", !avi.GetTruncation().bTruncated);
}
