// A staged archive's form and game version as the staging compares them with the installed
// pack, on archives built by the test.

#include "resource/helpers/modpack/local_archive_inspection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace fs = std::filesystem;
using instance::PackFormat;
using instance::modpack_update::sources::LocalArchiveInfo;

TEST(LocalArchiveInspectionTest, FormAndGameVersionOfEachKindOfArchive) {
  test::TempDir dir;
  const std::string curseforge =
      R"({"minecraft": {"version": "1.20.1", "modLoaders": [{"id": "fabric-0.15.3", "primary": true}]}, "manifestType": "minecraftModpack", "manifestVersion": 1, "name": "CF", "author": "me", "files": [], "overrides": "overrides"})";
  const std::string modrinth =
      R"({"formatVersion": 1, "game": "minecraft", "versionId": "2.0", "name": "MR", "files": [], "dependencies": {"minecraft": "1.19.2", "fabric-loader": "0.15.3"}})";
  const std::string mmc_pack =
      R"({"components": [{"uid": "net.minecraft", "version": "1.16.5"}, {"uid": "net.fabricmc.fabric-loader", "version": "0.15.3"}], "formatVersion": 1})";
  struct Case {
    const char* name;
    std::vector<test::ZipItem> items;
    LocalArchiveInfo info;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"curseforge", {{"manifest.json", curseforge}}, {"1.20.1", PackFormat::Curseforge}, ""},
      {"modrinth", {{"modrinth.index.json", modrinth}}, {"1.19.2", PackFormat::Modrinth}, ""},
      {"multimc", {{"mmc-pack.json", mmc_pack}, {"instance.cfg", "name=X\n"}}, {"1.16.5", PackFormat::Multimc}, ""},
      {"no pack", {{"readme.txt", "hello"}}, {}, "any"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = test::write_zip(dir.path() / (std::string(c.name) + ".zip"), c.items);
    auto inspected = inspect_local_archive_file(archive);
    if (!c.error.empty()) {
      EXPECT_FALSE(inspected);
      continue;
    }
    ASSERT_TRUE(inspected) << inspected.error().message;
    EXPECT_EQ(*inspected, c.info);
  }
  EXPECT_FALSE(inspect_local_archive_file(dir.path() / "missing.zip"));
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
