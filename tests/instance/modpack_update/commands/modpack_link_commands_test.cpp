// Cutting an instance's channel link and switching its follow flag, on the fixture instance
// linked to the channel: what goes and what stays, the refusals that change nothing, the
// operation lock held until the record has changed, and the record read afresh from its file.

#include "instance/modpack_update/commands/modpack_link_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/modpack_update/commands/channel_link_app.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "support/eventually.hpp"
#include "support/tree_snapshot.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::write;

class ModpackLinkCommandsTest : public testing::ChannelLinkAppTest {
 protected:
  std::string unlink(std::string instance_id = id()) {
    auto done = run(unlink_modpack_origin(handle(), std::move(instance_id)));
    return done ? "ok" : done.error().message;
  }
  std::string follow(bool value) {
    auto done = run(set_modpack_follow(handle(), id(), value));
    return done ? "ok" : done.error().message;
  }
};

TEST_F(ModpackLinkCommandsTest, AnUnlinkTakesTheLinkAndItsRecordsAndKeepsTheRest) {
  const std::vector<const char*> gone = {"release.json", "ignores.json", "plan-cache.json"};
  const std::vector<const char*> kept = {"last-backup/journal.json", "update-notice.json", "optional.json",
                                         "local-target.json", "memory-suggestion.json", "remote/x.zip"};
  write(work("ignores.json"), R"({"schema": 2, "files": {}, "added": ["mods/own.jar"]})");
  for (const char* name : gone) {
    if (!fs::exists(work(name))) write(work(name), "{}");
  }
  for (const char* name : kept) write(work(name), "kept");

  EXPECT_EQ(unlink(), "ok");
  EXPECT_FALSE(fs::exists(instance_ / "olvex-modpack-baseline.json"));
  for (const char* name : gone) EXPECT_FALSE(fs::exists(work(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::is_regular_file(work(name))) << name;
  const Instance stored = stored_record();
  EXPECT_FALSE(stored.origin);
  EXPECT_FALSE(stored.modpack_version);
  ASSERT_TRUE(in_map());
  EXPECT_FALSE(in_map()->origin);
  EXPECT_FALSE(in_map()->modpack_version);

  EXPECT_EQ(unlink(), "MODPACK_UPDATE_UNSUPPORTED");
  EXPECT_EQ(unlink("00000000-0000-4000-8000-000000000000"), "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(ModpackLinkCommandsTest, RefusedUnlinksChangeNothing) {
  write(work("release.json"), "{}");
  write(work("plan-cache.json"), "{}");
  const test::TreeSnapshot start = test::snapshot_tree(instance_);
  struct Case {
    const char* what;
    std::function<std::optional<UpdateLockGuard>()> set_up;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"journal file", [&] { write(work("journal.json"), "{}"); return std::nullopt; }, "MODPACK_UPDATE_UNLINK_PENDING"},
      {"journal folder",
       [&] {
         fs::create_directories(work("journal.json"));
         return std::nullopt;
       },
       "MODPACK_UPDATE_UNLINK_PENDING"},
      {"journal dangling link",
       [&] {
         fs::create_symlink("nowhere", work("journal.json"));
         return std::nullopt;
       },
       "MODPACK_UPDATE_UNLINK_PENDING"},
      {"operation lock held",
       [&]() -> std::optional<UpdateLockGuard> {
         auto held = lock_instance_for_update(instance_);
         EXPECT_TRUE(held);
         return held ? std::optional<UpdateLockGuard>(std::move(*held)) : std::nullopt;
       },
       "MODPACK_UPDATE_BUSY"},
      {"installed local archive, another staged",
       [&] {
         const std::string installed(40, 'a');
         const std::string staged(40, 'b');
         rewrite_record([&](Instance& record) {
           record.origin = InstanceOrigin{OriginPlatform::Local, "", installed, "1.20.1", ModLoaderType::Fabric, true, {}};
         });
         EXPECT_TRUE(stage_local_target(instance_, {staged, "next"}));
         write(work("remote") / (staged + ".zip"), "PK");
         rescan();
         return std::nullopt;
       },
       "MODPACK_UPDATE_UNSUPPORTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<UpdateLockGuard> held = c.set_up();
    const test::TreeSnapshot before = test::snapshot_tree(instance_);
    EXPECT_EQ(unlink(), c.answer);
    EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(instance_)), "");
    ASSERT_TRUE(in_map());
    EXPECT_TRUE(in_map()->origin);
    held.reset();
    test::restore_tree(instance_, start);
    rescan();
  }

  // A baseline that cannot be deleted keeps the link: the record never loses its origin while a
  // baseline still claims the instance for the channel.
  fs::remove(instance_ / "olvex-modpack-baseline.json");
  write(instance_ / "olvex-modpack-baseline.json" / "stuck", "x");
  const test::TreeSnapshot before = test::snapshot_tree(instance_);
  EXPECT_NE(unlink(), "ok");
  EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(instance_)), "");
  EXPECT_TRUE(stored_record().origin);
  EXPECT_FALSE(is_instance_locked_for_update(instance_));
}

