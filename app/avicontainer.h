// An AVI file as a container of the source list: its reader, its audio streams as sources
// (by format tag), its GAB2 subtitle streams, and the checks before AVI files are joined.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/container.h"

class AVIFILEEX;

class AviContainer final : public ContainerFile {
public:
  AviContainer();
  ~AviContainer() override;

  // Shows "Fehler beim Öffnen der Datei" when the file is no readable AVI; what the reader
  // had to mend (no usable index, a cut file, damaged headers) is shown as one warning.
  int Open(BYTESTREAM* stream, const ContainerOpen& options) override;
  std::string GetDescription() override;
  // Audio streams whose format tag has a source, subtitle ("txts") streams, video streams.
  int GetStreamCount(int type) override;
  STREAMDESCRIPTION DescribeStream(int type, int n) override;
  std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) override;
  std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) override;
  // The frames of the video stream through the reader's stream adapter.
  std::unique_ptr<VIDEOSOURCE> OpenVideo(int n) override;
  bool IsTruncated() override;
  int64_t GetDurationNs() override;
  // The same number of streams, frame size and video FourCC; a frame duration that differs
  // by more than 1 µs is noted once and the join goes on.
  int CheckJoin(ContainerFile& next) override;
  std::vector<std::string> GetWarnings() override;
  // Every stream of the file by its number; tickNs is one unit of its rate.
  StoredStream DescribeStoredStream(int index) override;
  // Chunks by the index, a stream at a time (-1 gives none); readers keep their own place.
  std::unique_ptr<PacketReader> OpenPackets(int index) override;
  void Close() override;

  AVIFILEEX* Reader() { return reader.get(); }
  // The stream number in the file of the n-th stream of a type; -1 when there is none.
  int StreamOf(int type, int n) const;
  // Joining noted that frame durations differ (the joined video cannot be written to AVI).
  bool FrameDurationsDiffer() const { return bDurationsDiffer; }

private:
  std::unique_ptr<AVIFILEEX> reader;
  std::vector<int> audio, video, subtitles;  // stream numbers by type
  bool bForceVbr = false;
  bool bDurationsDiffer = false;
  std::string path;
};

std::unique_ptr<ContainerFile> CreateAviContainer(int kind);
