#include "sources/videosource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// a × b ÷ c without overflow for the sizes of media times.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  __int128 v = static_cast<__int128>(a) * b / c;
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(v);
}
}  // namespace

bool ParseBitmapInfoHeader(const uint8_t* p, size_t n, BITMAPINFO_FIELDS* out) {
  if (!p || n < 40) return false;
  BITMAPINFO_FIELDS f;
  f.biSize = LE32(p);
  f.biWidth = int32_t(LE32(p + 4));
  f.biHeight = int32_t(LE32(p + 8));
  f.biPlanes = LE16(p + 12);
  f.biBitCount = LE16(p + 14);
  f.biCompression = LE32(p + 16);
  f.biSizeImage = LE32(p + 20);
  if (out) *out = f;
  return true;
}

namespace {
// Four characters, unprintable ones as '?'.
std::string FourCCChars(uint32_t fourcc) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; i++) {
    char c = char((fourcc >> (8 * i)) & 0xFF);
    s[size_t(i)] = (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}
}  // namespace

TrackFormat VIDEOSOURCE::GetTrackFormat() {
  TrackFormat f = MEDIASOURCE::GetTrackFormat();
  const uint8_t* format = GetFormat();
  const int size = GetFormatSize();
  if (f.codec.codecID.empty() && format && size > 0) f.codecPrivate.assign(format, format + size);
  int w = -1, h = -1;
  GetDisplaySize(&w, &h);
  if (HasOutputResolution()) GetOutputResolution(&w, &h);
  f.displayWidth = w > 0 ? w : f.codec.width;
  f.displayHeight = h > 0 ? h : f.codec.height;
  f.frameDurationNs = IsConstantFrameRate() ? std::max<int64_t>(0, GetNanoSecPerFrame()) : 0;
  return f;
}

// ---------------------------------------------------------------------------------------

VIDEOSOURCE::VIDEOSOURCE() {
  qwTimecodeScale = 1000;
  bFlagA = true;
}

bool VIDEOSOURCE::IsEndOfStream() { return GetCurrentFrameNumber() >= GetNbrOfFrames(7); }

int64_t VIDEOSOURCE::GetUnstretchedDuration() {
  return MulDiv(GetNbrOfFrames(), GetNanoSecPerFrame(), qwTimecodeScale);
}

int VIDEOSOURCE::IsCompatible(MEDIASOURCE* lpOther) {
  if (!lpOther || lpOther->GetType() != GetType()) return INCOMPATIBLE_TYPE;
  auto* v = static_cast<VIDEOSOURCE*>(lpOther);
  if (GetCodecID() != v->GetCodecID() || GetFourCC() != v->GetFourCC()) return INCOMPATIBLE_VIDEOFORMAT;
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  GetResolution(&w1, &h1);
  v->GetResolution(&w2, &h2);
  if (w1 != w2 || h1 != h2) return INCOMPATIBLE_RESOLUTION;
  return COMPATIBLE;
}

int VIDEOSOURCE::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (scratch.empty()) scratch.resize(1 << 20);
  for (;;) {
    int n = GetFrame(scratch.data(), int(scratch.size()), lpqwTimecode, lpInfo);
    if (n != VIDEO_TOO_SMALL || scratch.size() >= (size_t(1) << 28)) {
      if (n >= 0) out = std::make_shared<ByteBuffer>(scratch.data(), size_t(n));
      return n;
    }
    scratch.resize(scratch.size() * 2);
  }
}

int VIDEOSOURCE::Enable(int iFlag) {
  bFirstFrame = false;
  return 1;
}

int64_t VIDEOSOURCE::GetMicroSecPerFrame() { return (GetNanoSecPerFrame() + 500) / 1000; }

void VIDEOSOURCE::GetResolution(int* lpWidth, int* lpHeight) {
  BITMAPINFO_FIELDS f;
  bool ok = GetCodecID().empty() || GetCodecID() == "V_MS/VFW/FOURCC";
  ok = ok && ParseBitmapInfoHeader(GetFormat(), size_t(std::max(0, GetFormatSize())), &f);
  if (lpWidth) *lpWidth = ok ? f.biWidth : 0;
  if (lpHeight) *lpHeight = ok ? std::abs(f.biHeight) : 0;
}

