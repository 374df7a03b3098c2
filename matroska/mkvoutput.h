// The file a Matroska job writes into: a disk file, buffered or unbuffered, with a line
// cache in front of it in unbuffered mode so the disk sees large aligned writes.
#pragma once
#include <memory>
#include <string>

class BYTESTREAM;
class DISKFILESTREAM;
class LINECACHESTREAM;

class MatroskaOutputFile {
public:
  MatroskaOutputFile();
  ~MatroskaOutputFile();
  MatroskaOutputFile(const MatroskaOutputFile&) = delete;
  MatroskaOutputFile& operator=(const MatroskaOutputFile&) = delete;

  // Creates the file (flags 2, or 6 when unbuffered; +16 overlapped), staged: it is
  // written as NAME.incomplete and takes its name when it is closed complete. 1, -1 when
  // the file cannot be created, DFS_ERR_BEING_WRITTEN when another writer writes NAME.
  [[nodiscard]] int Open(const std::string& name, bool unbuffered, bool overlapped = false);
  // The stream the writer works on; null when not open.
  BYTESTREAM* Stream();
  // Flushes and closes; 1, or -1 when any write (also a deferred one) failed. A complete
  // file without a failed write takes its name; any other stays as NAME.incomplete.
  int Close(bool complete = true);
  // Closes and removes a file that is not to be kept.
  void Discard();
  bool HasWriteError() const;
  // Where the bytes are (NAME, or NAME.incomplete when it did not take its name); kept
  // after Close.
  std::string PathOnDisk() const;

private:
  std::unique_ptr<DISKFILESTREAM> file;
  std::unique_ptr<LINECACHESTREAM> cache;
  bool failed = false;
  std::string lastPath;
};
