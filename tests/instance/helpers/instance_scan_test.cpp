// Discovery and refresh: a real-looking game directory with vanilla, loader and broken
// instances; duplicate ids; the selected instance; recovery of work a crash cut off.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/selected_instance.hpp"
#include "instance/helpers/unify_name.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "refresh_test_support.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::read_text;
using testing::write_client_jar;
using testing::write_instance_folder;
using testing::write_text;
namespace fs = std::filesystem;

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::vector<fs::path> kept_aside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(kBrokenInstanceConfigPrefix)) out.push_back(entry.path());
  }
  return out;
}

class InstanceScanTest : public testing::InstanceAppTest {
 protected:
  // The fixture game directory, copied, with the client jars it cannot carry as text.
  fs::path fixture_game_dir(const std::string& name) {
    const fs::path dir = add_game_dir(name);
    fs::copy(test::data_path("instance/gamedir"), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path versions = dir / "versions";
    write_client_jar(versions / "1.20.1" / "1.20.1.jar", "1.20.1");
    write_client_jar(versions / "fabric-loader-0.14.21-1.20.1" / "fabric-loader-0.14.21-1.20.1.jar", "1.20.1");
    write_client_jar(versions / "Forge 1.20.1" / "Forge 1.20.1.jar", "1.20.1");
    write_client_jar(versions / "neoforge-21.1.200" / "neoforge-21.1.200.jar", "1.21.1");
    write_client_jar(versions / "broken" / "broken.jar", "1.20.1");
    return dir;
  }
};

TEST_F(InstanceScanTest, DiscoversVanillaLoaderAndBrokenInstances) {
  const fs::path versions = fixture_game_dir("Main") / "versions";
  const std::string neoforge_bytes = read_text(versions / "neoforge-21.1.200" / "olvexcfg.json");
  run(refresh_instances(handle(), false));

  InstanceMap instances = map();
  std::set<std::string> names;
  for (const auto& [id, instance] : instances) {
    names.insert(instance.name);
    EXPECT_EQ(id, instance.id);
    EXPECT_TRUE(is_valid_instance_id(id)) << id;
    EXPECT_EQ(instance.game_dir, "Main");
    EXPECT_EQ(instance.version_path, versions / instance.name);
    // What the map holds is what the file holds.
    Instance stored = stored_record(instance.version_path);
    stored.game_dir = instance.game_dir;
    EXPECT_EQ(stored, instance) << instance.name;
  }
  // "broken" does not parse, "jar-only" has no version JSON, "json-only" no jar, "notes.txt" is
  // a file.
  EXPECT_EQ(names, (std::set<std::string>{"1.20.1", "1.20.1-forge-47.3.0", "fabric-loader-0.14.21-1.20.1",
                                          "neoforge-21.1.200"}));

  const Instance vanilla = by_name("1.20.1");
  EXPECT_EQ(vanilla.version, "1.20.1");  // from the client jar
  EXPECT_EQ(vanilla.mod_loader, (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Unknown, "", std::nullopt}));
  EXPECT_EQ(vanilla.icon_src, "/images/icons/JEIcon_Release.png");
  EXPECT_FALSE(vanilla.isolation_locked);  // isolated, but without a loader or a modpack

  // The user's settings survive; the stale Windows path is replaced by the folder's.
  const Instance fabric = by_name("fabric-loader-0.14.21-1.20.1");
  EXPECT_EQ(fabric.id, "6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b");
  EXPECT_EQ(fabric.display_name, "Survival with friends");
  EXPECT_EQ(fabric.description, "Our server pack");
  EXPECT_TRUE(fabric.starred);
  EXPECT_EQ(fabric.play_time, 86400u);
  EXPECT_EQ(fabric.mod_loader.loader_type, ModLoaderType::Fabric);
  EXPECT_EQ(fabric.mod_loader.version, "0.14.21");
  EXPECT_EQ(fabric.icon_src, "/images/icons/Fabric.png");
  EXPECT_TRUE(fabric.isolation_locked);

