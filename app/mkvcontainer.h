// A Matroska file as a container of the source list: its reader, its audio, video and
// subtitle tracks as sources, its chapters, and the checks before files are joined.
#pragma once
#include <memory>
#include <string>

#include "app/container.h"

class MatroskaReader;

class MatroskaContainer final : public ContainerFile {
public:
  MatroskaContainer();
  ~MatroskaContainer() override;

  int Open(BYTESTREAM* stream, const ContainerOpen& options) override;
  int GetStreamCount(int type) override;
  STREAMDESCRIPTION DescribeStream(int type, int n) override;
  // Vorbis tracks come as Vorbis sources over the track's packets.
  std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) override;
  std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) override;
  // A track whose frames are encrypted or otherwise encoded beyond reading gives none.
  std::unique_ptr<VIDEOSOURCE> OpenVideo(int n) override;
  int64_t GetDurationNs() override;
  std::string GetTitle() override;
  int64_t GetDamagePosition() override;
  int ImportChapters(CHAPTERS& into) override;
  // The same number of tracks, and the same video codec, FourCC and frame size.
  int CheckJoin(ContainerFile& next) override;
  void Close() override;
  bool IsTruncated() override;
  // Tracks by index; tickNs is the Segment's timecode scale.
  StoredStream DescribeStoredStream(int index) override;
  // Blocks in file order from the first Cluster, through the container's reader.
  std::unique_ptr<PacketReader> OpenPackets(int index) override;

  MatroskaReader* Reader() { return reader.get(); }

private:
  std::unique_ptr<MatroskaReader> reader;
  std::string path;
};

std::unique_ptr<ContainerFile> CreateMatroskaContainer(int kind);
