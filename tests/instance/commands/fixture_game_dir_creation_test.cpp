// Creation and the loader change in the shared fixture game directory: the names its instances
// hold are refused in any letter case, a new modpack instance joins them at the next scan, and
// the loader change refuses its installer-made Forge version and switches a created instance.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "creation_test_support.hpp"
#include "instance/commands/instance_creation.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/version/client_info.hpp"
#include "support/fixture_game_dir.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

class FixtureGameDirCreationTest : public testing::CreationAppTest {
 protected:
  FixtureGameDirCreationTest() : fixture_(make_fixture()) {
    // The asset index of the served version JSON, as in the other game directory.
    testing::write_text(fixture_ / "assets" / "indexes" / "t5.json", read_text(game_dir_ / "assets" / "indexes" / "t5.json"));
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", fixture_}); });
  }

  CreateInstanceArgs args(const std::string& name) {
    CreateInstanceArgs a;
    a.directory = {"Fixture", fixture_};
    a.name = name;
    a.game = {"1.20.1", "release", "", official.url("/versions/1.20.1.json")};
    a.mod_loader = {ModLoaderType::Unknown, "", "", true, std::nullopt};
    return a;
  }
  fs::path make_fixture() {
    // The copy goes into "versions" of the folder, which must be there.
    fs::create_directories(tmp_ / "Fixture");
    return test::make_fixture_game_dir(tmp_ / "Fixture");
  }

  fs::path fixture_;
};

TEST_F(FixtureGameDirCreationTest, TakenNamesAreRefusedAndANewPackJoinsAtTheNextScan) {
  for (const char* taken : {"1.20.1", "CAMPUS-PACK", "Mmc-Pack", "1.20.1-FORGE-47.3.0"}) {
    auto refused = create(args(taken));
    ASSERT_FALSE(refused) << taken;
    EXPECT_EQ(refused.error().message, "CONFLICT_NAME_ERROR") << taken;
  }
  auto pack = args("Campus Two");
  pack.origin = ModpackOriginInput{OriginPlatform::Campus, "proj", "", "", {}, {}, ModLoaderType::Unknown, {}};
  auto created = create(pack);
  ASSERT_TRUE(created) << created.error().message;
  const fs::path folder = fixture_ / "versions" / "Campus Two";
  const auto record = modpack_update::read_campus_install_record(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->client_group, groups("game-client?Campus Two@").at(0).task_group);

  test::write_fixture_client_jar(folder / "Campus Two.jar", "1.20.1");
  run(helpers::refresh_instances(handle(), false));
  const InstanceMap instances = map();
  for (const test::FixtureInstance& known : test::kFixtureInstances) {
    EXPECT_EQ(instances.count(std::string(known.id)), 1u) << known.folder;
  }
  ASSERT_EQ(instances.count(*created), 1u);
  EXPECT_EQ(instances.at(*created).game_dir, "Fixture");
  EXPECT_EQ(instances.at(*created).origin->platform, OriginPlatform::Campus);
}

// The fixture's Forge version JSON is the installer's own, without patches: no change. An
// instance this launcher created has its game patch and takes the new loader.
TEST_F(FixtureGameDirCreationTest, AnInstallerMadeVersionIsRefusedAndACreatedOneIsSwitched) {
  auto created = create(args("Mine"));
  ASSERT_TRUE(created) << created.error().message;
  const fs::path mine = fixture_ / "versions" / "Mine";
  test::write_fixture_client_jar(mine / "Mine.jar", "1.20.1");
  run(helpers::refresh_instances(handle(), false));

  const fs::path forge = test::fixture_version_path(fixture_, test::kFixtureForge);
  const std::string forge_json = read_text(forge / "1.20.1-forge-47.3.0.json");
  testing::TestLoaderHost refused(handle(), std::string(test::kFixtureForge.id));
  auto refusal = run(helpers::loader_lifecycle::install_mod_loader_into_instance(refused, ModLoaderType::Fabric, "0.15.11"));
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error().message, "NOT_SUPPORT_CHANGE_MOD_LOADER");
  EXPECT_EQ(read_text(forge / "1.20.1-forge-47.3.0.json"), forge_json);

  testing::TestLoaderHost host(handle(), *created);
  host.pending = true;
  auto switched = run(helpers::loader_lifecycle::install_mod_loader_into_instance(host, ModLoaderType::Fabric, "0.15.11"));
  ASSERT_TRUE(switched) << switched.error().message;
  EXPECT_FALSE(host.pending.load());
  const auto json = *version::read_client_info(read_text(mine / "Mine.json"));
  ASSERT_EQ(json.patches.size(), 2u);
  EXPECT_EQ(json.patches[0].id, "game");
  EXPECT_EQ(json.patches[1].id, "fabric");
  EXPECT_EQ(json.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(stored_record(mine).mod_loader,
            (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Fabric, "0.15.11", std::nullopt}));
  EXPECT_EQ(groups("change-mod-loader?Fabric 0.15.11@").size(), 1u);
}

}  // namespace
}  // namespace olvex::instance::commands
