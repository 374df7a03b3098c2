// The one interface every output container implements (Matroska, AVI and the elementary
// outputs of extraction). The interleaver in mux/ pulls packets from the job's sources,
// applies delays, splits and the frame account once, and pushes them here; what a container
// does beyond that (AVI interleave units, preload, silence for gaps) is its own policy.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/mediapacket.h"
#include "sources/trackformat.h"

struct OutputTrack {
  int kind = 0;  // TRACK_VIDEO, TRACK_AUDIO or TRACK_SUBTITLE (mux/muxjob.h)
  TrackFormat format;
  std::string name, language;  // empty: none written
  bool isDefault = false;
  int64_t delayNs = 0;  // what the job shifted the track by (already in the packets' times)
};

class MuxOutput {
public:
  virtual ~MuxOutput() = default;
  // Declares a track before the first file begins; returns its number in the output (the
  // packets' track), or -1 with the reason in LastError() when the container cannot carry it.
  virtual int AddTrack(const OutputTrack& track) = 0;
  // Opens the next output file under its final name (written staged, see mkvoutput.h).
  // 1, or -1 with LastError().
  virtual int BeginFile(const std::string& name) = 0;
  // Whether the current file may end before this packet (a key frame where the container
  // needs one); the interleaver asks before it splits.
  virtual bool MayEndBefore(const MediaPacket& packet) const = 0;
  // 1, or -1 when the write failed (LastError()).
  virtual int WritePacket(const MediaPacket& packet) = 0;
  // Closes the current file; complete = every packet meant for it was written. 1 or -1.
  virtual int EndFile(bool complete) = 0;
  // Bytes the current file holds so far, its headers and indices included.
  virtual int64_t FileSize() const = 0;
  virtual std::string LastError() const { return error; }

protected:
  std::string error;
};

// One row per output container, beside the input table of the application's containers.
struct OutputKind {
  const char* name;        // "matroska", "avi", "adts", "ogg", "raw", "srt", "ssa", ...
  const char* extension;   // the usual one, without the dot
  bool multiTrack;         // false: an elementary output takes exactly one track
  std::unique_ptr<MuxOutput> (*create)();
};
