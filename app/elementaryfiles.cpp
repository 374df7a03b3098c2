#include "app/elementaryfiles.h"

#include "app/openoptions.h"
#include "app/probe.h"
#include "app/streamentry.h"
#include "core/messages.h"
#include "core/texts.h"
#include "sources/aacsource.h"
#include "sources/ac3source.h"
#include "sources/cbraudiosource.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/oggpage.h"
#include "sources/vorbissource.h"
#include "sources/wavfile.h"
#include "subtitles/subtitlesource.h"

namespace {

void ShowSourceFailure() { ShowMessage(GetText(TXT_AUDIO_SOURCE_FAILED), GetText(TXT_ERROR), MSG_ERROR); }

// A codec source over the stream, or null when the data is not of the codec.
template <class SOURCE>
std::unique_ptr<SOURCE> OpenCodec(BYTESTREAM* stream) {
  auto s = std::make_unique<SOURCE>();
  if (s->Open(stream) != 1) return nullptr;
  return s;
}

STREAMDESCRIPTION Describe(MEDIASOURCE& s, int type) {
  STREAMDESCRIPTION d;
  d.type = type;
  d.index = 0;
  d.codec = s.GetCodecInfo();
  d.name = s.GetName();
  d.language = s.GetLanguageCode();
  d.isDefault = s.IsDefault();
  return d;
}

}  // namespace

ElementaryAudioFile::ElementaryAudioFile(int k) : OneStreamFile(MEDIATYPE_AUDIO), kind(k) {}
ElementaryAudioFile::~ElementaryAudioFile() { Close(); }

void ElementaryAudioFile::Close() {
  // The source before the reader it reads.
  if (source) source->Close();
  source.reset();
  mpa = nullptr;
  aac = nullptr;
  if (ogg) ogg->Close();
  ogg.reset();
  if (wav) wav->Close();
  wav.reset();
}

int ElementaryAudioFile::Open(BYTESTREAM* stream, const ContainerOpen& o) {
  options = o;
  switch (kind) {
    case SFK_MPA:
      if (auto s = OpenCodec<MPEGAUDIOSOURCE>(stream)) {
        mpa = s.get();
        source = std::move(s);
      }
      break;
    case SFK_AC3: source = OpenCodec<AC3SOURCE>(stream); break;
    case SFK_DTS: source = OpenCodec<DTSSOURCE>(stream); break;
    case SFK_AAC:
      if (auto s = OpenCodec<AACSOURCE>(stream)) {
        aac = s.get();
        source = std::move(s);
      }
      break;
    case SFK_WAV: {
      auto w = std::make_unique<WAVFILE>();
      if (w->Open(stream, 1) == 1) {
        auto s = std::make_unique<CBRAUDIOSOURCE>();
        if (s->Open(w.get()) == 1 && s->GetAvgBytesPerSec() > 0) {
          wav = std::move(w);
          source = std::move(s);
        }
      }
      break;
    }
    case SFK_VORBIS: {
      auto pages = std::make_unique<OGGREADER>();
      if (pages->Open(stream) == 1) {
        auto s = std::make_unique<VORBISSOURCE>();
        if (s->Open(pages.get()) == 1) {
          ogg = std::move(pages);
          source = std::move(s);
        }
      }
      break;
    }
    default:
      break;
  }
  if (!source) {
    ShowSourceFailure();
    return -1;
  }
  source->SetName(StreamNameFromPath(o.path));
  if (kind == SFK_VORBIS) source->SetAVICompatible(false);
  description = Describe(*source, MEDIATYPE_AUDIO);
  description.channels = source->GetChannels();
  description.frequency = source->GetFrequency();
  return 1;
}

std::unique_ptr<AUDIOSOURCE> ElementaryAudioFile::OpenAudio(int n) {
  if (n != 0) return nullptr;
  mpa = nullptr;
  aac = nullptr;
  return std::move(source);
}

void ElementaryAudioFile::PrepareStreams() {
  const uint32_t openOptions = options.openOptions;
  const std::function<void(int)>& aacProgress = options.progress;
  if (mpa) {
    int mode = int((openOptions & OO_MP3_CBR_MASK) >> OO_MP3_CBR_SHIFT);
    if ((mode == 1 || mode == 2) && mpa->CheckCBR(1000) &&
        (mode == 2 ||
         ShowMessage(GetText(TXT_ASK_MP3_CBR), GetText(TXT_QUESTION), MSG_YESNO | MSG_QUESTION) == MSG_ANSWER_YES)) {
      bool cbr = mpa->CheckCBR(-1);
      if (cbr) mpa->SetCBR(true);
      if (openOptions & OO_MP3_CBR_RESULT) ShowMessage(GetText(cbr ? TXT_MP3_IS_CBR : TXT_MP3_IS_VBR), GetText(TXT_NOTE), MSG_INFO);
    }
  }
  if (aac && aac->Scan(aacProgress ? aacProgress : [](int) {}) == 0)
    ShowMessage("It is not recommended to put this AAC file into an AVI file!", GetText(TXT_WARNING), MSG_WARNING);
}

SubtitleTextFile::SubtitleTextFile() : OneStreamFile(MEDIATYPE_SUBTITLE) {}
SubtitleTextFile::~SubtitleTextFile() { Close(); }

void SubtitleTextFile::Close() {
  if (source) source->Close();
  source.reset();
}

int SubtitleTextFile::Open(BYTESTREAM* stream, const ContainerOpen& o) {
  auto sub = std::make_unique<SUBTITLES>();
  if (sub->Open(stream) != 1) {
    ShowSourceFailure();
    return -1;
  }
  sub->SetName(StreamNameFromPath(o.path));
  if (!sub->GetSkippedEntries().empty()) {
    const auto& skipped = sub->GetSkippedEntries();
    ShowMessage(FormatText(TXT_SUBTITLES_SKIPPED, {o.path, std::to_string(skipped.size()),
                                                  std::to_string(skipped.front().line), skipped.front().text}),
                GetText(TXT_WARNING), MSG_WARNING);
  }
  if (sub->GetEntryCount() == 0)
    ShowMessage(FormatText(TXT_SUBTITLES_NONE, {o.path}), GetText(TXT_WARNING), MSG_WARNING);
  source = std::move(sub);
  description = Describe(*source, MEDIATYPE_SUBTITLE);
  return 1;
}

std::unique_ptr<SUBTITLESOURCE> SubtitleTextFile::OpenSubtitle(int n) {
  if (n != 0) return nullptr;
  return std::move(source);
}

std::unique_ptr<ContainerFile> CreateElementaryAudioFile(int kind) {
  return std::make_unique<ElementaryAudioFile>(kind);
}
std::unique_ptr<ContainerFile> CreateSubtitleTextFile(int) { return std::make_unique<SubtitleTextFile>(); }
