// The elementary outputs: one track in a file of its own, as extraction writes it. Audio
// frames as they are ("raw"), integer PCM as a WAV file ("wav"), AAC with an ADTS header
// per frame ("adts"), Vorbis in Ogg pages ("ogg"), and text subtitles as SRT or SSA/ASS
// files made by the subtitle renderer. Each is a row of the output table (OutputKinds())
// with multiTrack false.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mux/muxoutput.h"

class AUDIOSOURCE;
class BYTESTREAM;
class SUBTITLESOURCE;

// The text subtitle rows: "srt" and "ssa" take a track's entries as the track stores them
// (Matroska blocks, codec private data as stored) and write a UTF-8 file with a byte-order
// mark and LF line ends; "srt-entries" and "ssa-entries" take a source's entries
// (ReadSubtitlePacket) and keep the line ends and the header the source gives.

class ElementaryOutput : public MuxOutput {
public:
  ElementaryOutput();
  ~ElementaryOutput() override;

  // One track; a second one is refused.
  int AddTrack(const OutputTrack& track) final;
  int BeginFile(BYTESTREAM* stream) final;
  // Every packet stands alone in an elementary file.
  bool MayEndBefore(const MediaPacket& packet) const override {
    (void)packet;
    return true;
  }
  int WritePacket(const MediaPacket& packet) final;
  int EndFile(bool complete) final;
  int64_t FileSize() const override { return written + Pending(); }
  // Frames (subtitle entries) given to the output, as the format counts them.
  int64_t Frames() const { return frames; }

protected:
  // Whether the track can be carried: 1, or -1 with the reason in error.
  virtual int Accept(const OutputTrack& track) = 0;
  virtual int Begin() { return 1; }
  // 1, 0 when the packet cannot be carried (the file ends before it), -1 on a failed write.
  virtual int Write(const MediaPacket& packet) = 0;
  // complete: every packet meant for the file was written (also after a stop).
  virtual int Finish(bool complete) {
    (void)complete;
    return 1;
  }
  // Bytes held back for a later write.
  virtual int64_t Pending() const { return 0; }
  // Writes and counts; 1, or -1 when the stream refused the write.
  int Put(const void* data, size_t n);
  BYTESTREAM* Out() const { return out; }

  OutputTrack track;
  int64_t frames = 0;
  int64_t written = 0;

private:
  BYTESTREAM* out = nullptr;
  bool added = false;
};

// The track an elementary output takes of an audio source: its track format, with the
// Vorbis headers as the source parsed them.
OutputTrack ElementaryAudioTrack(AUDIOSOURCE& source);
// Of a subtitle source: its track format, with the header as its track stores it when
// stored is set.
OutputTrack ElementarySubtitleTrack(SUBTITLESOURCE& source, bool stored);

// The rows' makers.
std::unique_ptr<MuxOutput> CreateRawOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateWavOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateAdtsOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateOggVorbisOutput(CAttribs& settings);  // the Ogg page size
std::unique_ptr<MuxOutput> CreateSrtOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateSsaOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateSrtEntriesOutput(CAttribs& settings);
std::unique_ptr<MuxOutput> CreateSsaEntriesOutput(CAttribs& settings);

// The elementary row of that name as its output, or null when there is none.
std::unique_ptr<ElementaryOutput> CreateElementaryOutput(const std::string& kind, CAttribs& settings);

// How a WAV file carries a PCM track: 1 little-endian, 2 big-endian (swapped on the way
// out, as mkvextract does), 0 not at all (not integer PCM).
int WavByteOrder(const CODECINFO& codec, int bitsPerSample);

// The head of a WAV file of integer PCM as mkvextract lays it out: "RIFF", a JUNK chunk that
// makes room for an RF64 "ds64" chunk once the samples pass 4 GiB, "fmt " (16 bytes) and
// "data"; kWavHeadSize bytes whatever the size.
constexpr size_t kWavHeadSize = 104;
std::vector<uint8_t> BuildWavHead(int channels, int rate, int bits, int block, int64_t dataBytes);

// Copying one track from its source into an elementary output whose file has begun: the
// one-track job of extraction.
struct TrackCopy {
  size_t room = 1 << 20;  // bytes one audio read may fill
  // The position is the end the source reports for the frames read; false: the source's
  // time after the read.
  bool positionAtEnd = true;
  bool failureIsStop = false;  // a failed read ends the file as a stop does (and sets *stop)
  std::atomic<int>* stop = nullptr;
  // Position in ms and bytes so far, at most every 100 ms.
  std::function<void(int64_t, int64_t)> progress;
};

struct TrackCopyResult {
  int64_t endMs = 0;  // position reached
  bool stopped = false;  // ended by the stop flag (or the output) before the source's end
};

// From where the source stands to its end or a stop. 1 when the file may be finished,
// -1 when the output refused a write, -2 when the source could not be read.
int CopyAudioTrack(AUDIOSOURCE& source, ElementaryOutput& out, const TrackCopy& how, TrackCopyResult& result);
// Subtitle entries: as the track stores them when stored is set, else as the source gives
// them. The position is the begin of the last entry.
int CopySubtitleTrack(SUBTITLESOURCE& source, bool stored, ElementaryOutput& out, const TrackCopy& how,
                      TrackCopyResult& result);
