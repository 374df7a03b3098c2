#include "sources/videobitstream.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Reads bits of an RBSP: emulation prevention bytes (00 00 03) are skipped as it goes. A read
// past the end sets bad and gives zeros.
class BitReader {
public:
  BitReader(const uint8_t* data, size_t size, bool unescape) : p(data), n(size), rbsp(unescape) {}
  bool bad = false;
  uint32_t Bit() {
    if (bit == 0) {
      if (!NextByte()) {
        bad = true;
        return 0;
      }
      bit = 8;
    }
    --bit;
    return (cur >> bit) & 1;
  }
  uint32_t Bits(int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; i++) v = v << 1 | Bit();
    return v;
  }
  // ue(v); values beyond 32 bits of prefix are bad.
  uint32_t Ue() {
    int zeros = 0;
    while (!bad && Bit() == 0) {
      if (++zeros > 31) {
        bad = true;
        return 0;
      }
    }
    if (bad) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + Bits(zeros));
  }
  int32_t Se() {
    uint32_t k = Ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }

private:
  bool NextByte() {
    if (pos >= n) return false;
    if (rbsp && run >= 2 && p[pos] == 3) {
      run = 0;
      if (++pos >= n) return false;
    }
    cur = p[pos++];
    run = cur == 0 ? run + 1 : 0;
    return true;
  }
  const uint8_t* p;
  size_t n, pos = 0;
  bool rbsp;
  int run = 0;
  uint8_t cur = 0;
  int bit = 0;
};

uint32_t ReadBE(const uint8_t* p, int k) {
  uint32_t v = 0;
  for (int i = 0; i < k; i++) v = v << 8 | p[i];
  return v;
}

// The offset of the next 00 00 01 at or after from; n when none.
size_t FindStartCode(const uint8_t* p, size_t n, size_t from) {
  for (size_t i = from; i + 3 <= n; i++) {
    if (p[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
  }
  return n;
}

}  // namespace

std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n) {
  std::vector<NalUnit> out;
  if (!p) return out;
  size_t s = FindStartCode(p, n, 0);
  while (s < n) {
    size_t begin = s + 3;
    size_t next = FindStartCode(p, n, begin);
    size_t end = next;
    while (end > begin && p[end - 1] == 0) --end;
    if (end > begin) out.push_back(NalUnit{p + begin, end - begin});
    s = next;
  }
  return out;
}

bool SplitLengthPrefixed(const uint8_t* p, size_t n, int lengthSize, std::vector<NalUnit>& out) {
  out.clear();
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return false;
  size_t i = 0;
  while (i < n) {
    if (n - i < size_t(lengthSize)) return false;
    size_t len = ReadBE(p + i, lengthSize);
    i += size_t(lengthSize);
    if (len > n - i) return false;
    if (len) out.push_back(NalUnit{p + i, len});
    i += len;
  }
  return true;
}

void AppendLengthPrefixed(const std::vector<NalUnit>& units, std::vector<uint8_t>& out) {
  for (const NalUnit& u : units) {
    const auto len = uint32_t(u.size);
    out.insert(out.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), u.data, u.data + u.size);
  }
}

void AppendAnnexB(const std::vector<NalUnit>& units, std::vector<uint8_t>& out) {
  for (const NalUnit& u : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.data, u.data + u.size);
  }
}

bool ParseAvcConfig(const uint8_t* p, size_t n, AvcConfig& out) {
  out = AvcConfig();
  if (!p || n < 7 || p[0] != 1) return false;
  out.profile = p[1];
  out.compatibility = p[2];
  out.level = p[3];
  out.lengthSize = (p[4] & 3) + 1;
  if (out.lengthSize == 3) return false;
  size_t i = 5;
  for (int list = 0; list < 2; list++) {
    if (i >= n) return false;
    int count = list == 0 ? p[i] & 0x1F : p[i];
    ++i;
    for (int k = 0; k < count; k++) {
      if (n - i < 2) return false;
      size_t len = ReadBE(p + i, 2);
      i += 2;
      if (len > n - i) return false;
      (list == 0 ? out.sps : out.pps).emplace_back(p + i, p + i + len);
      i += len;
    }
  }
  return !out.sps.empty();
}

