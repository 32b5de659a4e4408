// The order in which the platform sources are tried, by the resource strategy and the network
// region, and when the configuration cannot be read.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/api_source.hpp"

namespace olvex::resource::helpers {
namespace {

using enum ResourceApiSource;

TEST(ResourceSourceOrderTest, ByStrategyAndRegion) {
  struct Case {
    std::string strategy;
    bool mainland;
    ResourceSourceOrder order;
  };
  for (const Case& c : std::vector<Case>{
           {"official", false, {Official, Mcim}},
           {"official", true, {Official, Mcim}},
           {"auto", false, {Official, Mcim}},
           {"auto", true, {Mcim, Official}},
           {"mirror", false, {Mcim, Official}},
           {"mirror", true, {Mcim, Official}},
           {"", false, {Mcim, Official}},
           {"Official", false, {Mcim, Official}},
           {"AUTO", false, {Mcim, Official}},
           {" official", false, {Mcim, Official}},
       }) {
    launcher_config::ManagedLauncherConfig config;
    {
      auto locked = config.lock();
      ASSERT_TRUE(locked);
      (*locked)->download.resource.strategy = c.strategy;
      (*locked)->basic_info.is_china_mainland_ip = c.mainland;
      // The game-file strategy plays no part.
      (*locked)->download.source.strategy = c.strategy == "official" ? "mirror" : "official";
    }
    EXPECT_EQ(resource_source_order(config), c.order) << '"' << c.strategy << "\" " << c.mainland;
    // The lock is free again.
    EXPECT_TRUE(config.lock());
  }
}

TEST(ResourceSourceOrderTest, APoisonedConfigurationGivesTheMirrorFirst) {
  launcher_config::ManagedLauncherConfig config;
  {
    auto locked = config.lock();
    ASSERT_TRUE(locked);
    (*locked)->download.resource.strategy = "official";
    locked->poison();
  }
  EXPECT_EQ(resource_source_order(config), (ResourceSourceOrder{Mcim, Official}));
  EXPECT_EQ(resource_api_source_name(Official), "Official");
  EXPECT_EQ(resource_api_source_name(Mcim), "Mcim");
}

}  // namespace
}  // namespace olvex::resource::helpers