  // The Forge folder now carries its version JSON's id, and so do its files.
  const Instance forge = by_name("1.20.1-forge-47.3.0");
  EXPECT_FALSE(fs::exists(versions / "Forge 1.20.1"));
  EXPECT_TRUE(fs::exists(versions / "1.20.1-forge-47.3.0" / "1.20.1-forge-47.3.0.jar"));
  EXPECT_FALSE(fs::exists(versions / "1.20.1-forge-47.3.0" / "Forge 1.20.1.json"));
  EXPECT_EQ(forge.version, "1.20.1");
  EXPECT_EQ(forge.mod_loader.loader_type, ModLoaderType::Forge);
  EXPECT_EQ(forge.mod_loader.version, "47.3.0");
  EXPECT_EQ(forge.icon_src, "/images/icons/Anvil.png");

  // A file cut off mid-write is kept aside; what it still held is carried on.
  const Instance neoforge = by_name("neoforge-21.1.200");
  EXPECT_EQ(neoforge.id, "0e8f7a6b-5c4d-4e3f-9a1b-2c3d4e5f6a7b");
  EXPECT_EQ(neoforge.display_name, "NeoForge test");
  EXPECT_EQ(neoforge.play_time, 7200u);
  EXPECT_EQ(neoforge.version, "1.21.1");
  EXPECT_EQ(neoforge.mod_loader.loader_type, ModLoaderType::NeoForge);
  EXPECT_EQ(neoforge.mod_loader.version, "21.1.200");
  const auto aside = kept_aside(versions / "neoforge-21.1.200");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside.front()), neoforge_bytes);

  // A second refresh finds nothing to change: the same ids, and no file written again.
  std::map<std::string, ino_t> files;
  for (const auto& [id, instance] : instances) files[id] = inode_of(instance.version_path / "olvexcfg.json");
  run(refresh_instances(handle(), false));
  InstanceMap again = map();
  ASSERT_EQ(again.size(), instances.size());
  for (const auto& [id, instance] : again) {
    ASSERT_TRUE(files.contains(id)) << instance.name;
    EXPECT_EQ(inode_of(instance.version_path / "olvexcfg.json"), files[id]) << instance.name << " was rewritten";
    EXPECT_EQ(instance, instances.at(id));
  }
  EXPECT_EQ(kept_aside(versions / "neoforge-21.1.200").size(), 1u);
}

TEST_F(InstanceScanTest, DuplicateIdsKeepTheFirstInDirectoryThenNameOrder) {
  const std::string shared_id = "11111111-2222-4333-8444-555555555555";
  const std::string config = R"({"id":")" + shared_id + R"("})";
  const fs::path first = add_game_dir("First");
  const fs::path second = add_game_dir("Second");
  // In the second directory, listed later, "a" sorts before everything of the first.
  for (const auto& [dir, name] : std::vector<std::pair<fs::path, std::string>>{
           {second, "a"}, {first, "c"}, {first, "b"}}) {
    const fs::path folder = write_instance_folder(dir, name, R"({"id":")" + name + R"(","clientVersion":"1.20.1"})");
    write_text(folder / "olvexcfg.json", config);
  }
  run(refresh_instances(handle(), false));

  ASSERT_EQ(map().size(), 3u);
  EXPECT_EQ(by_name("b").id, shared_id);
  for (const std::string name : {"a", "c"}) {
    const Instance moved = by_name(name);
    EXPECT_NE(moved.id, shared_id) << name;
    EXPECT_TRUE(is_valid_instance_id(moved.id));
    EXPECT_EQ(stored_record(moved.version_path).id, moved.id) << name << "'s new id is not in its file";
  }
  EXPECT_EQ(by_name("a").game_dir, "Second");
  EXPECT_EQ(by_name("b").game_dir, "First");
}

