// A file opened through POSIX calls. Direct (unbuffered) transfers go through a second
// descriptor opened with O_DIRECT; a transfer whose buffer, offset or length the device
// cannot take directly, and every transfer on a file system that refuses O_DIRECT, goes
// through the ordinary descriptor instead, so callers always get their bytes.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct iovec;

enum : int {
  FH_READ = 1,
  FH_WRITE = 2,     // read and write access
  FH_CREATE = 4,    // create when missing
  FH_TRUNCATE = 8,  // empty an existing file
  // With FH_WRITE: the bytes go to NAME.incomplete beside NAME, created empty and locked
  // against every other writer of NAME while it is open; Publish() renames it onto NAME.
  // A name that is no regular file (a device, a pipe) is written directly.
  FH_STAGED = 16,
};

// The name under which a staged NAME is written until it is complete.
std::string StagedFileName(const std::string& name);
// Whether another open file handle (of any process) is writing NAME staged.
bool IsBeingWritten(const std::string& name);
// Whether the two names reach one file (the same device and inode: links and hard links
// count); false when either does not exist.
bool IsSameFile(const std::string& a, const std::string& b);

class FileHandle {
public:
  // Buffer address, offset and length must be multiples of this for a direct transfer.
  static constexpr size_t kDirectAlign = 4096;

  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  // 1 on success, else -errno of the failed open; -EBUSY when another writer has a staged
  // file of that name open.
  [[nodiscard]] int Open(const std::string& name, int access);
  // A staged file is renamed onto its name (it stays open and locked); 1, or -errno, the
  // file then staying where it is. 1 for a file that is not staged.
  [[nodiscard]] int Publish();
  // Closes a staged file that was not published and removes it. 1, or -errno.
  int Discard();
  // Where the bytes are: the staged name until Publish.
  const std::string& Path() const { return sName; }
  bool IsStaged() const { return !sFinal.empty(); }
  bool IsOpen() const { return fd >= 0; }
  // Opens the direct descriptor once; false when the file system refuses O_DIRECT.
  bool EnableDirect();
  bool DirectAvailable() const { return fdDirect >= 0 && !bDirectRefused.load(); }

  // Read until the length or the end of the file; bytes read, or -errno.
  ssize_t PRead(void* buffer, size_t length, int64_t offset, bool direct);
  // Write everything; the length, or -errno (ENOSPC when the medium takes nothing more).
  ssize_t PWrite(const void* buffer, size_t length, int64_t offset, bool direct);
  // Gathered write of the pieces in order through the ordinary descriptor; the total
  // length, or -errno.
  ssize_t PWriteGather(const struct iovec* pieces, int count, int64_t offset);
  [[nodiscard]] int Truncate(int64_t size);  // 1, or -errno
  int64_t Size();                            // -1 on failure
  [[nodiscard]] int Sync();  // 1, or -errno; devices that cannot sync count as synced
  int Close();               // 1 closed, 0 nothing was open, or -errno of the first failed close

private:
  ssize_t Transfer(bool write, char* p, size_t length, int64_t offset, bool direct);
  size_t DirectPrefix(const void* buffer, size_t length, int64_t offset) const;
  void RefuseDirect();

  int fd = -1;
  int fdDirect = -1;
  std::string sName;
  std::string sFinal;  // the name a staged file gets when it is published
  int iAccess = 0;
  bool bDirectTried = false;
  // Set from any thread that saw EINVAL from a direct transfer.
  std::atomic<bool> bDirectRefused{false};
};
