// The job record of one mux job and what both mux loops share: byte counters, the
// progress thread, the stop flag, the job lock and the stream-to-track mapping.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/attribs.h"
#include "sources/trackformat.h"

class MEDIASOURCE;
class AUDIOSOURCE;
class VIDEOSOURCE;
class SUBTITLESOURCE;
class CHAPTERS;
class SPLITPOINTLIST;

// Set by the Stop button, polled by mux loops and extraction workers.
extern std::atomic<int> StopRequest;
// 1 while a mux thread runs.
extern std::atomic<int> MuxState;

// One audio stream of a job: what it is (its track format: the outputs make their headers
// from it) and where its data come from.
struct AudioStreamEntry {
  TrackFormat format;
  AUDIOSOURCE* source = nullptr;  // owned by the source list
  int delay = 0;  // ms; positive delays the audio
};

struct SubtitleStreamEntry {
  SUBTITLESOURCE* source = nullptr;  // owned by the source list
  TrackFormat format;
};

enum : int {
  CNT_VIDEO_FILE = 0,
  CNT_AUDIO_FILE = 1,
  CNT_OVERHEAD_FILE = 2,
  CNT_ALL_FILE = 3,
  CNT_VIDEO_JOB = 4,
  CNT_AUDIO_JOB = 5,
  CNT_OVERHEAD_JOB = 6,
  CNT_ALL_JOB = 7,
  CNT_SUBTITLE_FILE = 8,
  CNT_SUBTITLE_JOB = 9,
};

struct SizeCounters {
  uint64_t c[10] = {};
  void Zero() { for (auto& v : c) v = 0; }
  // Odd RIFF chunks carry a pad byte that counts as overhead; Matroska passes noPadding.
  void AddVideo(uint64_t n, bool noPadding = false) { Add(CNT_VIDEO_FILE, CNT_VIDEO_JOB, n, noPadding); }
  void AddAudio(uint64_t n, bool noPadding = false) { Add(CNT_AUDIO_FILE, CNT_AUDIO_JOB, n, noPadding); }
  void AddSubtitle(uint64_t n, bool noPadding = false) { Add(CNT_SUBTITLE_FILE, CNT_SUBTITLE_JOB, n, noPadding); }
  void AddOverhead(uint64_t n) {
    if (n == 0) return;
    c[CNT_OVERHEAD_FILE] += n;
    c[CNT_OVERHEAD_JOB] += n;
    c[CNT_ALL_FILE] += n;
    c[CNT_ALL_JOB] += n;
  }
  // Zeroes the current-file counters when another file follows.
  void NextFile() { c[0] = c[1] = c[2] = c[3] = c[8] = 0; }

private:
  void Add(int file, int job, uint64_t n, bool noPadding) {
    c[file] += n;
    c[job] += n;
    c[CNT_ALL_FILE] += n;
    c[CNT_ALL_JOB] += n;
    if (!noPadding) AddOverhead(n & 1);
  }
};

enum : int { OUTPUT_AVI = 1, OUTPUT_MATROSKA = 2 };

// What a job did, kept by its starter beyond the job record: the files written and, per
// stream, the frames read from the source and written (the account at the job's end and
// the self-verification read it).
struct JobStreamAccount {
  int kind = 0;                   // TRACK_VIDEO, TRACK_AUDIO or TRACK_SUBTITLE
  int number = 0;                 // 1-based among the streams of its kind
  int track = -1;                 // track index (Matroska) or stream number (AVI) in the output files
  MEDIASOURCE* source = nullptr;  // owned by the source list
  int64_t delayNs = 0;            // audio: the delay; subtitles (Matroska): the shift of their times
  int readMode = 0;               // frames per read the job used (audio)
  double stretch = 1.0;           // video: the job's stretch factor
  int64_t skipFrames = 0;         // video: leading frames left out (no key frame before them)
  int64_t leadBytes = 0;          // AVI audio: silence written before the source's first byte
  int64_t skipBytes = 0;          // audio compared as bytes: source bytes a negative delay cut
  bool frameLimit = false;        // video: the job's frame limit ended it before its source
  int64_t writerDropped = 0;      // Matroska: frames the writer could not place in any Cluster
  // Matroska video: those frames as (the source's frame number from 0, frames from there)
  std::vector<std::pair<int64_t, int64_t>> writerDroppedFrames;
  int64_t cutFrames = 0;          // Matroska audio: frames a negative delay put before time 0
  int64_t gapFrames = 0;          // AVI video: empty chunks that hold the places of a gap in time
  int64_t startOffsetNs = 0;      // AVI audio: how much later than the video's its stored times begin (in delayNs)
  // AVI audio: silence that holds the place of a gap in the source's times, as (source bytes
  // written before it, its bytes); it comes in chunks of its own.
  std::vector<std::pair<int64_t, int64_t>> gapSilence;
  int64_t framesRead = 0;
  int64_t framesWritten = 0;
};
struct JobAccount {
  int outputFormat = OUTPUT_MATROSKA;
  // The job's own video source (a form change, DAI::convertedVideo): the account's reader
  // reads it again after the job is gone.
  std::shared_ptr<VIDEOSOURCE> convertedVideo;
  std::vector<std::string> files;  // in the order they were written
  // Matroska: per file, the source time (ns) that the file's timecode 0 stands for.
  // AVI: per file, the job's time (ns) of its first frame and the length its subtitles cover.
  std::vector<int64_t> fileStartNs;
  std::vector<int64_t> fileLengthNs;
  std::vector<JobStreamAccount> streams;
  bool stopped = false;    // Stop ended the job before its sources ended
  bool fileLimit = false;  // the largest number of files ended it
  bool failed = false;     // a write failed
  // The line of the i-th stream (from 0) of a kind; nullptr when there is none.
  JobStreamAccount* Stream(int kind, int i);
};
// The job's closing lines: per stream frames read, written, dropped, and why the job ended
// before its sources did.
std::vector<std::string> FormatJobAccount(const JobAccount& account);
// Why frames of the stream were not written, as the account line gives it (" (...)"), or "".
std::string AccountDropReason(const JobAccount& account, const JobStreamAccount& a);
// The kind of a stream ("video", "audio", "subtitles" in English), as the account and the verification name a stream.
std::string AccountKindText(int kind);

