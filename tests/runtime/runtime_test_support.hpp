#pragma once
// Shared helpers of the runtime tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace olvex::runtime::test {

inline std::unique_ptr<Runtime> make_runtime(Runtime::Options options = {.workers = 4}) {
  auto built = Runtime::create(options);
  EXPECT_TRUE(built) << (built ? "" : olvex_message(built.error()));
  return std::move(built).value();
}

using olvex::test::eventually;

// Sets a flag when destroyed: shows that a coroutine frame was torn down.
struct SetOnDestroy {
  std::atomic<bool>* flag;
  ~SetOnDestroy() { flag->store(true); }
};

}  // namespace olvex::runtime::test
