// When the running process started, from the records of /proc.

#include "platform/process_start.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace olvex::platform {
namespace {

TEST(ProcessStartTest, ReadsTheBootTimeLine) {
  EXPECT_EQ(boot_time_from_proc_stat("cpu  1 2 3\nintr 5\nbtime 1765000000\nprocesses 9\n"), 1765000000);
  EXPECT_EQ(boot_time_from_proc_stat("btime 12"), 12);
  EXPECT_EQ(boot_time_from_proc_stat("cpu 1\nbtimex 5\n"), std::nullopt);
  EXPECT_EQ(boot_time_from_proc_stat(""), std::nullopt);
}

TEST(ProcessStartTest, ReadsTheStartFieldAfterTheCommandName) {
  const char* tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n";
  struct Case {
    std::string line;
    std::optional<unsigned long long> ticks;
  };
  const Case cases[] = {
      {"77 (olvex)" + std::string(tail), 424242},
      {"77 (a) (b c) d)" + std::string(tail), 424242},  // a command name with spaces and ")"
      {"77 (olvex) S 1 2 3", std::nullopt},
      {"77 olvex S 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(start_ticks_from_proc_pid_stat(c.line), c.ticks) << c.line;
}

TEST(ProcessStartTest, TheRunningProcessStartedBeforeNowAndAfterBoot) {
  const auto started = process_start_time();
  ASSERT_TRUE(started);
  const auto now = std::chrono::system_clock::now();
  EXPECT_LE(*started, now + std::chrono::seconds(1));
  EXPECT_GT(*started, now - std::chrono::hours(24 * 365));
}

}  // namespace
}  // namespace olvex::platform
