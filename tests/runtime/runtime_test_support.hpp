#pragma once
// Shared helpers of the runtime tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/runtime.hpp"

namespace olvex::runtime::test {

inline std::unique_ptr<Runtime> make_runtime(Runtime::Options options = {.workers = 4}) {
  auto built = Runtime::create(options);
  EXPECT_TRUE(built) << (built ? "" : olvex_message(built.error()));
  return std::move(built).value();
}

// Polls until the condition holds; false after a generous limit. For waiting on other threads
// without assuming how fast they are.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sets a flag when destroyed: shows that a coroutine frame was torn down.
struct SetOnDestroy {
  std::atomic<bool>* flag;
  ~SetOnDestroy() { flag->store(true); }
};

}  // namespace olvex::runtime::test
