#include "platform/monitors.hpp"

#include <gtest/gtest.h>

namespace olvex::platform {
namespace {

TEST(MonitorList, StandsInWithOneFullHdMonitorAndTakesTheShellsList) {
  MonitorList list;
  ASSERT_TRUE(list.primary());
  EXPECT_EQ(*list.primary(), (MonitorInfo{0, 0, 1920, 1080, 1.0}));

  const MonitorInfo laptop{0, 0, 1920, 1040, 1.5};
  const MonitorInfo side{1920, -200, 2560, 1440, 1.0};
  list.replace({laptop, side});
  EXPECT_EQ(*list.primary(), laptop);
  EXPECT_EQ(list.monitors().size(), 2u);

  list.replace({});
  EXPECT_FALSE(list.primary());
}

}  // namespace
}  // namespace olvex::platform