std::string VIDEOSOURCE::GetFourCC() {
  std::string id = GetCodecID();
  if (!id.empty() && id != "V_MS/VFW/FOURCC") return std::string();
  BITMAPINFO_FIELDS f;
  if (!ParseBitmapInfoHeader(GetFormat(), size_t(std::max(0, GetFormatSize())), &f)) return std::string();
  return FourCCChars(f.biCompression);
}

CODECINFO VIDEOSOURCE::GetCodecInfo() {
  CODECINFO c;
  c.type = MEDIATYPE_VIDEO;
  c.codecID = GetCodecID();
  const std::string& id = c.codecID;
  if (id.rfind("V_MPEG4/ISO/AVC", 0) == 0)
    c.codec = CODEC_VIDEO_AVC;
  else if (id.rfind("V_MPEG4/ISO/", 0) == 0)
    c.codec = CODEC_VIDEO_MPEG4;
  else if (id.empty() || id == "V_MS/VFW/FOURCC")
    c.codec = CODEC_VIDEO_VFW;
  BITMAPINFO_FIELDS f;
  if ((id.empty() || id == "V_MS/VFW/FOURCC") &&
      ParseBitmapInfoHeader(GetFormat(), size_t(std::max(0, GetFormatSize())), &f))
    c.fourCC = f.biCompression;
  GetResolution(&c.width, &c.height);
  return c;
}

// ---------------------------------------------------------------------------------------

int VIDEOSOURCEWRAPPER::SetInner(std::unique_ptr<VIDEOSOURCE> lpInner) {
  if (!lpInner) return -1;
  inner = std::move(lpInner);
  sName = inner->GetName();
  sLanguage = inner->GetLanguageCode();
  bFlagA = inner->IsAVICompatible();
  bFlagB = inner->IsDefault();
  qwTimecodeScale = inner->GetTimecodeScale();
  return 1;
}

int VIDEOSOURCEWRAPPER::Enable(int iFlag) {
  VIDEOSOURCE::Enable(iFlag);
  return (iFlag && inner) ? inner->Enable(iFlag) : 1;
}

int VIDEOSOURCEWRAPPER::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!inner) return VIDEO_NO_SOURCE;
  return inner->GetFrame(lpDest, iBufferSize, lpqwTimecode, lpInfo);
}

int VIDEOSOURCEWRAPPER::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode,
                                       VIDEOFRAMEINFO* lpInfo) {
  if (!inner) return VIDEO_NO_SOURCE;
  return inner->GetFrameBuffer(out, lpqwTimecode, lpInfo);
}

int64_t VIDEOSOURCEWRAPPER::GetNanoSecPerFrame() { return inner ? inner->GetNanoSecPerFrame() : 0; }

void VIDEOSOURCEWRAPPER::GetResolution(int* lpWidth, int* lpHeight) {
  if (inner) return inner->GetResolution(lpWidth, lpHeight);
  if (lpWidth) *lpWidth = 0;
  if (lpHeight) *lpHeight = 0;
}

void VIDEOSOURCEWRAPPER::GetDisplaySize(int* lpWidth, int* lpHeight) {
  if (inner) return inner->GetDisplaySize(lpWidth, lpHeight);
  VIDEOSOURCE::GetDisplaySize(lpWidth, lpHeight);
}

int64_t VIDEOSOURCEWRAPPER::GetUnstretchedDuration() {
  return inner ? MulDiv(inner->GetUnstretchedDuration(), inner->GetTimecodeScale(), qwTimecodeScale) : 0;
}

int VIDEOSOURCEWRAPPER::GetCodecPrivate(std::vector<uint8_t>& out) {
  if (!inner) {
    out.clear();
    return 0;
  }
  return inner->GetCodecPrivate(out);
}

void VIDEOSOURCEWRAPPER::SetTimecodeScale(int64_t qwScale) {
  VIDEOSOURCE::SetTimecodeScale(qwScale);
  if (inner) inner->SetTimecodeScale(qwScale);
}

// ---------------------------------------------------------------------------------------

