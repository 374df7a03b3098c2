// RIFF/AVI chunk layouts, described once for the reader, the writer and the information
// view: each layout is one list of (type, name, offset, kind) from which the struct, its
// parse and serialise functions and its field table are all made. All fields are
// little-endian. Parsing never reads past the bytes given: a short chunk yields zero for
// the fields it lacks and the caller learns from the result whether it was long enough.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- little-endian field helpers over a buffer ----
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, uint32_t(v));
  PutLE32(p + 4, uint32_t(v >> 32));
}
// Appending forms for building chunks in a vector.
void AppendLE16(std::vector<uint8_t>& out, uint16_t v);
void AppendLE32(std::vector<uint8_t>& out, uint32_t v);
void AppendLE64(std::vector<uint8_t>& out, uint64_t v);

// ---- FourCCs ----
// A FourCC as the 32-bit value its four bytes make when read little-endian, so that a
// GetLE32 of the file's bytes compares equal to MakeFourCC("RIFF").
constexpr uint32_t MakeFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
// Printable text of a FourCC: the four characters, with bytes outside 0x20..0x7E as "\xNN".
std::string FourCCText(uint32_t fcc);
// The four raw characters (for messages comparing codecs).
std::string FourCCChars(uint32_t fcc);
// Same FourCC ignoring the case of letters.
bool FourCCEqualNoCase(uint32_t a, uint32_t b);

namespace fcc {
constexpr uint32_t RIFF = MakeFourCC("RIFF");
constexpr uint32_t LIST = MakeFourCC("LIST");
constexpr uint32_t AVI_ = MakeFourCC("AVI ");
constexpr uint32_t AVIX = MakeFourCC("AVIX");
constexpr uint32_t hdrl = MakeFourCC("hdrl");
constexpr uint32_t avih = MakeFourCC("avih");
constexpr uint32_t strl = MakeFourCC("strl");
constexpr uint32_t strh = MakeFourCC("strh");
constexpr uint32_t strf = MakeFourCC("strf");
constexpr uint32_t strn = MakeFourCC("strn");
constexpr uint32_t strd = MakeFourCC("strd");
constexpr uint32_t indx = MakeFourCC("indx");
constexpr uint32_t odml = MakeFourCC("odml");
constexpr uint32_t dmlh = MakeFourCC("dmlh");
constexpr uint32_t INFO = MakeFourCC("INFO");
constexpr uint32_t ISFT = MakeFourCC("ISFT");
constexpr uint32_t INAM = MakeFourCC("INAM");
constexpr uint32_t movi = MakeFourCC("movi");
constexpr uint32_t rec_ = MakeFourCC("rec ");
constexpr uint32_t idx1 = MakeFourCC("idx1");
constexpr uint32_t JUNK = MakeFourCC("JUNK");
constexpr uint32_t vids = MakeFourCC("vids");
constexpr uint32_t auds = MakeFourCC("auds");
constexpr uint32_t txts = MakeFourCC("txts");
constexpr uint32_t CDXA = MakeFourCC("CDXA");
}  // namespace fcc

// Chunk id of stream n (0..99) with a two-letter code: "00dc", "01wb", "02tx", "ix00".
uint32_t StreamChunkId(int stream, const char (&code)[3]);
uint32_t IndexChunkId(int stream);
// Stream number a chunk id belongs to: two digits first ("01wb"), or, when the first two
// characters are not digits, two digits last ("ix01"); -1 for anything else. A character
// counts as a digit when (byte & 0xCF) is below 10, as old writers produced.
int StreamOfChunkId(uint32_t id);
// The two-letter code of a stream chunk id ("dc", "wb", ...), as the last two bytes.
inline uint16_t ChunkCode(uint32_t id) { return uint16_t(id >> 16); }

// Size of a chunk's data rounded up to even, as RIFF stores it.
constexpr uint64_t PaddedSize(uint64_t size) { return size + (size & 1); }

