// The Matroska output: the Matroska writer behind the output interface. Each file gets the
// declared tracks afresh; video packets are placed on the file's ticks to the nearest tick
// (with their references), audio and subtitle packets are given in ns and the writer cuts them.
#pragma once
#include <cstdint>
#include <vector>

#include "matroska/mkvwriter.h"
#include "mux/muxoutput.h"

class MatroskaOutput : public MuxOutput {
public:
  explicit MatroskaOutput(CAttribs& attribs) : settings(attribs) {}

  // From the track format, through the Matroska codec table.
  int AddTrack(const OutputTrack& track) override;
  // A track of the kind (TRACK_) as Matroska describes it; its number in the output.
  int AddMatroskaTrack(int kind, const MatroskaTrackInfo& info);
  int BeginFile(BYTESTREAM* out) override;
  bool MayEndBefore(const MediaPacket& packet) const override;
  // 1 also for a block no Cluster can hold: the writer drops and counts it (Writer().Track),
  // and the file goes on.
  int WritePacket(const MediaPacket& packet) override;
  // Logs the file's cue points, Clusters and audio lacing, then closes it.
  int EndFile(bool complete) override;
  int64_t FileSize() const override;

  // How the next file's track is written; the mux loop sets what a track format does not say
  // (lacing, the source's own codec id) before BeginFile.
  MatroskaTrackInfo* TrackTemplate(int track);
  // The settings every file is written with: from the settings tree, and whether a video
  // track was declared.
  MatroskaWriterSettings FileSettings() const;
  // What every file's head says beyond the settings: the title (empty: none) and the
  // expected duration (ns; 0: not known).
  std::string title;
  int64_t durationNs = 0;

  // The current (or last closed) file's writer, for its chapters and its figures: cue points,
  // Clusters, lacing, frames dropped, overhead.
  MatroskaWriter& Writer() { return writer; }
  // What the writer placed besides the packets since the last call (heads, reserved room,
  // Cluster heads, index); FileSize counts it.
  int64_t TakeOverhead();

private:
  bool IsVideo(int track) const;

  CAttribs& settings;
  MatroskaWriter writer;
  std::vector<MatroskaTrackInfo> tracks;
  std::vector<int> kinds;  // TRACK_ of each track
  int64_t tick = 1000000;  // ns per tick of the current file
  int64_t prevVideoTick = INT64_MIN;
  int64_t fileBytes = 0;  // packets and overhead taken, of the current file
};
