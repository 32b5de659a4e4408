// The instance record: its file form read and written back byte for byte, the defaults of an
// empty file, what a broken record is refused for, the compact form and the loader names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/models/instance.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance {
namespace {

// An instance as the launcher writes it: a Fabric instance from a Modrinth pack.
constexpr std::string_view kModpackInstance = R"({
  "id": "5d0e1f7c-3a4b-4c2d-9e8f-0a1b2c3d4e5f",
  "name": "Fabulously Optimized",
  "displayName": "FO 1.20.1 — Übersicht",
  "description": "Survival with \"friends\"\nsecond line",
  "iconSrc": "/images/icons/Fabric.png",
  "starred": true,
  "playTime": 340282366920938463463374607431768211455,
  "version": "1.20.1",
  "versionPath": "C:\\Users\\kelm\\AppData\\Roaming\\.minecraft\\versions\\Fabulously Optimized",
  "modLoader": {
    "status": "Installed",
    "loaderType": "Fabric",
    "version": "0.14.21",
    "branch": null
  },
  "optifine": null,
  "useSpecGameConfig": false,
  "specGameConfig": null,
  "modpackVersion": "5.4.1",
  "origin": {
    "platform": "modrinth",
    "projectId": "1KVo5zza",
    "versionId": "Xt0RBKBj",
    "gameVersion": "1.20.1",
    "loaderType": "Fabric",
    "follow": false,
    "packFormat": "modrinth"
  },
  "isolationLocked": true
})";

// A plain Forge instance with OptiFine and no origin.
constexpr std::string_view kForgeInstance = R"({
  "id": "",
  "name": "1.12.2-forge",
  "displayName": "",
  "description": "",
  "iconSrc": "/images/icons/Anvil.png",
  "starred": false,
  "playTime": 7260,
  "version": "1.12.2",
  "versionPath": "/home/kelm/.minecraft/versions/1.12.2-forge",
  "modLoader": {
    "status": "NotDownloaded",
    "loaderType": "Forge",
    "version": "14.23.5.2860",
    "branch": "1.12.x"
  },
  "optifine": {
    "filename": "OptiFine_1.12.2_HD_U_G5.jar",
    "version": "HD_U_G5",
    "status": "Downloading"
  },
  "useSpecGameConfig": false,
  "specGameConfig": null,
  "modpackVersion": null,
  "origin": null,
  "isolationLocked": false
})";

Instance read(std::string_view text) {
  Instance instance;
  auto done = codec::decode_text(text, instance);
  EXPECT_TRUE(done) << done.error().to_string();
  return instance;
}

