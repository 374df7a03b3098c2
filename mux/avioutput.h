// The AVI output: AVIWRITER behind the output interface, standard or OpenDML as the settings
// say. Stream 0 is the video; every track is a stream in the order declared. A new writer
// begins each file; the title goes into the first file only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/aviwriter.h"
#include "mux/muxoutput.h"

class AviOutput : public MuxOutput {
public:
  // Takes the file kind, the index layout, the first RIFF's size and the low-overhead mode
  // from the settings.
  explicit AviOutput(CAttribs& attribs);
  ~AviOutput() override;

  // Video from its BITMAPINFOHEADER (the format's codec private data), audio through the
  // AVI codec table, subtitles as text streams.
  int AddTrack(const OutputTrack& track) override;
  // A stream as AVI describes it: its 56-byte header (strh) and its format (strf; none for
  // text), for a loop that lays out a stream's chunks its own way.
  int AddAviStream(int kind, std::vector<uint8_t> header, std::vector<uint8_t> format, const std::string& name,
                   bool enabled);
  int BeginFile(BYTESTREAM* out) override;
  bool MayEndBefore(const MediaPacket& packet) const override;
  int WritePacket(const MediaPacket& packet) override;
  // Ends the file whatever came before; complete: what the writer holds back is written
  // first.
  int EndFile(bool complete) override;
  int64_t FileSize() const override;

  // A chunk of the current file from the caller's own buffer: the writer's AVIW_ code.
  int WriteChunk(int track, const void* data, int size, bool key);
  // The writer's code of the last call (AVIW_OK, AVIW_ERR_FULL when a standard file can take
  // no more, AVIW_ERR_HEADER when the headers do not fit, LastError() says so).
  int LastResult() const { return lastResult; }
  bool FileOpen() const { return open; }
  // The current (or last ended) file's writer: record lists, stream starts and lengths, stream
  // bytes, overhead.
  AVIWRITER& Writer() { return *writer; }

  // Whether the writer of the last file begun took the low-overhead mode: 1 or 0; -1 when no
  // writer got that far.
  int LowOverheadMode() const { return lowOverhead; }
  bool OpenDml() const { return openDml; }
  bool LegacyIndex() const { return legacy; }
  // Bytes the index gives each chunk.
  int ChunkOverhead() const { return openDml ? (legacy ? 32 : 16) : 24; }
  bool IndexPerFrames() const { return pattern == 2; }
  uint32_t IndexInterval() const { return interval; }

  // What every file's head says: the frame duration, the first RIFF's size limit, the chunk
  // alignment and the title (empty: none).
  int64_t nsPerFrame = 0;
  uint64_t riffSize = 0;
  int chunkAlignment = 2;
  std::string title;

private:
  struct Stream {
    int kind = 0;
    std::vector<uint8_t> header, format;
    std::string name;
    bool enabled = true;
  };
  std::vector<Stream> streams;
  std::unique_ptr<AVIWRITER> writer;
  bool openDml = false, legacy = false, haali = false;
  int pattern = 1;
  uint32_t interval = 15000;
  bool open = false;
  int files = 0;
  int lowOverhead = -1;
  int lastResult = AVIW_OK;
};
