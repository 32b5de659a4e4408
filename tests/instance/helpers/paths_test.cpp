// Where an instance's sub-directories resolve: isolation by lock, own and global settings, the
// shared folders, creation of what is missing, the by-id lookup and the argument's names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/paths.hpp"
#include "launcher_config/config_test_support.hpp"
#include "shell/shell_test_app.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance {
namespace {

namespace fs = std::filesystem;
using launcher_config::GameConfig;
using launcher_config::ManagedLauncherConfig;
using launcher_config::testing::TempDir;
using K = InstanceSubdirType;

// The fixture lays its paths out as root/versions/Pack, so the game root is the grandparent of
// version_path, and the expectations below are built from that relation.
class InstancePathsTest : public ::testing::Test {
 protected:
  Instance instance() const {
    Instance made;
    made.id = "i";
    made.version_path = root_ / "versions" / "Pack";
    return made;
  }
  // The guard is a temporary released at the end of this statement, so the lock is free again
  // before the same config is passed to a lookup.
  void set_global_isolation(bool on) { (*config_.lock())->global_game_config.version_isolation = on; }
  // Asks for a single kind. It uses EXPECT because a gtest ASSERT cannot leave a function that
  // returns a value; a failed lookup yields an empty path, which then fails the caller's
  // comparison as well.
  fs::path one(const Instance& instance, K kind) {
    const K kinds[] = {kind};
    auto paths = get_instance_subdir_paths(&config_, instance, kinds);
    EXPECT_TRUE(paths);
    return paths ? paths->front() : fs::path();
  }

