// export_modpack through the real launcher (`olvex host`) on the fixture instances, in both
// formats, read back by Python's zipfile and unzip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_output.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_inspect.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;

json::Value text(const std::string& value) { return json::Value(value); }

json::Value string_list(const std::vector<std::string>& items) {
  json::Value out = json::Value::array({});
  for (const std::string& item : items) out.as_array().push_back(json::Value(item));
  return out;
}

// The parent folders are made first, because an ofstream does not create them.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// unzip -p writes only the entry's bytes to standard output. The single quotes protect spaces in
// the path and name, so neither may contain a single quote itself.
std::string entry_text(const fs::path& archive, const std::string& name) {
  return test::command_output("/usr/bin/unzip -p '" + archive.string() + "' '" + name + "'");
}

class ModpackExportHostTest : public ::testing::Test {
 protected:
  // The launcher's data folder and the game directory both lie under the temporary folder. The
  // config that ties them together has to be on disk before the host starts.
  ModpackExportHostTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
  }

  // The file names are relative to the instance's folder. The pack name and minimum memory given
  // here turn up again as name and MinMemAlloc in the exported instance.cfg.
  json::Value request(const std::string& id, const std::string& format, const fs::path& save,
                      const std::vector<std::string>& files) {
    return json::Value::object(
        {{"instanceId", text(id)},
         {"savePath", text(save.string())},
         {"options", json::Value::object({{"format", text(format)},
                                          {"name", text("Fixture Pack")},
                                          {"version", text("1.0.0")},
                                          {"minMemory", json::Value(std::uint64_t{1024})},
                                          {"noCreateRemoteFiles", json::Value(true)}})},
         {"files", string_list(files)}});
  }

  // Declared first, so the folder exists before the constructor body fills it and the paths below
  // point into it.
  test::TempDir tmp_;
  fs::path game_dir_;
  fs::path data_home_;
};

