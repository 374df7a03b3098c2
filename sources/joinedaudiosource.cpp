#include "sources/joinedaudiosource.h"

int JOINEDAUDIOSOURCE::Append(std::unique_ptr<AUDIOSOURCE> lpSource) {
  if (!lpSource) return -1;
  AUDIOSOURCE* src = lpSource.get();
  if (parts.empty()) {
    src->SetBias(0, BIAS_ABSOLUTE | BIAS_NS);
    sName = src->GetName();
    sLanguage = src->GetLanguageCode();
    bFlagB = src->IsDefault();
    qwTimecodeScale = 1000;
  } else {
    AUDIOSOURCE* prev = parts.back().get();
    src->SetBias(prev->GetBias(BIAS_NS) + prev->GetStretchedDurationNs(), BIAS_ABSOLUTE | BIAS_NS);
  }
  if (!src->IsAVICompatible()) bFlagA = false;
  src->Rewind();
  parts.push_back(std::move(lpSource));
  bEnded = false;
  return static_cast<int>(parts.size());
}

int JOINEDAUDIOSOURCE::Read(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                            int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                            int64_t* lpqwTimecode, int64_t* lpqwTimecodeBefore, READINFO* lpInfo) {
  if (lpInfo) lpInfo->Clear();
  int64_t us = 0, ns = 0;
  int64_t startNs = 0;
  int result = 0;
  while (!bEnded) {
    AUDIOSOURCE* part = Current();
    if (!part) {
      bEnded = true;
      break;
    }
    result = part->IsEndOfStream()
                 ? 0
                 : part->Read(lpDest, iBufferSize, qwMicroSecDesired, &us, &ns, nullptr, nullptr,
                              lpInfo);
    if (result > 0) {
      // Where the read began, from the part's clock after it: a part with stored times
      // (Matroska) sets its clock to the block it reads from, so a gap before it shows.
      startNs = PartTimeNs(part) - ns;
      break;
    }
    if (lpInfo) lpInfo->Clear();
    if (iCurrent + 1 >= parts.size()) {
      bEnded = true;
      break;
    }
    if (bContinuous)
      parts[iCurrent + 1]->SetBias(PartTimeNs(part), BIAS_ABSOLUTE | BIAS_NS);
    iCurrent++;
  }
  if (result > 0) {
    // The list's clock is the part's: the bias of the list comes on top.
    if (lpqwTimecodeBefore) *lpqwTimecodeBefore = ApplyStretch(startNs + qwBias) / qwTimecodeScale;
    qwCurrentTimecode = PartTimeNs(Current());
  } else {
    result = 0;
    us = ns = 0;
    if (lpqwTimecodeBefore) *lpqwTimecodeBefore = GetCurrentTimecode();
  }
  if (lpqwMicroSecRead) *lpqwMicroSecRead = us;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = ns;
  if (lpqwTimecode) *lpqwTimecode = GetCurrentTimecode();
  if (lpInfo && result > 0) lpInfo->qwEndTimecode = GetCurrentTimecode();
  return result;
}

int JOINEDAUDIOSOURCE::ReadFrames(void* lpDest, int iBufferSize, int64_t qwMicroSecDesired,
                                  int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead,
                                  READINFO* lpInfo) {
  return Read(lpDest, iBufferSize, qwMicroSecDesired, lpqwMicroSecRead, lpqwNanoSecRead, nullptr,
              nullptr, lpInfo);
}

int64_t JOINEDAUDIOSOURCE::GetDuration() {
  int64_t sum = 0;
  for (auto& p : parts) sum += p->GetDuration() * p->GetTimecodeScale() / qwTimecodeScale;
  return sum;
}

bool JOINEDAUDIOSOURCE::IsEndOfStream() {
  if (bEnded) return true;
  for (size_t i = iCurrent; i < parts.size(); i++)
    if (!parts[i]->IsEndOfStream()) return false;
  return true;
}

int JOINEDAUDIOSOURCE::Seek(int64_t qwPos) {
  if (qwPos != 0) return 0;
  for (auto& p : parts) p->Seek(0);
  iCurrent = 0;
  qwCurrentTimecode = 0;
  bEnded = false;
  return 1;
}

int JOINEDAUDIOSOURCE::Close() {
  for (auto& p : parts) p->Close();
  return 0;
}

int JOINEDAUDIOSOURCE::SetActive(int iActive) {
  for (auto& p : parts) p->SetActive(iActive);
  return 0;
}

int64_t JOINEDAUDIOSOURCE::GetSize() {
  int64_t sum = 0;
  for (auto& p : parts) {
    int64_t s = p->GetSize();
    if (s == 0) return 0;  // one unknown part makes the whole unknown
    sum += s;
  }
  return sum;
}

CODECINFO JOINEDAUDIOSOURCE::GetCodecInfo() {
  if (First()) return First()->GetCodecInfo();
  return AUDIOSOURCE::GetCodecInfo();
}

// Every part carries the same stream: the flag goes to all of them.
int JOINEDAUDIOSOURCE::SetSBR(bool bFlag) {
  int r = 0;
  for (auto& p : parts)
    if (p->SetSBR(bFlag) == 1) r = 1;
  return r;
}

int JOINEDAUDIOSOURCE::GetCodecPrivate(std::vector<uint8_t>& out) {
  if (!First()) {
    out.clear();
    return 0;
  }
  return First()->GetCodecPrivate(out);
}

int JOINEDAUDIOSOURCE::QueryAudioFeature(int iFeature) {
  for (auto& p : parts)
    if (!p->QueryAudioFeature(iFeature)) return 0;
  return parts.empty() ? AUDIOSOURCE::QueryAudioFeature(iFeature) : 1;
}

int64_t JOINEDAUDIOSOURCE::GetAvgBytesPerSec() {
  AUDIOSOURCE* p = Current() ? Current() : First();
  return p ? p->GetAvgBytesPerSec() : 0;
}

bool JOINEDAUDIOSOURCE::IsCBR() {
  if (parts.empty()) return false;
  for (auto& p : parts)
    if (!p->IsCBR()) return false;
  return true;
}

void JOINEDAUDIOSOURCE::SetReadMode(int iMode) {
  AUDIOSOURCE::SetReadMode(iMode);
  for (auto& p : parts) p->SetReadMode(iMode);
}

void JOINEDAUDIOSOURCE::SetMaxFrameSize(int iSize) {
  AUDIOSOURCE::SetMaxFrameSize(iSize);
  for (auto& p : parts) p->SetMaxFrameSize(iSize);
}
