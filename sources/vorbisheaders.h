// Vorbis header packets: identification (channels, rate, block sizes), comment (kept as
// is) and setup (walked as far as the mode table, which gives each audio packet's block
// size). Works on plain packets so that any container can use it.
#pragma once
#include <cstdint>
#include <vector>

// Packet kinds of VorbisPacketType.
enum : int {
  VORBIS_PACKET_AUDIO = 0,
  VORBIS_PACKET_IDENT = 1,
  VORBIS_PACKET_COMMENT = 3,
  VORBIS_PACKET_SETUP = 5,
  VORBIS_PACKET_INVALID = -1,
};

struct VORBISINFO {
  int iChannels = 0;
  int iSampleRate = 0;
  int iBitrateMax = 0;
  int iBitrateNominal = 0;
  int iBitrateMin = 0;
  int iBlockSize[2] = {0, 0};       // short, long
  std::vector<uint8_t> modeBlockFlag;  // per mode: 0 short, 1 long
  int iModeBits = 0;                // bit width of a mode number

  // Format identity compared before joining: sample rate + (channels << 24).
  int64_t GetFormatId() const { return int64_t(iSampleRate) + (int64_t(iChannels) << 24); }
};

// Kind of a packet: header type 1/3/5 when it carries the "vorbis" signature, 0 for audio,
// -1 for an empty packet or a header of unknown type.
int VorbisPacketType(const uint8_t* p, int n);

// 1 on success, 0 when the packet is not a valid header of that kind.
int ParseVorbisIdentification(const uint8_t* p, int n, VORBISINFO* lpInfo);
int ParseVorbisSetup(const uint8_t* p, int n, VORBISINFO* lpInfo);
// The three header packets in order (identification, comment, setup). 1 or 0.
int ParseVorbisHeaders(const uint8_t* const lpData[3], const int iSize[3], VORBISINFO* lpInfo);

// Block size of an audio packet (short or long per its mode); 0 when the packet is not an
// audio packet or names a mode that does not exist.
int VorbisPacketBlockSize(const VORBISINFO& info, const uint8_t* p, int n);

// Sample counting across packets: previous block ÷ 4 + current block ÷ 4, the first
// audio packet counting only its own quarter.
class VORBISSAMPLECOUNTER {
public:
  void Reset() { iPrevious = 0; }
  // Samples of this packet; 0 for a packet that is not audio.
  int Count(const VORBISINFO& info, const uint8_t* p, int n);

private:
  int iPrevious = 0;
};

// Matroska codec-private data: 2, the first two sizes in Xiph lacing, then the three packets.
std::vector<uint8_t> BuildVorbisCodecPrivate(const uint8_t* const lpData[3], const int iSize[3]);
// The reverse: splits codec-private data into the three packets. 1, or 0 when the lacing
// does not describe three packets inside the data.
int SplitVorbisCodecPrivate(const uint8_t* p, int n, std::vector<uint8_t> lpPackets[3]);
