// Completion state of a READREQUEST, shared between the issuing stream and whatever
// completes the read (possibly another thread).
#pragma once
#include <atomic>
#include <memory>

#include "core/bytestream.h"
#include "platform/semaphore.h"

struct READREQUEST_IMPL {
  // Released once when the read has completed.
  std::shared_ptr<CountingSemaphore> sem = std::make_shared<CountingSemaphore>(0, 1);
  std::atomic<int> bytes{0};
};
