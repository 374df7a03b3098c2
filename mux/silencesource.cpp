#include "mux/silencesource.h"

#include <cstring>
#include <mutex>

#include "core/diskfilestream.h"

const std::vector<SILENCEFILE>& SILENCESOURCE::GetTable() {
  static const std::vector<SILENCEFILE> table = {
      {"FILL-6ch-384kbps.ac3", 1536, CODEC_AC3, 5, 48000, 384.0},
      {"FILL-6ch-448kbps.ac3", 1792, CODEC_AC3, 5, 48000, 448.0},
      {"FILL-2ch-192kbps.ac3", 768, CODEC_AC3, 2, 48000, 192.0},
      {"FILL-6ch-768kbps.dts", 1006, CODEC_DTS, 5, 48000, 754.5},
      {"FILL-6ch-1509kbps.dts", 2013, CODEC_DTS, 5, 48000, 1509.75},
  };
  return table;
}

namespace {
std::mutex folderLock;
std::string defaultFolder;
}  // namespace

void SILENCESOURCE::SetDefaultFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folderLock);
  defaultFolder = folder;
}

std::string SILENCESOURCE::GetDefaultFolder() {
  std::lock_guard<std::mutex> lock(folderLock);
  return defaultFolder;
}

std::unique_ptr<SILENCEPROVIDER> SILENCESOURCE::Create() {
  return std::make_unique<SILENCESOURCE>();
}

int SILENCESOURCE::GetFrame(void* lpDest, int iBufferSize) {
  if (iSelected < 0) return 0;
  const std::vector<uint8_t>& frame = frames[size_t(iSelected)];
  if (int(frame.size()) > iBufferSize) return 0;
  std::memcpy(lpDest, frame.data(), frame.size());
  return int(frame.size());
}

int SILENCESOURCE::Load(const std::string& folder) {
  const auto& table = GetTable();
  frames.assign(table.size(), {});
  iSelected = -1;
  int loaded = 0;
  for (size_t i = 0; i < table.size(); i++) {
    DISKFILESTREAM f;
    std::string path = folder + "/" + kFolder + "/" + table[i].lpName;
    if (f.Open(path, DFS_READ) != 1) continue;
    std::vector<uint8_t> buf(size_t(table[i].iFrameBytes));
    if (f.Read(buf.data(), table[i].iFrameBytes) == table[i].iFrameBytes) {
      frames[i] = std::move(buf);
      loaded++;
    }
    f.Close();
  }
  return loaded;
}

int SILENCESOURCE::GetLoadedCount() const {
  int n = 0;
  for (const auto& f : frames) n += f.empty() ? 0 : 1;
  return n;
}

int SILENCESOURCE::Select(int iCodec, int iChannels, int iSampleRate, double dBitRate) {
  const auto& table = GetTable();
  iSelected = -1;
  for (size_t i = 0; i < table.size() && i < frames.size(); i++) {
    const SILENCEFILE& e = table[i];
    if (frames[i].empty()) continue;
    if (e.iCodec == iCodec && e.iChannels == iChannels && e.iSampleRate == iSampleRate &&
        int64_t(e.dBitRate) == int64_t(dBitRate))
      iSelected = int(i);
  }
  return iSelected >= 0 ? 1 : 0;
}

int SILENCESOURCE::Read(void* lpDest, int iBufferSize, int64_t qwMicroSec,
                        int64_t* lpqwMicroSecRead, int64_t* lpqwNanoSecRead) {
  if (lpqwMicroSecRead) *lpqwMicroSecRead = 0;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = 0;
  if (iSelected < 0) return 0;
  const SILENCEFILE& e = GetTable()[size_t(iSelected)];
  const std::vector<uint8_t>& frame = frames[size_t(iSelected)];
  int64_t f = int64_t(e.iFrameBytes * 8000.0 / e.dBitRate);  // frame duration, µs
  int count = 1;
  if (qwMicroSec > 0 && f > 0 && (e.iCodec == CODEC_AC3 || e.iCodec == CODEC_DTS)) {
    int64_t q = qwMicroSec * 1000 / f;
    count = q == 1 ? 1 : (q % 2 ? 3 : 2);
  }
  int bytes = int(frame.size());
  while (count > 0 && int64_t(count) * bytes > iBufferSize) count--;
  uint8_t* dst = static_cast<uint8_t*>(lpDest);
  for (int i = 0; i < count; i++) std::memcpy(dst + i * bytes, frame.data(), frame.size());
  int64_t us = int64_t(count * double(e.iFrameBytes) * 8000.0 / e.dBitRate);
  if (lpqwMicroSecRead) *lpqwMicroSecRead = us;
  if (lpqwNanoSecRead) *lpqwNanoSecRead = us * 1000;
  return count * bytes;
}

void SILENCESOURCE::Close() {
  frames.clear();
  iSelected = -1;
}