std::vector<uint8_t> BuildAvcConfig(const std::vector<std::vector<uint8_t>>& sps,
                                    const std::vector<std::vector<uint8_t>>& pps) {
  std::vector<uint8_t> out;
  if (sps.empty() || sps[0].size() < 4 || sps.size() > 31 || pps.size() > 255) return out;
  out = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, uint8_t(0xE0 | sps.size())};
  auto put = [&](const std::vector<uint8_t>& set) {
    const size_t len = std::min<size_t>(set.size(), 0xFFFF);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    out.insert(out.end(), set.begin(), set.begin() + std::ptrdiff_t(len));
  };
  for (const auto& s : sps) put(s);
  out.push_back(uint8_t(pps.size()));
  for (const auto& s : pps) put(s);
  return out;
}

bool ParseH264Sps(const NalUnit& nal, H264Sps& out) {
  out = H264Sps();
  if (nal.Type() != NAL_SPS || nal.size < 4) return false;
  BitReader r(nal.data + 1, nal.size - 1, true);
  const uint32_t profile = r.Bits(8);
  r.Bits(16);
  const uint32_t id = r.Ue();
  if (id > 31) return false;
  out.id = int(id);
  static constexpr uint32_t kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
    const uint32_t chroma = r.Ue();
    if (chroma > 3) return false;
    if (chroma == 3) out.separateColourPlane = r.Bit() != 0;
    r.Ue();
    r.Ue();
    r.Bit();
    if (r.Bit()) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.bad; i++) {
        if (!r.Bit()) continue;
        int last = 8, next = 8;
        for (int j = 0; j < (i < 6 ? 16 : 64) && !r.bad; j++) {
          if (next != 0) {
            const int32_t delta = r.Se();
            if (delta < -128 || delta > 127) return false;  // delta_scale's range
            next = (last + delta + 256) % 256;
          }
          last = next == 0 ? last : next;
        }
      }
    }
  }
  const uint32_t frameNum = r.Ue();
  const uint32_t pocType = r.Ue();
  if (frameNum > 12 || pocType > 2) return false;
  out.log2MaxFrameNum = int(frameNum) + 4;
  out.pocType = int(pocType);
  if (pocType == 0) {
    const uint32_t lsb = r.Ue();
    if (lsb > 12) return false;
    out.log2MaxPocLsb = int(lsb) + 4;
  } else if (pocType == 1) {
    out.deltaPicOrderAlwaysZero = r.Bit() != 0;
    out.offsetForNonRefPic = r.Se();
    out.offsetForTopToBottomField = r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !r.bad; i++) out.offsetForRefFrame.push_back(r.Se());
  }
  r.Ue();  // max_num_ref_frames
  r.Bit();
  r.Ue();
  r.Ue();
  out.frameMbsOnly = r.Bit() != 0;
  return !r.bad;
}

bool ParseH264Pps(const NalUnit& nal, H264Pps& out) {
  out = H264Pps();
  if (nal.Type() != NAL_PPS || nal.size < 2) return false;
  BitReader r(nal.data + 1, nal.size - 1, true);
  const uint32_t id = r.Ue(), spsId = r.Ue();
  if (id > 255 || spsId > 31) return false;
  out.id = int(id);
  out.spsId = int(spsId);
  r.Bit();
  out.bottomFieldPicOrderPresent = r.Bit() != 0;
  return !r.bad;
}

void H264PictureOrder::AddConfig(const AvcConfig& config) {
  for (const auto& s : config.sps) Take(NalUnit{s.data(), s.size()});
  for (const auto& s : config.pps) Take(NalUnit{s.data(), s.size()});
}

