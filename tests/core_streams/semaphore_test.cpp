#include <gtest/gtest.h>

#include <thread>

#include "platform/semaphore.h"

namespace {

TEST(NamedSemaphore, SameNameSameSemaphoreWhileHeld) {
  auto a = CreateNamedSemaphore("streams-test-sem", 1, 1);
  auto b = CreateNamedSemaphore("streams-test-sem", 5, 5);  // exists: counts are not reset
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(OpenNamedSemaphore("streams-test-sem").get(), a.get());
  EXPECT_TRUE(a->TryAcquire());
  EXPECT_FALSE(b->TryAcquire());
  EXPECT_FALSE(b->AcquireFor(10));
  std::thread t([b] { b->Release(); });
  a->Acquire();
  t.join();
  EXPECT_TRUE(a->Release());
  EXPECT_FALSE(a->Release());  // past the maximum
  a.reset();
  b.reset();
  EXPECT_EQ(OpenNamedSemaphore("streams-test-sem"), nullptr);
  auto name = RandomSemaphoreName(9);
  EXPECT_EQ(name.size(), 9u);
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

}  // namespace
