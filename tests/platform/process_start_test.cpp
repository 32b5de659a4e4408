// When the running process started, from the records of /proc.

#include "platform/process_start.hpp"
#include "platform/proc_pid_stat.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace olvex::platform {
namespace {

TEST(ProcessStartTest, ReadsTheBootTimeLine) {
  // The line is found by its name wherever it stands. The cases after it show that the last line
  // needs no line break, and that btimex does not match, since the whole name has to be btime.
  EXPECT_EQ(boot_time_from_proc_stat("cpu  1 2 3\nintr 5\nbtime 1765000000\nprocesses 9\n"), 1765000000);
  EXPECT_EQ(boot_time_from_proc_stat("btime 12"), 12);
  EXPECT_EQ(boot_time_from_proc_stat("cpu 1\nbtimex 5\n"), std::nullopt);
  EXPECT_EQ(boot_time_from_proc_stat(""), std::nullopt);
}

TEST(ProcessStartTest, ReadsTheFieldsAfterTheCommandName) {
  // Starts at field 3 of the stat line, the state. The number n stands in field n + 3, so the
  // parent's pid, 1, is field 4 and 424242 is field 22, the start time in clock ticks.
  const char* tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n";
  struct Case {
    std::string line;
    std::optional<char> state;
    std::optional<pid_t> ppid;
    std::optional<unsigned long long> ticks;
  };
  // The command name ends at the last closing bracket, so brackets inside it do no harm. A line
  // cut short keeps the fields before the cut, and a parent that is not a number leaves the state
  // readable. Only a line with no bracket or no state gives no result at all.
  const Case cases[] = {
      {"77 (olvex)" + std::string(tail), 'S', 1, 424242},
      {"77 (a) (b c) d)" + std::string(tail), 'S', 1, 424242},  // a command name with spaces and ")"
      {"77 (olvex) Z 9 2 3", 'Z', 9, std::nullopt},                // cut short before the start time
      {"77 (olvex) S", 'S', std::nullopt, std::nullopt},
      {"77 (olvex) S x 2", 'S', std::nullopt, std::nullopt},
      {"77 olvex S 1", std::nullopt, std::nullopt, std::nullopt},
      {"77 (olvex)", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto stat = parse_proc_pid_stat(c.line);
    // A failed parse is turned into three empty values, so one table covers both a missing result
    // and a result with missing fields.
    EXPECT_EQ(stat ? std::optional<char>(stat->state) : std::nullopt, c.state) << c.line;
    EXPECT_EQ(stat ? stat->ppid : std::nullopt, c.ppid) << c.line;
    EXPECT_EQ(stat ? stat->start_ticks : std::nullopt, c.ticks) << c.line;
  }
  // The running process's own line.
  const auto own = read_proc_pid_stat(::getpid());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->ppid, ::getppid());
  EXPECT_TRUE(own->start_ticks);
}

TEST(ProcessStartTest, TheRunningProcessStartedBeforeNowAndAfterBoot) {
  const auto started = process_start_time();
  ASSERT_TRUE(started);
  const auto now = std::chrono::system_clock::now();
  // The boot time in /proc/stat is in whole seconds, so a start counted from it may be off by a
  // fraction; the extra second allows for that.
  EXPECT_LE(*started, now + std::chrono::seconds(1));
  // A wide bound that still catches a start counted without the boot time, which would land in
  // 1970.
  EXPECT_GT(*started, now - std::chrono::hours(24 * 365));
}

}  // namespace
}  // namespace olvex::platform