void H264PictureOrder::Take(const NalUnit& nal) {
  if (nal.Type() == NAL_SPS) {
    H264Sps s;
    if (!ParseH264Sps(nal, s)) return;
    auto it = std::find_if(sps.begin(), sps.end(), [&](const H264Sps& o) { return o.id == s.id; });
    if (it != sps.end())
      *it = s;
    else
      sps.push_back(s);
  } else if (nal.Type() == NAL_PPS) {
    H264Pps s;
    if (!ParseH264Pps(nal, s)) return;
    auto it = std::find_if(pps.begin(), pps.end(), [&](const H264Pps& o) { return o.id == s.id; });
    if (it != pps.end())
      *it = s;
    else
      pps.push_back(s);
  }
}

bool H264PictureOrder::Next(const std::vector<NalUnit>& units, int64_t& poc, bool& idr) {
  for (const NalUnit& u : units) Take(u);
  for (const NalUnit& u : units) {
    if (u.Type() != NAL_SLICE && u.Type() != NAL_IDR) continue;
    BitReader r(u.data + 1, u.size - 1, true);
    r.Ue();
    r.Ue();
    const uint32_t ppsId = r.Ue();
    auto pp = std::find_if(pps.begin(), pps.end(), [&](const H264Pps& o) { return uint32_t(o.id) == ppsId; });
    if (pp == pps.end()) return false;
    auto sp = std::find_if(sps.begin(), sps.end(), [&](const H264Sps& o) { return o.id == pp->spsId; });
    if (sp == sps.end()) return false;
    const H264Sps& s = *sp;
    if (s.separateColourPlane) r.Bits(2);
    const int64_t frameNum = r.Bits(s.log2MaxFrameNum);
    bool field = false;
    if (!s.frameMbsOnly) {
      field = r.Bit() != 0;
      if (field) r.Bit();
    }
    idr = u.Type() == NAL_IDR;
    if (idr) r.Ue();
    int64_t lsb = 0, deltaBottom = 0, delta0 = 0, delta1 = 0;
    if (s.pocType == 0) {
      lsb = r.Bits(s.log2MaxPocLsb);
      if (pp->bottomFieldPicOrderPresent && !field) deltaBottom = r.Se();
    } else if (s.pocType == 1 && !s.deltaPicOrderAlwaysZero) {
      delta0 = r.Se();
      if (pp->bottomFieldPicOrderPresent && !field) delta1 = r.Se();
    }
    if (r.bad) return false;
    const bool ref = u.RefIdc() != 0;
    if (idr || !started) {
      prevPocMsb = prevPocLsb = 0;
      prevFrameNumOffset = 0;
      prevFrameNum = frameNum;
      started = true;
    }
    if (s.pocType == 0) {
      const int64_t maxLsb = int64_t(1) << s.log2MaxPocLsb;
      int64_t msb = prevPocMsb;
      if (lsb < prevPocLsb && prevPocLsb - lsb >= maxLsb / 2)
        msb = prevPocMsb + maxLsb;
      else if (lsb > prevPocLsb && lsb - prevPocLsb > maxLsb / 2)
        msb = prevPocMsb - maxLsb;
      const int64_t top = msb + lsb;
      poc = std::min(top, top + deltaBottom);
      if (ref) {
        prevPocMsb = msb;
        prevPocLsb = lsb;
      }
      return true;
    }
    const int64_t maxFrameNum = int64_t(1) << s.log2MaxFrameNum;
    int64_t offset = idr ? 0 : prevFrameNum > frameNum ? prevFrameNumOffset + maxFrameNum : prevFrameNumOffset;
    if (s.pocType == 1) {
      const auto cycle = int64_t(s.offsetForRefFrame.size());
      int64_t abs = cycle != 0 ? offset + frameNum : 0;
      if (!ref && abs > 0) abs--;
      int64_t expected = 0;
      if (abs > 0) {
        int64_t perCycle = 0;
        for (int v : s.offsetForRefFrame) perCycle += v;
        const int64_t count = (abs - 1) / cycle, inCycle = (abs - 1) % cycle;
        // Offsets as large as the syntax allows, over a long stream, overflow: no order then.
        if (__builtin_mul_overflow(count, perCycle, &expected) || std::llabs(expected) > (int64_t(1) << 62))
          return false;
        for (int64_t i = 0; i <= inCycle; i++) expected += s.offsetForRefFrame[size_t(i)];
      }
      if (!ref) expected += s.offsetForNonRefPic;
      const int64_t top = expected + delta0;
      poc = std::min(top, top + s.offsetForTopToBottomField + delta1);
    } else {
      poc = idr ? 0 : ref ? 2 * (offset + frameNum) : 2 * (offset + frameNum) - 1;
    }
    prevFrameNumOffset = offset;
    prevFrameNum = frameNum;
    return true;
  }
  return false;
}

