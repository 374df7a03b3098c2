#include "mux/videoformconverter.h"

#include <algorithm>
#include <cstring>

#include "avi/avicodecs.h"
#include "avi/aviformat.h"
#include "core/attribs.h"
#include "core/settingkeys.h"
#include "mux/muxjob.h"
#include "sources/sourcetiming.h"

namespace {

std::shared_ptr<ByteBuffer> BufferOf(const std::vector<uint8_t>& v) {
  return std::make_shared<ByteBuffer>(v.data(), v.size());
}

bool HasUnit(const std::vector<NalUnit>& units, int type) {
  return std::any_of(units.begin(), units.end(), [&](const NalUnit& u) { return u.Type() == type; });
}

// The one coded VOP's type of a frame; -1 for none, several, or a not-coded one.
int SingleVopType(const std::vector<Mpeg4Vop>& vops) { return vops.size() == 1 && vops[0].coded ? vops[0].type : -1; }

}  // namespace

int VideoFormFor(VIDEOSOURCE& source, bool toAvi, bool native) {
  const std::string id = source.GetCodecID();
  if (toAvi) {
    if (id.rfind("V_MPEG4/ISO/AVC", 0) == 0) return VIDEOFORM_AVC_TO_AVI;
    if (id.rfind("V_MPEG4/ISO/ASP", 0) == 0 || id == "V_MPEG4/ISO/SP" || id == "V_MPEG4/ISO/AP")
      return VIDEOFORM_ASP_TO_AVI;
    return VIDEOFORM_NONE;
  }
  if (!native || !(id.empty() || id == "V_MS/VFW/FOURCC")) return VIDEOFORM_NONE;
  BITMAPINFO_FIELDS f;
  if (!ParseBitmapInfoHeader(source.GetFormat(), size_t(std::max(0, source.GetFormatSize())), &f))
    return VIDEOFORM_NONE;
  switch (CodecOfAviFourCC(f.biCompression)) {
    case CODEC_VIDEO_AVC: return VIDEOFORM_AVC_TO_MATROSKA;
    case CODEC_VIDEO_MPEG4: return VIDEOFORM_ASP_TO_MATROSKA;
    default: return VIDEOFORM_NONE;
  }
}

VIDEOFORMCONVERTER::VIDEOFORMCONVERTER(VIDEOSOURCE* source, int formOf, const std::string& aspFourCC, bool unpackB)
    : inner(source), form(formOf), fourCC(aspFourCC), unpack(unpackB) {
  MEDIASOURCE::SetStretchFactor(inner->GetStretchFactor());
  qwTimecodeScale = inner->GetTimecodeScale();
  bFlagA = form == VIDEOFORM_AVC_TO_AVI || form == VIDEOFORM_ASP_TO_AVI;
  if (fourCC.size() != 4) fourCC = "FMP4";
}

void VIDEOFORMCONVERTER::SetStretchFactor(double dFactor) {
  MEDIASOURCE::SetStretchFactor(dFactor);
  inner->SetStretchFactor(dFactor);
}

bool VIDEOFORMCONVERTER::IsAVICompatible() { return bFlagA; }

