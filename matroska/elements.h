// The Matroska element table: every element the system understands, described once.
// Each row gives the type string, the coded ID, the payload kind, the element(s) it
// may appear in and whether it may repeat. The read side creates elements from it
// (matroska/ebml.h), the writer takes its IDs from it, the tree view its names.
#pragma once
#include <cstdint>

#include "matroska/ebmlcoding.h"

// Payload kinds.
enum : int {
  EBMLTYPE_RAW = 0,
  EBMLTYPE_MASTER = 1,
  EBMLTYPE_UINT = 2,
  EBMLTYPE_FLOAT = 3,
  EBMLTYPE_STRING = 4,
  EBMLTYPE_UTF8 = 5,
  EBMLTYPE_BINARY = 6,
  EBMLTYPE_UID = 7,
  EBMLTYPE_SINT = 8,
};

// X(code name, type string, ID, data type, parent, second parent, multi flag)
// Parent ROOT is the file itself; GLOBAL rows (Void, CRC-32) are known to the root and to
// every element of the Segment family; NONE is never created by a factory.
#define MKV_ELEMENT_TABLE(X)                                                                 \
  X(EBML, "EBML", 0x1A45DFA3, MASTER, ROOT, NONE, 1)                                         \
  X(EBMLVERSION, "EBMLVersion", 0x4286, UINT, EBML, NONE, 0)                                 \
  X(EBMLREADVERSION, "EBMLReadVersion", 0x42F7, UINT, EBML, NONE, 0)                         \
  X(EBMLMAXIDLENGTH, "EBMLMaxIDLength", 0x42F2, UINT, EBML, NONE, 0)                         \
  X(EBMLMAXSIZELENGTH, "EBMLMaxSizeLength", 0x42F3, UINT, EBML, NONE, 0)                     \
  X(DOCTYPE, "DocType", 0x4282, STRING, EBML, NONE, 0)                                       \
  X(DOCTYPEVERSION, "DocTypeVersion", 0x4287, UINT, EBML, NONE, 0)                           \
  X(DOCTYPEREADVERSION, "DocTypeReadVersion", 0x4285, UINT, EBML, NONE, 0)                   \
  X(SEEKHEAD, "Seekhead", 0x114D9B74, MASTER, SEGMENT, NONE, 1)                              \
  X(SEGMENTINFO, "SegmentInfo", 0x1549A966, MASTER, SEGMENT, NONE, 1)                        \
  X(SEGMENTUID, "SegmentUID", 0x73A4, UID, SEGMENTINFO, NONE, 0)                             \
  X(SEGMENTFILENAME, "SegmentFilename", 0x7384, STRING, SEGMENTINFO, NONE, 0)                \
  X(PREVUID, "PrevUID", 0x3CB923, UID, SEGMENTINFO, NONE, 0)                                 \
  X(PREVFILENAME, "PrevFilename", 0x3C83AB, STRING, SEGMENTINFO, NONE, 0)                    \
  X(NEXTUID, "NextUID", 0x3EB923, UID, SEGMENTINFO, NONE, 0)                                 \
  X(NEXTFILENAME, "NextFilename", 0x3E83BB, STRING, SEGMENTINFO, NONE, 0)                    \
  X(TIMECODESCALE, "TimecodeScale", 0x2AD7B1, UINT, SEGMENTINFO, NONE, 0)                    \
  X(SEGMENTDURATION, "Duration", 0x4489, FLOAT, SEGMENTINFO, NONE, 0)                        \
  X(DATEUTC, "DateUTC", 0x4461, RAW, SEGMENTINFO, NONE, 0)                                   \
  X(TITLE, "Title", 0x7BA9, UTF8, SEGMENTINFO, NONE, 0)                                      \
  X(MUXINGAPP, "MuxingApp", 0x4D80, STRING, SEGMENTINFO, NONE, 0)                            \
  X(WRITINGAPP, "WritingApp", 0x5741, STRING, SEGMENTINFO, NONE, 0)                          \
  X(TRACKS, "Tracks", 0x1654AE6B, MASTER, SEGMENT, NONE, 1)                                  \
  X(TRACKENTRY, "TrackEntry", 0xAE, MASTER, TRACKS, NONE, 1)                                 \
  X(TRACKNUMBER, "TrackNumber", 0xD7, UINT, TRACKENTRY, NONE, 0)                             \
  X(TRACKUID, "TrackUID", 0x73C5, UID, TRACKENTRY, NONE, 0)                                  \
  X(TRACKTYPE, "TrackType", 0x83, UINT, TRACKENTRY, NONE, 0)                                 \
  X(FLAGENABLED, "FlagEnabled", 0xB9, UINT, TRACKENTRY, NONE, 0)                             \
  X(FLAGDEFAULT, "FlagDefault", 0x88, UINT, TRACKENTRY, NONE, 0)                             \
  X(FLAGFORCED, "FlagForced", 0x55AA, UINT, TRACKENTRY, NONE, 0)                             \
  X(FLAGLACING, "FlagLacing", 0x9C, UINT, TRACKENTRY, NONE, 0)                               \
  X(MINCACHE, "MinCache", 0x6DE7, UINT, TRACKENTRY, NONE, 0)                                 \
  X(MAXCACHE, "MaxCache", 0x6DF8, UINT, TRACKENTRY, NONE, 0)                                 \
  X(DEFAULTDURATION, "DefaultDuration", 0x23E383, UINT, TRACKENTRY, NONE, 0)                 \
  X(TRACKTIMECODESCALE, "TrackTimeCodeScale", 0x23314F, FLOAT, TRACKENTRY, NONE, 0)          \
  X(NAME, "Name", 0x536E, UTF8, TRACKENTRY, NONE, 0)                                         \
  X(LANGUAGE, "Language", 0x22B59C, STRING, TRACKENTRY, NONE, 0)                             \
  X(CODECID, "CodecID", 0x86, STRING, TRACKENTRY, NONE, 0)                                   \
  X(CODECPRIVATE, "CodecPrivate", 0x63A2, BINARY, TRACKENTRY, NONE, 0)                       \
  X(CODECNAME, "CodecName", 0x258688, STRING, TRACKENTRY, NONE, 0)                           \
  X(CODECSETTINGS, "CodecSettings", 0x3A9697, UTF8, TRACKENTRY, NONE, 0)                     \
  X(CODECINFOURL, "CodecInfoURL", 0x3B4040, STRING, TRACKENTRY, NONE, 0)                     \
  X(CODECDOWNLOADURL, "CodecDownloadURL", 0x26B240, STRING, TRACKENTRY, NONE, 0)             \
  X(CODECDECODEALL, "CodecDecodeAll", 0xAA, STRING, TRACKENTRY, NONE, 0)                     \
  X(CODECDELAY, "CodecDelay", 0x56AA, UINT, TRACKENTRY, NONE, 0)                             \
  X(SEEKPREROLL, "SeekPreRoll", 0x56BB, UINT, TRACKENTRY, NONE, 0)                           \
  X(FLAGHEARINGIMPAIRED, "FlagHearingImpaired", 0x55AB, UINT, TRACKENTRY, NONE, 0)           \
  X(FLAGVISUALIMPAIRED, "FlagVisualImpaired", 0x55AC, UINT, TRACKENTRY, NONE, 0)             \
  X(FLAGTEXTDESCRIPTIONS, "FlagTextDescriptions", 0x55AD, UINT, TRACKENTRY, NONE, 0)         \
  X(FLAGORIGINAL, "FlagOriginal", 0x55AE, UINT, TRACKENTRY, NONE, 0)                         \
  X(FLAGCOMMENTARY, "FlagCommentary", 0x55AF, UINT, TRACKENTRY, NONE, 0)                     \
  X(TRACKOVERLAY, "TrackOverlay", 0x6FAB, UINT, TRACKENTRY, NONE, 0)                         \
  X(SAMPLESCALE, "SampleScale", 0x67EF, UINT, TRACKENTRY, NONE, 0)                           \
  X(TRACKVIDEO, "TrackVideo", 0xE0, MASTER, TRACKENTRY, NONE, 0)                             \
  X(TRACKAUDIO, "TrackAudio", 0xE1, MASTER, TRACKENTRY, NONE, 0)                             \
  X(CONTENTENCODINGS, "ContentEncodings", 0x6D80, MASTER, TRACKENTRY, NONE, 0)               \
  X(CONTENTENCODING, "ContentEncoding", 0x6240, MASTER, CONTENTENCODINGS, NONE, 1)           \
  X(CONTENTENCODINGORDER, "ContentEncodingOrder", 0x5031, UINT, CONTENTENCODING, NONE, 0)    \
  X(CONTENTENCODINGSCOPE, "ContentEncodingScope", 0x5032, UINT, CONTENTENCODING, NONE, 0)    \
  X(CONTENTENCODINGTYPE, "ContentEncodingType", 0x5033, UINT, CONTENTENCODING, NONE, 0)      \
  X(CONTENTCOMPRESSION, "ContentCompression", 0x5034, MASTER, CONTENTENCODING, NONE, 1)      \
  X(CONTENTCOMPALGO, "ContentCompAlgo", 0x4254, UINT, CONTENTCOMPRESSION, NONE, 0)           \
  X(CONTENTCOMPSETTINGS, "ContentCompSettings", 0x4255, BINARY, CONTENTCOMPRESSION, NONE, 0) \
  X(CONTENTENCRYPTION, "ContentEncryption", 0x5035, MASTER, CONTENTENCODING, NONE, 0)        \
  X(FLAGINTERLACED, "FlagInterlaced", 0x9A, UINT, TRACKVIDEO, NONE, 0)                       \
  X(STEREOMODE, "StereoMode", 0x53B8, UINT, TRACKVIDEO, NONE, 0)                             \
  X(PIXELWIDTH, "PixelWidth", 0xB0, UINT, TRACKVIDEO, NONE, 0)                               \
  X(PIXELHEIGHT, "PixelHeight", 0xBA, UINT, TRACKVIDEO, NONE, 0)                             \
  X(DISPLAYWIDTH, "DisplayWidth", 0x54B0, UINT, TRACKVIDEO, NONE, 0)                         \
  X(DISPLAYHEIGHT, "DisplayHeight", 0x54BA, UINT, TRACKVIDEO, NONE, 0)                       \
  X(DISPLAYUNIT, "DisplayUnit", 0x54B2, UINT, TRACKVIDEO, NONE, 0)                           \
  X(ASPECTRATIOTYPE, "AspectRatioType", 0x54B3, UINT, TRACKVIDEO, NONE, 0)                   \
  X(COLOURSPACE, "ColourSpace", 0x2EB524, STRING, TRACKVIDEO, NONE, 0)                       \
  X(GAMMAVALUE, "GammaValue", 0x2FB523, FLOAT, TRACKVIDEO, NONE, 0)                          \
  X(ALPHAMODE, "AlphaMode", 0x53C0, UINT, TRACKVIDEO, NONE, 0)                               \
  X(PIXELCROPBOTTOM, "PixelCropBottom", 0x54AA, UINT, TRACKVIDEO, NONE, 0)                   \
  X(PIXELCROPTOP, "PixelCropTop", 0x54BB, UINT, TRACKVIDEO, NONE, 0)                         \
  X(PIXELCROPLEFT, "PixelCropLeft", 0x54CC, UINT, TRACKVIDEO, NONE, 0)                       \
  X(PIXELCROPRIGHT, "PixelCropRight", 0x54DD, UINT, TRACKVIDEO, NONE, 0)                     \
  X(COLOUR, "Colour", 0x55B0, MASTER, TRACKVIDEO, NONE, 0)                                   \
  X(MATRIXCOEFFICIENTS, "MatrixCoefficients", 0x55B1, UINT, COLOUR, NONE, 0)                 \
  X(BITSPERCHANNEL, "BitsPerChannel", 0x55B2, UINT, COLOUR, NONE, 0)                         \
  X(CHROMASUBSAMPLINGHORZ, "ChromaSubsamplingHorz", 0x55B3, UINT, COLOUR, NONE, 0)           \
  X(CHROMASUBSAMPLINGVERT, "ChromaSubsamplingVert", 0x55B4, UINT, COLOUR, NONE, 0)           \
  X(CBSUBSAMPLINGHORZ, "CbSubsamplingHorz", 0x55B5, UINT, COLOUR, NONE, 0)                   \
  X(CBSUBSAMPLINGVERT, "CbSubsamplingVert", 0x55B6, UINT, COLOUR, NONE, 0)                   \
  X(CHROMASITINGHORZ, "ChromaSitingHorz", 0x55B7, UINT, COLOUR, NONE, 0)                     \
  X(CHROMASITINGVERT, "ChromaSitingVert", 0x55B8, UINT, COLOUR, NONE, 0)                     \
  X(COLOURRANGE, "Range", 0x55B9, UINT, COLOUR, NONE, 0)                                     \
  X(TRANSFERCHARACTERISTICS, "TransferCharacteristics", 0x55BA, UINT, COLOUR, NONE, 0)       \
  X(PRIMARIES, "Primaries", 0x55BB, UINT, COLOUR, NONE, 0)                                   \
  X(MAXCLL, "MaxCLL", 0x55BC, UINT, COLOUR, NONE, 0)                                         \
  X(MAXFALL, "MaxFALL", 0x55BD, UINT, COLOUR, NONE, 0)                                       \
  X(MASTERINGMETADATA, "MasteringMetadata", 0x55D0, MASTER, COLOUR, NONE, 0)                 \
  X(PRIMARYRX, "PrimaryRChromaticityX", 0x55D1, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(PRIMARYRY, "PrimaryRChromaticityY", 0x55D2, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(PRIMARYGX, "PrimaryGChromaticityX", 0x55D3, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(PRIMARYGY, "PrimaryGChromaticityY", 0x55D4, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(PRIMARYBX, "PrimaryBChromaticityX", 0x55D5, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(PRIMARYBY, "PrimaryBChromaticityY", 0x55D6, FLOAT, MASTERINGMETADATA, NONE, 0)           \
  X(WHITEPOINTX, "WhitePointChromaticityX", 0x55D7, FLOAT, MASTERINGMETADATA, NONE, 0)       \
  X(WHITEPOINTY, "WhitePointChromaticityY", 0x55D8, FLOAT, MASTERINGMETADATA, NONE, 0)       \
  X(LUMINANCEMAX, "LuminanceMax", 0x55D9, FLOAT, MASTERINGMETADATA, NONE, 0)                 \
  X(LUMINANCEMIN, "LuminanceMin", 0x55DA, FLOAT, MASTERINGMETADATA, NONE, 0)                 \
  X(PROJECTION, "Projection", 0x7670, MASTER, TRACKVIDEO, NONE, 0)                           \
  X(PROJECTIONTYPE, "ProjectionType", 0x7671, UINT, PROJECTION, NONE, 0)                     \
  X(PROJECTIONPRIVATE, "ProjectionPrivate", 0x7672, BINARY, PROJECTION, NONE, 0)             \
  X(PROJECTIONPOSEYAW, "ProjectionPoseYaw", 0x7673, FLOAT, PROJECTION, NONE, 0)              \
  X(PROJECTIONPOSEPITCH, "ProjectionPosePitch", 0x7674, FLOAT, PROJECTION, NONE, 0)          \
  X(PROJECTIONPOSEROLL, "ProjectionPoseRoll", 0x7675, FLOAT, PROJECTION, NONE, 0)            \
  X(SAMPLINGFREQUENCY, "SamplingFrequency", 0xB5, FLOAT, TRACKAUDIO, NONE, 0)                \
  X(OUTPUTSAMPLINGFREQUENCY, "OutputSamplingFrequency", 0x78B5, FLOAT, TRACKAUDIO, NONE, 0)  \
  X(CHANNELS, "Channels", 0x9F, UINT, TRACKAUDIO, NONE, 0)                                   \
  X(CHANNELPOSITION, "ChannelPosition", 0x7D7B, BINARY, TRACKAUDIO, NONE, 0)                 \
  X(BITDEPTH, "BitDepth", 0x6264, UINT, TRACKAUDIO, NONE, 0)                                 \
  X(CUES, "Cues", 0x1C53BB6B, MASTER, SEGMENT, NONE, 0)                                      \
  X(CUEPOINT, "CuePoint", 0xBB, MASTER, CUES, NONE, 1)                                       \
  X(CUETIME, "CueTime", 0xB3, UINT, CUEPOINT, NONE, 0)                                       \
  X(CUETRACKPOSITIONS, "CueTrackPosition", 0xB7, MASTER, CUEPOINT, NONE, 1)                  \
  X(CUETRACK, "CueTrack", 0xF7, UINT, CUETRACKPOSITIONS, NONE, 0)                            \
  X(CUECLUSTERPOSITION, "CueClusterPosition", 0xF1, UINT, CUETRACKPOSITIONS, NONE, 0)        \
  X(CUERELATIVEPOSITION, "CueRelativePosition", 0xF0, UINT, CUETRACKPOSITIONS, NONE, 0)      \
  X(CUEDURATION, "CueDuration", 0xB2, UINT, CUETRACKPOSITIONS, NONE, 0)                      \
  X(CUEBLOCKNUMBER, "CueBlockNumber", 0x5378, UINT, CUETRACKPOSITIONS, NONE, 0)              \
  X(CUECODECSTATE, "CueCodecState", 0xEA, UINT, CUETRACKPOSITIONS, NONE, 0)                  \
  X(CUEREFERENCE, "CueReference", 0xDB, MASTER, CUETRACKPOSITIONS, NONE, 1)                  \
  X(CUEREFTIME, "CueRefTime", 0x96, UINT, CUEREFERENCE, NONE, 0)                             \
  X(CUEREFCLUSTER, "CueRefCluster", 0x97, UINT, CUEREFERENCE, NONE, 0)                       \
  X(CUEREFNUMBER, "CueRefNumber", 0x535F, UINT, CUEREFERENCE, NONE, 0)                       \
  X(CUEREFCODECSTATE, "CueRefCodecState", 0xEB, UINT, CUEREFERENCE, NONE, 0)                 \
  X(ATTACHMENTS, "Attachments", 0x1941A469, MASTER, SEGMENT, NONE, 0)                        \
  X(ATTACHEDFILE, "AttachedFile", 0x61A7, MASTER, ATTACHMENTS, NONE, 1)                      \
  X(FILEDESCRIPTION, "FileDescription", 0x467E, UTF8, ATTACHEDFILE, NONE, 0)                 \
  X(FILENAME, "FileName", 0x466E, UTF8, ATTACHEDFILE, NONE, 0)                               \
  X(FILEMIMETYPE, "FileMimeType", 0x4660, STRING, ATTACHEDFILE, NONE, 0)                     \
  X(FILEDATA, "FileData", 0x465C, BINARY, ATTACHEDFILE, NONE, 0)                             \
  X(FILEUID, "FileUID", 0x46AE, UID, ATTACHEDFILE, NONE, 0)                                  \
  X(CHAPTERS, "Chapters", 0x1043A770, MASTER, SEGMENT, NONE, 0)                              \
  X(EDITIONENTRY, "EditionEntry", 0x45B9, MASTER, CHAPTERS, NONE, 1)                         \
  X(CHAPTERATOM, "ChapterAtom", 0xB6, MASTER, CHAPTERATOM, EDITIONENTRY, 1)                  \
  X(CHAPTERUID, "ChapterUID", 0x73C4, UID, CHAPTERATOM, NONE, 0)                             \
  X(CHAPTERTIMESTART, "ChapterTimeStart", 0x91, UINT, CHAPTERATOM, NONE, 0)                  \
  X(CHAPTERTIMEEND, "ChapterTimeEnd", 0x92, UINT, CHAPTERATOM, NONE, 0)                      \
  X(CHAPTERFLAGENABLED, "ChapterFlagEnabled", 0x4598, UINT, CHAPTERATOM, NONE, 0)            \
  X(CHAPTERFLAGHIDDEN, "ChapterFlagHidden", 0x98, UINT, CHAPTERATOM, NONE, 0)                \
  X(CHAPTERTRACK, "ChapterTrack", 0x8F, MASTER, CHAPTERATOM, NONE, 0)                        \
  X(CHAPTERDISPLAY, "ChapterDisplay", 0x80, MASTER, CHAPTERATOM, NONE, 1)                    \
  X(CHAPSTRING, "ChapString", 0x85, UTF8, CHAPTERDISPLAY, NONE, 0)                           \
  X(CHAPLANGUAGE, "ChapLanguage", 0x437C, STRING, CHAPTERDISPLAY, NONE, 1)                   \
  X(CHAPCOUNTRY, "ChapCountry", 0x437E, STRING, CHAPTERDISPLAY, NONE, 1)                     \
  X(CHAPTERTRACKNUMBER, "ChapterTrackNumber", 0x89, UINT, CHAPTERTRACK, NONE, 0)             \
  X(VOID, "Void", 0xEC, BINARY, GLOBAL, NONE, 1)                                             \
  X(CRC32, "CRC32", 0xBF, UID, GLOBAL, NONE, 1)                                              \
  X(SEEK, "Seek", 0x4DBB, MASTER, SEEKHEAD, NONE, 1)                                         \
  X(SEEKID, "SeekID", 0x53AB, UID, SEEK, NONE, 1)                                            \
  X(SEEKPOSITION, "SeekPosition", 0x53AC, UINT, SEEK, NONE, 1)                               \
  X(CLUSTERTIMECODE, "TimeCode", 0xE7, UINT, CLUSTER, NONE, 0)                               \
  X(CLUSTERPOSITION, "Position", 0xA7, UINT, CLUSTER, NONE, 0)                               \
  X(CLUSTERPREVSIZE, "PrevSize", 0xAB, UINT, CLUSTER, NONE, 0)                               \
  X(BLOCKGROUP, "BlockGroup", 0xA0, MASTER, CLUSTER, NONE, 1)                                \
  X(SIMPLEBLOCK, "SimpleBlock", 0xA3, BINARY, CLUSTER, NONE, 1)                              \
  X(BLOCKVIRTUAL, "BlockVirtual", 0xA2, BINARY, BLOCKGROUP, NONE, 1)                         \
  X(BLOCKADDITIONS, "BlockAdditions", 0x75A1, MASTER, BLOCKGROUP, NONE, 1)                   \
  X(BLOCKSAMPELS, "BlockSampels", 0xEF, RAW, BLOCKADDITIONS, NONE, 0)                        \
  X(BLOCKMORE, "BlockMore", 0xA6, MASTER, BLOCKADDITIONS, NONE, 1)                           \
  X(BLOCKADDID, "BlockAddID", 0xEE, RAW, BLOCKMORE, NONE, 0)                                 \
  X(ADDITIONALBLOCK, "AdditionalBlock", 0xA5, RAW, BLOCKMORE, NONE, 0)                       \
  X(BLOCKDURATION, "BlockDuration", 0x9B, UINT, BLOCKGROUP, NONE, 0)                         \
  X(REFERENCEPRIORITY, "ReferencePriority", 0xFA, RAW, BLOCKGROUP, NONE, 0)                  \
  X(REFERENCEBLOCK, "ReferenceBlock", 0xFB, SINT, BLOCKGROUP, NONE, 1)                       \
  X(REFERENCEVIRTUAL, "ReferenceVirtual", 0xFD, RAW, NONE, NONE, 0)                          \
  X(CODECSTATE, "CodecState", 0xA4, RAW, BLOCKGROUP, NONE, 0)                                \
  X(DISCARDPADDING, "DiscardPadding", 0x75A2, SINT, BLOCKGROUP, NONE, 0)                     \
  X(TIMESLICE, "TimeSlice", 0xE8, MASTER, BLOCKGROUP, NONE, 1)                               \
  X(LACENUMBER, "LaceNumber", 0xCC, RAW, TIMESLICE, NONE, 0)                                 \
  X(FRAMENUMBER, "FrameNumber", 0xCD, RAW, TIMESLICE, NONE, 0)                               \
  X(BLOCKADDITIONALID, "BlockAdditionalID", 0xCB, RAW, TIMESLICE, NONE, 0)                   \
  X(DELAY, "Delay", 0xCE, RAW, TIMESLICE, NONE, 0)                                           \
  X(SLICEDURATION, "Duration", 0xCF, RAW, TIMESLICE, NONE, 0)                                \
  X(TAGS, "Tags", 0x1254C367, MASTER, SEGMENT, NONE, 1)                                      \
  X(TAG, "Tag", 0x7373, MASTER, TAGS, NONE, 1)                                               \
  X(TARGET, "Target", 0x63C0, MASTER, TAG, NONE, 0)                                          \
  X(TARGETTYPEVALUE, "TargetTypeValue", 0x68CA, UINT, TARGET, NONE, 0)                       \
  X(TARGETTYPE, "TargetType", 0x63CA, STRING, TARGET, NONE, 0)                               \
  X(BITSPS, "BitsPS", 0x4485, UINT, TARGET, NONE, 0)                                         \
  X(FRAMESPS, "FramesPS", 0x4486, FLOAT, TARGET, NONE, 0)                                    \
  X(TAGTRACKUID, "TrackUID", 0x63C5, UID, TARGET, NONE, 0)                                   \
  X(TAGCHAPTERUID, "ChapterUID", 0x63C4, UID, TARGET, NONE, 0)                               \
  X(SIMPLETAG, "SimpleTag", 0x67C8, MASTER, TAG, NONE, 1)                                    \
  X(TAGNAME, "TagName", 0x45A3, UTF8, SIMPLETAG, NONE, 0)                                    \
  X(TAGLANGUAGE, "TagLanguage", 0x447A, STRING, SIMPLETAG, NONE, 0)                          \
  X(TAGDEFAULT, "TagDefault", 0x4484, UINT, SIMPLETAG, NONE, 0)                              \
  X(TAGSTRING, "TagString", 0x4487, UTF8, SIMPLETAG, NONE, 0)                                \
  X(TAGBINARY, "TagBinary", 0x4485, BINARY, SIMPLETAG, NONE, 0)                              \
  X(BLOCK, "Block", 0xA1, BINARY, BLOCKGROUP, NONE, 1)                                       \
  X(CLUSTER, "Cluster", 0x1F43B675, MASTER, SEGMENT, NONE, 1)                                \
  X(SEGMENT, "Segment", 0x18538067, MASTER, ROOT, NONE, 1)

// Extra IDs that a factory maps onto an existing row: X(code name, ID, parent).
#define MKV_ELEMENT_ALIASES(X) X(REFERENCEBLOCK, 0xFD, BLOCKGROUP)

namespace mkvelem_detail {
enum RowIndex : int {
#define MKV_ROW_INDEX(code, ...) ROW_##code,
  MKV_ELEMENT_TABLE(MKV_ROW_INDEX)
#undef MKV_ROW_INDEX
  ROW_COUNT
};
constexpr int CodeOfRow(int row) { return row < 8 ? row + 1 : row + 200; }
}  // namespace mkvelem_detail

// Type codes: the EBML header is 1 and its children 2..8, the file root 127, an element
// the parent does not know -1; the other rows get 200 + their row index.
enum MKVTypeCode : int {
  ETC_UNKNOWN = -1,
  ETC_NONE = 0,    // parent column: never created
  ETC_GLOBAL = 9,  // parent column: known everywhere in the Segment family and the root
  ETC_ROOT = 127,
#define MKV_TYPE_CODE(code, ...) ETC_##code = mkvelem_detail::CodeOfRow(mkvelem_detail::ROW_##code),
  MKV_ELEMENT_TABLE(MKV_TYPE_CODE)
#undef MKV_TYPE_CODE
};
static_assert(ETC_EBML == 1 && ETC_DOCTYPEREADVERSION == 8, "EBML header codes are fixed");

// One row of the table.
struct MKVElementInfo {
  int typeCode;
  const char* typeString;
  EBMLID id;
  int dataType;
  int parent;
  int parent2;
  bool multi;
};

// Coded IDs by name, for readers and writers: MKVID_SEGMENT, MKVID_CLUSTER, ...
#define MKV_ID_CONST(code, name, id, ...) inline constexpr uint32_t MKVID_##code = id;
MKV_ELEMENT_TABLE(MKV_ID_CONST)
#undef MKV_ID_CONST

// Row of a type code (null for codes outside the table, such as ETC_ROOT).
const MKVElementInfo* MKVElementByCode(int typeCode);

// The element with this ID as a child of an element of parentCode: the parent's own
// children first, then Void and CRC-32 for the root and the Segment family. Null when
// the parent does not know the ID.
const MKVElementInfo* MKVFindChild(int parentCode, const EBMLID& id);
const MKVElementInfo* MKVFindChild(int parentCode, uint32_t idValue);

// True when parentCode takes Void and CRC-32 children (the root and the Segment family).
bool MKVKnowsGlobals(int parentCode);

// Number of rows and row access, for the tree view and tests.
int MKVElementCount();
const MKVElementInfo& MKVElementAt(int row);
