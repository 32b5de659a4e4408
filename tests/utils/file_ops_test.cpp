// The step-counting fault file operations the crash and fault tests run on, used by operations
// that spread their file work over several threads: every step is counted once, and exactly
// the steps the mode names are refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "utils/file_ops.hpp"

namespace olvex::utils {
namespace {

TEST(StepFaultFileOpsTest, StepsFromManyThreadsAreEachCountedAndRefusedAsTheModeSays) {
  constexpr int kThreads = 8;
  constexpr int kStepsEach = 2000;
  constexpr std::size_t kTotal = std::size_t{kThreads} * kStepsEach;
  constexpr std::size_t kFaultStep = 5000;
  struct Case {
    StepFaultFileOps::Mode mode;
    std::size_t refused;
    bool stopped;
  };
  const Case cases[] = {{StepFaultFileOps::Mode::Fail, 1, false},
                        {StepFaultFileOps::Mode::Stop, kTotal - kFaultStep + 1, true}};
  for (const Case& c : cases) {
    StepFaultFileOps ops(kFaultStep, c.mode, ENOSPC);
    std::atomic<std::size_t> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kStepsEach; ++i) {
          // Admitted, the flush of no file fails on its own (EBADF); refused, it fails as set.
          auto synced = ops.sync(-1);
          if (!synced && synced.error().raw_os_error() == ENOSPC) refused.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ops.steps(), kTotal);
    EXPECT_EQ(refused.load(), c.refused);
    EXPECT_EQ(ops.stopped(), c.stopped);
  }
}

}  // namespace
}  // namespace olvex::utils