TEST(InstanceRecordTest, FileFormReadsAndIsWrittenBackByteForByte) {
  for (std::string_view text : {kModpackInstance, kForgeInstance}) {
    const Instance instance = read(text);
    EXPECT_EQ(codec::encode_pretty(instance).value(), text);
  }
  const Instance fabric = read(kModpackInstance);
  EXPECT_EQ(fabric.play_time, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(fabric.display_name, "FO 1.20.1 — Übersicht");
  EXPECT_EQ(fabric.mod_loader.loader_type, ModLoaderType::Fabric);
  ASSERT_TRUE(fabric.origin);
  EXPECT_EQ(fabric.origin->pack_format, PackFormat::Modrinth);
  EXPECT_FALSE(fabric.origin->follow);
  const Instance forge = read(kForgeInstance);
  EXPECT_EQ(forge.mod_loader.branch, "1.12.x");
  EXPECT_EQ(forge.optifine->status, ModLoaderStatus::Downloading);
  EXPECT_EQ(forge.version_path, "/home/kelm/.minecraft/versions/1.12.2-forge");
}

TEST(InstanceRecordTest, OwnGameSettingsRoundTripAndTheGameDirectoryNeverLeavesMemory) {
  Instance instance = read(kForgeInstance);
  instance.use_spec_game_config = true;
  instance.spec_game_config.emplace();
  instance.spec_game_config->version_isolation = false;
  instance.game_dir = "Main directory";
  const std::string text = codec::encode_pretty(instance).value();
  EXPECT_EQ(text.find("gameDir"), std::string::npos);
  EXPECT_NE(text.find("\n  \"specGameConfig\": {\n    \""), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  Instance again = read(text);
  EXPECT_EQ(again.game_dir, "");
  again.game_dir = instance.game_dir;
  EXPECT_EQ(again, instance);

  const std::string compact = codec::encode_compact(instance).value();
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(compact.find("gameDir"), std::string::npos);
  Instance from_compact = read(compact);
  from_compact.game_dir = instance.game_dir;
  EXPECT_EQ(from_compact, instance);
}

TEST(InstanceRecordTest, EmptyObjectIsTheDefaultInstance) {
  const Instance instance = read("{}");
  EXPECT_EQ(instance, Instance{});
  EXPECT_EQ(instance.mod_loader.loader_type, ModLoaderType::Unknown);
  EXPECT_EQ(instance.mod_loader.status, ModLoaderStatus::Installed);
  EXPECT_FALSE(instance.mod_loader.branch);
  EXPECT_EQ(instance.play_time, 0u);
  EXPECT_TRUE(instance.version_path.empty());
  // Every member is written, none as null where it has a value; unknown keys are gone.
  const Instance extra = read(R"({"modLoader": {}, "future": [1, {"x": 2}], "also": {"a": null}})");
  EXPECT_EQ(extra, Instance{});
  EXPECT_EQ(codec::encode_compact(extra).value(),
            R"({"id":"","name":"","displayName":"","description":"","iconSrc":"","starred":false,"playTime":0,)"
            R"("version":"","versionPath":"","modLoader":{"status":"Installed","loaderType":"Unknown","version":"",)"
            R"("branch":null},"optifine":null,"useSpecGameConfig":false,"specGameConfig":null,)"
            R"("modpackVersion":null,"origin":null,"isolationLocked":false})");
}

TEST(InstanceRecordTest, OriginWithoutPackFormatIsWrittenWithoutTheKey) {
  const Instance instance = read(
      R"({"origin": {"platform": "campus", "projectId": "p", "versionId": "v", "gameVersion": "1.21.1",
                     "loaderType": "NeoForge"}})");
  ASSERT_TRUE(instance.origin);
  EXPECT_TRUE(instance.origin->follow);
  EXPECT_FALSE(instance.origin->pack_format);
  EXPECT_NE(codec::encode_compact(instance).value().find(
                R"("origin":{"platform":"campus","projectId":"p","versionId":"v","gameVersion":"1.21.1",)"
                R"("loaderType":"NeoForge","follow":true},)"),
            std::string::npos);
  // Null reads as none for the optional members.
  const Instance nulls =
      read(R"({"optifine": null, "origin": null, "specGameConfig": null, "modpackVersion": null,
               "modLoader": {"branch": null}, "name": "x"})");
  EXPECT_FALSE(nulls.optifine || nulls.origin || nulls.spec_game_config || nulls.modpack_version);
}

