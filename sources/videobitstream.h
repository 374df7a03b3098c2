// The bitstream facts of H.264 and MPEG-4 visual video a container change needs: NAL units in
// start-code form and length-prefixed form, the avcC record, the picture order of H.264 access
// units, the VOL headers of MPEG-4 visual streams and their packed frames (two VOPs in one
// frame). Every length and count read from the data is checked against the data; bad data
// gives false or an empty result, never a read outside the bytes given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- H.264

struct NalUnit {
  const uint8_t* data = nullptr;  // from the NAL header byte on
  size_t size = 0;
  int Type() const { return size ? data[0] & 0x1F : -1; }
  int RefIdc() const { return size ? (data[0] >> 5) & 3 : 0; }
};

enum : int { NAL_SLICE = 1, NAL_IDR = 5, NAL_SEI = 6, NAL_SPS = 7, NAL_PPS = 8, NAL_AUD = 9 };

// The NAL units of start-code data (00 00 01 or 00 00 00 01 before each); bytes before the
// first start code are not a unit. Trailing zero bytes of a unit belong to the next start code.
std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n);
// The NAL units of length-prefixed data (lengthSize 1, 2 or 4); false when a length runs past
// the data or lengthSize is none of those.
bool SplitLengthPrefixed(const uint8_t* p, size_t n, int lengthSize, std::vector<NalUnit>& out);
// Appends each unit with a 4-byte length, or with a 4-byte start code.
void AppendLengthPrefixed(const std::vector<NalUnit>& units, std::vector<uint8_t>& out);
void AppendAnnexB(const std::vector<NalUnit>& units, std::vector<uint8_t>& out);

// An AVCDecoderConfigurationRecord.
struct AvcConfig {
  int profile = 0, compatibility = 0, level = 0;
  int lengthSize = 4;
  std::vector<std::vector<uint8_t>> sps, pps;
};
// false when the record is short, of another version, or a parameter set runs past it.
bool ParseAvcConfig(const uint8_t* p, size_t n, AvcConfig& out);
// The record of the parameter sets (4-byte lengths); empty without an SPS of 4 bytes or more.
std::vector<uint8_t> BuildAvcConfig(const std::vector<std::vector<uint8_t>>& sps,
                                    const std::vector<std::vector<uint8_t>>& pps);

// What the picture order of slices needs from an SPS and a PPS.
struct H264Sps {
  int id = 0;
  int log2MaxFrameNum = 4;
  int pocType = 0;
  int log2MaxPocLsb = 4;
  bool deltaPicOrderAlwaysZero = false;
  int offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
  std::vector<int> offsetForRefFrame;
  bool frameMbsOnly = true;
  bool separateColourPlane = false;
};
struct H264Pps {
  int id = 0, spsId = 0;
  bool bottomFieldPicOrderPresent = false;
};
bool ParseH264Sps(const NalUnit& nal, H264Sps& out);
bool ParseH264Pps(const NalUnit& nal, H264Pps& out);

// The picture order counts of access units in decode order. Feed every access unit's NAL
// units; parameter sets are taken from them and from an avcC (AddConfig).
class H264PictureOrder {
public:
  void AddConfig(const AvcConfig& config);
  // The POC of the access unit and whether it starts a new order (an IDR); false when it holds
  // no slice whose parameter sets are known.
  bool Next(const std::vector<NalUnit>& units, int64_t& poc, bool& idr);

private:
  std::vector<H264Sps> sps;
  std::vector<H264Pps> pps;
  int64_t prevPocMsb = 0, prevPocLsb = 0;
  int64_t prevFrameNumOffset = 0, prevFrameNum = 0;
  bool started = false;
  void Take(const NalUnit& nal);
};

// Display ranks of frames from their picture order, in decode order and with a look-ahead of a
// few frames: rank = the frame's place in presentation order, counted over the whole stream.
// Memory stays constant: reordering never reaches beyond kWindow frames.
class DisplayOrder {
public:
  static constexpr int kWindow = 16;
  // The key of each frame in decode order: the order it starts (bumped at each IDR) and its POC.
  struct Key {
    int64_t period = 0, poc = 0;
    bool operator<(const Key& o) const { return period != o.period ? period < o.period : poc < o.poc; }
  };
  // The rank of the frame at decode index i, given the keys of the frames before it (up to
  // kWindow of them, oldest first) and after it (up to kWindow). The ranks of a stream whose
  // reorder depth stays within the window are a permutation of 0..n-1.
  static int64_t Rank(int64_t i, const std::vector<Key>& before, const Key& self, const std::vector<Key>& after);
};

// ---- MPEG-4 visual

// The headers before the first VOP of a frame (visual object sequence, object, VOL and
// what follows them up to 00 00 01 B6); empty when the frame holds no VOL header.
std::vector<uint8_t> Mpeg4VolHeaders(const uint8_t* p, size_t n);
// Whether the headers hold a VOL start code.
bool HasMpeg4Vol(const uint8_t* p, size_t n);

struct Mpeg4Vop {
  size_t offset = 0;  // of its start code in the frame
  int type = -1;  // 0 I, 1 P, 2 B, 3 S
  bool coded = true;  // false: a not-coded VOP (the placeholder after a packed frame)
};
// What the VOPs need from a VOL: the bits of vop_time_increment; 0 when not known.
int Mpeg4TimeIncrementBits(const uint8_t* p, size_t n);
// The VOPs of a frame; timeBits from Mpeg4TimeIncrementBits (0: coded stays true).
std::vector<Mpeg4Vop> Mpeg4Vops(const uint8_t* p, size_t n, int timeBits);
