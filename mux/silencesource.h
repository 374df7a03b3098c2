// Frames of digital silence (AC3, DTS) shipped in the data folder; the AVI mux fills a
// positive audio delay with them, the AC3 source replaces damaged frames with them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/silenceprovider.h"

struct SILENCEFILE {
  const char* lpName;
  int iFrameBytes;
  int iCodec;
  int iChannels;      // as the sources report them
  int iSampleRate;
  double dBitRate;    // kbit/s
};

class SILENCESOURCE : public SILENCEPROVIDER {
public:
  static constexpr const char* kFolder = "silence files";
  static const std::vector<SILENCEFILE>& GetTable();

  // The data folder that Load() without arguments reads (the application sets it at
  // start-up), and a factory for SetSilenceProviderFactory that uses it.
  static void SetDefaultFolder(const std::string& folder);
  static std::string GetDefaultFolder();
  static std::unique_ptr<SILENCEPROVIDER> Create();

  // Loads every file of the table from <folder>/silence files; missing or short files
  // are skipped. Returns the number loaded.
  int Load(const std::string& folder);
  int Load() override { return Load(GetDefaultFolder()); }
  int GetLoadedCount() const;
  // Chooses the file for kind, channels, sample rate and bit rate (kbit/s, integer parts
  // compared; the last matching entry wins). 1 when one matched, else 0.
  int Select(int iCodec, int iChannels, int iSampleRate, double dBitRate) override;
  // One frame of the selection: bytes, or 0 when none is selected or it does not fit.
  int GetFrame(void* lpDest, int iBufferSize) override;
  bool HasSelection() const { return iSelected >= 0; }
  const std::vector<uint8_t>& GetFrame(int i) const { return frames[size_t(i)]; }

  // Silence for a requested duration (µs): 1 frame for 0 or one frame's worth, else 3
  // when the ratio is odd and 2 when even. Fills lpDest with whole frames that fit
  // iBufferSize and returns the bytes, with the duration in µs and ns.
  int Read(void* lpDest, int iBufferSize, int64_t qwMicroSec, int64_t* lpqwMicroSecRead,
           int64_t* lpqwNanoSecRead);
  void Close();

private:
  std::vector<std::vector<uint8_t>> frames;  // per table entry; empty = not loaded
  int iSelected = -1;
};
