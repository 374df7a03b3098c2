// The source list of the main window without a toolkit: every opened file with its stream,
// cache and container (app/container.h), the audio and subtitle streams built from them, and
// the hand-off of those streams to the stream tree. The list owns everything; ClearAll
// frees it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/container.h"
#include "app/probe.h"
#include "app/streamentry.h"
#include "mux/muxjob.h"

class CAttribs;
class CHAPTERS;
class DISKFILESTREAM;
class LINECACHESTREAM;
class M2F2SECTORSTREAM;
class StreamTree;
class AUDIOSOURCE;
class SUBTITLESOURCE;

// One opened file (one line of the file list).
struct SourceListFile {
  int kind = SFK_NONE;
  std::string path;
  std::string line;         // "description, size: path"
  std::string description;
  int64_t size = 0;
  bool crcCheck = false;
  bool inUse = false;
  bool forceVbr = false;
  bool joinable = true;     // 0 once the file's audio waits in its container for joining
  bool selected = false;

  std::unique_ptr<DISKFILESTREAM> file;
  std::unique_ptr<M2F2SECTORSTREAM> sectors;
  std::unique_ptr<LINECACHESTREAM> cache;
  BYTESTREAM* stream = nullptr;  // what the container reads
  const ContainerKind* row = nullptr;  // the kind's table row; null for a CD image of no known kind
  std::unique_ptr<ContainerFile> container;

  SourceListFile();
  ~SourceListFile();
  SourceListFile(const SourceListFile&) = delete;
  SourceListFile& operator=(const SourceListFile&) = delete;
  // The list keeps its lines by value; what they own stays where it is when a line moves.
  SourceListFile(SourceListFile&&) noexcept;
  SourceListFile& operator=(SourceListFile&&) noexcept;

private:
  // Closes and frees what the line owns: the container before the streams it reads.
  void Release();
};

// One audio stream of the list; entry.source points at 'source'.
struct SourceListAudio {
  AudioStreamEntry entry;
  std::unique_ptr<AUDIOSOURCE> source;
  bool described = true;
  int fileIndex = -1;                 // file list line it came from (first file of a join)
  std::vector<int> files;             // every file of a join, in order (empty: fileIndex alone)
  int64_t size = 0;  // stored when the stream enters the tree
  int treeIndex = -1;                 // insertion index in the stream tree; -1 = not yet
};

struct SourceListSubtitle {
  SubtitleStreamEntry entry;
  std::unique_ptr<SUBTITLESOURCE> source;
  int fileIndex = -1;
  std::vector<int> files;  // every file of a join, in order (empty: fileIndex alone)
  int compression = 0;  // of the track in its file (1 = zlib), for the child text
  int treeIndex = -1;
};

// One video stream of the list: the video of one or more files joined (JoinFiles).
struct SourceListVideo {
  std::unique_ptr<VIDEOSOURCE> source;
  STREAMDESCRIPTION description;  // of the first file's stream
  int fileIndex = -1;             // first file of the join
  std::vector<int> files;         // every file of the join, in order
  std::string line;               // text of the video source list
};

// Results of AddFile.
enum : int {
  ADDFILE_MEDIA = 1,           // a media file; line holds the file list text
  ADDFILE_CHAPTERS = 2,        // a chapter XML file or I-frame list; chapters imported
  ADDFILE_NOT_RECOGNISED = 0,  // nothing matched: the caller tries it as a script
  ADDFILE_CANNOT_OPEN = -1,    // the file cannot be opened (nothing shown)
  ADDFILE_SOURCE_FAILED = -2,  // recognised, but its source or reader failed (message shown)
};

struct AddFileOptions {
  uint32_t openOptions = 0;   // OpenOptions bits of the window
  int maxChunkSize = 0;       // KiB: AVI chunks this large are implausible (OpenOptions bit 0); 0 = no limit
  bool addImmediately = true; // audio files go into the stream list at once
  // Containers (Matroska) without video: build their track streams at once (as a join of
  // the one file) instead of waiting for the video source builder.
  bool openMatroskaTracks = false;
  CHAPTERS* chapters = nullptr;  // receives imported chapter files
  // Progress of the whole-file AAC scan, per mille.
  std::function<void(int)> aacProgress;
};