int64_t DisplayOrder::Rank(int64_t i, const std::vector<Key>& before, const Key& self, const std::vector<Key>& after) {
  int64_t rank = i;
  for (const Key& k : before) rank -= self < k ? 1 : 0;
  for (const Key& k : after) rank += k < self ? 1 : 0;
  return std::max<int64_t>(0, rank);
}

bool HasMpeg4Vol(const uint8_t* p, size_t n) {
  for (size_t s = FindStartCode(p, n, 0); s + 3 < n; s = FindStartCode(p, n, s + 3))
    if (p[s + 3] >= 0x20 && p[s + 3] <= 0x2F) return true;
  return false;
}

std::vector<uint8_t> Mpeg4VolHeaders(const uint8_t* p, size_t n) {
  if (!p) return {};
  size_t s = FindStartCode(p, n, 0);
  while (s + 3 < n && p[s + 3] != 0xB6) s = FindStartCode(p, n, s + 3);
  const size_t end = std::min(s, n);
  if (!HasMpeg4Vol(p, end)) return {};
  return std::vector<uint8_t>(p, p + end);
}

int Mpeg4TimeIncrementBits(const uint8_t* p, size_t n) {
  if (!p) return 0;
  size_t s = FindStartCode(p, n, 0);
  while (s + 3 < n && !(p[s + 3] >= 0x20 && p[s + 3] <= 0x2F)) s = FindStartCode(p, n, s + 3);
  if (s + 4 > n) return 0;
  BitReader r(p + s + 4, n - s - 4, false);
  r.Bit();
  r.Bits(8);
  int verid = 1;
  if (r.Bit()) {
    verid = int(r.Bits(4));
    r.Bits(3);
  }
  if (r.Bits(4) == 15) r.Bits(16);
  if (r.Bit()) {
    r.Bits(3);
    if (r.Bit()) r.Bits(79);
  }
  const uint32_t shape = r.Bits(2);
  if (shape == 3 && verid != 1) r.Bits(4);
  r.Bit();
  const uint32_t resolution = r.Bits(16);
  if (r.bad || resolution == 0) return 0;
  int bits = 1;
  while (bits < 16 && (uint32_t(1) << bits) < resolution) bits++;
  return bits;
}

std::vector<Mpeg4Vop> Mpeg4Vops(const uint8_t* p, size_t n, int timeBits) {
  std::vector<Mpeg4Vop> out;
  if (!p) return out;
  for (size_t s = FindStartCode(p, n, 0); s + 3 < n; s = FindStartCode(p, n, s + 3)) {
    if (p[s + 3] != 0xB6) continue;
    Mpeg4Vop v;
    v.offset = s;
    BitReader r(p + s + 4, n - s - 4, false);
    v.type = int(r.Bits(2));
    if (timeBits > 0) {
      int guard = 0;
      while (r.Bit() && !r.bad && ++guard < 64) {
      }
      r.Bit();
      r.Bits(timeBits);
      r.Bit();
      const bool coded = r.Bit() != 0;
      if (!r.bad) v.coded = coded;
    }
    if (r.bad && s + 4 >= n) v.type = -1;
    out.push_back(v);
  }
  return out;
}
