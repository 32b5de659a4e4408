// Recognising a pack manifest by its archive entry: only the two exact names, only UTF-8 text
// that parses as that platform's manifest.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/modpack/pack_manifest_entry.hpp"
#include "support/test_data.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

TEST(PackManifestEntryTest, OnlyTheExactNamesWithTheirOwnManifestsAreRecognised) {
  const std::string curseforge = test::read_data_file("modpacks/the-client-mods-1.18.1-2.0.0-fabric.manifest.json");
  const std::string modrinth = test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json");
  struct Case {
    const char* name;
    std::string bytes;
    const char* game;  // the recognised manifest's game version; null: none
  };
  const std::vector<Case> cases = {
      {"manifest.json", curseforge, "1.18.1"},
      {"modrinth.index.json", modrinth, "1.20.4"},
      {"Manifest.json", curseforge, nullptr},
      {"MODRINTH.INDEX.JSON", modrinth, nullptr},
      {"overrides/manifest.json", curseforge, nullptr},
      {"manifest.json", modrinth, nullptr},
      {"modrinth.index.json", curseforge, nullptr},
      {"manifest.json", "{not json", nullptr},
      {"manifest.json", curseforge + "\n{}", nullptr},
      {"modrinth.index.json", "\xff\xfe" + modrinth, nullptr},
  };
  for (const Case& c : cases) {
    const auto manifest = parse_pack_manifest_entry(c.name, c.bytes);
    if (c.game == nullptr) {
      EXPECT_EQ(manifest, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(manifest, nullptr) << c.name;
    auto game = manifest->client_version();
    ASSERT_TRUE(game) << c.name;
    EXPECT_EQ(*game, c.game) << c.name;
  }
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
