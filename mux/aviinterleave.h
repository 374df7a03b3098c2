// How an AVI file interleaves its streams: units of so many video frames or KiB, and the
// audio each stream is owed as a balance of time (a frame's duration per video frame, less
// what was written), ahead of the video by the preload. A policy of the AVI output, which the
// AVI loop asks what goes into the next unit.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

class AviInterleave {
public:
  enum { UNIT_KIB = 1, UNIT_FRAMES = 2 };
  // A unit of more than 64 MiB or 10000 frames keeps too much in flight.
  static constexpr int64_t kMaxKiB = 65536;
  static constexpr int64_t kMaxFrames = 10000;

  AviInterleave(int unitKind, int64_t unitValue) : unit(unitKind), value(unitValue) {}
  bool InFrames() const { return unit == UNIT_FRAMES; }
  int64_t Value() const { return value; }
  int64_t Limit() const { return unit == UNIT_KIB ? kMaxKiB : kMaxFrames; }
  bool Valid() const { return (unit == UNIT_KIB || unit == UNIT_FRAMES) && value >= 1 && value <= Limit(); }

  // Streams of audio, each with nothing owed.
  void SetStreams(size_t n) { owed.assign(n, 0); }
  // The preload (ms) the audio is ahead of the video at each file's start, as whole frames
  // of the video too; the first file's is owed at once.
  void StartPreload(int64_t preloadMs, int64_t frames) {
    preloadNs = preloadMs * 1000000;
    preloadFrames = frames;
    for (int64_t& b : owed) b += preloadNs;
  }
  int64_t PreloadFrames() const { return preloadFrames; }
  // Near a file's end the preload is no longer owed: the audio ends with the video.
  void RemovePreload() {
    if (preloadRemoved) return;
    for (int64_t& b : owed) b -= preloadNs;
    preloadRemoved = true;
  }
  // A new file owes its preload again.
  void NewFile() {
    for (int64_t& b : owed) b += preloadNs;
    preloadRemoved = false;
  }

  // A unit.
  void BeginUnit() { framesInUnit = unitBytes = 0; }
  bool UnitFull() const { return unit == UNIT_FRAMES ? framesInUnit >= value : unitBytes >= value * 1024; }
  // A video frame of the unit: each stream is owed its duration.
  void AddFrame(int64_t size, int64_t audioBytesPerFrame, int64_t nsPerFrame) {
    unitBytes += size + audioBytesPerFrame;
    framesInUnit++;
    for (int64_t& b : owed) b += nsPerFrame;
  }

  // The audio owed: a read is due from 20 ms on, of at most a second and a half (else one).
  int64_t Owed(size_t i) const { return owed[i]; }
  bool ReadDue(size_t i) const { return owed[i] >= 20000000; }
  int64_t ReadAmountUs(size_t i) const {
    const int64_t amount = owed[i] / 1000;
    return amount > 1499999 ? 1000000 : amount;
  }
  void Written(size_t i, int64_t ns) { owed[i] -= ns; }
  // More than 25 ms either way: the unit that follows keeps the file from ending.
  bool OutOfBalance(size_t i) const { return std::llabs(owed[i]) > 25000000; }
  // After the video's end the rest of a stream is owed in steps of half a second.
  void OweTail(size_t i) { owed[i] = (owed[i] > 0 ? owed[i] : 0) + 500000000; }

private:
  int unit;
  int64_t value;
  std::vector<int64_t> owed;  // ns per audio stream
  int64_t preloadNs = 0;
  int64_t preloadFrames = 0;
  bool preloadRemoved = false;
  int64_t framesInUnit = 0, unitBytes = 0;
};
