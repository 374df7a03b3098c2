// The one interface every output container implements (Matroska, AVI and the elementary
// outputs of extraction). The mux loop pulls packets from the job's sources, applies delays,
// splits and the frame account, and pushes them here; what a container does beyond that
// (AVI interleave units, preload, silence for gaps) is its own policy.
//
// The loop owns the files: it names them, opens each staged (NAME.incomplete, see
// matroska/mkvoutput.h), refuses one that is an input, and keeps a cut one under its staged
// name. An output only writes its container into the stream it is given.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/mediapacket.h"
#include "sources/trackformat.h"

class BYTESTREAM;
class CAttribs;
class IMuxObserver;
struct DAI;

struct OutputTrack {
  int kind = 0;  // TRACK_VIDEO, TRACK_AUDIO or TRACK_SUBTITLE (mux/muxjob.h)
  TrackFormat format;
  std::string name, language;  // empty: none written
  bool isDefault = false;
  bool isForced = false;
  int64_t delayNs = 0;  // what the job shifted the track by (already in the packets' times)
};

class MuxOutput {
public:
  virtual ~MuxOutput() = default;
  // Declares a track before the first file begins; returns its number in the output (the
  // packets' track, from 0 in the order added), or -1 with the reason in LastError() when
  // the container cannot carry it.
  virtual int AddTrack(const OutputTrack& track) = 0;
  // Begins the next file in out (not owned; open until EndFile returns). 1, or -1 with
  // LastError().
  virtual int BeginFile(BYTESTREAM* out) = 0;
  // Whether the current file may end before this packet (a key frame where the container
  // needs one); the loop asks before it splits.
  virtual bool MayEndBefore(const MediaPacket& packet) const = 0;
  // Writes one packet of the current file; its times are the file's (from 0 at the file's
  // start). 1; 0 when the container cannot carry this packet, so the file ends before it
  // (LastError() says why); -1 when the write failed (LastError()).
  virtual int WritePacket(const MediaPacket& packet) = 0;
  // Finishes the current file (its index, its head); complete = every packet meant for it was
  // written. The stream stays the loop's to close. 1 or -1.
  virtual int EndFile(bool complete) = 0;
  // Bytes the current file holds so far, its headers and indices included.
  virtual int64_t FileSize() const = 0;
  virtual std::string LastError() const { return error; }

protected:
  std::string error;
};

// One row per output container, beside the input table of the application's containers.
struct OutputKind {
  const char* name;  // "matroska", "avi", "adts", "ogg", "raw", "srt", "ssa", ...
  const char* extension;  // the usual one, without the dot
  bool multiTrack;  // false: an elementary output takes exactly one track
  int jobFormat;  // the job record's OUTPUT_ value (mux/muxjob.h); 0: not a mux job's
  // A new output that takes its options from the settings (kept by reference; they outlive it).
  std::unique_ptr<MuxOutput> (*create)(CAttribs& settings);
  // The mux loop that writes a job into this container (it owns the job and returns MUX_);
  // null for an output no mux job chooses.
  int (*runJob)(std::unique_ptr<DAI> job, IMuxObserver* observer);
};

// Every output container, one row each (mux/outputkinds.cpp).
const std::vector<OutputKind>& OutputKinds();
// The row of that name or of that job format; nullptr when there is none.
const OutputKind* FindOutputKind(const std::string& name);
const OutputKind* OutputKindOfJobFormat(int jobFormat);
// Runs the job on the calling thread through the mux loop of its output format's row
// (Matroska for a format without one).
int RunMuxJob(std::unique_ptr<DAI> job, IMuxObserver* observer);
