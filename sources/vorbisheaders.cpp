#include "sources/vorbisheaders.h"

#include <cstring>

namespace {

// Vorbis packs bits least significant first.
class BitReader {
public:
  BitReader(const uint8_t* p, int n) : data(p), bits(uint64_t(n) * 8) {}

  uint32_t Read(int n) {
    if (n == 0) return 0;
    if (pos + uint64_t(n) > bits) {
      failed = true;
      pos = bits;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n;) {
      uint64_t byte = pos >> 3;
      int off = int(pos & 7);
      int take = 8 - off;
      if (take > n - i) take = n - i;
      uint32_t chunk = (uint32_t(data[byte]) >> off) & ((1u << take) - 1);
      v |= chunk << i;
      i += take;
      pos += uint64_t(take);
    }
    return v;
  }
  void Skip(uint64_t n) {
    if (n > bits - pos) {
      failed = true;
      pos = bits;
    } else {
      pos += n;
    }
  }
  bool Failed() const { return failed; }
  uint64_t Left() const { return bits - pos; }

private:
  const uint8_t* data;
  uint64_t bits;
  uint64_t pos = 0;
  bool failed = false;
};

int ILog(uint32_t v) {
  int r = 0;
  while (v) {
    r++;
    v >>= 1;
  }
  return r;
}

bool HasSignature(const uint8_t* p, int n, int type) {
  return n >= 7 && p[0] == type && std::memcmp(p + 1, "vorbis", 6) == 0;
}

// Largest r with r^dim <= entries.
uint64_t Lookup1Values(uint32_t entries, uint32_t dim) {
  uint64_t r = 0;
  for (;;) {
    uint64_t next = r + 1, acc = 1;
    for (uint32_t i = 0; i < dim; i++) {
      acc *= next;
      if (acc > entries) return r;
    }
    r = next;
  }
}

bool SkipCodebook(BitReader& br) {
  if (br.Read(24) != 0x564342) return false;
  uint32_t dim = br.Read(16);
  uint32_t entries = br.Read(24);
  if (br.Failed()) return false;
  if (br.Read(1)) {  // ordered
    uint32_t cur = 0;
    br.Read(5);
    while (cur < entries) {
      uint32_t num = br.Read(ILog(entries - cur));
      if (br.Failed() || num > entries - cur) return false;
      cur += num;
    }
  } else {
    bool sparse = br.Read(1);
    // Each entry costs at least one bit, so a lying count stops at the packet's end.
    for (uint32_t i = 0; i < entries && !br.Failed(); i++) {
      if (!sparse || br.Read(1)) br.Read(5);
    }
  }
  uint32_t lookup = br.Read(4);
  if (lookup > 2) return false;
  if (lookup) {
    br.Skip(64);  // minimum and delta values
    int valueBits = int(br.Read(4)) + 1;
    br.Read(1);   // sequence_p
    uint64_t values;
    if (lookup == 1) {
      if (dim == 0) return false;
      values = Lookup1Values(entries, dim);
    } else {
      values = uint64_t(entries) * dim;
    }
    if (values > br.Left()) return false;
    br.Skip(values * uint64_t(valueBits));
  }
  return !br.Failed();
}

bool SkipFloor(BitReader& br, uint32_t books) {
  uint32_t type = br.Read(16);
  if (type == 0) {
    br.Skip(8 + 16 + 16 + 6 + 8);
    uint32_t n = br.Read(4) + 1;
    for (uint32_t i = 0; i < n; i++)
      if (br.Read(8) >= books) return false;
    return !br.Failed();
  }
  if (type != 1) return false;
  int partitions = int(br.Read(5));
  int classOf[32];
  int maxClass = -1;
  for (int i = 0; i < partitions; i++) {
    classOf[i] = int(br.Read(4));
    if (classOf[i] > maxClass) maxClass = classOf[i];
  }
  int dims[16];
  for (int c = 0; c <= maxClass; c++) {
    dims[c] = int(br.Read(3)) + 1;
    int sub = int(br.Read(2));
    if (sub && br.Read(8) >= books) return false;
    for (int k = 0; k < (1 << sub); k++)
      if (int(br.Read(8)) - 1 >= int(books)) return false;
  }
  br.Read(2);  // multiplier
  int rangeBits = int(br.Read(4));
  for (int i = 0; i < partitions; i++) br.Skip(uint64_t(dims[classOf[i]]) * uint64_t(rangeBits));
  return !br.Failed();
}

bool SkipResidue(BitReader& br, uint32_t books) {
  if (br.Read(16) > 2) return false;
  br.Skip(24 + 24 + 24);
  int classifications = int(br.Read(6)) + 1;
  if (br.Read(8) >= books) return false;
  int cascade[64];
  for (int i = 0; i < classifications; i++) {
    int low = int(br.Read(3));
    int high = br.Read(1) ? int(br.Read(5)) : 0;
    cascade[i] = high * 8 + low;
  }
  for (int i = 0; i < classifications; i++)
    for (int j = 0; j < 8; j++)
      if ((cascade[i] >> j) & 1)
        if (br.Read(8) >= books) return false;
  return !br.Failed();
}

bool SkipMapping(BitReader& br, int channels, uint32_t floors, uint32_t residues) {
  if (br.Read(16) != 0) return false;
  int submaps = br.Read(1) ? int(br.Read(4)) + 1 : 1;
  if (br.Read(1)) {
    int steps = int(br.Read(8)) + 1;
    int w = ILog(uint32_t(channels - 1));
    for (int i = 0; i < steps; i++) {
      uint32_t mag = br.Read(w), ang = br.Read(w);
      if (mag == ang || mag >= uint32_t(channels) || ang >= uint32_t(channels)) return false;
    }
  }
  if (br.Read(2) != 0) return false;
  if (submaps > 1)
    for (int c = 0; c < channels; c++)
      if (int(br.Read(4)) >= submaps) return false;
  for (int i = 0; i < submaps; i++) {
    br.Read(8);
    if (br.Read(8) >= floors) return false;
    if (br.Read(8) >= residues) return false;
  }
  return !br.Failed();
}

}  // namespace

