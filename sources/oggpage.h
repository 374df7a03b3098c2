// Ogg page layer (RFC 3533): the page CRC, page header parsing and the packet reader
// that turns the pages of one logical stream back into packets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytestream.h"

// Header type bits of a page.
enum : int {
  OGG_CONTINUED = 1,  // the first packet continues the previous page's last packet
  OGG_BOS = 2,        // first page of the logical stream
  OGG_EOS = 4,        // last page of the logical stream
};

constexpr int kOggHeaderSize = 27;
constexpr int kOggMaxSegments = 255;
constexpr int kOggMaxPageData = 255 * 255;
constexpr int kOggMaxPageSize = kOggHeaderSize + kOggMaxSegments + kOggMaxPageData;

// The Ogg CRC-32: polynomial 0x04C11DB7, initial value 0, no reflection, no final xor.
uint32_t OggCrc32(const uint8_t* p, size_t n, uint32_t crc = 0);

struct OGGPAGEHEADER {
  int iHeaderType = 0;
  int64_t qwGranule = -1;
  uint32_t dwSerial = 0;
  uint32_t dwSequence = 0;
  uint32_t dwCrc = 0;
  int iSegments = 0;
  int iDataSize = 0;     // sum of the lacing values
  uint8_t lacing[kOggMaxSegments] = {};
};

// Decodes the fixed 27 bytes of a page header (capture pattern, version 0). The lacing
// values are not part of it. 1, or 0 when p does not start a page.
int ParseOggPageHeader(const uint8_t* p, int n, OGGPAGEHEADER* lpHeader);
// Recomputes the CRC of a complete page in place (bytes 22..25).
void SetOggPageCrc(uint8_t* lpPage, int iPageSize);
// 1 when the stream's first bytes look like an Ogg page (for probing).
int IsOggPage(const uint8_t* p, int n);

// Packet stream over an Ogg file: every Read returns one packet of one logical stream
// (a Vorbis stream when the file has one, else the first; other multiplexed streams are
// skipped). Reading ends at that
// stream's last page, at a page that is not a page, or at a page cut short.
class OGGREADER : public BYTESTREAM {
public:
  // Largest packet accepted; a longer one is treated as damage and ends the stream.
  static constexpr int kMaxPacket = 16 * 1024 * 1024;

  // Attaches (not owned) and reads the first page: 1, or 0 when it is no Ogg page.
  int Open(BYTESTREAM* lpStream);
  // Signature of the first packet of the stream to prefer (before Open); empty = the first.
  void SetPreferredStream(const std::string& signature) { sPreferred = signature; }
  // The next packet into out; its length, or -1 at the end.
  int ReadPacket(std::vector<uint8_t>& out);
  // BYTESTREAM view: one packet per call. A packet larger than dwLength ends reading (-1).
  int Read(void* lpBuffer, int dwLength) override;
  // The next page that starts at or after the byte position; 0 restarts the stream.
  int Seek(int64_t qwPos) override;
  // Byte position of the page holding the start of the next packet.
  int64_t GetPos() override { return qwPacketPos; }
  int64_t GetSize() override { return input ? input->GetSize() : -1; }
  bool IsEndOfStream() override;
  int Close() override;
  std::string GetName() override { return input ? input->GetName() : std::string(); }

  // Granule of the page on which the last returned packet ended when it was the last
  // packet completed there, else -1.
  int64_t GetLastGranule() const { return qwLastGranule; }
  uint32_t GetSerial() const { return dwSerial; }
  // Granule of the last intact page of our stream near the end of the file (the total
  // sample count for audio); -1 when none is found. The read position is kept.
  int64_t FindLastGranule();

private:
  int NextPage();
  void ChooseStream();
  int ReadPageAt(int64_t qwPos, bool bKeep);

  BYTESTREAM* input = nullptr;
  std::vector<uint8_t> data;     // segment data of the current page
  std::vector<uint8_t> partial;  // packet collected so far
  std::vector<uint8_t> scratch;
  OGGPAGEHEADER page;
  int iSegment = 0;              // next segment of the current page
  int iDataPos = 0;              // its offset in data
  int iLastComplete = -1;        // index of the last segment that ends a packet
  int64_t qwPagePos = 0;         // position of the current page
  int64_t qwNextPagePos = 0;     // position of the page after it
  int64_t qwPacketPos = 0;
  int64_t qwLastGranule = -1;
  uint32_t dwSerial = 0;
  bool bHaveSerial = false;
  std::string sPreferred = std::string("\x01vorbis", 7);
  bool bSkipContinued = false;   // drop a continued packet whose start we never saw
  bool bEnded = false;
  bool bLastPage = false;
};
