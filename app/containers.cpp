// The table of file kinds. A new container is one row here (with its ContainerFile) and its
// SFK_ bit in app/probe.h.
#include "app/container.h"

#include "app/avicontainer.h"
#include "app/elementaryfiles.h"
#include "app/mkvcontainer.h"
#include "app/mp4container.h"
#include "app/probe.h"
#include "core/bytestream.h"
#include "core/texts.h"
#include "mp4/mp4reader.h"

namespace {

bool ProbeAvi(BYTESTREAM* s) { return ProbeRiff(s) == SFK_AVI; }
bool ProbeWav(BYTESTREAM* s) { return ProbeRiff(s) == SFK_WAV; }

}  // namespace

// The table keeps its columns.
// clang-format off
const std::vector<ContainerKind>& ContainerKinds() {
  static const std::vector<ContainerKind> rows = {
      // kind        description      type                 cache  ahead  join             max  probe              create                     codec
      {SFK_VORBIS,   "OGG/Vorbis",    TXT_TYPE_AUDIO,      4,     false, JOIN_ELEMENTARY, 1,   ProbeOgg,          CreateElementaryAudioFile},
      {SFK_MATROSKA, "MKV",           TXT_TYPE_CONTAINER,  8,     true,  JOIN_TRACKS,     0,   ProbeMatroska,     CreateMatroskaContainer},
      {SFK_MP4,      "MP4",           TXT_TYPE_CONTAINER,  8,     true,  JOIN_TRACKS,     0,   ProbeMp4,          CreateMp4Container},
      {SFK_SUBTITLE, "Subtitle",      TXT_TYPE_SUBTITLES,  4,     false, JOIN_NONE,       0,   ProbeSubtitleText, CreateSubtitleTextFile},
      {SFK_AVI,      "AVI",           TXT_TYPE_CONTAINER,  8,     true,  JOIN_TRACKS,     0,   ProbeAvi,          CreateAviContainer},
      {SFK_WAV,      "WAV",           TXT_TYPE_AUDIO,      4,     false, JOIN_NONE,       0,   ProbeWav,          CreateElementaryAudioFile},
      // Frame-based audio, tried by range in this order.
      {SFK_AC3,      "Dolby Digital", TXT_TYPE_AUDIO,      4,     false, JOIN_ELEMENTARY, 0,   nullptr,           CreateElementaryAudioFile, CODEC_AC3},
      {SFK_MPA,      "Audio - MP3",   TXT_TYPE_AUDIO,      4,     false, JOIN_ELEMENTARY, 0,   nullptr,           CreateElementaryAudioFile, CODEC_MPA},
      {SFK_AAC,      "AAC File",      TXT_TYPE_AUDIO,      4,     false, JOIN_ELEMENTARY, 0,   nullptr,           CreateElementaryAudioFile, CODEC_AAC},
      {SFK_DTS,      "DTS",           TXT_TYPE_AUDIO,      4,     false, JOIN_ELEMENTARY, 0,   nullptr,           CreateElementaryAudioFile, CODEC_DTS},
  };
  return rows;
}
// clang-format on

const ContainerKind* ContainerKindOf(int kind) {
  kind &= ~SFK_M2F2;
  for (const ContainerKind& r : ContainerKinds())
    if (r.kind == kind) return &r;
  return nullptr;
}

std::unique_ptr<ContainerFile> OpenByContent(BYTESTREAM* stream, const ContainerOpen& options) {
  const ContainerKind* row = ContainerKindOf(ProbeStreamKind(stream));
  if (!row || !row->create) return nullptr;
  stream->Seek(0);
  std::unique_ptr<ContainerFile> file = row->create(row->kind);
  if (!file || file->Open(stream, options) != 1) return nullptr;
  return file;
}