int RETIMEDVIDEOSOURCE::SetFrameDuration(int64_t qwNanoSec) {
  if (!inner || qwNanoSec <= 0) return -1;
  int64_t frames = inner->GetNbrOfFrames();
  int64_t innerNs = inner->GetNanoSecPerFrame();
  if (frames <= 0 || innerNs <= 0) return -1;
  // Output frames: the inner length in new frames, rounded; bounded so a hostile duration
  // cannot ask for an absurd table.
  int64_t count = MulDiv(frames, innerNs, qwNanoSec);
  if (MulDiv(frames, innerNs, 1) - count * qwNanoSec >= qwNanoSec / 2) count++;
  if (count <= 0 || count > 16 * frames + 16) return -1;
  map.assign(size_t(count), 0);
  // Output frame i shows the inner frame whose span holds the middle of its own span.
  int64_t j = 0;
  for (int64_t i = 0; i < count; i++) {
    __int128 mid = static_cast<__int128>(i) * qwNanoSec + qwNanoSec / 2;
    while (j + 1 < frames && static_cast<__int128>(j + 1) * innerNs <= mid) j++;
    map[size_t(i)] = j;
  }
  qwFrameNs = qwNanoSec;
  qwNext = 0;
  qwInnerNext = 0;
  qwLastInner = -1;
  inner->Rewind();
  return 1;
}

int64_t RETIMEDVIDEOSOURCE::MapFrame(int64_t i) const {
  if (i < 0 || i >= int64_t(map.size())) return -1;
  return map[size_t(i)];
}

int RETIMEDVIDEOSOURCE::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (!inner) return VIDEO_NO_SOURCE;
  if (map.empty()) return VIDEOSOURCEWRAPPER::GetFrame(lpDest, iBufferSize, lpqwTimecode, lpInfo);
  if (qwNext >= int64_t(map.size())) return VIDEO_END;
  int64_t want = map[size_t(qwNext)];
  // Skip the inner frames no output frame shows.
  while (qwLastInner < want) {
    if (last.size() < size_t(std::max(iBufferSize, 1))) last.resize(size_t(std::max(iBufferSize, 1)));
    VIDEOFRAMEINFO info;
    int n = inner->GetFrame(last.data(), int(last.size()), nullptr, &info);
    if (n == VIDEO_TOO_SMALL) return n;
    if (n < 0) return VIDEO_END;
    last.resize(size_t(n));
    lastInfo = info;
    qwLastInner = qwInnerNext++;
  }
  if (int64_t(last.size()) > iBufferSize) return VIDEO_TOO_SMALL;
  if (!last.empty()) std::memcpy(lpDest, last.data(), last.size());
  int64_t tcNs = qwNext * qwFrameNs;
  int64_t tc = ApplyStretch(tcNs + qwBias) / qwTimecodeScale;
  if (lpqwTimecode) *lpqwTimecode = tc;
  if (lpInfo) {
    lpInfo->Clear();
    lpInfo->qwDuration = ApplyStretch(qwFrameNs) / qwTimecodeScale;
    lpInfo->qwEndTimecode = ApplyStretch(tcNs + qwFrameNs + qwBias) / qwTimecodeScale;
    lpInfo->bKeyFrame = lastInfo.bKeyFrame;
    if (!lastInfo.bKeyFrame) {
      lpInfo->iReferenceCount = 1;
      lpInfo->qwReferences[0] = -std::max<int64_t>(1, lpInfo->qwDuration);
    }
    lpInfo->qwFrameNumber = qwNext;
  }
  qwNext++;
  qwCurrentTimecode = qwNext * qwFrameNs;
  return int(last.size());
}

int64_t RETIMEDVIDEOSOURCE::GetNanoSecPerFrame() {
  return map.empty() ? VIDEOSOURCEWRAPPER::GetNanoSecPerFrame() : ApplyStretch(qwFrameNs);
}

int64_t RETIMEDVIDEOSOURCE::GetNbrOfFrames(int iFlags) {
  return map.empty() ? VIDEOSOURCEWRAPPER::GetNbrOfFrames(iFlags) : int64_t(map.size());
}

int64_t RETIMEDVIDEOSOURCE::GetCurrentFrameNumber() {
  return map.empty() ? VIDEOSOURCEWRAPPER::GetCurrentFrameNumber() : qwNext;
}

