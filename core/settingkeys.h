// The keys of the settings tree (CAttribs): each path and its start value, written once.
// Code names a setting by its SETTING_ constant, never by its path (scripts/lint-settings.sh
// checks that). The paths themselves never change: they are the tree's own names.
#pragma once
#include <cstdint>
#include <string>

struct SettingKey {
  const char* path;
  int64_t start;  // the value SetDefaultAttribs gives it
};

// Input.
inline constexpr SettingKey SETTING_INPUT_USE_CACHE = {"input/use cache", 1};
inline constexpr SettingKey SETTING_INPUT_UNBUFFERED = {"input/unbuffered", 1};

// Matroska output.
inline constexpr SettingKey SETTING_MKV_AC3_FRAMES_PER_BLOCK = {"output/mkv/ac3/frames per block", 1};
inline constexpr SettingKey SETTING_MKV_DISPLAY_SIZE = {"output/mkv/displaywidth_height", 1};
inline constexpr SettingKey SETTING_MKV_CLUSTER_SIZE = {"output/mkv/clusters/size", 512};  // KiB
inline constexpr SettingKey SETTING_MKV_CLUSTER_TIME = {"output/mkv/clusters/time", 30000};  // ticks
inline constexpr SettingKey SETTING_MKV_CLUSTER_PREV_SIZE = {"output/mkv/clusters/prevclustersize", 1};
inline constexpr SettingKey SETTING_MKV_CLUSTER_POSITION = {"output/mkv/clusters/position", 1};
inline constexpr SettingKey SETTING_MKV_CLUSTER_LIMIT_FIRST = {"output/mkv/clusters/limit first", 1};
inline constexpr SettingKey SETTING_MKV_CLUSTER_INDEX = {"output/mkv/clusters/index/on", 1};
inline constexpr SettingKey SETTING_MKV_LACE_GENERAL_LENGTH = {"output/mkv/lacing/general/length", 500};
inline constexpr SettingKey SETTING_MKV_LACE_GENERAL_USE = {"output/mkv/lacing/general/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_LENGTH = {"output/mkv/lacing/length", 1000};
inline constexpr SettingKey SETTING_MKV_LACE_STYLE = {"output/mkv/lacing/style", 3};
inline constexpr SettingKey SETTING_MKV_LACE_MP3_USE = {"output/mkv/lacing/mp3/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_MP3_LENGTH = {"output/mkv/lacing/mp3/length", 500};
inline constexpr SettingKey SETTING_MKV_LACE_AC3_USE = {"output/mkv/lacing/ac3/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_AC3_LENGTH = {"output/mkv/lacing/ac3/length", 200};
inline constexpr SettingKey SETTING_MKV_LACE_AAC_USE = {"output/mkv/lacing/aac/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_AAC_LENGTH = {"output/mkv/lacing/aac/length", 200};
inline constexpr SettingKey SETTING_MKV_LACE_DTS_USE = {"output/mkv/lacing/dts/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_DTS_LENGTH = {"output/mkv/lacing/dts/length", 100};
inline constexpr SettingKey SETTING_MKV_LACE_VORBIS_USE = {"output/mkv/lacing/vorbis/use", 1};
inline constexpr SettingKey SETTING_MKV_LACE_VORBIS_LENGTH = {"output/mkv/lacing/vorbis/length", 50};
inline constexpr SettingKey SETTING_MKV_LACE_VIDEO = {"output/mkv/lacing/video/on", 0};
inline constexpr SettingKey SETTING_MKV_LACE_VIDEO_FRAMES = {"output/mkv/lacing/video/frames", 4};
inline constexpr SettingKey SETTING_MKV_FORCE_V1 = {"output/mkv/force v1.0", 1};
inline constexpr SettingKey SETTING_MKV_FLOAT_WIDTH = {"output/mkv/floats/width", 32};
inline constexpr SettingKey SETTING_MKV_CUES = {"output/mkv/cues/on", 1};
inline constexpr SettingKey SETTING_MKV_CUES_VIDEO = {"output/mkv/cues/video/on", 1};
inline constexpr SettingKey SETTING_MKV_CUES_AUDIO = {"output/mkv/cues/audio/on", 1};
inline constexpr SettingKey SETTING_MKV_CUES_AUDIO_ONLY_AUDIO_ONLY = {"output/mkv/cues/audio/only audio-only/on", 0};
inline constexpr SettingKey SETTING_MKV_TIMECODE_SCALE_MKV = {"output/mkv/TimecodeScale/mkv", 500000};
inline constexpr SettingKey SETTING_MKV_TIMECODE_SCALE_MKA = {"output/mkv/TimecodeScale/mka", 10000};
// Off: a second Tracks element makes mkvextract warn about doubled track numbers.
inline constexpr SettingKey SETTING_MKV_SECOND_TRACKS = {"output/mkv/2nd Tracks", 0};
inline constexpr SettingKey SETTING_MKV_RANDOMIZE = {"output/mkv/randomize element order", 1};

// AVI output.
inline constexpr SettingKey SETTING_AVI_RIFF_AVI_SIZE = {"output/avi/opendml/riff avi size", 1};  // MiB
inline constexpr SettingKey SETTING_AVI_OPENDML = {"output/avi/opendml/on", 0};
inline constexpr SettingKey SETTING_AVI_HAALI_MODE = {"output/avi/opendml/haalimode", 0};
// 1: one standard index per RIFF part, 2: one per interval frames, 3: chosen by the job.
inline constexpr SettingKey SETTING_AVI_STDINDEX_PATTERN = {"output/avi/opendml/stdindex/pattern", 3};
inline constexpr SettingKey SETTING_AVI_STDINDEX_INTERVAL = {"output/avi/opendml/stdindex/interval", 15000};
// 1: the value is in KiB, 2: in video frames.
inline constexpr SettingKey SETTING_AVI_INTERLEAVE_UNIT = {"output/avi/audio interleave/unit", 1};
inline constexpr SettingKey SETTING_AVI_INTERLEAVE_VALUE = {"output/avi/audio interleave/value", 100};
inline constexpr SettingKey SETTING_AVI_AC3_FRAMES_PER_CHUNK = {"output/avi/ac3/frames per chunk", 2};
inline constexpr SettingKey SETTING_AVI_DTS_FRAMES_PER_CHUNK = {"output/avi/dts/frames per chunk", 2};
inline constexpr SettingKey SETTING_AVI_MP3_FRAMES_PER_CHUNK = {"output/avi/mp3/frames per chunk", 1};
inline constexpr SettingKey SETTING_AVI_MP3_CBR_FRAME_MODE = {"output/avi/mp3/cbr frame mode", 0};
inline constexpr SettingKey SETTING_AVI_REC_LISTS = {"output/avi/reclists", 0};
inline constexpr SettingKey SETTING_AVI_LEGACY_INDEX = {"output/avi/legacyindex", 0};

// Every output.
inline constexpr SettingKey SETTING_LOGFILE = {"output/general/logfile/on", 0};
inline constexpr SettingKey SETTING_OUTPUT_UNBUFFERED = {"output/general/unbuffered", 1};
inline constexpr SettingKey SETTING_OUTPUT_OVERLAPPED = {"output/general/overlapped", 1};
inline constexpr SettingKey SETTING_VERIFY = {"output/general/verify", 0};
// AVI's H.264 and MPEG-4 visual video into Matroska under its own codec id (0: as a VfW track).
inline constexpr SettingKey SETTING_MKV_NATIVE_VIDEO = {"output/mkv/native video", 0};
// With native video: packed MPEG-4 visual frames (two VOPs in one) become two frames.
inline constexpr SettingKey SETTING_MKV_UNPACK_BFRAMES = {"output/mkv/unpack b-frames", 0};
// The FourCC of MPEG-4 visual video written to AVI (MakeFourCC; "FMP4").
inline constexpr SettingKey SETTING_AVI_ASP_FOURCC = {"output/avi/asp fourcc", 0x34504D46};
inline constexpr SettingKey SETTING_OGG_PAGE_SIZE = {"output/ogg/pagesize", 65025};

// Every key, in the order SetDefaultAttribs creates them (a walk of the tree keeps it).
inline constexpr const SettingKey* kSettingKeys[] = {
    &SETTING_INPUT_USE_CACHE,
    &SETTING_INPUT_UNBUFFERED,
    &SETTING_MKV_AC3_FRAMES_PER_BLOCK,
    &SETTING_MKV_DISPLAY_SIZE,
    &SETTING_MKV_CLUSTER_SIZE,
    &SETTING_MKV_CLUSTER_TIME,
    &SETTING_MKV_CLUSTER_PREV_SIZE,
    &SETTING_MKV_CLUSTER_POSITION,
    &SETTING_MKV_CLUSTER_LIMIT_FIRST,
    &SETTING_MKV_CLUSTER_INDEX,
    &SETTING_MKV_LACE_GENERAL_LENGTH,
    &SETTING_MKV_LACE_GENERAL_USE,
    &SETTING_MKV_LACE_LENGTH,
    &SETTING_MKV_LACE_STYLE,
    &SETTING_MKV_LACE_MP3_USE,
    &SETTING_MKV_LACE_MP3_LENGTH,
    &SETTING_MKV_LACE_AC3_USE,
    &SETTING_MKV_LACE_AC3_LENGTH,
    &SETTING_MKV_LACE_AAC_USE,
    &SETTING_MKV_LACE_AAC_LENGTH,
    &SETTING_MKV_LACE_DTS_USE,
    &SETTING_MKV_LACE_DTS_LENGTH,
    &SETTING_MKV_LACE_VORBIS_USE,
    &SETTING_MKV_LACE_VORBIS_LENGTH,
    &SETTING_MKV_LACE_VIDEO,
    &SETTING_MKV_LACE_VIDEO_FRAMES,
    &SETTING_MKV_FORCE_V1,
    &SETTING_MKV_FLOAT_WIDTH,
    &SETTING_MKV_CUES,
    &SETTING_MKV_CUES_VIDEO,
    &SETTING_MKV_CUES_AUDIO,
    &SETTING_MKV_CUES_AUDIO_ONLY_AUDIO_ONLY,
    &SETTING_MKV_TIMECODE_SCALE_MKV,
    &SETTING_MKV_TIMECODE_SCALE_MKA,
    &SETTING_MKV_SECOND_TRACKS,
    &SETTING_MKV_RANDOMIZE,
    &SETTING_AVI_RIFF_AVI_SIZE,
    &SETTING_AVI_OPENDML,
    &SETTING_AVI_HAALI_MODE,
    &SETTING_AVI_STDINDEX_PATTERN,
    &SETTING_AVI_STDINDEX_INTERVAL,
    &SETTING_AVI_INTERLEAVE_UNIT,
    &SETTING_AVI_INTERLEAVE_VALUE,
    &SETTING_AVI_AC3_FRAMES_PER_CHUNK,
    &SETTING_AVI_DTS_FRAMES_PER_CHUNK,
    &SETTING_AVI_MP3_FRAMES_PER_CHUNK,
    &SETTING_AVI_MP3_CBR_FRAME_MODE,
    &SETTING_AVI_REC_LISTS,
    &SETTING_AVI_LEGACY_INDEX,
    &SETTING_LOGFILE,
    &SETTING_OUTPUT_UNBUFFERED,
    &SETTING_OUTPUT_OVERLAPPED,
    &SETTING_VERIFY,
    &SETTING_MKV_NATIVE_VIDEO,
    &SETTING_MKV_UNPACK_BFRAMES,
    &SETTING_AVI_ASP_FOURCC,
    &SETTING_OGG_PAGE_SIZE,
};

// The path of a lace setting of one audio kind ("mp3", "ac3", "dts", "aac", "vorbis",
// "general"); leaf is "use" or "length". Their keys are among the ones above.
inline std::string LaceSettingPath(const char* kind, const char* leaf) {
  return std::string("output/mkv/lacing/") + kind + "/" + leaf;
}
