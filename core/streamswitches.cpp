#include "core/streamswitches.h"

#include <atomic>

namespace {
std::atomic<bool> g_maySwitchToUnbuffered{false};
std::atomic<bool> g_readAheadRunning{false};
}  // namespace

void SetMaySwitchToUnbuffered(bool on) {
  g_maySwitchToUnbuffered.store(on, std::memory_order_relaxed);
}
bool GetMaySwitchToUnbuffered() { return g_maySwitchToUnbuffered.load(std::memory_order_relaxed); }
void SetReadAheadRunning(bool on) { g_readAheadRunning.store(on, std::memory_order_relaxed); }
bool GetReadAheadRunning() { return g_readAheadRunning.load(std::memory_order_relaxed); }