bool RETIMEDVIDEOSOURCE::IsKeyFrame(int64_t qwFrame) {
  if (map.empty()) return VIDEOSOURCEWRAPPER::IsKeyFrame(qwFrame);
  int64_t j = MapFrame(qwFrame);
  return j >= 0 && inner->IsKeyFrame(j);
}

int RETIMEDVIDEOSOURCE::IsNextFrameKeyFrame() {
  if (map.empty()) return VIDEOSOURCEWRAPPER::IsNextFrameKeyFrame();
  if (qwNext >= int64_t(map.size())) return -1;
  return IsKeyFrame(qwNext) ? 1 : 0;
}

bool RETIMEDVIDEOSOURCE::IsEndOfStream() {
  return map.empty() ? VIDEOSOURCEWRAPPER::IsEndOfStream() : qwNext >= int64_t(map.size());
}

int RETIMEDVIDEOSOURCE::Seek(int64_t qwPos) {
  if (map.empty()) return VIDEOSOURCEWRAPPER::Seek(qwPos);
  // Sequential only: the inner source restarts and the frames before are skipped on read.
  int64_t ns = std::max<int64_t>(0, qwPos) * qwTimecodeScale;
  int64_t frame = std::min<int64_t>(ns / qwFrameNs, int64_t(map.size()));
  inner->Rewind();
  qwInnerNext = 0;
  qwLastInner = -1;
  qwNext = frame;
  qwCurrentTimecode = frame * qwFrameNs;
  return 1;
}

int64_t RETIMEDVIDEOSOURCE::GetUnstretchedDuration() {
  if (map.empty()) return VIDEOSOURCEWRAPPER::GetUnstretchedDuration();
  return MulDiv(int64_t(map.size()), qwFrameNs, qwTimecodeScale);
}

// ---------------------------------------------------------------------------------------

JOINEDVIDEOSOURCE::JOINEDVIDEOSOURCE() { qwTimecodeScale = 1000; }

int JOINEDVIDEOSOURCE::Append(std::unique_ptr<VIDEOSOURCE> lpPart) {
  iRefusal = 0;
  if (!lpPart) {
    iRefusal = INCOMPATIBLE_TYPE;
    return 0;
  }
  if (int(parts.size()) >= kMaxParts) {
    iRefusal = JOIN_TOO_MANY_PARTS;
    return 0;
  }
  if (!parts.empty()) {
    int c = parts[0]->IsCompatible(lpPart.get());
    if (c != COMPATIBLE) {
      iRefusal = c;
      return 0;
    }
  }
  VIDEOSOURCE* p = lpPart.get();
  if (parts.empty()) {
    p->SetBias(0, BIAS_ABSOLUTE | BIAS_NS);
    sName = p->GetName();
    sLanguage = p->GetLanguageCode();
    bFlagB = p->IsDefault();
  } else {
    VIDEOSOURCE* prev = parts.back().get();
    p->SetBias(prev->GetBias(BIAS_NS) + prev->GetStretchedDurationNs(), BIAS_ABSOLUTE | BIAS_NS);
  }
  if (!p->IsAVICompatible()) bFlagA = false;
  p->Rewind();
  parts.push_back(std::move(lpPart));
  SetStatisticsTarget(double(GetStretchedDurationNs()));
  return 1;
}

int JOINEDVIDEOSOURCE::Close() {
  for (auto& p : parts) p->Close();
  return 0;
}

int JOINEDVIDEOSOURCE::SetActive(int iActive) {
  int r = 0;
  for (auto& p : parts) r |= p->SetActive(iActive);
  return r;
}

int JOINEDVIDEOSOURCE::Enable(int iFlag) {
  VIDEOSOURCE::Enable(iFlag);
  for (auto& p : parts) p->Enable(iFlag);
  return 1;
}

int64_t JOINEDVIDEOSOURCE::PartStartNs(size_t i) { return i < parts.size() ? parts[i]->GetBias(BIAS_NS) : 0; }

