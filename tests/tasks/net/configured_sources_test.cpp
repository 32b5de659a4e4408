#include "tasks/net/configured_sources.hpp"

#include <gtest/gtest.h>

#include "tasks/net/configured_clients.hpp"

namespace olvex::tasks::net {
namespace {

using launcher_config::LauncherConfig;
using launcher_config::ManagedLauncherConfig;

constexpr SourceType O = SourceType::Official;
constexpr SourceType M = SourceType::BMCLAPIMirror;

LauncherConfig config_with(std::string source, std::string resource, bool mainland) {
  LauncherConfig config;
  config.download.source.strategy = std::move(source);
  config.download.resource.strategy = std::move(resource);
  config.basic_info.is_china_mainland_ip = mainland;
  return config;
}

void poison(ManagedLauncherConfig& managed) {
  auto guard = managed.lock();
  ASSERT_TRUE(guard);
  guard->poison();
}

TEST(ConfiguredSources, EachStrategyGovernsItsOwnOrder) {
  EXPECT_EQ(source_priority_from_config(config_with("official", "mirror", false)), (SourcePriority{O, M}));
  EXPECT_EQ(source_priority_from_config_2(config_with("official", "mirror", false)), (SourcePriority{M, O}));
  EXPECT_EQ(source_priority_from_config(config_with("auto", "auto", true)), (SourcePriority{M, O}));
  EXPECT_EQ(source_priority_from_config_2(config_with("auto", "auto", false)), (SourcePriority{O, M}));
  // The defaults of a fresh configuration: "auto" outside the mainland.
  EXPECT_EQ(source_priority_from_config(LauncherConfig{}), (SourcePriority{O, M}));
}

TEST(ConfiguredSources, APoisonedConfigurationPutsTheMirrorFirst) {
  ManagedLauncherConfig managed(config_with("official", "official", false));
  EXPECT_EQ(get_source_priority(managed), (SourcePriority{O, M}));
  poison(managed);
  EXPECT_EQ(get_source_priority(managed), (SourcePriority{M, O}));
}

TEST(ConfiguredClients, SettingsComeFromTheConfigurationUnlessItsLockIsPoisoned) {
  LauncherConfig config;
  config.basic_info.launcher_version = "1.4.0";
  config.download.proxy = {true, launcher_config::ProxyType::Socks, "127.0.0.1", 1080};
  ManagedLauncherConfig managed(config);
  auto settings = client_settings_from_config(managed);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->launcher_version, "1.4.0");
  EXPECT_EQ(configured_proxy(*settings), "socks5h://127.0.0.1:1080");

  config.download.proxy.selected_type = launcher_config::ProxyType::Http;
  ManagedLauncherConfig http(config);
  EXPECT_EQ(configured_proxy(*client_settings_from_config(http)), "http://127.0.0.1:1080");

  config.download.proxy.port = 70000;
  ManagedLauncherConfig too_far(config);
  EXPECT_EQ(configured_proxy(*client_settings_from_config(too_far)), std::nullopt);

  config.download.proxy = {false, launcher_config::ProxyType::Http, "127.0.0.1", 8080};
  ManagedLauncherConfig disabled(config);
  EXPECT_EQ(configured_proxy(*client_settings_from_config(disabled)), std::nullopt);

  poison(managed);
  EXPECT_EQ(client_settings_from_config(managed), std::nullopt);
}

}  // namespace
}  // namespace olvex::tasks::net
