// What the Matroska and the AVI loop share around their own work: the job lock and the
// flags at the start, a failed write and the cut file it leaves, the last progress
// figures, and the end of the job (its log line, its message, the flags, the observer).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matroska/mkvoutput.h"
#include "mux/muxjob.h"
#include "mux/muxobserver.h"
#include "sources/sourcetiming.h"

class MuxLoopBase {
protected:
  MuxLoopBase(std::unique_ptr<DAI> j, IMuxObserver* o) : job(std::move(j)), observer(o) {}

  // Waits for the job lock; clears Stop, marks a job running, zeroes the counters and
  // switches the job's sources on (sourceUse: off again and their own timing back at the end).
  void BeginJob();
  // Begins the job's account afresh for the output format: one line per stream, the video,
  // then the audio, then the subtitles, numbered from 1 within their kind; trackOf (kind,
  // index from 0) gives each its track in the output files.
  JobAccount& BeginAccount(int outputFormat, MEDIASOURCE* video, const std::vector<MEDIASOURCE*>& audio,
                           const std::vector<MEDIASOURCE*>& subtitles, const std::function<int(int, int)>& trackOf);
  // The job's split points that name chapters get their times; -1 with the message shown
  // when one names a chapter there is none of.
  int ResolveSplitPoints(int64_t nsPerFrame);
  // One log line per split point, its time counted from originNs.
  void LogSplitPoints(int64_t originNs);
  // A write to the named file failed: the job fails and names the first file that did.
  void NoteWriteFailure(const std::string& name);
  // Whether a read of an input has failed: the job fails, and the file being closed keeps
  // its NAME.incomplete (files closed before stay whole).
  bool InputUnreadable();
  // A file of the job was closed without being complete: it stays where it was written,
  // as NAME.incomplete, and the end message names it.
  void KeepIncomplete(const MatroskaOutputFile& file);
  // A file still open when the job ends was not finished: closed as it stands (no valid
  // head) and kept as above.
  void KeepUnfinished(std::unique_ptr<MatroskaOutputFile>& file);
  // Name of output file n. A pattern without a number still names every file apart:
  // files after the first get one (the log says so once).
  std::string OutputFileName(int n);
  // Opens output file NAME, which may be none of the files the job reads (also files
  // after those checked before the job). 1, or -1 with the message shown.
  int OpenOutput(std::unique_ptr<MatroskaOutputFile>& f, const std::string& name, bool unbuffered, bool overlapped);
  // Opens output file n under its name (OutputFileName), staged, buffered as the settings
  // say: 1, or -1 with the message shown and the job failed on it.
  int OpenFileNumber(int n, std::unique_ptr<MatroskaOutputFile>& f, std::string& name);
  // A file was begun: the observer shows it and the account lists it.
  void FileBegun(const std::string& name);
  // Closes the staged file of an output file that ended, whole (it takes its name) when ok
  // and no input failed; size gets its bytes on disk. Whether it is whole; a failed close
  // fails the job on it.
  bool CloseStaged(std::unique_ptr<MatroskaOutputFile>& f, const std::string& name, bool ok, int64_t& size);
  // After the closed file's figures: a whole one counts as its size, any other is kept as
  // NAME.incomplete.
  void ReleaseStaged(std::unique_ptr<MatroskaOutputFile>& f, bool whole, int64_t size);
  // What the writer placed besides the counted data counts as overhead, so that the
  // current file's count is the file's size. Called with the counter lock held.
  void CountFileSize(int64_t size);
  // Every source has ended and every file is closed: the last progress line shows 100 %.
  void MarkAllWritten();
  // For tests (BRAMEL_TEST_HOLD_MIB=N): once the current file counts N MiB, the job waits
  // until it is stopped, so that a test can signal or kill a job in the middle of its file
  // however the machine schedules it. Called without the counter lock.
  void HoldForTests();
  // A job that ran to its end but wrote no frame of a chosen video or audio stream fails,
  // naming each such stream. A stream a delay cut whole keeps its own warning.
  void FailStreamsNotWritten();
  // The account's closing lines, with whether a write failure ended the job; none for a job
  // that ended before its streams were counted.
  void LogAccount();
  // "Job failed" or "Job finished".
  void LogJobEnd();
  // The failure (with the name the cut file was kept under) or the done box.
  void ShowEndMessage();
  // Switches the job's sources off with their own timing, clears Stop and the running flag,
  // frees the job record, releases the job lock and tells the observer. Returns the job's result.
  int FinishJob();

  std::unique_ptr<DAI> job;
  IMuxObserver* observer;
  SourceTimingScopes sourceUse;  // every source of the job, while it runs
  int result = MUX_DONE;
  std::string failure;         // the first file whose write failed
  std::string incompleteName;  // where a file cut by a failed write was kept
  std::string unreadInput;     // the input a read failed in, and where
  bool streamsLost = false;    // the job failed because a stream reached no file
  bool numberingLogged = false;
  uint64_t holdAt = 0;  // bytes; 0: no hold
};

// The identification text every output file names as its writing application.
const std::string& GetIdentificationText();
