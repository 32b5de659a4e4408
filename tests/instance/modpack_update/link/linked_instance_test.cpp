// The linked view: when an instance counts as linked (with and without the staged-archive
// check), the view of every instance with an origin, and the facts derived from a view.

#include <gtest/gtest.h>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update {
namespace {

using helpers::testing::write_text;
namespace fs = std::filesystem;

// Puts instances with chosen origins into the shared map, lays out their update folders on disk,
// and asks three lookups whether each counts as linked. The map supplies the instance and its
// origin, while staged archives, install records and the backup journal come from files under the
// version folder. A view is therefore a copy of the map's entry, but the statuses derived from it
// follow the disk at the time of the call. The last test needs neither map nor disk and compares
// loaders and game versions directly.
const std::string kInstalled(40, 'a');
const std::string kStaged(40, 'b');

// What lies in the update folder: no target at all, a target for another archive with its file,
// one for the installed archive, or a target for another archive whose file is missing or is a
// folder.
enum class Staged { Nothing, Other, Installed, OtherWithoutFile, OtherAsFolder };

class LinkedInstanceTest : public helpers::testing::InstanceAppTest {
 protected:
  // An instance of the map with its own folder; `platform` none gives it no origin.
  fs::path add_instance(const std::string& id, std::optional<OriginPlatform> platform, std::string version_id) {
    Instance instance;
    instance.id = id;
    instance.name = id;
    instance.version_path = tmp_ / "versions" / id;
    // Shows up later as "currentLabel" in the encoded status.
    instance.modpack_version = "1.0";
    fs::create_directories(instance.version_path);
    if (platform) {
      instance.origin = InstanceOrigin{*platform, "p", std::move(version_id), "1.20.1", ModLoaderType::Fabric, true, {}};
    }
    // An entry already stored under this id is replaced, which lets a test change an instance
    // after a view of it was taken.
    auto guard = handle().state<ManagedInstanceMap>().lock();
    EXPECT_TRUE(guard);
    (*guard)->insert_or_assign(id, instance);
    return instance.version_path;
  }
  // Writes the target file first, then the archive it refers to. The two are separate so that a
  // target can exist without a usable archive.
  static void stage(const fs::path& folder, Staged staged) {
    const fs::path remote = folder / ".olvex-update" / "remote";
    if (staged == Staged::Nothing) return;
    // A local instance's version id is the hash of its installed archive, so using kInstalled here
    // means that nothing new is staged.
    const std::string& sha1 = staged == Staged::Installed ? kInstalled : kStaged;
    write_text(folder / ".olvex-update" / "local-target.json", R"({"sha1":")" + sha1 + R"(","label":"mine"})");
    if (staged == Staged::OtherAsFolder) {
      // The folder takes the archive's exact name, so a check for mere existence would wrongly
      // accept it.
      fs::create_directories(remote / (sha1 + ".zip"));
    } else if (staged != Staged::OtherWithoutFile) {
      write_text(remote / (sha1 + ".zip"), "PK");
    }
  }
  // "view", "none" or the error, for each of the three lookups.
  std::string outcome(boost::asio::awaitable<LinkedLookup> lookup) {
    // The result has two layers: an error if the lookup failed, else an optional that is empty
    // when the instance does not count as linked.
    auto found = run(std::move(lookup));
    if (!found) return found.error().message;
    return *found ? "view" : "none";
  }
  std::vector<std::string> lookups(const std::string& id) {
    // The order matches Case::expected: with the staged-archive check, without it, then the update
    // view.
    return {outcome(linked_instance(handle(), id, true)), outcome(linked_instance(handle(), id, false)),
            outcome(instance_for_update_view(handle(), id))};
  }
};

TEST_F(LinkedInstanceTest, WhenAnInstanceCountsAsLinked) {
  struct Case {
    const char* what;
    std::optional<OriginPlatform> platform;
    std::string version_id;
    bool campus_record;
    Staged staged;
    std::vector<std::string> expected;  // flag set, flag clear, update view
  };
  // Only "local, another archive staged" separates the first two lookups: the archive makes the
  // instance linked when the flag asks for the check and is ignored otherwise. The remaining local
  // rows show that an install record or an empty version id links without an archive. The update
  // view needs just an origin, so it is "none" in the first row alone.
  const Case cases[] = {
      {"no origin", std::nullopt, "", true, Staged::Other, {"none", "none", "none"}},
      {"local, installed, nothing staged", OriginPlatform::Local, kInstalled, false, Staged::Nothing,
       {"none", "none", "view"}},
      {"local, another archive staged", OriginPlatform::Local, kInstalled, false, Staged::Other, {"view", "none", "view"}},
      {"local, the installed archive staged", OriginPlatform::Local, kInstalled, false, Staged::Installed,
       {"none", "none", "view"}},
      {"local, staged archive missing", OriginPlatform::Local, kInstalled, false, Staged::OtherWithoutFile,
       {"none", "none", "view"}},
      {"local, staged archive a folder", OriginPlatform::Local, kInstalled, false, Staged::OtherAsFolder,
       {"none", "none", "view"}},
      {"local, with a campus install record", OriginPlatform::Local, kInstalled, true, Staged::Nothing,
       {"view", "view", "view"}},
      {"local, nothing installed yet", OriginPlatform::Local, "", false, Staged::Nothing, {"view", "view", "view"}},
      {"campus", OriginPlatform::Campus, "42", false, Staged::Nothing, {"view", "view", "view"}},
      {"modrinth with a staged archive", OriginPlatform::Modrinth, "v1", false, Staged::Other, {"view", "view", "view"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh id gives each case its own folder, so files staged for one row cannot affect the
    // next.
    const std::string id = "instance-" + std::to_string(++n);
    const fs::path folder = add_instance(id, c.platform, c.version_id);
    stage(folder, c.staged);
    if (c.campus_record) {
      CampusInstallRecord record;
      record.instance_id = id;
      record.instance_name = id;
      record.label = "label";
      record.phase = "failed";
      ASSERT_TRUE(write_campus_install_record(folder, record));
    }
    EXPECT_EQ(lookups(id), c.expected) << c.what;
  }
  // An unknown id is an error in all three lookups, distinct from the "none" of an instance that
  // exists but is not linked.
  EXPECT_EQ(lookups("missing"), std::vector<std::string>(3, "INSTANCE_NOT_FOUND_BY_ID"));
}

TEST_F(LinkedInstanceTest, TheViewCopiesTheInstanceAtTheMomentItIsBuilt) {
  add_instance("campus", OriginPlatform::Campus, "42");
  auto view = run(linked_instance(handle(), "campus", true)).value();
  ASSERT_TRUE(view);
  // Overwrites the map's entry under the same id. A view that referred to the map would now show
  // Modrinth and "43".
  add_instance("campus", OriginPlatform::Modrinth, "43");
  EXPECT_EQ(view->origin.platform, OriginPlatform::Campus);
  EXPECT_EQ(view->instance.origin->version_id, "42");
  EXPECT_EQ(view->directory, tmp_ / "versions" / "campus");
}

TEST_F(LinkedInstanceTest, StatusBasesAndTheRollbackSign) {
  const fs::path folder = add_instance("local", OriginPlatform::Local, kInstalled);
  stage(folder, Staged::Other);
  const LinkedInstance view = run(linked_instance(handle(), "local", true)).value().value();
  // Pins member names, their order and the explicit nulls. canRollBack is false because no backup
  // journal exists yet.
  EXPECT_EQ(codec::encode_compact(base_update_status(UpdateStatus::UpToDate, view)).value(),
            R"({"status":"upToDate","follow":true,"currentLabel":"1.0","latestVersionId":null,"latestLabel":null,)"
            R"("reason":null,"canRollBack":false,"localChanges":null,"unlinked":false})");

  // The view is not rebuilt after this write, so the rollback sign must be looked up on disk for
  // each status.
  write_text(folder / ".olvex-update" / "last-backup" / "journal.json", "{}");
  EXPECT_TRUE(base_update_status(UpdateStatus::Paused, view).can_roll_back);
  // The journal is still there, yet the staged status leaves the rollback sign off; id and label
  // come from the target file.
  const UpdateCheckStatus staged = staged_local_update_status(view);
  EXPECT_EQ(staged.status, UpdateStatus::Available);
  EXPECT_EQ(staged.latest_version_id, kStaged);
  EXPECT_EQ(staged.latest_label, "mine");
  EXPECT_FALSE(staged.can_roll_back) << "a staged archive is never rolled back to";

  // With the target gone, the status still gets built, but without id and label.
  fs::remove(folder / ".olvex-update" / "local-target.json");
  const UpdateCheckStatus nothing = staged_local_update_status(view);
  EXPECT_FALSE(nothing.latest_version_id);
  EXPECT_FALSE(nothing.latest_label);

  // The file has to go first, because a folder cannot be created under a name that a file holds.
  fs::remove(folder / ".olvex-update" / "last-backup" / "journal.json");
  fs::create_directories(folder / ".olvex-update" / "last-backup" / "journal.json");
  EXPECT_FALSE(base_update_status(UpdateStatus::Paused, view).can_roll_back) << "a folder is no journal";
}

TEST(LinkedInstanceFacts, LoaderChangesAndTheSameLine) {
  const BaselineLoader fabric{ModLoaderType::Fabric, "0.15.0"};
  EXPECT_FALSE(loader_change_between(fabric, fabric));
  const BaselineLoader newer{ModLoaderType::Fabric, "0.15.1"};
  // The change names both sides, old loader first; equal loaders give no change at all.
  EXPECT_EQ(loader_change_between(fabric, newer), (LoaderChange{fabric, newer}));

  struct Case {
    ModLoaderType origin_loader;
    const char* game_version;
    ModLoaderType located;
    std::string expected;
  };
  // The origin is on 1.20.1. Another game version is refused even with the same loader; the same
  // known loader needs no override; a differing one is returned as the override. An Unknown origin
  // loader yields the located one even when that is Unknown too, so equality alone does not
  // decide.
  const Case cases[] = {
      {ModLoaderType::Fabric, "1.20.2", ModLoaderType::Fabric, "MODPACK_UPDATE_LINE_MISMATCH"},
      {ModLoaderType::Fabric, "1.20.1", ModLoaderType::Fabric, "no override"},
      {ModLoaderType::Fabric, "1.20.1", ModLoaderType::Quilt, "Quilt"},
      {ModLoaderType::Unknown, "1.20.1", ModLoaderType::Unknown, "Unknown"},
      {ModLoaderType::Unknown, "1.20.1", ModLoaderType::Forge, "Forge"},
  };
  for (const Case& c : cases) {
    const InstanceOrigin origin{OriginPlatform::Campus, "p", "1", "1.20.1", c.origin_loader, true, {}};
    auto checked = check_same_line(origin, c.game_version, c.located);
    // Three outcomes become one string: the error's message, the loader to use instead, or "no
    // override" for an empty optional.
    const std::string got = !checked ? checked.error().message
                            : *checked ? std::string(mod_loader_type_fmt(**checked))
                                       : "no override";
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
