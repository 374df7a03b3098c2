// Frames of digital silence for a stream, from the silence files beside the program.
// The mux layer implements the provider and installs a factory; without one, sources
// fall back to repeating their own first frame.
#pragma once
#include <memory>
#include <string>

#include "sources/codecinfo.h"

class SILENCEPROVIDER {
public:
  virtual ~SILENCEPROVIDER() = default;
  // Loads the silence files of the program's folder; the number it could read.
  virtual int Load() = 0;
  // Selects the silence for a stream of the codec (CODEC_AC3, CODEC_DTS); 1 when a file
  // matches (bit rates match on their integer parts), else 0.
  virtual int Select(int iCodec, int iChannels, int iSampleRate, double dBitRate) = 0;
  // Copies the next silent frame of the selection: bytes, or 0 when none is selected or
  // it does not fit.
  virtual int GetFrame(void* lpDest, int iBufferSize) = 0;
};

using SILENCEPROVIDERFACTORY = std::unique_ptr<SILENCEPROVIDER> (*)();

// Installs the factory (null removes it). Set once at start-up, before sources are opened.
void SetSilenceProviderFactory(SILENCEPROVIDERFACTORY factory);
// A new provider from the installed factory, or null.
std::unique_ptr<SILENCEPROVIDER> CreateSilenceProvider();
