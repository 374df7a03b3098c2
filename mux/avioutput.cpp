#include "mux/avioutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avi/avicodecs.h"
#include "avi/aviformat.h"
#include "core/attribs.h"
#include "core/messages.h"
#include "core/settingkeys.h"
#include "core/strutil.h"
#include "core/texts.h"
#include "mux/muxjob.h"
#include "mux/muxloop.h"

AviOutput::AviOutput(CAttribs& attribs) {
  openDml = attribs.GetInt(SETTING_AVI_OPENDML) != 0;
  legacy = openDml && attribs.GetInt(SETTING_AVI_LEGACY_INDEX) != 0;
  pattern = int(attribs.GetInt(SETTING_AVI_STDINDEX_PATTERN));
  interval = uint32_t(std::clamp<int64_t>(attribs.GetInt(SETTING_AVI_STDINDEX_INTERVAL), 1, 1073741824));
  haali = attribs.GetInt(SETTING_AVI_HAALI_MODE) != 0;
  riffSize = uint64_t(std::max<int64_t>(1, attribs.GetInt(SETTING_AVI_RIFF_AVI_SIZE))) * 1048576ull;
}

AviOutput::~AviOutput() = default;

int AviOutput::AddTrack(const OutputTrack& track) {
  const TrackFormat& f = track.format;
  std::vector<uint8_t> header;
  if (track.kind == TRACK_SUBTITLE) {
    AviSubtitleHeader().AppendTo(header);
    return AddAviStream(AVIW_SUBTITLE, std::move(header), {}, track.name, track.isDefault);
  }
  if (track.kind == TRACK_AUDIO) {
    AVIAUDIOHEADERS a;
    if (!AviAudioHeadersOf(f, a)) {
      error = "AVI has no form for audio track " + std::to_string(streams.size() + 1);
      return -1;
    }
    return AddAviStream(AVIW_AUDIO, a.Header(), a.Format(), track.name, track.isDefault);
  }
  AVIStreamHeader video;
  if (!AviVideoHeaderOf(f, video)) {
    error = "an AVI video stream needs its BITMAPINFOHEADER";
    return -1;
  }
  video.AppendTo(header);
  if (nsPerFrame == 0) nsPerFrame = f.frameDurationNs;
  return AddAviStream(AVIW_VIDEO, std::move(header), f.codecPrivate, track.name, true);
}

int AviOutput::AddAviStream(int kind, std::vector<uint8_t> header, std::vector<uint8_t> format, const std::string& name,
                            bool enabled) {
  Stream s;
  s.kind = kind;
  s.header = std::move(header);
  s.format = std::move(format);
  s.name = name;
  s.enabled = enabled;
  streams.push_back(std::move(s));
  return int(streams.size()) - 1;
}

int AviOutput::BeginFile(BYTESTREAM* out) {
  lastResult = AVIW_OK;
  error.clear();
  auto w = std::make_unique<AVIWRITER>();
  auto fail = [&](int rc) {
    lastResult = rc;
    (void)w->Close();
    return -1;
  };
  if (int rc = w->Open(out, 2, openDml ? AVIKIND_OPENDML : AVIKIND_STANDARD); rc != AVIW_OK) return fail(rc);
  if (int rc = w->SetStreamCount(int(streams.size())); rc != AVIW_OK) return fail(rc);
  w->SetChunkAlignment(chunkAlignment);
  w->SetLegacyIndex(legacy);
  w->SetHaaliMode(haali);
  lowOverhead = w->GetHaaliMode() ? 1 : 0;
  if (files == 0 && !title.empty()) w->SetTitle(title);
  w->SetSoftwareText(GetIdentificationText());
  if (pattern == 2) w->SetStdIndexInterval(interval);
  w->SetRiffAviSizeLimit(riffSize);
  w->SetNanoSecPerFrame(nsPerFrame);
  for (size_t i = 0; i < streams.size(); i++) {
    const Stream& s = streams[i];
    const int n = int(i);
    if (s.kind == AVIW_VIDEO) {
      (void)w->SetStreamHeader(n, s.header.data(), int(s.header.size()));
      (void)w->SetStreamFormat(n, s.format.data(), int(s.format.size()));
      continue;
    }
    if (int rc = w->SetStreamHeader(n, s.header.data(), int(s.header.size())); rc != AVIW_OK) return fail(rc);
    if (s.kind != AVIW_SUBTITLE) (void)w->SetStreamFormat(n, s.format.data(), int(s.format.size()));
    (void)w->SetStreamName(n, s.name);
    (void)w->SetStreamEnabled(n, s.enabled);
  }
  if (w->CheckHeaderRoom() != AVIW_OK) {
    error = FormatText(TXT_HEADER_TOO_LARGE, {StrFormat("%lld", static_cast<long long>(w->GetHeaderListSize()))});
    return fail(AVIW_ERR_HEADER);
  }
  writer = std::move(w);
  open = true;
  files++;
  lastResult = AVIW_OK;
  return 1;
}

bool AviOutput::MayEndBefore(const MediaPacket& packet) const {
  const bool video = packet.track >= 0 && packet.track < int(streams.size()) &&
                     streams[size_t(packet.track)].kind == AVIW_VIDEO;
  return !video || packet.key;
}

int AviOutput::WriteChunk(int track, const void* data, int size, bool key) {
  if (!open) return lastResult = AVIW_ERR_MODE;
  return lastResult = writer->WriteChunk(track, data, size, key ? AVIW_CHUNK_KEYFRAME : 0);
}

int AviOutput::WritePacket(const MediaPacket& packet) {
  return WriteChunk(packet.track, packet.Data(), int(packet.Size()), packet.key) == AVIW_OK ? 1 : -1;
}

int AviOutput::EndFile(bool complete) {
  if (!open) return -1;
  int rc = complete ? writer->FlushCache() : AVIW_OK;
  const int closeRc = writer->Close();
  if (rc == AVIW_OK) rc = closeRc;
  open = false;
  lastResult = rc;
  return rc == AVIW_OK ? 1 : -1;
}

int64_t AviOutput::FileSize() const { return open ? writer->GetPosition() : 0; }