// ---- flags ----
enum : uint32_t {
  // MainAVIHeader.dwFlags
  AVIF_HASINDEX = 0x10,
  AVIF_MUSTUSEINDEX = 0x20,
  AVIF_ISINTERLEAVED = 0x100,
  AVIF_TRUSTCKTYPE = 0x800,
  AVIF_WASCAPTUREFILE = 0x10000,
  AVIF_COPYRIGHTED = 0x20000,
  // AVIStreamHeader.dwFlags
  AVISF_DISABLED = 0x1,
  AVISF_VIDEO_PALCHANGES = 0x10000,
  // idx1 entry flags
  AVIIF_LIST = 0x01,
  AVIIF_KEYFRAME = 0x10,
  AVIIF_NO_TIME = 0x100,
  // standard index entry size: bit 31 marks a delta frame
  AVISTDINDEX_DELTAFRAME = 0x80000000u,
  AVISTDINDEX_SIZEMASK = 0x7FFFFFFFu,
};
// bIndexType / bIndexSubType of indx and ix## chunks
enum : uint8_t {
  AVI_INDEX_OF_INDEXES = 0x00,
  AVI_INDEX_OF_CHUNKS = 0x01,
  AVI_INDEX_IS_DATA = 0x80,
  AVI_INDEX_SUB_DEFAULT = 0x00,
  AVI_INDEX_SUB_2FIELD = 0x01,
};
// Format tags of WAVEFORMATEX that the system knows by name.
enum : uint16_t {
  WAVE_FORMAT_PCM = 0x0001,
  WAVE_FORMAT_MPEG = 0x0050,
  WAVE_FORMAT_MPEGLAYER3 = 0x0055,
  WAVE_FORMAT_AAC = 0x00FF,
  WAVE_FORMAT_DIVX_AUDIO = 0x0161,
  WAVE_FORMAT_AC3 = 0x2000,
  WAVE_FORMAT_DTS = 0x2001,
  WAVE_FORMAT_EXTENSIBLE = 0xFFFE,
};

// ---- field tables (for information views and generic dumps) ----
enum : uint8_t {
  AVIFIELD_UINT = 1,    // unsigned number
  AVIFIELD_INT = 2,     // signed number
  AVIFIELD_HEX = 3,     // flags, shown in hex
  AVIFIELD_FOURCC = 4,  // four characters
};
struct AVIFieldInfo {
  const char* name;
  uint16_t offset;
  uint8_t width;  // bytes: 1, 2, 4 or 8
  uint8_t kind;   // AVIFIELD_*
};
struct AVIFieldTable {
  const char* layout;  // "MainAVIHeader", ...
  const AVIFieldInfo* fields;
  size_t count;
  size_t size;  // bytes the layout occupies
};
// Raw value of a field from bytes laid out as the table says (n bytes available; 0 when
// the field lies past them). Signed fields come back sign-extended.
int64_t GetFieldValue(const uint8_t* p, size_t n, const AVIFieldInfo& f);
// "name: value" lines of a layout over raw bytes, one per field present, each ended by "\n".
std::string DescribeFields(const AVIFieldTable& table, const uint8_t* p, size_t n, const char* indent = "");

// ---- the layouts ----
// X(type, name, offset, kind)
#define AVI_MAINAVIHEADER_FIELDS(X)              \
  X(uint32_t, dwMicroSecPerFrame, 0, AVIFIELD_UINT) \
  X(uint32_t, dwMaxBytesPerSec, 4, AVIFIELD_UINT)   \
  X(uint32_t, dwPaddingGranularity, 8, AVIFIELD_UINT) \
  X(uint32_t, dwFlags, 12, AVIFIELD_HEX)            \
  X(uint32_t, dwTotalFrames, 16, AVIFIELD_UINT)     \
  X(uint32_t, dwInitialFrames, 20, AVIFIELD_UINT)   \
  X(uint32_t, dwStreams, 24, AVIFIELD_UINT)         \
  X(uint32_t, dwSuggestedBufferSize, 28, AVIFIELD_UINT) \
  X(uint32_t, dwWidth, 32, AVIFIELD_UINT)           \
  X(uint32_t, dwHeight, 36, AVIFIELD_UINT)          \
  X(uint32_t, dwReserved0, 40, AVIFIELD_UINT)       \
  X(uint32_t, dwReserved1, 44, AVIFIELD_UINT)       \
  X(uint32_t, dwReserved2, 48, AVIFIELD_UINT)       \
  X(uint32_t, dwReserved3, 52, AVIFIELD_UINT)