int VIDEOFORMCONVERTER::Prepare() {
  if (form == VIDEOFORM_AVC_TO_AVI || form == VIDEOFORM_ASP_TO_AVI) {
    (void)inner->GetCodecPrivate(privateData);
    if (form == VIDEOFORM_AVC_TO_AVI && !ParseAvcConfig(privateData.data(), privateData.size(), avc)) {
      error = "the track's avcC cannot be read";
      return -1;
    }
    int w = 0, h = 0;
    inner->GetResolution(&w, &h);
    if (w <= 0 || h <= 0) {
      error = "the track has no picture size";
      return -1;
    }
    bih.assign(40, 0);
    PutLE32(&bih[0], 40);
    PutLE32(&bih[4], uint32_t(w));
    PutLE32(&bih[8], uint32_t(h));
    PutLE16(&bih[12], 1);
    PutLE16(&bih[14], 24);
    std::memcpy(&bih[16], form == VIDEOFORM_AVC_TO_AVI ? "H264" : fourCC.c_str(), 4);
    PutLE32(&bih[20], uint32_t(w) * uint32_t(h) * 3);
    Reset();
    return 1;
  }
  // The set-up sits in the stream: read it from the first frames.
  (void)inner->Rewind();
  inner->Enable(1);
  std::vector<std::vector<uint8_t>> sps, pps;
  std::shared_ptr<ByteBuffer> buf;
  for (int i = 0; i < 8 && privateData.empty(); i++) {
    int64_t tc = 0;
    VIDEOFRAMEINFO info;
    const int n = inner->GetFrameBuffer(buf, &tc, &info);
    if (n < 0) break;
    if (n == 0 || !buf) continue;
    if (form == VIDEOFORM_ASP_TO_MATROSKA) {
      privateData = Mpeg4VolHeaders(buf->Data(), size_t(n));
      continue;
    }
    for (const NalUnit& u : SplitAnnexB(buf->Data(), size_t(n))) {
      auto& list = u.Type() == NAL_SPS ? sps : pps;
      if (u.Type() != NAL_SPS && u.Type() != NAL_PPS) continue;
      std::vector<uint8_t> set(u.data, u.data + u.size);
      if (std::find(list.begin(), list.end(), set) == list.end()) list.push_back(std::move(set));
    }
    if (!sps.empty() && !pps.empty()) privateData = BuildAvcConfig(sps, pps);
  }
  (void)inner->Rewind();
  if (privateData.empty()) {
    error = form == VIDEOFORM_AVC_TO_MATROSKA ? "no SPS and PPS at the start of the H.264 stream"
                                              : "no VOL header at the start of the MPEG-4 stream";
    return -1;
  }
  if (form == VIDEOFORM_AVC_TO_MATROSKA) (void)ParseAvcConfig(privateData.data(), privateData.size(), avc);
  Reset();
  return 1;
}

void VIDEOFORMCONVERTER::Reset() {
  order = H264PictureOrder();
  order.AddConfig(avc);
  timeBits = form == VIDEOFORM_ASP_TO_MATROSKA ? Mpeg4TimeIncrementBits(privateData.data(), privateData.size()) : 0;
  ahead.clear();
  behind.clear();
  decoded = period = delivered = 0;
  lastTc = INT64_MIN;
  innerEnded = volSent = hasPending = false;
  heldB.reset();
  pending = Frame();
}

std::string VIDEOFORMCONVERTER::GetCodecID() {
  switch (form) {
    case VIDEOFORM_AVC_TO_MATROSKA: return "V_MPEG4/ISO/AVC";
    case VIDEOFORM_ASP_TO_MATROSKA: return "V_MPEG4/ISO/ASP";
    default: return std::string();
  }
}

int VIDEOFORMCONVERTER::GetCodecPrivate(std::vector<uint8_t>& out) {
  out = bFlagA ? bih : privateData;
  return int(out.size());
}

const uint8_t* VIDEOFORMCONVERTER::GetFormat() { return bFlagA ? bih.data() : nullptr; }
int VIDEOFORMCONVERTER::GetFormatSize() { return bFlagA ? int(bih.size()) : 0; }

CODECINFO VIDEOFORMCONVERTER::GetCodecInfo() { return VIDEOSOURCE::GetCodecInfo(); }

