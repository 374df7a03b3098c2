// The elementary files as containers of one stream: an audio file of one codec (MPEG audio,
// AC3, DTS, AAC in ADTS frames, PCM in WAV, Vorbis in Ogg) and a subtitle text file. Their
// one source is built when the file is opened and handed over once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/container.h"

class AACSOURCE;
class MPEGAUDIOSOURCE;
class OGGREADER;
class SUBTITLES;
class WAVFILE;

// A file of one stream of one type, described when it is opened.
class OneStreamFile : public ContainerFile {
public:
  explicit OneStreamFile(int streamType) : type(streamType) {}
  int GetStreamCount(int t) override { return t == type ? 1 : 0; }
  STREAMDESCRIPTION DescribeStream(int t, int n) override {
    return t == type && n == 0 ? description : STREAMDESCRIPTION();
  }

protected:
  STREAMDESCRIPTION description;

private:
  int type;
};

class ElementaryAudioFile final : public OneStreamFile {
public:
  explicit ElementaryAudioFile(int kind);
  ~ElementaryAudioFile() override;

  // Builds the source; text 179 is shown when the data is not of the file's kind after all.
  int Open(BYTESTREAM* stream, const ContainerOpen& options) override;
  std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) override;
  std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) override { return nullptr; }
  void Close() override;

  // The source while the file keeps it (it waits for joining); null once handed over.
  AUDIOSOURCE* Source() { return source.get(); }
  // The MPEG audio CBR test of the open options (bits 8-9: 1 ask, 2 always; bit 10 shows the
  // result) and the whole-file AAC scan.
  void PrepareStreams() override;

private:
  int kind;
  ContainerOpen options;
  std::unique_ptr<WAVFILE> wav;
  std::unique_ptr<OGGREADER> ogg;
  std::unique_ptr<AUDIOSOURCE> source;
  MPEGAUDIOSOURCE* mpa = nullptr;  // the source, when it is of these codecs
  AACSOURCE* aac = nullptr;
};

class SubtitleTextFile final : public OneStreamFile {
public:
  SubtitleTextFile();
  ~SubtitleTextFile() override;

  int Open(BYTESTREAM* stream, const ContainerOpen& options) override;
  std::unique_ptr<AUDIOSOURCE> OpenAudio(int n) override { return nullptr; }
  std::unique_ptr<SUBTITLESOURCE> OpenSubtitle(int n) override;
  void Close() override;

private:
  std::unique_ptr<SUBTITLES> source;
};

std::unique_ptr<ContainerFile> CreateElementaryAudioFile(int kind);
std::unique_ptr<ContainerFile> CreateSubtitleTextFile(int kind);
