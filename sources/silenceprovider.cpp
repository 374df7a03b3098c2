#include "sources/silenceprovider.h"

#include <atomic>

namespace {
std::atomic<SILENCEPROVIDERFACTORY> g_factory{nullptr};
}

void SetSilenceProviderFactory(SILENCEPROVIDERFACTORY factory) { g_factory = factory; }

std::unique_ptr<SILENCEPROVIDER> CreateSilenceProvider() {
  SILENCEPROVIDERFACTORY f = g_factory;
  return f ? f() : nullptr;
}
