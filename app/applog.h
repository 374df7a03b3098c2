// The window's log: rows with a time column, a level threshold, and the optional log file.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/diskfilestream.h"

class IFrontEnd;
class CAttribs;

class AppLog {
public:
  static constexpr int kThreshold = 4;
  // Lines below the threshold are dropped; a debug log takes every line (0).
  void SetThreshold(int level) { threshold = level; }
  int Threshold() const { return threshold; }

  void Attach(IFrontEnd* frontEnd, CAttribs* settings, const std::string& folder);
  // encoding 2: text is UTF-8; anything else: ANSI. Mux threads log too, so lines are
  // serialised here.
  void Log(const std::string& text, int level, int encoding = 2);
  // Closes the log file; the next line that should go to a file opens a new one.
  void CloseFile();
  bool HasFile() const { return file != nullptr; }
  struct Row {
    std::string time, text;
  };
  // The rows of the log list, oldest first; the oldest are dropped beyond kMaxRows.
  // For the window's thread while no job runs.
  const std::deque<Row>& Rows() const { return rows; }
  // The rows as a UTF-8 text file ("%15s %s" per row); 1 written, -1 failed.
  int SaveRows(const std::string& path) const;
  static constexpr size_t kMaxRows = 100000;
  const std::string& FilePath() const { return filePath; }

private:
  IFrontEnd* frontEnd = nullptr;
  CAttribs* settings = nullptr;
  std::string folder;
  std::unique_ptr<DISKFILESTREAM> file;
  std::string filePath;
  bool fileFailed = false;
  int64_t lastFlushSecond = 0;  // when the file was flushed last (seconds of the clock)
  int threshold = kThreshold;
  std::deque<Row> rows;
  mutable std::mutex lock;
  void OpenFile();
};
