// An MP4 or QuickTime file as a container of the source list: its reader, its video,
// audio and text tracks as sources, its chapters, and the checks before files are joined.
// Tracks whose codec has no Matroska form are named when the file is opened and are not
// offered as streams.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/container.h"

class Mp4Reader;

class Mp4Container final : public ContainerFile {
public:
  Mp4Container();
  ~Mp4Container() override;

  int Open(BYTESTREAM* stream, const ContainerOpen& options) override;
  std::string GetDescription() override;
  int GetStreamCount(int type) override;
  STREAMDESCRIPTION DescribeStream(int type, int n) override;
  std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) override;
  // The text samples of a tx3g track, styling records left out; empty samples are gaps.
  std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) override;
  std::unique_ptr<VIDEOSOURCE> OpenVideo(int n) override;
  int64_t GetDurationNs() override;
  int64_t GetDamagePosition() override;
  int ImportChapters(CHAPTERS& into) override;
  // The same streams (types and codec ids), and the same video frame size.
  int CheckJoin(ContainerFile& next) override;
  bool IsTruncated() override;
  std::vector<std::string> GetWarnings() override;
  // Tracks by their index in the reader; the samples in decode order, with their
  // presentation times (the edit list applied), key flags and stored durations.
  StoredStream DescribeStoredStream(int index) override;
  // One track, or every track's samples in the order of their places in the file (-1).
  std::unique_ptr<PacketReader> OpenPackets(int index) override;
  void Close() override;

  Mp4Reader* Reader() { return reader.get(); }

private:
  // Reader track index of stream n of a type; -1 none.
  int TrackOf(int type, int n);

  std::unique_ptr<Mp4Reader> reader;
  std::string path;
};

std::unique_ptr<ContainerFile> CreateMp4Container(int kind);