bool VIDEOFORMCONVERTER::Pull(Frame& f) {
  if (innerEnded) return false;
  std::shared_ptr<ByteBuffer> buf;
  f = Frame();
  const int n = inner->GetFrameBuffer(buf, &f.tc, &f.info);
  if (n < 0) {
    innerEnded = true;
    if (heldB) {  // the stream ends on a packed frame: its B-VOP still comes
      f.data = std::move(heldB);
      f.info.bKeyFrame = false;
      return true;
    }
    return false;
  }
  const uint8_t* p = n > 0 && buf ? buf->Data() : nullptr;
  const size_t size = p ? size_t(n) : 0;
  std::vector<uint8_t> out;
  switch (form) {
    case VIDEOFORM_AVC_TO_MATROSKA: {
      std::vector<NalUnit> units = SplitAnnexB(p, size);
      if (units.empty() && size && !SplitLengthPrefixed(p, size, 4, units)) units.clear();
      if (units.empty()) break;
      AppendLengthPrefixed(units, out);
      int64_t poc = 0;
      bool idr = false;
      if (order.Next(units, poc, idr)) {
        if (idr && decoded + int64_t(ahead.size()) > 0) period++;
        f.key = DisplayKey{period, poc};
        f.reorders = true;
      }
      break;
    }
    case VIDEOFORM_AVC_TO_AVI: {
      std::vector<NalUnit> units;
      if (!SplitLengthPrefixed(p, size, avc.lengthSize, units)) {
        out.assign(p, p + size);  // not length-prefixed after all: as it is
        break;
      }
      if (f.info.bKeyFrame && !HasUnit(units, NAL_SPS)) {
        std::vector<NalUnit> sets;
        for (const auto& s : avc.sps) sets.push_back(NalUnit{s.data(), s.size()});
        for (const auto& s : avc.pps) sets.push_back(NalUnit{s.data(), s.size()});
        AppendAnnexB(sets, out);
      }
      AppendAnnexB(units, out);
      break;
    }
    case VIDEOFORM_ASP_TO_AVI:
      if (!volSent && f.info.bKeyFrame) {
        volSent = true;
        const std::vector<Mpeg4Vop> vops = Mpeg4Vops(p, size, 0);
        if (!HasMpeg4Vol(p, vops.empty() ? size : vops[0].offset)) out = privateData;
      }
      out.insert(out.end(), p, p + size);
      break;
    case VIDEOFORM_ASP_TO_MATROSKA: {
      const std::vector<Mpeg4Vop> vops = Mpeg4Vops(p, size, timeBits);
      const bool placeholder = size == 0 || (vops.size() == 1 && !vops[0].coded);
      if (heldB && placeholder) {  // the B-VOP of the packed frame takes the placeholder's place
        f.data = std::move(heldB);
        f.vopType = 2;
        f.reorders = true;
        return true;
      }
      if (heldB) {  // no placeholder follows: the B-VOP comes first, in a place of its own
        Frame b = f;
        b.data = std::move(heldB);
        b.info.bKeyFrame = false;
        b.vopType = 2;
        b.reorders = true;
        ahead.push_back(std::move(b));
      }
      if (unpack && vops.size() >= 2 && vops[1].coded) {
        out.assign(p, p + vops[1].offset);
        heldB = std::make_shared<ByteBuffer>(p + vops[1].offset, size - vops[1].offset);
        f.vopType = vops[0].type;
      } else {
        out.assign(p, p + size);
        f.vopType = SingleVopType(vops);
      }
      f.reorders = size > 0;
      break;
    }
    default: out.assign(p, p + size); break;
  }
  f.data = BufferOf(out);
  return true;
}

bool VIDEOFORMCONVERTER::Fill() {
  // Only the Matroska forms re-time frames and need frames ahead. The AVI forms take a frame
  // when it is asked for: a job may rewind another track of the same file after looking at
  // the video's first frame, which moves a shared reader back under frames held here.
  const size_t window = ToAvi() ? 1 : size_t(DisplayOrder::kWindow) + 1;
  while (!innerEnded && ahead.size() < window) {
    Frame f;
    if (!Pull(f)) break;
    ahead.push_back(std::move(f));
  }
  return !ahead.empty();
}

