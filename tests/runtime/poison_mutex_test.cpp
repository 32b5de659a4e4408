/*
 * Shows when PoisonMutex becomes poisoned and what later callers then get. A guard that is
 * destroyed by an exception thrown while it was held, or on which poison() was called, marks the
 * lock; after that lock() answers with an error instead of a guard. The lock is also tried from a
 * second thread, to prove that it was really let go.
 */
#include "runtime/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "utils/olvex_error.hpp"

namespace olvex::runtime {
namespace {

using Config = PoisonMutex<std::string>;

// Locks from another thread and reports whether the lock answered in time at all.
bool answers_from_another_thread(Config& config, bool& poisoned) {
  // True means lock() gave an error. A guard it may have given is a temporary and is dropped at
  // once, so this leaves the lock free.
  auto answer = std::async(std::launch::async, [&] { return !config.lock(); });
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return false;
  poisoned = answer.get();
  return true;
}

TEST(PoisonMutexTest, AHolderThatThrowsPoisonsTheLockAndLeavesItFree) {
  Config config("initial");
  try {
    // Declared inside the try block, so the unwinding destroys it while the exception is still in
    // flight.
    auto guard = config.lock().value();
    *guard = "half-written";
    throw std::runtime_error("failed while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(config.is_poisoned());
  auto again = config.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(olvex_message(again.error()), "poisoned lock: another task failed inside");
  // Every later lock says the same, and none of them waits for a holder that is gone.
  bool poisoned = false;
  ASSERT_TRUE(answers_from_another_thread(config, poisoned));
  EXPECT_TRUE(poisoned);
  ASSERT_TRUE(answers_from_another_thread(config, poisoned));
  EXPECT_TRUE(poisoned);
}

TEST(PoisonMutexTest, OnlyAFailingHolderPoisons) {
  struct Case {
    const char* name;
    void (*use)(Config&);
    bool poisons;
  };
  const Case cases[] = {
      {"plain use", [](Config& c) { *c.lock().value() = "changed"; }, false},
      {"explicit poison on a failure path",
       [](Config& c) {
         auto guard = c.lock().value();
         guard.poison();
       },
       true},
      {"locked and released inside a destructor during unwinding",
       [](Config& c) {
         // The guard in this destructor is taken when the unwinding has already begun and is
         // dropped normally, so an exception in flight is not by itself a reason to poison.
         struct TouchesOnUnwind {
           Config& config;
           ~TouchesOnUnwind() { *config.lock().value() = "cleanup"; }
         };
         try {
           TouchesOnUnwind touch{c};
           throw std::runtime_error("unrelated failure");
         } catch (const std::runtime_error&) {
         }
       },
       false},
      {"moved guard destroyed by unwinding",
       [](Config& c) {
         try {
           // The unwinding destroys both guards, and the one that was moved to must still poison
           // the lock.
           auto first = c.lock().value();
           auto moved = std::move(first);
           throw std::runtime_error("failed");
         } catch (const std::runtime_error&) {
         }
       },
       true},
  };
  for (const auto& c : cases) {
    Config config("initial");
    c.use(config);
    EXPECT_EQ(config.is_poisoned(), c.poisons) << c.name;
    bool poisoned = false;
    ASSERT_TRUE(answers_from_another_thread(config, poisoned)) << c.name;
    EXPECT_EQ(poisoned, c.poisons) << c.name;
  }
}

// A failed lock leaves the function early, with its error turned into the default error type of
// Result; otherwise the string is copied out before the guard goes.
utils::Result<std::string> read_config(Config& config) {
  OLVEX_TRY(auto guard, config.lock());
  return *guard;
}

TEST(PoisonMutexTest, ConvertsToTheCommandErrorText) {
  Config config("value");
  EXPECT_EQ(read_config(config).value(), "value");
  // The guard is a temporary that ends with this statement, so the next read finds the lock
  // poisoned but free.
  config.lock().value().poison();
  auto failed = read_config(config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace olvex::runtime