// The job record. OnStart fills it; the mux thread owns it from then on.
struct DAI {
  // Whether a read of an input failed, and which file at which byte: a source that cannot
  // be read to its end ends early, so the file being written then is no whole file.
  std::function<bool(std::string& path, int64_t& at)> readFault;
  VIDEOSOURCE* videosource = nullptr;
  // The form change in front of the video (mux/videoformconverter.h) when the output stores
  // its codec otherwise; videosource is then that converter.
  std::shared_ptr<VIDEOSOURCE> convertedVideo;
  std::vector<AudioStreamEntry*> audiostreams;
  std::vector<SubtitleStreamEntry*> subtitles;
  uint32_t dwNbrOfAudioStreams = 0;
  int dwUseVideo = 0;
  int dwNbrOfSubtitles = 0;
  uint32_t dwMaxFiles = 0x20000000;
  uint64_t qwMaxSize = 0x40000000;  // MiB
  int dwFrameMode = 0;
  uint32_t dwNbrOfFrames = 0;
  int64_t qwVideoLength = 0;
  uint32_t dwPreload = 0;
  std::string lpFileName;
  int dwChunkAlignment = 2;
  std::string lpFormat;
  bool bDoneDialog = false;
  bool bExitAfterwards = false;
  int dwOutputFormat = 0;
  std::unique_ptr<SPLITPOINTLIST> splitpoints;  // never null once the job is assembled
  double dStretch = 1.0;
  std::unique_ptr<CAttribs> settings;
  std::unique_ptr<std::string> title;  // UTF-8; null when none
  std::string videoName, videoLanguage;  // Matroska video track; empty: none written
  CHAPTERS* chapters = nullptr;         // shared with the window
  std::shared_ptr<JobAccount> account;  // filled by the mux thread when set
  std::vector<std::string> readFiles;   // the files the job reads: no output may be one of them

  // Guards counters, frames written and position between the mux and progress threads.
  std::mutex counterLock;
  SizeCounters counters;
  uint32_t framesWritten = 0;
  int64_t position = 0;  // ns
  bool bAllWritten = false;  // every source ended and every file closed: the progress shows 100 %

  DAI();
  ~DAI();
};

// Track index of a stream: video 0, audio i + dwUseVideo, subtitle i + audio count + dwUseVideo.
enum : int { TRACK_VIDEO = 0, TRACK_AUDIO = 1, TRACK_SUBTITLE = 2 };
int GetTrackIndex(const DAI& job, int kind, int i);

// True when every source reports its end; an empty list counts as ended.
bool AllSourcesEnded(const std::vector<MEDIASOURCE*>& sources);

// Serialises jobs: one runs at a time, a second waits.
class JobLock {
public:
  static JobLock& Instance();
  void Acquire();
  void Release();

private:
  std::mutex m;
  std::condition_variable cv;
  bool busy = false;
};

// Where a running job's figures are shown (the window, the console).
class IProgressView {
public:
  virtual ~IProgressView() = default;
  // 1 = byte-accurate numbers, anything else = scaled sizes.
  virtual int GetProgressDisplayMode() { return 1; }
  virtual void SetProgressTime(const std::string& text) = 0;
  virtual void SetProgressCell(int row, int column, const std::string& text) = 0;
  // 0..10000; only called when the total length is known.
  virtual void SetProgressBar(int value) = 0;
  // The pass's figures as numbers, before its texts: the position and the job's length in
  // ms (-1 when not known) and the bytes written so far.
  virtual void SetProgressFigures(int64_t positionMs, int64_t totalMs, uint64_t bytes) {}
};

// Every 250 ms copies the job's counters and shows sizes, rates and position.
class ProgressThread {
public:
  ProgressThread(DAI& job, IProgressView* view, uint64_t totalLengthMs);
  ~ProgressThread();  // stops
  void Stop();
  // One pass, as the thread does it; public so the formatting can be tested.
  void Pass(uint32_t nowMs);

private:
  struct Sample { uint64_t bytes = 0; uint32_t tick = 0; uint32_t frames = 0; };
  DAI& job;
  IProgressView* view;
  uint64_t totalLength;
  uint32_t startTick;
  Sample samples[16];
  int sampleIndex = 0;
  int64_t minRate = 1000000000;
  int64_t maxRate = 0;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
  void Run();
};

uint32_t GetTickCountMs();