int VorbisPacketType(const uint8_t* p, int n) {
  if (n <= 0) return VORBIS_PACKET_INVALID;
  if (!(p[0] & 1)) return VORBIS_PACKET_AUDIO;
  if ((p[0] == 1 || p[0] == 3 || p[0] == 5) && HasSignature(p, n, p[0])) return p[0];
  return VORBIS_PACKET_INVALID;
}

int ParseVorbisIdentification(const uint8_t* p, int n, VORBISINFO* info) {
  if (n < 30 || !HasSignature(p, n, 1)) return 0;
  BitReader br(p + 7, n - 7);
  if (br.Read(32) != 0) return 0;  // version
  int channels = int(br.Read(8));
  uint32_t rate = br.Read(32);
  int bmax = int(br.Read(32)), bnom = int(br.Read(32)), bmin = int(br.Read(32));
  int b0 = int(br.Read(4)), b1 = int(br.Read(4));
  bool framing = br.Read(1);
  if (br.Failed() || channels == 0 || rate == 0 || rate > 0x7FFFFFFF || !framing) return 0;
  if (b0 < 6 || b1 > 13 || b0 > b1) return 0;
  info->iChannels = channels;
  info->iSampleRate = int(rate);
  info->iBitrateMax = bmax;
  info->iBitrateNominal = bnom;
  info->iBitrateMin = bmin;
  info->iBlockSize[0] = 1 << b0;
  info->iBlockSize[1] = 1 << b1;
  return 1;
}

