// Real version files of every era, loaders included: each reads, each writer's output reads
// back equal, our own layout is a fixed point, and what was written is the file itself in the
// writer's layout, byte for byte, apart from the always-written members a file lacked.

#include <gtest/gtest.h>

#include <string>

#include "instance/version/client_info.hpp"
#include "support/test_data.hpp"
#include "write_back_expectation.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::version {
namespace {

using testing::expected_write_back;

class FixtureRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureRoundTrip, ReadsAndWritesBackTheFileByteForByte) {
  const std::string file = test::read_data_file(GetParam());
  auto info = read_client_info(file);
  ASSERT_TRUE(info) << info.error().to_string();
  EXPECT_FALSE(info->id.empty());

  const std::string pretty = write_client_info_pretty(*info);
  const std::string compact = write_client_info_compact(*info);
  for (const std::string* text : {&pretty, &compact}) {
    auto back = read_client_info(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, *info);
    EXPECT_EQ(write_client_info_pretty(*back), pretty);
    EXPECT_EQ(write_client_info_compact(*back), compact);
  }
  EXPECT_EQ(json::to_compact_string(json::parse(pretty).value()), compact);

  // Keys the record does not know ("complianceLevel", "_comment_", newer argument lists, a
  // loader library's "url") stay with their values, and every key keeps its place.
  const json::Value expected = expected_write_back(json::parse(file).value(), json::parse(compact).value(), "");
  EXPECT_EQ(compact, json::to_compact_string(expected));
  EXPECT_EQ(pretty, json::to_pretty_string(expected));
}

INSTANTIATE_TEST_SUITE_P(
    VersionFiles, FixtureRoundTrip,
    ::testing::Values("mojang/versions/1.6.4.json", "mojang/versions/1.8.9.json", "mojang/versions/1.12.2.json",
                      "mojang/versions/1.13.json", "mojang/versions/1.16.5.json", "mojang/versions/1.20.1.json",
                      "mojang/versions/1.21.4.json", "mojang/versions/24w14a.json", "mojang/versions/26.2.json",
                      "mojang/versions/3D Shareware v1.34.json", "mojang/versions/b1.7.3.json",
                      "loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json",
                      "loaders/forge/1.20.1-47.3.0/version.json", "loaders/neoforge/21.1.200/version.json"));

// Spot checks that the reader put each era's distinctive members where they belong.
TEST(FixtureContentTest, DistinctiveMembersOfEachEra) {
  auto old = read_client_info(test::read_data_file("mojang/versions/1.8.9.json")).value();
  EXPECT_TRUE(old.minecraft_arguments.has_value());
  EXPECT_FALSE(old.arguments.has_value());
  EXPECT_EQ(old.logging.client.type, "log4j2-xml");
  const auto twitch = std::find_if(old.libraries.begin(), old.libraries.end(),
                                   [](const LibrariesValue& l) { return l.name.starts_with("tv.twitch:twitch-platform"); });
  ASSERT_NE(twitch, old.libraries.end());
  ASSERT_TRUE(twitch->natives.has_value());
  EXPECT_EQ(*twitch->natives->find("windows"), "natives-windows-${arch}");

  auto modern = read_client_info(test::read_data_file("mojang/versions/1.20.1.json")).value();
  ASSERT_TRUE(modern.arguments.has_value());
  EXPECT_FALSE(modern.minecraft_arguments.has_value());
  EXPECT_EQ(modern.java_version, (JavaVersion{"java-runtime-gamma", 17}));
  EXPECT_EQ(modern.asset_index.id, "5");
  ASSERT_NE(modern.downloads.find("server"), nullptr);
  bool quick_play = false;
  for (const auto& item : modern.arguments->game) {
    for (const auto& rule : item.rules) {
      quick_play = quick_play || (rule.features && rule.features->is_quick_play_multiplayer == true);
    }
  }
  EXPECT_TRUE(quick_play);

  auto legacy = read_client_info(test::read_data_file("mojang/versions/1.6.4.json")).value();
  EXPECT_EQ(legacy.assets, "legacy");
  EXPECT_FALSE(legacy.java_version.has_value());
  EXPECT_EQ(legacy.logging, Logging{});

  auto fabric = read_client_info(test::read_data_file("loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json")).value();
  EXPECT_EQ(fabric.inherits_from, "1.20.1");
  EXPECT_FALSE(fabric.libraries.front().downloads.has_value());
  ASSERT_EQ(fabric.arguments->jvm.size(), 1u);
  EXPECT_EQ(fabric.arguments->jvm[0].value.front(), "-DFabricMcEmu= net.minecraft.client.main.Main ");
}

}  // namespace
}  // namespace olvex::instance::version
