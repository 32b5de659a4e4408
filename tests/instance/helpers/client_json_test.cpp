// What a version JSON says about its instance: game version, loader and OptiFine, from the
// patches of a component profile or else from "clientVersion" and the library coordinates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/helpers/client_json.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::helpers {
namespace {

// The quotes keep an empty string, shown as '', apart from an absent value, shown as a dash.
std::string shown(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "-"; }

// "game | loader version | optifine", none as "-".
std::string summary_of(std::string_view json) {
  // A parse failure becomes part of the text, so the comparison fails with its cause in view.
  auto info = version::read_client_info(json);
  if (!info) return "unreadable: " + info.error().to_string();
  const ClientProfileSummary s = summarize_client_profile(*info);
  return shown(s.game_version) + " | " + std::string(mod_loader_type_fmt(s.loader_type)) + " " +
         shown(s.loader_version) + " | " + shown(s.optifine_version);
}

TEST(ClientProfileSummaryTest, RecognitionFromLibraries) {
  struct Case {
    std::string label;
    std::string json;
    std::string expected;
  };
  // Group and artifact choose the loader, and the first match in list order ends the search. For
  // Forge the version is cut after its first dash, so 1.20.1-47.2.0 gives 47.2.0, while 47 without
  // a dash is kept whole; LiteLoader's 1.12.2-SNAPSHOT is not cut. NeoForge ignores its library's
  // version and reads the value after its flag in the game arguments; without a value the loader
  // is still recognised, just with no version. The profile's own id is not taken as the game
  // version.
  const std::vector<Case> cases = {
      {"plain game", R"({"id":"1.20.1","libraries":[{"name":"com.mojang:brigadier:1.1.8"}]})", "- | Unknown - | -"},
      {"clientVersion is the game version", R"({"clientVersion":"1.19.2"})", "'1.19.2' | Unknown - | -"},
      {"first matching library decides",
       R"({"libraries":[{"name":"net.fabricmc:fabric-loader:0.15.7"},{"name":"net.minecraftforge:forge:1.20.1-47.2.0"}]})",
       "- | Fabric '0.15.7' | -"},
      {"forge version after its first dash", R"({"libraries":[{"name":"net.minecraftforge:forge:1.20.1-47.2.0"}]})",
       "- | Forge '47.2.0' | -"},
      {"fmlloader counts as forge", R"({"libraries":[{"name":"net.minecraftforge:fmlloader:47"}]})", "- | Forge '47' | -"},
      {"a classifier is not considered",
       R"({"libraries":[{"name":"net.minecraftforge:forge:1.20.1-47.2.0:universal"}]})", "- | Unknown - | -"},
      {"quilt", R"({"libraries":[{"name":"org.quiltmc:quilt-loader:0.26.0"}]})", "- | Quilt '0.26.0' | -"},
      {"liteloader", R"({"libraries":[{"name":"com.mumfrey:liteloader:1.12.2-SNAPSHOT"}]})",
       "- | LiteLoader '1.12.2-SNAPSHOT' | -"},
      {"neoforge by its group, version from the last flag pair",
       R"({"libraries":[{"name":"net.neoforged.fancymodloader:loader:4.0.41"}],
          "arguments":{"game":["--fml.forgeVersion","1","--fml.neoForgeVersion","21.1.65"],"jvm":[]}})",
       "- | NeoForge '21.1.65' | -"},
      {"neoforge flag as the last argument is ignored",
       R"({"libraries":[{"name":"net.neoforged:fancymodloader:1"}],"arguments":{"game":["--fml.neoForgeVersion"],"jvm":[]}})",
       "- | NeoForge - | -"},
      {"neoforge without arguments", R"({"libraries":[{"name":"net.neoforged:fancymodloader:1"}]})", "- | NeoForge - | -"},
      {"no OptiFine from libraries", R"({"libraries":[{"name":"optifine:OptiFine:1.20.1_HD_U_I5"}]})",
       "- | Unknown - | -"},
  };
  // The label is printed on failure, since the cases share this one assertion.
  for (const Case& c : cases) EXPECT_EQ(summary_of(c.json), c.expected) << c.label;
}

TEST(ClientProfileSummaryTest, RecognitionFromPatches) {
  struct Case {
    std::string label;
    std::string json;
    std::string expected;
  };
  // The three values follow different rules. The game version comes from the first "game" patch
  // that has one, so 1.12.2 beats the later 9. The loader is the first patch whose id names a real
  // loader, in any letter case and even without a version. For OptiFine the last patch wins: one
  // without a version replaces HD_U_I5 with an empty string, which still differs from having no
  // OptiFine.
  const std::vector<Case> cases = {
      {"patches outrank clientVersion and libraries",
       R"({"clientVersion":"1.8","libraries":[{"name":"net.fabricmc:fabric-loader:0.15.7"}],
          "patches":[{"id":"game","version":"1.20.1"},{"id":"FORGE","version":"47.2.0"}]})",
       "'1.20.1' | Forge '47.2.0' | -"},
      {"a game patch without version is passed over",
       R"({"patches":[{"id":"game"},{"id":"game","version":"1.12.2"},{"id":"game","version":"9"}]})",
       "'1.12.2' | Unknown - | -"},
      {"unknown ids and an Unknown loader keep the search going; the first real loader wins",
       R"({"patches":[{"id":"unknown","version":"x"},{"id":"mixins"},{"id":"neoforge","version":"21.1.1"},
          {"id":"fabric","version":"0.1"}]})",
       "- | NeoForge '21.1.1' | -"},
      {"the last optifine patch wins, empty without version",
       R"({"patches":[{"id":"optifine","version":"HD_U_I5"},{"id":"optifine"}]})", "- | Unknown - | ''"},
      {"a loader patch without version", R"({"patches":[{"id":"quilt"}]})", "- | Quilt - | -"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_of(c.json), c.expected) << c.label;
}

TEST(ClientProfileSummaryTest, LoaderProfilesAsTheirInstallersWriteThem) {
  EXPECT_EQ(summary_of(test::read_data_file("loaders/forge/1.20.1-47.3.0/version.json")), "- | Forge '47.3.0' | -");
  EXPECT_EQ(summary_of(test::read_data_file("loaders/neoforge/21.1.200/version.json")), "- | NeoForge '21.1.200' | -");
  EXPECT_EQ(summary_of(test::read_data_file("loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json")),
            "- | Fabric '0.14.21' | -");
  // The plain game's full library list must not be mistaken for a loader.
  EXPECT_EQ(summary_of(test::read_data_file("mojang/versions/1.20.1.json")), "- | Unknown - | -");
}

}  // namespace
}  // namespace olvex::instance::helpers
