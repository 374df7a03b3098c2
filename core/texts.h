// Numbered user-interface texts of the current language.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct LanguageTable {
  std::string name;
  std::vector<int> numbers;        // in file order
  std::vector<std::string> texts;  // parallel to numbers
};

// Reads a language file; null when it cannot be opened or is not one.
std::unique_ptr<LanguageTable> LoadLanguageFile(const std::string& path);

// The current table (not owned); null means every lookup is "not found".
void SetCurrentLanguage(const LanguageTable* table);
const LanguageTable* GetCurrentLanguage();

// Names of the numbered texts the code uses (their English wording is in data/lang/English.lng).
enum : int {
  TXT_MP3_IS_CBR = 102,  // The MP3 file has a constant bit rate (CBR).
  TXT_MP3_IS_VBR = 103,  // The MP3 file has a variable bit rate (VBR).
  TXT_NOTE = 104,  // Note
  TXT_WARNING = 105,  // Warning
  TXT_ERROR = 106,  // Error
  TXT_ASK_MP3_CBR = 107,  // This MP3 file might have a constant bit rate. Check the whole file ...
  TXT_QUESTION = 108,  // Question
  TXT_ASK_OPENDML = 110,  // Files above 4096 MB need OpenDML. Switch OpenDML on?
  TXT_NO_FILE_SELECTED = 111,  // No file is selected.
  TXT_FILE_NOT_SUPPORTED = 112,  // This file is not supported. Only AVI, Matroska, MP3, AC3, AAC, Ogg ...
  TXT_TARGET_NOT_OPENED = 115,  // The target file could not be opened.
  TXT_ASK_REMOVE_ALL = 116,  // Really remove all files and streams?
  TXT_AUDIO_EMPTY = 120,  // An audio stream delivered no data before its end. The job is stopped.
  TXT_VIDEO_UNREADABLE = 133,  // A video frame could not be read. The job is stopped.
  TXT_VIDEO_SOURCE = 135,  // Video source
  TXT_NOTHING_TO_CHANGE = 172,  // There is nothing to change.
  TXT_CHANGES_WRITTEN_NOW = 173,  // The changes will be written into the file now.
  TXT_FILE_IN_USE = 177,  // The file %s is already in use.
  TXT_AUDIO_SOURCE_FAILED = 179,  // The audio source could not be opened.
  TXT_ASK_DISK_SPACE = 188,  // Not enough free disk space: %s MB are free, about %s MB are needed....
  TXT_JOB_DONE = 189,  // The job is done.
  TXT_OUTPUT_EXISTS = 190,  // These output files exist already:
  TXT_ASK_OVERWRITE = 191,  // Overwrite them?
  TXT_ASK_NO_NUMBER = 193,  // The numbering pattern has no "%d": every output file would get the ...
  TXT_BYTES = 195,  // bytes
  TXT_ASK_OPENDML_AUDIO = 199,  // More than 3 audio streams in OpenDML output with one standard index...
  TXT_KB = 208,  // KB
  TXT_ASK_OPENDML_STREAMS = 209,  // Standard AVI files hold at most 9 streams. Switch OpenDML on? ...
  TXT_OPTION_ERROR = 215,  // Error in option "%s" at "%s".
  TXT_SCRIPT_ERROR = 216,  // Error in script line "%s" at "%s". The rest of the script is skipped.
  TXT_SCRIPT_LOOP = 218,  // The script %s adds itself (directly or through other scripts); it i...
  TXT_CANNOT_OPEN = 219,  // The file %s cannot be opened.
  TXT_NOT_SUPPORTED = 220,  // %s: not supported in this build yet.
  TXT_NOTHING_TO_MUX = 221,  // Start: there is no video source and no audio stream to mux; no job ...
  TXT_NO_DIALOG = 222,  // This front end cannot show a file dialog.
  TXT_BAD_EXTENSION = 223,  // The output name %s has no output extension (mkv, mka); no job was s...
  TXT_BAD_FOLDER = 224,  // The output folder %s does not exist or cannot be written; no job wa...
  TXT_JOB_RUNNING = 225,  // A job is running; Start waits until it has ended.
  TXT_STOPPING = 226,  // Stopping: the file being written is finished, then the job ends.
  TXT_ERRORS_BEFORE = 227,  // Start: an error was shown before; no job was started.
  TXT_ENDS_EARLY = 228,  // %s ends early: its last frame, at byte %s of %s, is incomplete. The...
  TXT_OUTPUT_IS_SOURCE = 229,  // The output file %s is one of the source files; no job was started.
  TXT_SOURCE_DAMAGED = 230,  // %s is damaged from byte %s on (of %s): its streams were muxed as f...
  TXT_SUBTITLES_SKIPPED = 231,  // %s: %s subtitles were left out, their time cannot be read; the f...
  TXT_FILE_EMPTY = 232,  // The file %s is empty.
  TXT_LOG_JOB_FAILED = 233,  // Job failed: the output could not be written.
  TXT_INCOMPLETE_KEPT = 234,  // The incomplete output was kept as %s.
  TXT_OPEN_FAILED = 235,  // Error opening the file.
  TXT_SPLIT_POINT_BEFORE_DATA = 250,  // Split point %s (%s) comes before the first frame of its file; ...
  TXT_SPLIT_POINT_NEEDS_VIDEO = 251,  // Split point %s counts video frames, but the job has no video wi...
  TXT_TYPE_CONTAINER = 410,  // Container
  TXT_TYPE_AUDIO = 411,  // Audio
  TXT_TYPE_SUBTITLES = 412,  // Subtitles
  TXT_LOG_JOB_STARTED = 1500,  // Job started.
  TXT_LOG_NEW_FILE = 1501,  // New file at %s, video blocks so far: %s, name: %s
  TXT_LOG_JOB_FINISHED = 1502,  // Job finished.
  TXT_LOG_AUDIO_STREAMS = 1510,  // Audio streams: %s
  TXT_LOG_SUBTITLE_STREAMS = 1511,  // Subtitle streams: %s
  TXT_LOG_STREAM_NAME = 1512,  //   name: %s
  TXT_LOG_STREAM_DELAY = 1513,  //   delay: %s ms
  TXT_LOG_STREAM = 1514,  // Stream %s:
  TXT_LOG_AVI_OVERHEAD = 1518,  // Estimated overhead: %s
  TXT_LOG_SPACE_NEEDED = 1519,  // Needed space: %s
  TXT_LOG_SOURCES_SIZE = 1521,  // Total size of the sources: %s
  TXT_LOG_JOB_OVERHEAD = 1522,  // Overhead of the job: %s
  TXT_LOG_SPLIT_POINT = 1523,  // Split point %s: %s
  TXT_SPLIT_POINT_NO_CHAPTER = 1524,  // Split point %s names a chapter that does not exist.
  TXT_LOG_LACE_STATS = 1525,  //   %s lacing: %s blocks, %s frames, %s bytes of lace headers
  TXT_LOG_CUE_POINTS = 1526,  // Cue points: %s in %s clusters
  TXT_LOG_TIMECODE_SCALE = 1528,  // TimecodeScale: %s ns
  TXT_LOG_VIDEO_CUES_ON = 1529,  // video cues on
  TXT_LOG_VIDEO_CUES_OFF = 1530,  // video cues off
  TXT_LOG_AUDIO_CUES_ON = 1531,  // audio cues on
  TXT_LOG_AUDIO_CUES_OFF = 1532,  // audio cues off
  TXT_LOG_VIDEO_LACING_ON = 1533,  // video lacing on, %s frames per lace
  TXT_LOG_VIDEO_LACING_OFF = 1534,  // video lacing off
  TXT_LOG_LACING_OFF = 1535,  //   lacing off
  TXT_LOG_LACE_DURATION = 1536,  //   lace duration: %s ms
  TXT_LOG_NO_LACING = 1537,  // Lacing is off for all streams.
  TXT_LOG_FILE_CLOSED = 1538,  // File closed, size: %s
  TXT_LOG_STREAM_LANGUAGE = 1541,  //   language: %s
  TXT_LOG_UNBUFFERED_ON = 1542,  // unbuffered output on
  TXT_LOG_UNBUFFERED_OFF = 1543,  // unbuffered output off
  TXT_LOG_SUBTITLE_FORMAT = 1559,  //   subtitle format: %s
  TXT_LOG_COMPRESSION = 1560,  //   compression: %s
  TXT_WRITE_FAILED = 1590,  // Writing the output file failed; the job was stopped: %s
  // The window's own (frontends/qt).
  TXT_PROGRESS_FILE = 1650,  // This file
  TXT_PROGRESS_JOB = 1651,  // Whole job
  TXT_MENU_VIEW = 1652,  // View
  TXT_MENU_OPTIONS = 1653,  // Options
  TXT_MENU_TOOLS = 1654,  // Tools
  TXT_MENU_HELP = 1655,  // Help
  TXT_SPLITPOINTS_MENU = 1656,  // Split points...
  TXT_ALL_FILES = 1657,  // All files
  TXT_SAVE_LOG = 1658,  // Save log...
  TXT_CLOSE_DURING_JOB = 1659,  // A job is running. Stop it (the file being written is finished first...
  TXT_OPT_SHOW_RESULT = 1660,  // show the result of the check
  TXT_OPT_IMPORT_CHAPTERS = 1661,  // import chapters
  TXT_OPT_CHAPTERS_FROM_NAMES = 1662,  // make chapters from file names
  TXT_OPT_GENERAL = 1663,  // General
  TXT_OPT_AVI_MP3_M2F2 = 1664,  // AVI/MP3/M2F2
  TXT_OPT_INPUT = 1665,  // Input
  TXT_OPT_OUTPUT = 1666,  // Output
  TXT_OPT_SPLIT_POINTS = 1667,  // use split points
  TXT_OPT_CAPTION = 1668,  // Output options
  TXT_OPT_LACE_KIND = 1669,  // Lace kind:
  TXT_OPT_USE = 1670,  // use
  TXT_SPLIT_CAPTION = 1671,  // Split points
  TXT_SPLIT_BAD = 1672,  // The split point "%s" cannot be read.
  TXT_CHAPTER_CAPTION = 1673,  // Chapters
  TXT_CHAPTER_BAD = 1674,  // The chapter line "%s" cannot be read.
  TXT_CHAPTER_SUB = 1675,  // Subchapter
  TXT_JOIN_KINDS_DIFFER = 1701,  // Only files of one kind can be joined: all AVI, all Matroska, or all...
  TXT_JOIN_STREAM_COUNTS = 1702,  // The files have different numbers of streams.
  TXT_JOIN_FRAME_SIZES = 1703,  // The frame sizes of the files differ.
  TXT_JOIN_COMPRESSIONS = 1704,  // The video compressions differ: %s and %s.
  TXT_JOIN_STREAM_MISMATCH = 1705,  // %s: stream %s does not match the first file and cannot be appended.
  TXT_JOIN_SUBTITLE_MISMATCH = 1706,  // %s: subtitle track %s does not match the first file and cannot be a...
  TXT_JOIN_CODECS = 1707,  // The video codecs differ: %s and %s.
  TXT_ZERO_FRAME_DURATION = 1740,  // The video has no frame duration (0): AVI output needs a constant f...
  TXT_BAD_INTERLEAVE = 1741,  // Audio interleave %s %s is out of range: allowed are 1 to %s.
  TXT_NO_FILES = 1742,  // The maximum number of files is 0: at least one file must be written.
  TXT_LIMIT_BELOW_FRAME = 1743,  // The size limit is below the size of one video frame: every file h...
  TXT_DELAY_NOT_FILLED = 1744,  // Audio stream %s: the delay of %s ms cannot be filled with silence ...
  TXT_STANDARD_FULL = 1745,  // A standard AVI file cannot grow beyond 4 GB and the last allowed f...
  TXT_HEADER_TOO_LARGE = 1746,  // The header list of the AVI file (%s bytes) does not fit into any r...
  TXT_NO_VIDEO_FORMAT = 1747,  // The video cannot be written to AVI (it has no BITMAPINFOHEADER): %s
  TXT_TOO_MANY_STREAMS = 1748,  // %s streams are more than an AVI file can carry (at most 100).
  TXT_AUDIO_NOT_FOR_AVI = 1749,  // The audio stream "%s" has no AVI format: it can only be written to...
  TXT_SILENCE_FILLED = 1750,  //   delay of %s ms filled with silence
  TXT_NO_AVI_VIDEO = 1751,  // AVI output needs a video stream: %s can only be written as Matroska...
  TXT_VIDEO_UNUSABLE = 1720,  // %s: the video track cannot be read (%s); no video source was built.
  TXT_VIDEO_ENDS_EARLY = 1721,  // %s ends early: its video was muxed as far as it goes, up to %s.
  TXT_VIDEO_NOT_WRITABLE = 1722,  // The video source cannot be written to %s output; no job was started.
  TXT_JOIN_FRAME_DURATIONS = 1801,  // The frame rates of the files differ slightly; the joined video cannot be...
  TXT_EXTRACT_DONE = 1900,  // Extraction finished: %s, %s frames, %s, up to %s.
  TXT_EXTRACT_STOPPED = 1901,  // Extraction stopped: %s is complete up to the point reached, ...
  TXT_EXTRACT_NO_STREAM = 1902,  // Stream %s cannot be extracted: there is no such audio or subtitle stream.
  TXT_EXTRACT_VIDEO = 1903,  // Stream %s is a video stream; only audio and subtitle streams can be extracted.
  TXT_EXTRACT_CANNOT = 1904,  // %s: this stream cannot be written in the chosen form; ...
  TXT_EXTRACT_WRITE = 1905,  // Writing %s failed; the file is incomplete.
  TXT_EXTRACT_NO_FILE = 1906,  // There is no file to extract from.
  TXT_INFO_NOT_MATROSKA = 1910,  // %s is no Matroska file and no AVI file; ...
  TXT_INFO_CANNOT_OPEN = 1911,  // %s cannot be opened.
  TXT_INFO_SAVED = 1912,  // Report saved as %s.
  TXT_INFO_DAMAGED = 1913,  // Reading the file, the parser reported:
  TXT_ACCOUNT_STREAM = 1920,  // %s %s: %s frames read, %s written, %s dropped%s
  TXT_ACCOUNT_STOPPED = 1921,  // The job was stopped: the rest of the sources was not read.
  TXT_ACCOUNT_FILE_LIMIT = 1922,  // The largest number of files was reached: the rest of the sources was not read.
  TXT_ACCOUNT_WRITE_FAILED = 1923,  //  (the write failed)
  TXT_ACCOUNT_FRAME_LIMIT = 1924,  //  (the frame limit ended it)
  TXT_ACCOUNT_NO_KEY_BEFORE = 1925,  //  (leading frames without a key frame before them)
  TXT_ACCOUNT_EMPTY_FRAMES = 1926,  //  (empty frames: Matroska keeps their time, not a block)
  TXT_ACCOUNT_BEFORE_ZERO = 1927,  //  (the delay put them before the start)
  TXT_ACCOUNT_TIMECODE_RANGE = 1929,  //  (their timecodes lay outside every Cluster)
  TXT_DELAY_CUTS_ALL = 1928,  // Audio stream %s: its delay of %s ms puts every frame before the start; ...
  TXT_VERIFY_STREAM = 1930,  // verified %s %s: %s frames, %s bytes, largest time deviation %s ns
  TXT_VERIFY_FAILED = 1931,  // Verification failed: %s %s, frame %s: %s
  TXT_VERIFY_DONE = 1932,  // Verification: every frame of the output equals its source.
  TXT_VERIFY_CANNOT_READ = 1933,  // Verification failed: %s cannot be read back.
  TXT_VERIFY_OPTION = 1935,  // verify every frame of the output when the job ends
  TXT_RIFF_TREE_STATE = 1980,  // Reading the file for the RIFF tree: %s MiB
  TXT_M2F2_EXTRACT_DONE = 1981,  // The user data of %s were written to %s: %s bytes.
  TXT_M2F2_EXTRACT_STOPPED = 1982,  // Extraction stopped: %s holds the first %s bytes.
  TXT_M2F2_EXTRACT_FAILED = 1983,  // Reading %s or writing %s failed after %s bytes; the copy is incomplete.
  TXT_UNATTENDED_ANSWER = 1984,  // (answered %s: the program closes itself after the job)
  TXT_VERIFY_NOT_AVI = 1936,  // Subtitle streams of AVI output are not read back in this build: they were not verified.
  TXT_REPAIR_NOT_AVI = 1950,  // %s is no AVI file whose headers can be read; it cannot be repaired.
  TXT_REPAIR_SIZE_CHANGED = 1951,  // The file %s changed since it was read: it now holds %s bytes, not %...
  TXT_REPAIR_VALUE_CHANGED = 1952,  // The file %s changed since it was read: at position %s it holds %s, ...
  TXT_REPAIR_DONE = 1953,  // The changes were written into %s and flushed to disk (%s values).
  TXT_REPAIR_WRITE_RESTORED = 1954,  // Writing the changes into %s failed (%s); the values written were pu...
  TXT_REPAIR_WRITE_PARTLY = 1955,  // Writing the changes into %s failed (%s); the file may hold some of ...
  TXT_REPAIR_IN_USE = 1956,  // The file %s is in use (by a video source, a stream or a job) and ca...
  TXT_REPAIR_BAD_DURATION = 1957,  // The frame rate or duration "%s" cannot be used: a frame must last be...
  TXT_REPAIR_NO_RATE = 1958,  // The video stream header gives no frame rate (dwRate or dwScale is 0...
  TXT_REPAIR_INDEX_UNREADABLE = 1959,  // Super-index entry %s of stream %s: its standard index cannot be rea...
  TXT_REPAIR_NO_FRAMES = 1960,  // The number of video frames is unknown or does not fit dwTotalFrames...
  TXT_REPAIR_DRY_RUN = 1961,  // Dry run: nothing was written.
  TXT_REPAIR_NO_VIDEO = 1962,  // The file has no video stream header whose rate could be changed.
};

// Text of the current table, or "<%d> not found".
std::string GetText(int number);

// Fills a numbered text's printf-style placeholders, in order, with texts the caller has
// already formatted. Language files come from outside, so their placeholders never reach
// printf: a wrong or missing one cannot read a wrong argument.
std::string FillPlaceholders(const std::string& format, const std::vector<std::string>& args);
std::string FormatText(int number, const std::vector<std::string>& args);
