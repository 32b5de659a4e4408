// Real version files of every era, loaders included: each reads, each writer's output reads
// back equal, our own layout is a fixed point, and what was written matches the file's JSON
// value except for the documented changes (unknown keys dropped, always-written members added
// with empty values, a loader library's "url" dropped, an item's single-string "value" written
// as a list).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "instance/version/client_info.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::version {
namespace {

// A value a writer adds for a member the file did not hold.
bool is_empty_default(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::String: return v.as_string().empty();
    case json::Value::Kind::U64: return v.as_u64() == 0;
    case json::Value::Kind::Array: return v.as_array().empty();
    case json::Value::Kind::Object:
      for (const auto& [key, member] : v.as_object()) {
        if (!is_empty_default(member)) return false;
      }
      return true;
    default: return false;
  }
}

struct Drops {
  std::set<std::string> anywhere;           // unknown keys the record never keeps
  std::set<std::string> in_library{"url"};  // keys of a library entry that are read past
};

// Compares the file's value with the written one; `where` names the member for messages and
// tells a library entry from others.
void expect_same(const json::Value& file, const json::Value& written, const std::string& where, const Drops& drops) {
  if (file.is_object() && written.is_object()) {
    const bool library = where.ends_with("libraries[]");
    for (const auto& [key, member] : written.as_object()) {
      if (const json::Value* original = file.find(key)) {
        expect_same(*original, member, where + "." + key, drops);
      } else {
        EXPECT_TRUE(is_empty_default(member)) << where << "." << key << " was added with content";
      }
    }
    for (const auto& [key, member] : file.as_object()) {
      if (written.find(key) != nullptr) continue;
      const bool dropped = drops.anywhere.count(key) > 0 || (library && drops.in_library.count(key) > 0) ||
                           member.is_null() || (key == "rules" && member.is_array() && member.as_array().empty());
      EXPECT_TRUE(dropped) << where << "." << key << " was lost";
    }
    return;
  }
  if (file.is_array() && written.is_array()) {
    ASSERT_EQ(file.as_array().size(), written.as_array().size()) << where;
    for (std::size_t i = 0; i < file.as_array().size(); ++i) {
      expect_same(file.as_array()[i], written.as_array()[i], where + "[]", drops);
    }
    return;
  }
  // An item's "value" given as one string is written as a list of that string.
  if (where.ends_with(".value") && file.is_string() && written.is_array() && written.as_array().size() == 1) {
    EXPECT_EQ(file, written.as_array().front()) << where;
    return;
  }
  EXPECT_TRUE(file == written) << where << ": " << json::to_compact_string(file) << " became "
                               << json::to_compact_string(written);
}

class FixtureRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureRoundTrip, ReadsWritesAndReadsBackEqual) {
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

  Drops drops;
  // "default-user-jvm" is a newer list of arguments beside "game" and "jvm".
  drops.anywhere = {"complianceLevel", "_comment_", "default-user-jvm"};
  expect_same(json::parse(file).value(), json::parse(compact).value(), "", drops);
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