#define AVI_STREAMHEADER_FIELDS(X)                 \
  X(uint32_t, fccType, 0, AVIFIELD_FOURCC)         \
  X(uint32_t, fccHandler, 4, AVIFIELD_FOURCC)      \
  X(uint32_t, dwFlags, 8, AVIFIELD_HEX)            \
  X(uint16_t, wPriority, 12, AVIFIELD_UINT)        \
  X(uint16_t, wLanguage, 14, AVIFIELD_UINT)        \
  X(uint32_t, dwInitialFrames, 16, AVIFIELD_UINT)  \
  X(uint32_t, dwScale, 20, AVIFIELD_UINT)          \
  X(uint32_t, dwRate, 24, AVIFIELD_UINT)           \
  X(uint32_t, dwStart, 28, AVIFIELD_UINT)          \
  X(uint32_t, dwLength, 32, AVIFIELD_UINT)         \
  X(uint32_t, dwSuggestedBufferSize, 36, AVIFIELD_UINT) \
  X(int32_t, dwQuality, 40, AVIFIELD_INT)          \
  X(uint32_t, dwSampleSize, 44, AVIFIELD_UINT)     \
  X(int16_t, rcFrameLeft, 48, AVIFIELD_INT)        \
  X(int16_t, rcFrameTop, 50, AVIFIELD_INT)         \
  X(int16_t, rcFrameRight, 52, AVIFIELD_INT)       \
  X(int16_t, rcFrameBottom, 54, AVIFIELD_INT)

#define AVI_BITMAPINFOHEADER_FIELDS(X)             \
  X(uint32_t, biSize, 0, AVIFIELD_UINT)            \
  X(int32_t, biWidth, 4, AVIFIELD_INT)             \
  X(int32_t, biHeight, 8, AVIFIELD_INT)            \
  X(uint16_t, biPlanes, 12, AVIFIELD_UINT)         \
  X(uint16_t, biBitCount, 14, AVIFIELD_UINT)       \
  X(uint32_t, biCompression, 16, AVIFIELD_FOURCC)  \
  X(uint32_t, biSizeImage, 20, AVIFIELD_UINT)      \
  X(int32_t, biXPelsPerMeter, 24, AVIFIELD_INT)    \
  X(int32_t, biYPelsPerMeter, 28, AVIFIELD_INT)    \
  X(uint32_t, biClrUsed, 32, AVIFIELD_UINT)        \
  X(uint32_t, biClrImportant, 36, AVIFIELD_UINT)

#define AVI_WAVEFORMATEX_FIELDS(X)                 \
  X(uint16_t, wFormatTag, 0, AVIFIELD_HEX)         \
  X(uint16_t, nChannels, 2, AVIFIELD_UINT)         \
  X(uint32_t, nSamplesPerSec, 4, AVIFIELD_UINT)    \
  X(uint32_t, nAvgBytesPerSec, 8, AVIFIELD_UINT)   \
  X(uint16_t, nBlockAlign, 12, AVIFIELD_UINT)      \
  X(uint16_t, wBitsPerSample, 14, AVIFIELD_UINT)   \
  X(uint16_t, cbSize, 16, AVIFIELD_UINT)

// The 22 bytes after a WAVEFORMATEX whose tag is WAVE_FORMAT_EXTENSIBLE (offsets from
// the end of the 18-byte WAVEFORMATEX). The real format tag is SubFormatData1's low word.
#define AVI_WAVEFORMATEXTENSIBLE_FIELDS(X)         \
  X(uint16_t, wValidBitsPerSample, 0, AVIFIELD_UINT) \
  X(uint32_t, dwChannelMask, 2, AVIFIELD_HEX)      \
  X(uint32_t, SubFormatData1, 6, AVIFIELD_HEX)     \
  X(uint16_t, SubFormatData2, 10, AVIFIELD_HEX)    \
  X(uint16_t, SubFormatData3, 12, AVIFIELD_HEX)    \
  X(uint64_t, SubFormatData4, 14, AVIFIELD_HEX)