  // Must stay ahead of root_ and version_dir_: members are initialised in declaration order, and
  // both paths are computed from this folder.
  TempDir tmp_;
  fs::path root_ = tmp_ / ".minecraft";
  fs::path version_dir_ = root_ / "versions" / "Pack";
  ManagedLauncherConfig config_;
};

TEST_F(InstancePathsTest, IsolationDecidesTheGameDirectory) {
  struct Case {
    std::string label;
    bool locked;
    bool use_own;
    std::optional<bool> own;  // the own settings' isolation, none: no own settings
    bool global;
    bool isolated;
  };
  // The lock wins first, then the own settings when they are in use and present, then the global
  // setting. For example, own settings wanted but missing with global true ends isolated, and the
  // same row with global false ends in the shared root.
  const std::vector<Case> cases = {
      {"locked beats every setting", true, true, false, false, true},
      {"own settings used", false, true, true, false, true},
      {"own settings used, off", false, true, false, true, false},
      {"own settings wanted but missing", false, true, std::nullopt, true, true},
      {"own settings wanted but missing, global off", false, true, std::nullopt, false, false},
      {"own settings present but not used", false, false, true, false, false},
      {"global alone", false, false, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Instance made = instance();
    made.isolation_locked = c.locked;
    made.use_spec_game_config = c.use_own;
    // A row without an own value leaves spec_game_config empty, which is a different state from
    // own settings that say off: the first falls back to the global setting, the second does not.
    if (c.own) {
      made.spec_game_config.emplace();
      made.spec_game_config->version_isolation = *c.own;
    }
    set_global_isolation(c.global);
    const fs::path game_dir = c.isolated ? version_dir_ : root_;
    EXPECT_EQ(one(made, K::Mods), game_dir / "mods");
    EXPECT_EQ(one(made, K::Root), game_dir);
    EXPECT_EQ(one(made, K::Saves), game_dir / "saves");
    EXPECT_EQ(one(made, K::ServerResourcePacks), game_dir / "server-resource-packs");
    EXPECT_EQ(one(made, K::Assets), root_ / "assets") << "shared whatever the isolation";
    EXPECT_EQ(one(made, K::Libraries), root_ / "libraries");
    // Natives lie in the version's folder in both modes, so this expects version_dir_ and not
    // game_dir.
    EXPECT_EQ(one(made, K::NativeLibraries), version_dir_ / platform::current_profile().natives_folder_name());
  }
}

TEST_F(InstancePathsTest, SeveralKindsComeInTheOrderAskedAndMissingFoldersAreMade) {
  set_global_isolation(true);
  // ShaderPacks is asked for twice, so the answer must hold one path per request, duplicates
  // included, and meeting a folder that was just made must not fail.
  const K kinds[] = {K::ShaderPacks, K::Assets, K::ShaderPacks, K::Screenshots, K::Schematics, K::ResourcePacks};
  const auto paths = get_instance_subdir_paths(&config_, instance(), kinds);
  ASSERT_TRUE(paths);
  const std::vector<fs::path> expected = {version_dir_ / "shaderpacks", root_ / "assets",
                                          version_dir_ / "shaderpacks", version_dir_ / "screenshots",
                                          version_dir_ / "schematics",  version_dir_ / "resourcepacks"};
  EXPECT_EQ(*paths, expected);
  for (const fs::path& path : expected) EXPECT_TRUE(fs::is_directory(path)) << path;

  // A folder that cannot be made is still answered.
  launcher_config::testing::write_text(root_ / "libraries", "a file in the way");
  EXPECT_EQ(one(instance(), K::Libraries), root_ / "libraries");
  // The file must survive the lookup, which may not replace it with a folder.
  EXPECT_TRUE(fs::is_regular_file(root_ / "libraries"));
}

TEST_F(InstancePathsTest, TheNativesFolderFollowsThePlatform) {
  const K kinds[] = {K::NativeLibraries};
  // The settings and the platform profile are arguments here, so the Windows name can be checked
  // while running on another system.
  const auto windows = resolve_instance_subdir_paths(instance(), GameConfig{}, kinds, platform::windows_profile());
  EXPECT_EQ(windows->front(), version_dir_ / "natives-windows-x86_64");
  const auto here = resolve_instance_subdir_paths(instance(), GameConfig{}, kinds, platform::linux_profile());
  // rfind with position 0 is a starts-with test; whatever follows the prefix is not compared.
  EXPECT_EQ(here->front().filename().string().rfind("natives-linux-", 0), 0u) << here->front();
}

TEST_F(InstancePathsTest, AVersionPathWithoutGrandparentGivesNothing) {
  const K kinds[] = {K::Mods};
  // In each of these paths the parent of the parent is empty. "Pack" has an empty parent already,
  // and "versions/" has the parent "versions", whose own parent is empty.
  for (const char* path : {"", "Pack", "versions/"}) {
    Instance made;
    made.version_path = path;
    EXPECT_FALSE(get_instance_subdir_paths(&config_, made, kinds)) << path;
  }
}

TEST_F(InstancePathsTest, LookupByIdUsesTheMapOnly) {
  ManagedInstanceMap instances;
  (*instances.lock())->emplace("i", instance());
  set_global_isolation(false);
  EXPECT_EQ(get_instance_subdir_path_by_id(instances, &config_, "i", K::Mods), root_ / "mods");
  EXPECT_FALSE(get_instance_subdir_path_by_id(instances, &config_, "other", K::Mods));
  // On disk but not in the map: a miss, no rescan.
  fs::create_directories(root_ / "versions" / "Other");
  EXPECT_FALSE(get_instance_subdir_path_by_id(instances, &config_, "Other", K::Root));

  // Through the application's managed state.
  shell::test::TestShell test_shell;
  shell::App app = test_shell.build();
  const shell::AppHandle handle = app.handle();
  // Neither the map nor the configuration is managed yet, so the lookup must answer with nothing
  // instead of failing on the absent state.
  EXPECT_FALSE(get_instance_subdir_path_by_id(handle, "i", K::Mods)) << "no map registered";
  handle.managed().emplace<ManagedInstanceMap>();
  handle.managed().emplace<ManagedLauncherConfig>();
  { (*handle.state<ManagedInstanceMap>().lock())->emplace("i", instance()); }
  { (*handle.state<ManagedLauncherConfig>().lock())->global_game_config.version_isolation = true; }
  // config_ still has isolation off while the application's own configuration has it on, so a path
  // under version_dir_ shows that the handle's configuration was used.
  EXPECT_EQ(get_instance_subdir_path_by_id(handle, "i", K::Saves), version_dir_ / "saves");
}

TEST_F(InstancePathsTest, ArgumentNamesAreExact) {
  EXPECT_EQ(instance_subdir_type_from_arg(json::Value("Mods")).value(), K::Mods);
  EXPECT_EQ(instance_subdir_type_from_arg(json::Value("ServerResourcePacks")).value(), K::ServerResourcePacks);
  // Besides the plain string, an object with the name as its single key and null as its value is
  // accepted.
  EXPECT_EQ(instance_subdir_type_from_arg(json::Value::object({{"NativeLibraries", nullptr}})).value(),
            K::NativeLibraries);
  // Matching is case-sensitive, and the error lists the accepted names in alphabetical order.
  const auto lower = instance_subdir_type_from_arg(json::Value("mods"));
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().to_string(),
            "unknown variant `mods`, expected one of `Assets`, `Libraries`, `Mods`, `NativeLibraries`, "
            "`ResourcePacks`, `Root`, `Saves`, `Schematics`, `Screenshots`, `ServerResourcePacks`, `ShaderPacks`");
  // The refused shapes are a key with a value other than null, two keys, no key, and values that
  // are neither string nor object.
  for (const json::Value& refused :
       {json::Value::object({{"Mods", 1}}), json::Value::object({{"Mods", nullptr}, {"Saves", nullptr}}),
        json::Value::object(), json::Value(3), json::Value(nullptr)}) {
    EXPECT_FALSE(instance_subdir_type_from_arg(refused)) << json::to_compact_string(refused);
  }
}

}  // namespace
}  // namespace olvex::instance