TEST(InstanceRecordTest, BrokenRecordsAreRefusedWhole) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {R"({"playTime": -1})", "out of range"},
      {R"({"playTime": 340282366920938463463374607431768211456})", "out of range"},
      {R"({"playTime": 1.5})", ""},
      {R"({"modLoader": null})", "invalid type"},
      {R"({"name": null})", "invalid type"},
      {R"({"starred": "yes"})", "invalid type"},
      {R"({"modLoader": {"loaderType": "forge"}})", "unknown variant `forge`, expected one of `Unknown`, `Fabric`"},
      {R"({"origin": {"platform": "Modrinth", "projectId": "p", "versionId": "v", "gameVersion": "g",
                      "loaderType": "Forge"}})",
       "unknown variant `Modrinth`"},
      {R"({"origin": {"platform": "modrinth", "projectId": "p", "versionId": "v", "loaderType": "Forge"}})",
       "missing field `gameVersion`"},
      {R"({"optifine": {"filename": "o.jar", "version": "HD_U"}})", "missing field `status`"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id`"},
      {R"({"modLoader": {"version": "1", "version": "2"}})", "duplicate field `version`"},
      {R"({} x)", "trailing characters"},
      {R"({"name": "x")", ""},
  };
  for (const Case& c : cases) {
    Instance instance;
    instance.name = "unchanged";
    const auto done = codec::decode_text(c.text, instance);
    ASSERT_FALSE(done) << c.text;
    EXPECT_NE(done.error().to_string().find(c.message_part), std::string::npos)
        << c.text << " -> " << done.error().to_string();
    EXPECT_EQ(instance.name, "unchanged") << "no partial record";
  }
}

TEST(InstanceRecordTest, EnumerationsAlsoReadFromTheOneKeyObjectForm) {
  const Instance instance = read(R"({"modLoader": {"loaderType": {"Quilt": null}, "status": {"Installing": null}}})");
  EXPECT_EQ(instance.mod_loader.loader_type, ModLoaderType::Quilt);
  EXPECT_EQ(instance.mod_loader.status, ModLoaderStatus::Installing);
  Instance refused;
  EXPECT_FALSE(codec::decode_text(R"({"modLoader": {"loaderType": {"Quilt": 1}}})", refused));
  EXPECT_FALSE(codec::decode_text(R"({"modLoader": {"loaderType": {"Quilt": null, "Forge": null}}})", refused));
}

TEST(InstanceRecordTest, LookAlikeSpellingsBelongToTheirOwnEnumerations) {
  OtherResourceSource source{};
  EXPECT_TRUE(codec::decode_text(R"("MultiMc")", source));
  EXPECT_EQ(source, OtherResourceSource::MultiMc);
  EXPECT_FALSE(codec::decode_text(R"("MultiMC")", source));
  ModpackExportFormat format{};
  EXPECT_TRUE(codec::decode_text(R"("MultiMC")", format));
  EXPECT_EQ(format, ModpackExportFormat::MultiMC);
  EXPECT_FALSE(codec::decode_text(R"("MultiMc")", format));
  PackFormat pack{};
  EXPECT_TRUE(codec::decode_text(R"("multimc")", pack));
  EXPECT_FALSE(codec::decode_text(R"("Modrinth")", pack));
  OriginPlatform platform{};
  EXPECT_TRUE(codec::decode_text(R"("curseforge")", platform));
  EXPECT_EQ(platform, OriginPlatform::Curseforge);
  EXPECT_EQ(codec::encode_compact(OtherResourceSource::CurseForge).value(), R"("CurseForge")");
}

TEST(InstanceRecordTest, LoaderNamesIgnoreCaseButNothingElse) {
  struct Case {
    std::string text;
    std::optional<ModLoaderType> expected;
  };
  const std::vector<Case> cases = {
      {"NeoForge", ModLoaderType::NeoForge}, {"FABRIC", ModLoaderType::Fabric},
      {"legacyforge", ModLoaderType::LegacyForge}, {"LiteLoader", ModLoaderType::LiteLoader},
      {"unknown", ModLoaderType::Unknown}, {"fabric-loader", std::nullopt},
      {" forge", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = mod_loader_type_from_str(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), "Unsupported ModLoaderType: " + c.text);
    }
  }
  EXPECT_EQ(mod_loader_type_fmt(ModLoaderType::NeoForge), "NeoForge");
  EXPECT_EQ(mod_loader_type_fmt(ModLoaderType::LegacyForge), "LegacyForge");
}

TEST(InstanceRecordTest, OwnGameSettingsApplyOnlyWhenUsedAndPresent) {
  Instance instance;
  EXPECT_EQ(own_game_config(instance), nullptr);
  instance.use_spec_game_config = true;
  EXPECT_EQ(own_game_config(instance), nullptr);
  instance.spec_game_config.emplace();
  EXPECT_EQ(own_game_config(instance), &*instance.spec_game_config);
  instance.use_spec_game_config = false;
  EXPECT_EQ(own_game_config(instance), nullptr);
}

}  // namespace
}  // namespace olvex::instance