bool JOINEDVIDEOSOURCE::SkipEndedParts() {
  while (iCurrent < parts.size() && parts[iCurrent]->IsEndOfStream()) {
    if (iCurrent + 1 >= parts.size()) return false;
    int64_t n = parts[iCurrent]->GetNbrOfFrames();
    qwFramesBefore += n > 0 ? n : parts[iCurrent]->GetCurrentFrameNumber();
    iCurrent++;
  }
  return iCurrent < parts.size();
}

int JOINEDVIDEOSOURCE::GetFrame(void* lpDest, int iBufferSize, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  return ReadFromParts(
      [&](VIDEOSOURCE& p, int64_t* tc, VIDEOFRAMEINFO* info) { return p.GetFrame(lpDest, iBufferSize, tc, info); },
      lpqwTimecode, lpInfo);
}

int JOINEDVIDEOSOURCE::GetFrameBuffer(std::shared_ptr<ByteBuffer>& out, int64_t* lpqwTimecode,
                                      VIDEOFRAMEINFO* lpInfo) {
  return ReadFromParts([&](VIDEOSOURCE& p, int64_t* tc, VIDEOFRAMEINFO* info) { return p.GetFrameBuffer(out, tc, info); },
                       lpqwTimecode, lpInfo);
}

template <class READ>
int JOINEDVIDEOSOURCE::ReadFromParts(READ read, int64_t* lpqwTimecode, VIDEOFRAMEINFO* lpInfo) {
  if (parts.empty()) return VIDEO_NO_SOURCE;
  int n = VIDEO_END;
  VIDEOFRAMEINFO info;
  int64_t tc = 0;
  for (;;) {
    if (!SkipEndedParts()) return VIDEO_END;
    n = read(*parts[iCurrent], &tc, &info);
    if (n >= 0 || n == VIDEO_TOO_SMALL) break;
    // A part that ended early (a cut file): go on with the next one.
    if (iCurrent + 1 >= parts.size()) return VIDEO_END;
    int64_t done = parts[iCurrent]->GetCurrentFrameNumber();
    qwFramesBefore += done > 0 ? done : 0;
    iCurrent++;
  }
  if (n < 0) return n;
  VIDEOSOURCE* part = parts[iCurrent].get();
  int64_t ps = part->GetTimecodeScale();
  // The part reports its own bias; the list's bias and stretch come on top.
  int64_t tcNs = tc * ps;
  int64_t out = ApplyStretch(tcNs + qwBias) / qwTimecodeScale;
  if (lpqwTimecode) *lpqwTimecode = out;
  if (lpInfo) {
    *lpInfo = info;
    if (info.qwDuration >= 0) lpInfo->qwDuration = ApplyStretch(info.qwDuration * ps) / qwTimecodeScale;
    for (int i = 0; i < info.iReferenceCount && i < 2; i++)
      lpInfo->qwReferences[i] = ApplyStretch(info.qwReferences[i] * ps) / qwTimecodeScale;
    int64_t endNs = info.qwEndTimecode >= 0 ? info.qwEndTimecode * ps : -1;
    if (part->IsEndOfStream()) {
      // The last frame of a part ends where the next part begins.
      endNs = iCurrent + 1 < parts.size() ? PartStartNs(iCurrent + 1)
                                           : part->GetBias(BIAS_NS) + part->GetUnstretchedDuration() * ps;
    }
    lpInfo->qwEndTimecode = endNs >= 0 ? ApplyStretch(endNs + qwBias) / qwTimecodeScale : -1;
    if (info.qwFrameNumber >= 0) lpInfo->qwFrameNumber = qwFramesBefore + info.qwFrameNumber;
  }
  qwCurrentTimecode = tcNs;
  return n;
}

int64_t JOINEDVIDEOSOURCE::GetNanoSecPerFrame() {
  return parts.empty() ? 0 : ApplyStretch(parts[0]->GetNanoSecPerFrame());
}

int64_t JOINEDVIDEOSOURCE::GetNbrOfFrames(int iFlags) {
  int64_t sum = 0;
  for (auto& p : parts) {
    int64_t n = p->GetNbrOfFrames(iFlags);
    if (n <= 0) return 0;
    sum += n;
  }
  return sum;
}

int64_t JOINEDVIDEOSOURCE::GetCurrentFrameNumber() {
  if (parts.empty()) return -2;
  int64_t n = parts[std::min(iCurrent, parts.size() - 1)]->GetCurrentFrameNumber();
  return n < 0 ? n : qwFramesBefore + n;
}