TEST_F(ModpackExportHostTest, BothFormatsOnFixtureInstances) {
  const fs::path fabric = test::fixture_version_path(game_dir_, test::kFixtureFabric);
  put(fabric / "mods/sodium.jar", "jar bytes");
  put(fabric / "config/sodium.toml", "x = 1\n");
  const fs::path mmc = test::fixture_version_path(game_dir_, test::kFixtureMultiMc);
  put(mmc / "mods/babric.jar", "babric");
  // This library lies in the game directory and not in the instance. The profile below refers to
  // it by its path under libraries, and the export must bring it in as libraries/local.jar.
  put(game_dir_ / "libraries/olvex-local/0a/local.jar", "local lib");
  // The JavaPath and the line break in the notes are there to be changed: the exported settings
  // must drop the first and turn the second into a space.
  put(mmc / "olvex-multimc-profile.json", R"({
    "schema": 2,
    "mmcPack": {"formatVersion": 1, "components": [{"uid": "net.minecraft", "version": "1.16.5", "important": true}]},
    "instanceCfg": {"InstanceType": "OneSix", "JavaPath": "/opt/java", "notes": "two\nlines"},
    "localPatches": {"org.example.patch": {"uid": "org.example.patch", "formatVersion": 1}},
    "localLibraries": [{"filename": "local.jar", "path": "olvex-local/0a/local.jar"}]
  })");

  test::HostDriver::Options options;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}};
  test::HostDriver host(options);
  auto listed = host.call("retrieve_instance_list");
  ASSERT_TRUE(listed.ok) << host.err_text();

  const fs::path modrinth_zip = tmp_.path() / "fabric.mrpack";
  // Four files are asked for but only two may be packed: the launcher's own olvexcfg.json and the
  // path that climbs out with ".." must be left out without failing the export.
  auto modrinth = host.call("export_modpack", request(std::string(test::kFixtureFabric.id), "Modrinth", modrinth_zip,
                                                      {"mods/sodium.jar", "config/sodium.toml", "olvexcfg.json",
                                                       "../1.20.1/olvexcfg.json"}));
  ASSERT_TRUE(modrinth.ok) << json::to_compact_string(modrinth.value) << host.err_text();
  EXPECT_TRUE(modrinth.value.is_null());
  test::InspectedZip zip = test::inspect_zip(modrinth_zip);
  ASSERT_TRUE(zip.readable) << zip.raw;
  EXPECT_EQ(zip.bad_entry, std::nullopt);
  // Three entries but one date and one method: they share a single timestamp, and 8 is the ZIP
  // number for deflate.
  EXPECT_EQ(zip.dates.size(), 1u);
  EXPECT_TRUE(zip.dirs.empty());
  EXPECT_EQ(zip.methods, std::vector<std::uint64_t>{8});
  // Order counts here: the index comes first, then the overrides in the order they were requested.
  EXPECT_EQ(zip.names(), (std::vector<std::string>{"modrinth.index.json", "overrides/mods/sodium.jar",
                                                   "overrides/config/sodium.toml"}));
  // A second, independent reader has to accept the archive as well.
  EXPECT_EQ(test::unzip_test_failures(modrinth_zip), "");
  auto index = json::parse(entry_text(modrinth_zip, "modrinth.index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->find("dependencies")->find("fabric-loader")->as_string(), "0.14.21");
  EXPECT_EQ(index->find("dependencies")->find("minecraft")->as_string(), "1.20.1");

  const fs::path mmc_zip = tmp_.path() / "mmc.zip";
  // This instance is built from components, which the Modrinth export refuses with an error code.
  // The same save path is then used for the MultiMC export that succeeds.
  auto refused = host.call("export_modpack", request(std::string(test::kFixtureMultiMc.id), "Modrinth", mmc_zip,
                                                     {"mods/babric.jar"}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, json::Value("MODPACK_EXPORT_COMPONENT_INSTANCE"));

  // The instance's folder is "mmc-pack": its "mmc-pack.json" is the version JSON, a launcher file.
  auto multimc = host.call("export_modpack", request(std::string(test::kFixtureMultiMc.id), "MultiMC", mmc_zip,
                                                     {"mods/babric.jar", "mmc-pack.json"}));
  ASSERT_TRUE(multimc.ok) << json::to_compact_string(multimc.value) << host.err_text();
  zip = test::inspect_zip(mmc_zip);
  ASSERT_TRUE(zip.readable) << zip.raw;
  EXPECT_EQ(zip.bad_entry, std::nullopt);
  // The generated files come first, then the patch and library named in the profile, and the
  // chosen mod goes under .minecraft.
  EXPECT_EQ(zip.names(), (std::vector<std::string>{"mmc-pack.json", "instance.cfg", ".packignore",
                                                   "patches/org.example.patch.json", "libraries/local.jar",
                                                   ".minecraft/mods/babric.jar"}));
  EXPECT_EQ(test::unzip_test_failures(mmc_zip), "");
  // InstanceType and notes come from the profile, name and the memory lines from the request.
  // Below the header the keys are in byte order, capitals before lower case.
  EXPECT_EQ(entry_text(mmc_zip, "instance.cfg"),
            "# Auto generated by Corvi Launcher\nInstanceType=OneSix\nMinMemAlloc=1024\nOverrideMemory=true\n"
            "name=Fixture Pack\nnotes=two lines\n");

  // A folder among the files fails the export and keeps what was at the save path.
  auto folder = host.call("export_modpack", request(std::string(test::kFixtureFabric.id), "MultiMC", modrinth_zip,
                                                    {"config"}));
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.value, json::Value("Failed to open " + (fabric / "config").string() + ": Is a directory (os error 21)"));
  // Still the index and two overrides from the first export, whose path this failed one was told
  // to write to.
  EXPECT_EQ(test::inspect_zip(modrinth_zip).count, 3u);

  // The input has to be closed before waiting, as that is what tells the host to finish.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::resource::commands