int VIDEOFORMCONVERTER::Deliver(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!Fill()) return VIDEO_END;
  Frame f = std::move(ahead.front());
  ahead.pop_front();
  const int64_t scale = std::max<int64_t>(1, inner->GetTimecodeScale());
  const int64_t ns = inner->GetNanoSecPerFrame();
  int64_t tc = f.tc;
  // AVI forms keep the source's times: the AVI loop knows reordered frames and real gaps.
  if (!bFlagA && f.reorders) {
    const int64_t i = decoded++;
    int64_t rank = i;
    if (form == VIDEOFORM_AVC_TO_MATROSKA) {
      std::vector<DisplayKey> before(behind.begin(), behind.end()), after;
      for (const Frame& a : ahead)
        if (a.reorders) after.push_back(a.key);
      rank = DisplayOrder::Rank(i, before, f.key, after);
      behind.push_back(f.key);
      if (behind.size() > size_t(DisplayOrder::kWindow)) behind.pop_front();
    } else if (f.vopType == 2) {
      rank = std::max<int64_t>(0, i - 1);  // a B-VOP shows before the reference decoded just before it
    } else if (f.vopType >= 0) {
      for (const Frame& a : ahead) {  // a reference shows after the B-VOPs that follow it
        if (a.vopType != 2) break;
        rank++;
      }
    }
    tc += (rank - i) * ns / scale;
    // A frame that is no key frame refers to the one decoded before it, wherever that now shows.
    if (!f.info.bKeyFrame && lastTc != INT64_MIN) {
      f.info.iReferenceCount = 1;
      f.info.qwReferences[0] = lastTc - tc;
    }
    lastTc = tc;
  }
  delivered++;
  if (lpqwTimecode) *lpqwTimecode = tc;
  if (lpInfo) *lpInfo = f.info;
  out = f.data;
  return out ? int(out->Length()) : 0;
}

int VIDEOFORMCONVERTER::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode,
                                       VIDEOFRAMEINFO* lpInfo) {
  if (hasPending) {
    hasPending = false;
    if (lpqwTimecode) *lpqwTimecode = pending.tc;
    if (lpInfo) *lpInfo = pending.info;
    out = std::move(pending.data);
    return out ? int(out->Length()) : 0;
  }
  return Deliver(out, lpqwTimecode, lpInfo);
}

int VIDEOFORMCONVERTER::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!hasPending) {
    const int n = Deliver(pending.data, &pending.tc, &pending.info);
    if (n < 0) return n;
    hasPending = true;
  }
  const int n = pending.data ? int(pending.data->Length()) : 0;
  if (n > iBufferSize) return VIDEO_TOO_SMALL;
  if (n > 0) std::memcpy(lpDest, pending.data->Data(), size_t(n));
  hasPending = false;
  if (lpqwTimecode) *lpqwTimecode = pending.tc;
  if (lpInfo) *lpInfo = pending.info;
  pending.data.reset();
  return n;
}

int VIDEOFORMCONVERTER::Seek(int64_t qwPos) {
  Reset();
  return inner->Seek(qwPos);
}

bool VIDEOFORMCONVERTER::IsEndOfStream() {
  if (ToAvi() && !hasPending && ahead.empty()) return inner->IsEndOfStream();
  return !hasPending && !Fill();
}

int VIDEOFORMCONVERTER::IsNextFrameKeyFrame() {
  if (hasPending) return pending.info.bKeyFrame ? 1 : 0;
  if (ToAvi() && ahead.empty()) return inner->IsNextFrameKeyFrame();
  return Fill() ? (ahead.front().info.bKeyFrame ? 1 : 0) : -1;
}

int UseVideoForm(DAI& job, bool toAvi, std::string& error) {
  if (auto* c = dynamic_cast<VIDEOFORMCONVERTER*>(job.videosource)) job.videosource = c->GetInner();
  job.convertedVideo.reset();
  if (!job.dwUseVideo || !job.videosource) return 0;
  const bool native = job.settings && job.settings->GetInt(SETTING_MKV_NATIVE_VIDEO) != 0;
  const int form = VideoFormFor(*job.videosource, toAvi, native);
  if (form == VIDEOFORM_NONE) return 0;
  std::string fourCC = "FMP4";
  bool unpack = false;
  if (job.settings) {
    const auto v = uint32_t(job.settings->GetInt(SETTING_AVI_ASP_FOURCC));
    fourCC = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    unpack = job.settings->GetInt(SETTING_MKV_UNPACK_BFRAMES) != 0;
  }
  auto c = std::make_shared<VIDEOFORMCONVERTER>(job.videosource, form, fourCC, unpack);
  {
    SourceTimingScope use(job.videosource);
    if (c->Prepare() < 0) {
      error = c->Error();
      return -1;
    }
  }
  job.convertedVideo = c;
  job.videosource = c.get();
  return 1;
}