void JOINEDVIDEOSOURCE::GetResolution(int* lpWidth, int* lpHeight) {
  if (!parts.empty()) return parts[0]->GetResolution(lpWidth, lpHeight);
  if (lpWidth) *lpWidth = 0;
  if (lpHeight) *lpHeight = 0;
}

void JOINEDVIDEOSOURCE::GetDisplaySize(int* lpWidth, int* lpHeight) {
  if (!parts.empty()) return parts[0]->GetDisplaySize(lpWidth, lpHeight);
  VIDEOSOURCE::GetDisplaySize(lpWidth, lpHeight);
}

bool JOINEDVIDEOSOURCE::IsKeyFrame(int64_t qwFrame) {
  for (auto& p : parts) {
    int64_t n = p->GetNbrOfFrames();
    if (n <= 0) return false;
    if (qwFrame < n) return p->IsKeyFrame(qwFrame);
    qwFrame -= n;
  }
  return false;
}

int JOINEDVIDEOSOURCE::IsNextFrameKeyFrame() {
  for (size_t i = iCurrent; i < parts.size(); i++) {
    int k = parts[i]->IsNextFrameKeyFrame();
    if (k >= 0) return k;
  }
  return -1;
}

bool JOINEDVIDEOSOURCE::IsConstantFrameRate() {
  if (parts.empty()) return false;
  int64_t ns = parts[0]->GetNanoSecPerFrame();
  for (auto& p : parts)
    if (!p->IsConstantFrameRate() || p->GetNanoSecPerFrame() != ns) return false;
  return true;
}

bool JOINEDVIDEOSOURCE::IsEndOfStream() {
  for (size_t i = iCurrent; i < parts.size(); i++)
    if (!parts[i]->IsEndOfStream()) return false;
  return true;
}

int JOINEDVIDEOSOURCE::Seek(int64_t qwPos) {
  if (parts.empty()) return 1;
  int64_t ns = qwPos * qwTimecodeScale;
  int64_t before = 0;
  int64_t framesBefore = 0;
  size_t i = 0;
  for (; i + 1 < parts.size(); i++) {
    int64_t d = parts[i]->GetStretchedDurationNs();
    if (ns < before + d) break;
    before += d;
    int64_t n = parts[i]->GetNbrOfFrames();
    framesBefore += n > 0 ? n : 0;
  }
  if (ns - before >= parts[i]->GetStretchedDurationNs() && parts[i]->GetStretchedDurationNs() > 0) return 1;
  for (size_t k = 0; k < parts.size(); k++)
    if (k != i) parts[k]->Rewind();
  iCurrent = i;
  qwFramesBefore = framesBefore;
  VIDEOSOURCE* p = parts[i].get();
  p->Seek((ns - before) / p->GetTimecodeScale());
  qwCurrentTimecode = ns;
  return 1;
}

int64_t JOINEDVIDEOSOURCE::GetUnstretchedDuration() {
  int64_t sum = 0;
  for (auto& p : parts) sum += p->GetStretchedDurationNs();
  return sum / qwTimecodeScale;
}

int64_t JOINEDVIDEOSOURCE::GetSize() {
  int64_t sum = 0;
  for (auto& p : parts) {
    int64_t s = p->GetSize();
    if (s == 0) return 0;
    sum += s;
  }
  return sum;
}

int64_t JOINEDVIDEOSOURCE::GetSizeOrEstimate() {
  int64_t sum = 0;
  for (auto& p : parts) sum += p->GetSizeOrEstimate();
  return sum;
}

int JOINEDVIDEOSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  if (parts.empty()) {
    out.clear();
    return 0;
  }
  return parts[0]->GetCodecPrivate(out);
}

void JOINEDVIDEOSOURCE::SetStretchFactor(double dFactor) { VIDEOSOURCE::SetStretchFactor(dFactor); }

void JOINEDVIDEOSOURCE::SetTimecodeScale(int64_t qwScale) {
  // Parts keep their own units; the list converts.
  VIDEOSOURCE::SetTimecodeScale(qwScale);
}
