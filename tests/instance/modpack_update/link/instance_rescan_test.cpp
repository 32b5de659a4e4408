// Finding an instance by id: from the instance map, else from a private rescan that keeps only
// community instances and those whose install record names a target, fixing ids that clash.

#include <gtest/gtest.h>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/instance_rescan.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"

namespace olvex::instance::modpack_update {
namespace {

using helpers::testing::read_text;
using helpers::testing::write_text;
namespace fs = std::filesystem;

// Writes version folders with small config files, then looks instances up by id and compares the
// name or error that comes back. A lookup consults the shared instance map first and falls back to
// scanning the game directories, so tests fill the map, the disk or both to see which one
// answered. The clash tests call the scan directly and read the ids back from the files, because a
// replaced id has to be stored on disk as well as used as the key of the result.
constexpr std::string_view kIdA = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";
constexpr std::string_view kIdB = "5b1d1f5f-9e63-4c2f-8a4b-7d8e9f0a1b2c";

// Starts with one game directory, "Main"; tests add more when the order of directories matters.
class InstanceRescanTest : public helpers::testing::InstanceAppTest {
 protected:
  InstanceRescanTest() { main_ = add_game_dir("Main"); }

  // A version folder holding only its "olvexcfg.json": the rescan reads nothing else.
  fs::path instance_folder(const fs::path& game_dir, const std::string& name, std::string_view id,
                           std::string_view platform) {
    const fs::path folder = game_dir / "versions" / name;
    // An empty platform leaves the origin member out entirely, which makes the instance an
    // unlinked one.
    std::string origin = platform.empty() ? "" : R"(,"origin":{"platform":")" + std::string(platform) +
                                                     R"(","projectId":"p","versionId":"v","gameVersion":"1.20.1",)"
                                                     R"("loaderType":"Unknown","follow":true})";
    write_text(folder / "olvexcfg.json", R"({"id":")" + std::string(id) + "\"" + origin + "}");
    return folder;
  }
  static void write_record(const fs::path& folder, bool with_target) {
    CampusInstallRecord record;
    // This id matches none of the folders' ids, so a record is tied to its instance by the folder
    // it lies in.
    record.instance_id = "id";
    record.instance_name = "name";
    record.label = "label";
    record.phase = "waitingClient";
    if (with_target) record.target = InstallTarget{"1", "1.0", "https://example.invalid/p.zip", std::string(40, 'b')};
    ASSERT_TRUE(write_campus_install_record(folder, record));
  }
  // Gives the found instance's name or the error's message, so one string comparison covers both
  // outcomes.
  std::string lookup(std::string_view id) {
    auto found = run(instance_by_id(handle(), std::string(id)));
    return found ? found->name : found.error().message;
  }
  // Reads the id from disk again, so it shows what the scan stored and not what it returned.
  std::string id_in_file(const fs::path& folder) { return stored_record(folder).id; }

  fs::path main_;
};

TEST_F(InstanceRescanTest, WhichLinkedInstancesTheRescanFinds) {
  // Four folders cover the filter: a campus origin suffices alone; a record with a target does not
  // help without an origin; a modrinth origin with a record but no target is left out; a
  // curseforge origin with a target is found.
  instance_folder(main_, "campus", kIdA, "campus");
  const fs::path plain = instance_folder(main_, "plain", "6c2e2a6a-af74-4d3a-9b5c-8e9f0a1b2c3d", "");
  write_record(plain, true);
  const fs::path modrinth = instance_folder(main_, "modrinth", "7d3f3b7b-b085-4e4b-8c6d-9f0a1b2c3d4e", "modrinth");
  write_record(modrinth, false);
  const fs::path pending = instance_folder(main_, "pending", "8e4a4c8c-c196-4f5c-9d7e-0a1b2c3d4e5f", "curseforge");
  write_record(pending, true);
  // A game directory without "versions" gives nothing and does not stop the scan.
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.insert(c.local_game_directories.begin(), {"Gone", tmp_ / "gone"}); });

  EXPECT_EQ(lookup(kIdA), "campus");
  EXPECT_EQ(lookup("6c2e2a6a-af74-4d3a-9b5c-8e9f0a1b2c3d"), "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_EQ(lookup("7d3f3b7b-b085-4e4b-8c6d-9f0a1b2c3d4e"), "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_EQ(lookup("8e4a4c8c-c196-4f5c-9d7e-0a1b2c3d4e5f"), "pending");
  EXPECT_TRUE(map().empty()) << "the rescan leaves the map alone";

  // The game directory's name and the folder path are filled in by the scan, since the config file
  // holds neither.
  const Instance found = run(instance_by_id(handle(), std::string(kIdA))).value();
  EXPECT_EQ(found.version_path, main_ / "versions" / "campus");
  EXPECT_EQ(found.game_dir, "Main");
  EXPECT_EQ(found.origin->platform, OriginPlatform::Campus);
}