// The 12 bytes after a WAVEFORMATEX of tag 0x55 (MPEG audio Layer III).
#define AVI_MPEGLAYER3_FIELDS(X)                   \
  X(uint16_t, wID, 0, AVIFIELD_UINT)               \
  X(uint32_t, fdwFlags, 2, AVIFIELD_HEX)           \
  X(uint16_t, nBlockSize, 6, AVIFIELD_UINT)        \
  X(uint16_t, nFramesPerBlock, 8, AVIFIELD_UINT)   \
  X(uint16_t, nCodecDelay, 10, AVIFIELD_UINT)

// "dmlh": only its first field is defined; the chunk is 248 bytes, the rest zero.
#define AVI_DMLH_FIELDS(X) X(uint32_t, dwTotalFrames, 0, AVIFIELD_UINT)

// Header of "indx" (super index) and of "ix##" (standard index), after the chunk header.
#define AVI_SUPERINDEX_FIELDS(X)                   \
  X(uint16_t, wLongsPerEntry, 0, AVIFIELD_UINT)    \
  X(uint8_t, bIndexSubType, 2, AVIFIELD_UINT)      \
  X(uint8_t, bIndexType, 3, AVIFIELD_UINT)         \
  X(uint32_t, nEntriesInUse, 4, AVIFIELD_UINT)     \
  X(uint32_t, dwChunkId, 8, AVIFIELD_FOURCC)       \
  X(uint32_t, dwReserved0, 12, AVIFIELD_UINT)      \
  X(uint32_t, dwReserved1, 16, AVIFIELD_UINT)      \
  X(uint32_t, dwReserved2, 20, AVIFIELD_UINT)

#define AVI_SUPERINDEXENTRY_FIELDS(X)              \
  X(uint64_t, qwOffset, 0, AVIFIELD_UINT)          \
  X(uint32_t, dwSize, 8, AVIFIELD_UINT)            \
  X(uint32_t, dwDuration, 12, AVIFIELD_UINT)

#define AVI_STDINDEX_FIELDS(X)                     \
  X(uint16_t, wLongsPerEntry, 0, AVIFIELD_UINT)    \
  X(uint8_t, bIndexSubType, 2, AVIFIELD_UINT)      \
  X(uint8_t, bIndexType, 3, AVIFIELD_UINT)         \
  X(uint32_t, nEntriesInUse, 4, AVIFIELD_UINT)     \
  X(uint32_t, dwChunkId, 8, AVIFIELD_FOURCC)       \
  X(uint64_t, qwBaseOffset, 12, AVIFIELD_UINT)     \
  X(uint32_t, dwReserved3, 20, AVIFIELD_UINT)

// Entries of a standard index: 2 longs, or 3 with AVI_INDEX_SUB_2FIELD. dwSize bit 31
// set marks a delta frame; offsets are relative to qwBaseOffset and point at the data.
#define AVI_STDINDEXENTRY_FIELDS(X)                \
  X(uint32_t, dwOffset, 0, AVIFIELD_UINT)          \
  X(uint32_t, dwSize, 4, AVIFIELD_HEX)             \
  X(uint32_t, dwOffsetField2, 8, AVIFIELD_UINT)

// One "idx1" entry; dwChunkOffset counts from the "movi" FourCC or from the file start.
#define AVI_IDX1ENTRY_FIELDS(X)                    \
  X(uint32_t, ckid, 0, AVIFIELD_FOURCC)            \
  X(uint32_t, dwFlags, 4, AVIFIELD_HEX)            \
  X(uint32_t, dwChunkOffset, 8, AVIFIELD_UINT)     \
  X(uint32_t, dwChunkLength, 12, AVIFIELD_UINT)

#define AVI_FIELD_MEMBER(type, name, off, kind) type name = 0;
// kSize: bytes the layout occupies when serialised; kMinSize: the fewest bytes a file may
// carry for it to be usable (shorter chunks exist in the wild for some layouts).
#define AVI_DECLARE_LAYOUT(Name, LIST, SIZE, MINSIZE)                       \
  struct Name {                                                             \
    LIST(AVI_FIELD_MEMBER)                                                  \
    static constexpr size_t kSize = SIZE;                                   \
    static constexpr size_t kMinSize = MINSIZE;                             \
    /* 1 when at least kMinSize bytes were given, else 0 (fields past n are 0) */ \
    [[nodiscard]] int Parse(const uint8_t* p, size_t n);                    \
    void Serialise(uint8_t* out) const; /* writes kSize bytes */            \
    void AppendTo(std::vector<uint8_t>& out) const;                         \
    static const AVIFieldTable& Fields();                                   \
    bool operator==(const Name&) const = default;                           \
  };

