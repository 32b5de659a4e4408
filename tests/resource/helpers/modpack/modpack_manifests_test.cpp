// The two modpack manifests: what they refuse, and the Modrinth writer's exact layout.

#include <gtest/gtest.h>

#include "resource/helpers/modpack/modpack_manifests.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

constexpr const char* kMinecraft = R"("minecraft":{"version":"1.20.1","modLoaders":[{"id":"forge-47.2.0","primary":true}])";

std::string curseforge(const std::string& ram, const std::string& rest = R"(,"overrides":"overrides")") {
  return std::string(R"({"name":"P","author":"A")") + rest + "," + kMinecraft + ram + R"(},"files":[]})";
}

TEST(ModpackManifestsTest, CurseForgeRefusals) {
  auto read = curseforge_manifest_deserialize(curseforge(R"(,"recommendedRam":8192)") + "\n\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->minecraft.recommended_ram, 8192u);
  EXPECT_FALSE(read->version);
  for (const std::string& ram : {std::string(R"(,"recommendedRam":-1)"), std::string(R"(,"recommendedRam":8192.5)"),
                                 std::string(R"(,"recommendedRam":"8192")"), std::string(R"(,"recommendedRam":4294967296)")}) {
    auto refused = curseforge_manifest_deserialize(curseforge(ram));
    ASSERT_FALSE(refused) << ram;
    EXPECT_NE(refused.error().find("line 1 column"), std::string::npos) << refused.error();
  }
  EXPECT_FALSE(curseforge_manifest_deserialize(curseforge("", "")));
  EXPECT_FALSE(curseforge_manifest_deserialize(curseforge("") + " x"));
}

TEST(ModpackManifestsTest, ModrinthReadAndWrite) {
  auto read = modrinth_manifest_deserialize(
      R"({"versionId":"1","name":"N","files":[{"path":"mods/a.jar","hashes":{"sha1":"s","sha512":"t"},"env":null,)"
      R"("downloads":[],"fileSize":1}],"dependencies":{"minecraft":"1.20.1","minecraft":"1.20.4"}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->format_version, 0u);
  EXPECT_EQ(read->dependencies.at("minecraft"), "1.20.4");
  EXPECT_FALSE(read->files[0].env);
  EXPECT_FALSE(modrinth_manifest_deserialize(R"({"game":null,"versionId":"1","name":"N","files":[],"dependencies":{}})"));
  EXPECT_FALSE(modrinth_manifest_deserialize(R"({"versionId":"1","name":"N","name":"M","files":[],"dependencies":{}})"));

  ModrinthManifest manifest;
  manifest.format_version = 1;
  manifest.game = "minecraft";
  manifest.version_id = "1.0.0";
  manifest.name = "Pack";
  manifest.dependencies["minecraft"] = "1.20.1";
  EXPECT_EQ(modrinth_manifest_serialize_pretty(manifest),
            "{\n  \"formatVersion\": 1,\n  \"game\": \"minecraft\",\n  \"versionId\": \"1.0.0\",\n  \"name\": \"Pack\",\n"
            "  \"summary\": null,\n  \"files\": [],\n  \"dependencies\": {\n    \"minecraft\": \"1.20.1\"\n  }\n}");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack

#include "resource/helpers/modpack/curseforge_loader.hpp"
#include "support/test_data.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

TEST(ModpackManifestsTest, RealPacksRead) {
  auto curseforge = curseforge_manifest_deserialize(test::read_data_file("modpacks/the-client-mods-1.18.1-2.0.0-fabric.manifest.json"));
  ASSERT_TRUE(curseforge) << curseforge.error();
  EXPECT_EQ(curseforge->minecraft.version, "1.18.1");
  EXPECT_FALSE(curseforge->files.empty());
  EXPECT_EQ(curseforge_mod_loader(curseforge->minecraft.mod_loaders).value(),
            (PackLoader{instance::ModLoaderType::Fabric, "0.12.11"}));
  auto modrinth = modrinth_manifest_deserialize(test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"));
  ASSERT_TRUE(modrinth) << modrinth.error();
  EXPECT_FALSE(modrinth->files.empty());
  EXPECT_TRUE(modrinth->dependencies.contains("fabric-loader"));
  // Written and read back, the same record.
  EXPECT_EQ(modrinth_manifest_deserialize(modrinth_manifest_serialize_pretty(*modrinth)).value(), *modrinth);
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