TEST_F(ModpackLinkCommandsTest, TheOperationLockIsHeldUntilTheRecordHasChanged) {
  auto lifecycle = run(helpers::loader::LOADER_LIFECYCLE_LOCK.lock());
  auto pending = shell_runtime().spawn(remove_modpack_link(
      handle(), LinkedInstance{*in_map(), *in_map()->origin, instance_}, id()));
  ASSERT_TRUE(test::eventually([] { return helpers::loader::LOADER_LIFECYCLE_LOCK.waiters() == 1; }));
  // Its files are gone, its record not changed yet: no update may start in between.
  EXPECT_FALSE(fs::exists(instance_ / "olvex-modpack-baseline.json"));
  EXPECT_TRUE(stored_record().origin);
  EXPECT_TRUE(is_instance_locked_for_update(instance_));
  EXPECT_FALSE(lock_instance_for_update(instance_));

  { auto released = std::move(lifecycle); }
  auto removed = std::move(pending).wait();
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed) << removed->error().message;
  EXPECT_FALSE(stored_record().origin);
  EXPECT_FALSE(is_instance_locked_for_update(instance_));
}

TEST_F(ModpackLinkCommandsTest, FollowIsSetOnTheRecordReadFromItsFile) {
  EXPECT_EQ(follow(false), "ok");
  Instance expected = stored_record();
  EXPECT_FALSE(expected.origin->follow);
  ASSERT_TRUE(in_map());
  EXPECT_FALSE(in_map()->origin->follow);
  // Saved where the instance lives, whatever the file said of its location.
  EXPECT_EQ(expected.version_path, instance_);
  EXPECT_EQ(follow(true), "ok");
  EXPECT_TRUE(stored_record().origin->follow);

  // The file lost its origin while the map still has it: the file's record is saved unchanged and
  // replaces the map's.
  rewrite_record([](Instance& record) { record.origin.reset(); });
  const std::string bytes = record_bytes();
  EXPECT_EQ(follow(false), "ok");
  EXPECT_EQ(record_bytes(), bytes);
  EXPECT_FALSE(in_map()->origin);

  // A file that does not read fails the change and leaves the map's copy alone.
  rescan();
  edit_in_map([](Instance& record) {
    record.origin = InstanceOrigin{OriginPlatform::Campus, "kelm-pack", "7", "1.20.1", ModLoaderType::Fabric, true, {}};
  });
  write(record_file(), "{not json");
  EXPECT_NE(follow(false), "ok");
  EXPECT_TRUE(in_map()->origin->follow);
  EXPECT_EQ(record_bytes(), "{not json");

  EXPECT_EQ(run(set_modpack_follow(handle(), std::string(test::kFixtureVanilla.id), true)).error().message,
            "MODPACK_UPDATE_UNSUPPORTED");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
