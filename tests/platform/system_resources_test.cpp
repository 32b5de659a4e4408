/*
 * Checks that meminfo text parses into byte counts, first on stored samples and broken strings,
 * then on the machine running the tests, where only relations between the figures can be asserted.
 */
#include "platform/system_resources.hpp"

#include <gtest/gtest.h>

#include "support/test_data.hpp"

namespace olvex::platform {
namespace {

TEST(ParseMeminfo, ReadsTotalAndAvailableInBytes) {
  const auto status = parse_meminfo(test::read_data_file("platform/meminfo.txt"));
  ASSERT_TRUE(status);
  // The text gives kB of 1024 bytes, so 24682120 kB must come out as 25274490880 bytes.
  EXPECT_EQ(status->total, 24682120ull * 1024);
  EXPECT_EQ(status->available, 24159184ull * 1024);
}

TEST(ParseMeminfo, FallsBackToFreeMemoryOnOldKernels) {
  const auto status = parse_meminfo(test::read_data_file("platform/meminfo-before-3.14.txt"));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (MemoryStatus{2040000ull * 1024, 120000ull * 1024}));
}

TEST(ParseMeminfo, RefusesTextWithoutTheFigures) {
  // The 20-digit total is above 18446744073709551615, the largest 64-bit number, and must be
  // refused, not wrapped. The last text has a total but neither an available nor a free figure.
  for (const char* text : {"", "MemFree: 10 kB\n", "MemTotal: lots kB\nMemAvailable: 1 kB\n",
                           "MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n",
                           "MemTotal: 10 kB\n"}) {
    const auto status = parse_meminfo(text);
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(status.error(), "Failed to retrieve memory info");
  }
}

TEST(SystemResources, ReadsThisMachine) {
  const auto status = read_memory_status();
  ASSERT_TRUE(status);
  EXPECT_GT(status->total, 0u);
  EXPECT_LE(status->available, status->total);
  EXPECT_FALSE(read_memory_status("/nonexistent/meminfo"));

  const auto processors = logical_processor_count();
  ASSERT_TRUE(processors);
  EXPECT_GE(*processors, 1u);
}

}  // namespace
}  // namespace olvex::platform