struct AddFileResult {
  int code = ADDFILE_NOT_RECOGNISED;
  int kind = SFK_NONE;
  int fileIndex = -1;           // index in Files(), for ADDFILE_MEDIA
  std::string line;             // file list text
  std::string status;           // "Loaded File: %s"
  std::vector<int> audio;       // indices of new audio streams
  std::vector<int> subtitles;   // indices of new subtitle streams
  std::vector<int> video;       // indices of new video streams
  int chaptersAdded = 0;
};

class SourceList {
public:
  SourceList();
  ~SourceList();
  SourceList(const SourceList&) = delete;
  SourceList& operator=(const SourceList&) = delete;

  // Opens and classifies one file and builds its sources. Reads SETTING_INPUT_UNBUFFERED and
  // SETTING_INPUT_USE_CACHE from the settings.
  AddFileResult AddFile(const std::string& path, CAttribs& settings, const AddFileOptions& options);
  // Closes a file that is not in use; -1 when it is in use or the index is invalid.
  int RemoveFile(int index);
  // Frees every stream, source, reader, cache and file.
  void ClearAll();

  int FileCount() const { return int(files.size()); }
  SourceListFile* File(int i) { return i >= 0 && i < FileCount() ? &files[size_t(i)] : nullptr; }
  const SourceListFile* File(int i) const { return i >= 0 && i < FileCount() ? &files[size_t(i)] : nullptr; }
  // The file list itself, the one the window shows (MuxSession::files).
  std::vector<SourceListFile>& Files() { return files; }
  int AudioCount() const { return int(audio.size()); }
  // The streams are the list's; a const list still gives them to read (a job plan).
  SourceListAudio* Audio(int i) const { return i >= 0 && i < AudioCount() ? audio[size_t(i)].get() : nullptr; }
  int VideoCount() const { return int(video.size()); }
  SourceListVideo* Video(int i) const { return i >= 0 && i < VideoCount() ? video[size_t(i)].get() : nullptr; }
  int SubtitleCount() const { return int(subtitles.size()); }
  SourceListSubtitle* Subtitle(int i) const {
    return i >= 0 && i < SubtitleCount() ? subtitles[size_t(i)].get() : nullptr;
  }

  // Taking over streams built elsewhere (joining); the index of the new stream.
  int AddAudio(std::unique_ptr<SourceListAudio> a);
  int AddSubtitle(std::unique_ptr<SourceListSubtitle> s);
  int AddVideo(std::unique_ptr<SourceListVideo> v);

  // Streams in the order they were built: (STI_AUDIO or STI_SUBTITLE, index).
  const std::vector<std::pair<int, int>>& BuildOrder() const { return order; }

  // The I-frame lists of one drop are numbered on; ClearAll restarts the count.
  int& IFrameCounter() { return iFrameCounter; }

  // Tree lines of a stream, as the tree draws a top-level item.
  std::string AudioText(int i, bool collapsed, const std::string& languageCode,
                        const std::string& name);
  std::string SubtitleText(int i, bool collapsed, const std::string& languageCode,
                           const std::string& name);

private:
  std::vector<SourceListFile> files;
  // Streams hold pointers into the files' readers: they are freed first.
  std::vector<std::unique_ptr<SourceListAudio>> audio;
  std::vector<std::unique_ptr<SourceListSubtitle>> subtitles;
  std::vector<std::unique_ptr<SourceListVideo>> video;
  std::vector<std::pair<int, int>> order;
  int iFrameCounter = 0;

  // The streams of a file that enter the list when it is added (elementary files; audio
  // waits for joining unless it is added at once).
  int BuildFileStreams(SourceListFile& f, int index, const AddFileOptions& o, AddFileResult& r);
  int ImportChapterFile(BYTESTREAM* s, const AddFileOptions& o, AddFileResult& r);
};

// Stream tree hand-off. AddAudioToTree inserts a ticked top-level audio item at the end of
// the tree (name and language code from the source, the entry's delay and default flag,
// the file line) and stores the source's size in the stream; the tree's insertion index,
// or -1 for an invalid stream. AddSubtitleToTree likewise.
int AddAudioToTree(StreamTree& tree, SourceList& list, int audioIndex);
int AddSubtitleToTree(StreamTree& tree, SourceList& list, int subtitleIndex);
// Adds every stream that is not in the tree yet, audio before subtitles of the same file
// call, in the order they were built; the number added.
int FillStreamTree(StreamTree& tree, SourceList& list);