TEST_F(InstanceScanTest, AnOlderFormSelectedIdIsTranslatedOnce) {
  fixture_game_dir("Main");
  config([](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = "Main:1.20.1"; });
  run(refresh_instances(handle(), false));

  const std::string id = by_name("1.20.1").id;
  EXPECT_EQ(selected_id(), id);
  bool announced = false;
  for (const shell::EmittedEvent& event : shell_.recorder->events()) {
    if (event.event != "config:partial-update") continue;
    announced = true;
    EXPECT_EQ(json::to_compact_string(event.payload),
              R"({"path":"states.shared.selectedInstanceId","value":"\")" + id + R"(\""})");
  }
  EXPECT_TRUE(announced);
  EXPECT_NE(read_text(tmp_ / "olvex.conf.json").find(id), std::string::npos);
}

TEST_F(InstanceScanTest, OlderFormIds) {
  InstanceMap instances;
  auto add = [&](std::string id, std::string dir, std::string name) {
    Instance instance;
    instance.id = id;
    instance.game_dir = std::move(dir);
    instance.name = std::move(name);
    instances.emplace(std::move(id), std::move(instance));
  };
  add("id-plain", "Main", "1.20.1");
  add("id-colon", "Main", "odd:name");
  add("id-other", "Other", "1.20.1");
  struct Case {
    std::string stored;
    std::string expected;  // the id named, or "" for none
  };
  const std::vector<Case> cases = {
      {"Main:1.20.1", "id-plain"},
      {"Other:1.20.1", "id-other"},
      {"Main:odd:name", "id-colon"},  // split at the first colon
      {"Main:1.20.2", ""},
      {"main:1.20.1", ""},  // compared exactly
      {"1.20.1", ""},       // no colon
      {"0E8F7A6B-5C4D-4E3F-9A1B-2C3D4E5F6A7B", ""},
  };
  for (const Case& c : cases) {
    const Instance* named = migrate_selected_instance_id(instances, c.stored);
    EXPECT_EQ(named ? named->id : "", c.expected) << c.stored;
  }
}

TEST_F(InstanceScanTest, WithoutGameDirectoriesTheMapEmptiesAndTheSelectionStays) {
  {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    (*guard)->emplace("gone", Instance{});
  }
  config([](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = "Main:1.20.1"; });
  run(refresh_instances(handle(), false));
  EXPECT_TRUE(map().empty());
  EXPECT_EQ(selected_id(), "Main:1.20.1");
}

// A directory that cannot be listed contributes nothing to the refresh; its own scan says why.
TEST_F(InstanceScanTest, AGameDirectoryWithoutVersionsIsLeftOut) {
  const fs::path main = fixture_game_dir("Main");
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Gone", tmp_ / "gone"}); });
  run(refresh_instances(handle(), false));
  EXPECT_EQ(map().size(), 4u);
  // The scan of one directory: by name in byte order ("1.20.1-forge" before "fabric").
  auto listed = run(scan_game_directory_instances(handle(), {"Main", main}));
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const Instance& instance : *listed) names.push_back(instance.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1.20.1", "1.20.1-forge-47.3.0", "fabric-loader-0.14.21-1.20.1",
                                             "neoforge-21.1.200"}));
  auto scanned = run(scan_game_directory_instances(handle(), {"Gone", tmp_ / "gone"}));
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error(), "No such file or directory (os error 2)");
}

// The launcher stopped at any step of a folder rename: the next refresh finds the instance
// whole, under the name its version JSON gives.
TEST_F(InstanceScanTest, ARenameCutOffAtAnyStepIsSettledByTheNextRefresh) {
  const fs::path dir = add_game_dir("Main");
  const std::string json = R"({"id":"New","clientVersion":"1.20.1"})";
  const fs::path old_folder = write_instance_folder(dir, "Old", json);
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  {
    testing::TempDir scratch;
    fs::copy(dir, scratch.path(), fs::copy_options::recursive);
    ASSERT_TRUE(unify_instance_name(scratch / "versions" / "Old", "New", counter));
  }
  for (std::size_t step = 1; step <= counter.steps(); ++step) {
    SCOPED_TRACE("stopped at step " + std::to_string(step));
    fs::remove_all(dir / "versions");
    write_instance_folder(dir, "Old", json);
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    (void)unify_instance_name(old_folder, "New", ops);

    run(refresh_instances(handle(), false));
    ASSERT_EQ(map().size(), 1u);
    const Instance instance = by_name("New");
    EXPECT_EQ(instance.version_path, dir / "versions" / "New");
    EXPECT_EQ(read_text(dir / "versions" / "New" / "New.jar"), "not a zip");
    EXPECT_EQ(read_text(dir / "versions" / "New" / "New.json"), R"({"id":"New","clientVersion":"1.20.1"})");
    EXPECT_FALSE(fs::exists(dir / "versions" / "Old"));
    EXPECT_FALSE(fs::exists(dir / "versions" / kUnifyJournalName));
  }
}