AVI_DECLARE_LAYOUT(MainAVIHeader, AVI_MAINAVIHEADER_FIELDS, 56, 40)
AVI_DECLARE_LAYOUT(AVIStreamHeader, AVI_STREAMHEADER_FIELDS, 56, 48)
AVI_DECLARE_LAYOUT(BITMAPINFOHEADER, AVI_BITMAPINFOHEADER_FIELDS, 40, 40)
AVI_DECLARE_LAYOUT(WAVEFORMATEX, AVI_WAVEFORMATEX_FIELDS, 18, 14)
AVI_DECLARE_LAYOUT(WAVEFORMATEXTENSIBLEEXTRA, AVI_WAVEFORMATEXTENSIBLE_FIELDS, 22, 22)
AVI_DECLARE_LAYOUT(MPEGLAYER3EXTRA, AVI_MPEGLAYER3_FIELDS, 12, 12)
AVI_DECLARE_LAYOUT(ODMLExtendedAVIHeader, AVI_DMLH_FIELDS, 248, 4)
AVI_DECLARE_LAYOUT(AVISUPERINDEX, AVI_SUPERINDEX_FIELDS, 24, 24)
AVI_DECLARE_LAYOUT(AVISUPERINDEXENTRY, AVI_SUPERINDEXENTRY_FIELDS, 16, 16)
AVI_DECLARE_LAYOUT(AVISTDINDEX, AVI_STDINDEX_FIELDS, 24, 24)
AVI_DECLARE_LAYOUT(AVISTDINDEXENTRY, AVI_STDINDEXENTRY_FIELDS, 12, 8)
AVI_DECLARE_LAYOUT(AVIIDX1ENTRY, AVI_IDX1ENTRY_FIELDS, 16, 16)

// ---- whole formats with their trailing bytes ----
// A stream format chunk ("strf") as kept by reader and writer: the fixed header plus the
// bytes that follow it (codec private data, extensible or MPEG extras).
struct AVIVideoFormat {
  BITMAPINFOHEADER bih;
  std::vector<uint8_t> extra;  // bytes after the 40-byte header (biSize - 40 of them, or what the chunk holds)
  [[nodiscard]] int Parse(const uint8_t* p, size_t n);  // 1 ok, 0 shorter than 40 bytes
  std::vector<uint8_t> Serialise() const;               // 40 + extra bytes, biSize as stored
};
struct AVIAudioFormat {
  WAVEFORMATEX wfx;
  std::vector<uint8_t> extra;  // the cbSize bytes after the 18-byte header (cut to what the chunk holds)
  // 1 ok, 0 shorter than 14 bytes. A 14- or 16-byte chunk (old WAVEFORMAT/PCMWAVEFORMAT)
  // reads as cbSize 0; a cbSize past the chunk is cut to what is there.
  [[nodiscard]] int Parse(const uint8_t* p, size_t n);
  // 18 + extra bytes; cbSize is written as extra.size().
  std::vector<uint8_t> Serialise() const;
  // The format tag the data really has: for WAVE_FORMAT_EXTENSIBLE with its 22 bytes, the
  // sub-format's tag; else wFormatTag.
  uint16_t EffectiveFormatTag() const;
};

// Standard index chunk payload (after the 8-byte chunk header) for a writer.
std::vector<uint8_t> SerialiseStdIndex(const AVISTDINDEX& hdr, const std::vector<AVISTDINDEXENTRY>& entries);
// Super index chunk payload, padded with empty entries up to reservedEntries (so that the
// chunk keeps its reserved size).
std::vector<uint8_t> SerialiseSuperIndex(const AVISUPERINDEX& hdr, const std::vector<AVISUPERINDEXENTRY>& entries,
                                         size_t reservedEntries = 0);