int ParseVorbisSetup(const uint8_t* p, int n, VORBISINFO* info) {
  if (!HasSignature(p, n, 5) || info->iChannels <= 0) return 0;
  BitReader br(p + 7, n - 7);
  uint32_t books = br.Read(8) + 1;
  for (uint32_t i = 0; i < books; i++)
    if (!SkipCodebook(br)) return 0;
  uint32_t times = br.Read(6) + 1;
  for (uint32_t i = 0; i < times; i++)
    if (br.Read(16) != 0) return 0;
  uint32_t floors = br.Read(6) + 1;
  for (uint32_t i = 0; i < floors; i++)
    if (!SkipFloor(br, books)) return 0;
  uint32_t residues = br.Read(6) + 1;
  for (uint32_t i = 0; i < residues; i++)
    if (!SkipResidue(br, books)) return 0;
  uint32_t mappings = br.Read(6) + 1;
  for (uint32_t i = 0; i < mappings; i++)
    if (!SkipMapping(br, info->iChannels, floors, residues)) return 0;
  uint32_t modes = br.Read(6) + 1;
  std::vector<uint8_t> flags;
  for (uint32_t i = 0; i < modes; i++) {
    flags.push_back(uint8_t(br.Read(1)));
    if (br.Read(16) != 0 || br.Read(16) != 0) return 0;  // window and transform types
    if (br.Read(8) >= mappings) return 0;
  }
  if (!br.Read(1) || br.Failed()) return 0;  // framing bit
  info->modeBlockFlag = std::move(flags);
  info->iModeBits = ILog(modes - 1);
  return 1;
}

int ParseVorbisHeaders(const uint8_t* const d[3], const int s[3], VORBISINFO* info) {
  VORBISINFO v;
  if (!ParseVorbisIdentification(d[0], s[0], &v)) return 0;
  if (VorbisPacketType(d[1], s[1]) != VORBIS_PACKET_COMMENT) return 0;
  if (!ParseVorbisSetup(d[2], s[2], &v)) return 0;
  *info = std::move(v);
  return 1;
}

int VorbisPacketBlockSize(const VORBISINFO& info, const uint8_t* p, int n) {
  if (n <= 0 || (p[0] & 1) || info.modeBlockFlag.empty()) return 0;
  BitReader br(p, n);
  br.Read(1);
  uint32_t mode = br.Read(info.iModeBits);
  if (br.Failed() || mode >= info.modeBlockFlag.size()) return 0;
  return info.iBlockSize[info.modeBlockFlag[mode] ? 1 : 0];
}

int VORBISSAMPLECOUNTER::Count(const VORBISINFO& info, const uint8_t* p, int n) {
  int cur = VorbisPacketBlockSize(info, p, n);
  if (!cur) return 0;
  int samples = iPrevious / 4 + cur / 4;
  iPrevious = cur;
  return samples;
}

std::vector<uint8_t> BuildVorbisCodecPrivate(const uint8_t* const d[3], const int s[3]) {
  std::vector<uint8_t> out;
  out.push_back(2);
  for (int i = 0; i < 2; i++) {
    int n = s[i];
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(uint8_t(n));
  }
  for (int i = 0; i < 3; i++) out.insert(out.end(), d[i], d[i] + s[i]);
  return out;
}

int SplitVorbisCodecPrivate(const uint8_t* p, int n, std::vector<uint8_t> out[3]) {
  if (n < 1 || p[0] != 2) return 0;
  int pos = 1;
  int64_t size[2] = {0, 0};
  for (int i = 0; i < 2; i++) {
    for (;;) {
      if (pos >= n) return 0;
      uint8_t b = p[pos++];
      size[i] += b;
      if (b < 255) break;
    }
  }
  int64_t rest = int64_t(n) - pos - size[0] - size[1];
  if (rest < 0) return 0;
  out[0].assign(p + pos, p + pos + size[0]);
  out[1].assign(p + pos + size[0], p + pos + size[0] + size[1]);
  out[2].assign(p + pos + size[0] + size[1], p + n);
  return 1;
}