TEST_F(InstanceScanTest, TheStartUpRefreshMarksCutOffInstallsFailedAndStillUnifiesBusyFolders) {
  const fs::path dir = add_game_dir("Main");
  const fs::path folder = write_instance_folder(dir, "forge", R"({"id":"forge","clientVersion":"1.20.1"})");
  write_text(folder / "olvexcfg.json",
             R"({"modLoader":{"status":"Installing","loaderType":"Forge","version":"47.3.0"},)"
             R"("optifine":{"filename":"OptiFine.jar","version":"HD_U_I5","status":"Downloading"}})");
  write_text(folder / ".olvex-update" / "journal.json", "{}");

  run(refresh_instances(handle(), false));
  EXPECT_EQ(by_name("forge").mod_loader.status, ModLoaderStatus::Installing);
  EXPECT_EQ(by_name("forge").optifine->status, ModLoaderStatus::Downloading);

  {
    // Another modpack operation holds the folder: recovery is refused, unification goes on.
    auto held = modpack_update::lock_instance_for_update(folder);
    ASSERT_TRUE(held);
    run(refresh_instances(handle(), true));
  }
  const Instance forge = by_name("forge");
  EXPECT_EQ(forge.mod_loader, (ModLoader{ModLoaderStatus::DownloadFailed, ModLoaderType::Forge, "47.3.0", std::nullopt}));
  EXPECT_EQ(forge.optifine->status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(stored_record(folder).mod_loader.status, ModLoaderStatus::DownloadFailed);
  EXPECT_TRUE(fs::exists(folder / ".olvex-update" / "journal.json"));
  EXPECT_FALSE(modpack_update::is_instance_locked_for_update(folder));
}

// The start-up scan finishes what a crash cut off: an update still committing is undone, and a
// rollback stopped after giving its backup back is carried out, before the instance is listed.
TEST_F(InstanceScanTest, TheStartUpRefreshRecoversInterruptedUpdates) {
  const fs::path dir = add_game_dir("Main");
  const fs::path committing = write_instance_folder(dir, "committing", R"({"id":"committing","clientVersion":"1.20.1"})");
  const fs::path rolling = write_instance_folder(dir, "rolling", R"({"id":"rolling","clientVersion":"1.20.1"})");
  modpack_update::testing::UpdateScenario interrupted(committing);
  interrupted.commit();
  modpack_update::testing::UpdateScenario rolled(rolling);
  rolled.commit();
  rolled.mark_committed();
  modpack_update::clean_update_workspace(rolling, true);
  fs::rename(rolling / ".olvex-update/last-backup", rolling / ".olvex-update/backup");

  run(refresh_instances(handle(), true));
  // The scan settles the instance's own record after the undo put it back.
  auto without_record = [](modpack_update::testing::Tree tree) {
    tree.erase("olvexcfg.json");
    return tree;
  };
  for (const auto* update : {&interrupted, &rolled}) {
    SCOPED_TRACE(update->dir.string());
    EXPECT_EQ(without_record(update->tree()), without_record(update->undone_tree));
    for (const char* gone : {"journal.json", "backup", "last-backup"}) {
      EXPECT_FALSE(fs::exists(update->dir / ".olvex-update" / gone)) << gone;
    }
  }
  EXPECT_EQ(by_name("committing").name, "committing");
  EXPECT_EQ(by_name("rolling").name, "rolling");
}

}  // namespace
}  // namespace olvex::instance::helpers