TEST_F(InstanceRescanTest, AnInstanceInTheMapIsAnsweredWithoutTheDisk) {
  Instance mapped;
  mapped.id = kIdA;
  mapped.name = "only-in-map";
  // This path does not exist and the folder below carries the same id under another name, so the
  // returned name tells whether the map or the disk answered.
  mapped.version_path = tmp_ / "nowhere";
  {
    // The guard lives in its own block so that the map is unlocked again before the lookup needs
    // it.
    auto guard = handle().state<ManagedInstanceMap>().lock();
    ASSERT_TRUE(guard);
    (*guard)->emplace(mapped.id, mapped);
  }
  instance_folder(main_, "campus", kIdA, "campus");
  EXPECT_EQ(lookup(kIdA), "only-in-map");
}

TEST_F(InstanceRescanTest, ClashingIdsGetFreshOnesStoredInTheirFiles) {
  const fs::path other_dir = add_game_dir("Other");
  // "Main" comes before "Other" in the configuration, so this folder is met first and keeps the
  // shared id, while the second gets a new one.
  const fs::path first = instance_folder(main_, "a", kIdA, "campus");
  const fs::path second = instance_folder(other_dir, "a", kIdA, "campus");
  // The map holds B for another folder, and the id of "kept" for its own folder.
  const fs::path known_elsewhere = instance_folder(main_, "b", kIdB, "campus");
  const fs::path kept = instance_folder(main_, "kept", "9f5b5d9d-d2a7-4a6d-8e8f-1b2c3d4e5f60", "campus");
  const fs::path malformed = instance_folder(main_, "malformed", "not-a-uuid", "campus");
  {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    ASSERT_TRUE(guard);
    Instance elsewhere;
    elsewhere.id = kIdB;
    elsewhere.version_path = tmp_ / "Other" / "versions" / "b";
    (*guard)->emplace(elsewhere.id, elsewhere);
    Instance same;
    same.id = "9f5b5d9d-d2a7-4a6d-8e8f-1b2c3d4e5f60";
    // The trailing slash is deliberate: a plain path comparison would call "kept/" and "kept"
    // different, and the instance would then lose its id to its own map entry.
    same.version_path = main_ / "versions" / "kept/";
    (*guard)->emplace(same.id, same);
  }

  // Five folders give five entries: "a", "b", "kept" and "malformed" in Main, and "a" in Other.
  // Were a clash not resolved, two of them would share one key.
  const InstanceMap scanned = scan_instances(handle());
  EXPECT_EQ(scanned.size(), 5u);
  EXPECT_EQ(id_in_file(first), kIdA);
  EXPECT_NE(id_in_file(second), kIdA);
  // The new id has to be the same in the file and in the result's key, or a later lookup by that
  // id would miss the folder.
  EXPECT_EQ(scanned.at(id_in_file(second)).version_path, second);
  EXPECT_NE(id_in_file(known_elsewhere), kIdB);
  EXPECT_EQ(scanned.at(id_in_file(known_elsewhere)).name, "b");
  EXPECT_EQ(id_in_file(kept), "9f5b5d9d-d2a7-4a6d-8e8f-1b2c3d4e5f60");
  EXPECT_TRUE(is_valid_instance_id(id_in_file(malformed)));
  EXPECT_EQ(scanned.at(id_in_file(malformed)).name, "malformed");
}

TEST_F(InstanceRescanTest, APoisonedMapFailsTheLookupAtOnce) {
  instance_folder(main_, "campus", kIdA, "campus");
  {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    ASSERT_TRUE(guard);
    guard->poison();
  }
  // The folder on disk would satisfy this lookup, but an unreadable map is reported and does not
  // lead to the rescan.
  EXPECT_EQ(lookup(kIdA), "poisoned lock: another task failed inside");
  // Inside the scan a poisoned map only means that no id counts as taken.
  EXPECT_EQ(scan_instances(handle()).size(), 1u);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
