// When a mux loop ends a file and begins the next: a split point is reached or the file
// reaches its size limit, and the next frame is a key frame (or there is no video). The job's
// last allowed file takes the rest. The rules that differ per container are the policy's:
// how a file's size is told reached (Matroska: passed; AVI: what the preload's frames would
// bring it to, and a standard AVI's 32-bit sizes) and whether the last file still ends at a
// split point.
#pragma once
#include <algorithm>
#include <cstdint>

class SplitPolicy {
public:
  // From this many MiB on an AVI file has no size limit.
  static constexpr uint64_t kNoLimitMiB = 1073741824;
  // A standard AVI ends before its 32-bit sizes could wrap, with room for the index.
  static constexpr uint64_t kStandardFileLimit = 0xFFFFFFFFull - 64ull * 1048576ull;

  // A Matroska file passes its limit once it holds more bytes; its last file still ends at a
  // split point.
  static SplitPolicy Matroska(uint64_t maxMiB) { return SplitPolicy(maxMiB * 1048576, false, true); }
  // An AVI file: a standard one (not OpenDML) never passes 4 GiB; the last file takes all.
  static SplitPolicy Avi(uint64_t maxMiB, bool openDml) {
    uint64_t bytes = maxMiB >= kNoLimitMiB ? UINT64_MAX : maxMiB * 1048576ull;
    if (!openDml) bytes = std::min<uint64_t>(bytes, kStandardFileLimit);
    return SplitPolicy(bytes, !openDml, false);
  }

  uint64_t MaxBytes() const { return maxBytes; }
  bool Limited() const { return maxBytes != UINT64_MAX; }
  // The file holds more than its limit.
  bool Exceeded(uint64_t fileBytes) const { return fileBytes > maxBytes; }
  // The file with so many more frames of the given size reaches its limit.
  bool Reached(uint64_t fileBytes, int64_t frames, uint64_t bytesPerFrame) const {
    return fileBytes + uint64_t(std::max<int64_t>(0, frames)) * bytesPerFrame >= maxBytes;
  }
  // A standard AVI with the bytes still to come would leave no room for its index.
  bool StandardFull(uint64_t fileBytes, uint64_t toCome) const {
    return standard && fileBytes + 16 * 1048576ull + toCome >= kStandardFileLimit;
  }
  // The file (numbered from 1) is the last the job may write.
  static bool LastFile(int64_t file, uint32_t maxFiles) { return file >= int64_t(maxFiles); }
  // AVI: the units shrink to single frames this near a split point (ns) or the job's last
  // frame, so that the preload is taken back before the file ends.
  static bool NearEnd(int64_t toSplitNs, int64_t framesLeft, int64_t preloadFrames, int64_t nsPerFrame) {
    return toSplitNs < (preloadFrames + 25) * nsPerFrame || framesLeft < preloadFrames + 5;
  }
  // A file ends before the next frame when a split is due and isKey() says that frame may
  // begin a file (asked only then); the last file only at a split point, where the
  // container's last file still splits.
  template <class IsKey>
  bool EndsBefore(bool due, bool atSplitPoint, bool lastFile, IsKey isKey) const {
    return due && isKey() && (!lastFile || (atSplitPoint && lastFileSplits));
  }

private:
  SplitPolicy(uint64_t bytes, bool standardAvi, bool splitsLast)
      : maxBytes(bytes), standard(standardAvi), lastFileSplits(splitsLast) {}
  uint64_t maxBytes;
  bool standard;
  bool lastFileSplits;
};
