// Relabelling and deleting through the commands: how an instance is found, what the label
// becomes in the file and the map, and what a deletion sends and leaves behind. The removal's
// own cases (links, failures part way, the throttle) are the removal's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/commands/../helpers/refresh_test_support.hpp"
#include "instance/commands/instance_config_commands.hpp"
#include "instance/commands/instance_rename_delete.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "runtime/runtime.hpp"
#include "support/fixture_game_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// Runs the rename and delete commands against a game directory of sample instances built under the
// temp folder, then compares what the command answered, what the in-memory map holds and what is
// stored on disk. Most tests begin with load_fixture, which lists that directory in the launcher
// config and scans it into the map; folder() and rename() then work on the result. One test skips
// the scan, so the map stays empty and the instance has to be found another way.
class InstanceRenameDeleteTest : public helpers::testing::InstanceAppTest {
 protected:
  // The fixture scanned into the map, as after the start-up refresh.
  void load_fixture() {
    game_dir_ = test::make_fixture_game_dir(tmp_ / "games");
    // The directory goes into the config before the refresh, because the scan finds instances
    // through the configured directories.
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", game_dir_}); });
    run(helpers::refresh_instances(handle(), false));
    // Later tests count from these five: one deletion must leave four.
    ASSERT_EQ(map().size(), 5U);
  }
  fs::path folder(const test::FixtureInstance& instance) const { return test::fixture_version_path(game_dir_, instance); }

  utils::Result<std::string, utils::OlvexError> rename(std::string_view id, const std::string& name) {
    return run(rename_instance(handle(), std::string(id), name));
  }

  // Set by load_fixture, or by a test that skips the scan; folder() gives a useful path only after
  // that.
  fs::path game_dir_;
};

TEST_F(InstanceRenameDeleteTest, RenameStoresTheTrimmedLabelAndAnswersTheShownName) {
  load_fixture();
  const std::string id(test::kFixtureVanilla.id);
  // The three bytes at the end are U+3000, the ideographic space, so trimming has to know Unicode
  // white space and not just blanks and tabs.
  EXPECT_EQ(rename(id, " \t Survival\xE3\x80\x80 ").value(), "Survival");
  EXPECT_EQ(map().at(id).display_name, "Survival");
  EXPECT_EQ(stored_record(folder(test::kFixtureVanilla)).display_name, "Survival");
  EXPECT_EQ(rename(id, "Survival").value(), "Survival");

  // Blank: the label is emptied and the folder's name is shown.
  EXPECT_EQ(rename(id, "   ").value(), "1.20.1");
  // The stored label is really empty; "1.20.1" is worked out for the answer and must not be
  // written back as a label.
  EXPECT_EQ(map().at(id).display_name, "");
  EXPECT_EQ(stored_record(folder(test::kFixtureVanilla)).display_name, "");
  // Nothing else changed its name.
  EXPECT_TRUE(fs::exists(folder(test::kFixtureVanilla) / "1.20.1.json"));
}

TEST_F(InstanceRenameDeleteTest, RelabelsAndSettingsChangesTakeTurnsSoTheFileKeepsTheMapsLabel) {
  load_fixture();
  const std::string id(test::kFixtureVanilla.id);
  std::vector<runtime::JoinHandle<utils::Result<std::string, utils::OlvexError>>> renames;
  std::vector<runtime::JoinHandle<utils::Result<void, utils::OlvexError>>> updates;
  // Sixty jobs are started in alternation before the first one is waited for, so relabels and
  // settings changes can overlap on the same record.
  for (int i = 0; i < 30; ++i) {
    renames.push_back(shell_.runtime->spawn(rename_instance(handle(), id, "Label " + std::to_string(i))));
    updates.push_back(
        shell_.runtime->spawn(update_instance_config(handle(), id, "description", "\"d" + std::to_string(i) + "\"")));
  }
  // The outer value() unwraps the join; EXPECT_TRUE then tests the command's own result.
  for (auto& job : renames) EXPECT_TRUE(std::move(job).wait().value());
  for (auto& job : updates) EXPECT_TRUE(std::move(job).wait().value());
  Instance stored = stored_record(folder(test::kFixtureVanilla));
  stored.game_dir = "Fixture";
  // Which label wins is left open, as the jobs may finish in varying order. What must hold is that
  // file and map agree on the whole record, with no change lost from one side.
  EXPECT_EQ(stored, map().at(id));
}

TEST_F(InstanceRenameDeleteTest, RenameFailures) {
  load_fixture();
  auto missing = rename("no-such-id", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "INSTANCE_NOT_FOUND_BY_ID");

  const std::string id(test::kFixtureForge.id);
  // The map still knows this instance, so the lookup succeeds and it is the store step that fails.
  fs::remove(folder(test::kFixtureForge) / "olvexcfg.json");
  auto no_file = rename(id, "x");
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().message, "FILE_CREATION_FAILED");
  helpers::testing::write_text(folder(test::kFixtureForge) / "olvexcfg.json", "{\"id\": 5");
  auto broken = rename(id, "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "FILE_CREATION_FAILED");
  // A file that cannot be parsed is left byte for byte as it was, and the map keeps its old label:
  // a failed rename changes neither side.
  EXPECT_EQ(helpers::testing::read_text(folder(test::kFixtureForge) / "olvexcfg.json"), "{\"id\": 5");
  EXPECT_EQ(map().at(id).display_name, "");
}

TEST_F(InstanceRenameDeleteTest, RenameFindsAnUnfinishedCampusInstallOutsideTheMap) {
  game_dir_ = test::make_fixture_game_dir(tmp_ / "games");
  // Still waiting for its game client: no version JSON or jar yet.
  test::strip_campus_instance_to_pending(game_dir_);
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", game_dir_}); });
  ASSERT_TRUE(map().empty());
  // With no refresh the map cannot answer, so the command has to go through the configured
  // directory. It updates the file there without adding a map entry.
  EXPECT_EQ(rename(test::kFixtureCampusPending.id, "Renamed").value(), "Renamed");
  EXPECT_EQ(stored_record(folder(test::kFixtureCampusPending)).display_name, "Renamed");
  EXPECT_TRUE(map().empty());
  // Only instances with an unfinished install are looked for there.
  auto other = rename(test::kFixtureVanilla.id, "x");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(InstanceRenameDeleteTest, DeleteRemovesTheFolderByItsLinksAndMovesTheSelection) {
  load_fixture();
  // A link inside to a folder elsewhere: removed as a link, its target kept.
  const fs::path outside = tmp_ / "outside";
  helpers::testing::write_text(outside / "keep.txt", "mine");
  fs::create_directory_symlink(outside, folder(test::kFixtureFabric) / "mods");
  // Selecting the instance about to be deleted forces the command to choose another one.
  config([](launcher_config::LauncherConfig& c) {
    c.states.shared.selected_instance_id = std::string(test::kFixtureFabric.id);
  });

  std::vector<json::Value> messages;
  // Parsing inside the channel also checks that each message is valid JSON.
  ProgressChannel channel = [&](const std::string& message) { messages.push_back(json::parse(message).value()); };
  ASSERT_TRUE(run(delete_instance(handle(), std::string(test::kFixtureFabric.id), channel)));
  // symlink_status does not follow links, so a link left at this path would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder(test::kFixtureFabric))));
  EXPECT_EQ(helpers::testing::read_text(outside / "keep.txt"), "mine");
  EXPECT_FALSE(map().contains(std::string(test::kFixtureFabric.id)));
  EXPECT_EQ(map().size(), 4U);
  // The new selection may be any of the four that remain; an id that is no longer in the map would
  // fail here.
  EXPECT_TRUE(map().contains(selected_id()));

  // Only the first and last messages have fixed contents; at least one more must come between
  // them.
  ASSERT_GE(messages.size(), 3U);
  EXPECT_EQ(json::to_compact_string(messages.front()), R"({"stage":"scanning","totalFiles":0,"deletedFiles":0})");
  // olvexcfg.json, the version JSON, the jar and the link.
  EXPECT_EQ(json::to_compact_string(messages.back()), R"({"stage":"finalizing","totalFiles":4,"deletedFiles":4})");

  auto again = run(delete_instance(handle(), std::string(test::kFixtureFabric.id), channel));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(InstanceRenameDeleteTest, DeletingAFolderAlreadyGone) {
  load_fixture();
  // The folder goes without the map being told, so the id is still found and the deletion
  // succeeds. An id missing from the map is an error instead.
  fs::remove_all(folder(test::kFixtureMultiMc));
  std::vector<std::string> messages;
  ProgressChannel channel = [&](const std::string& message) { messages.push_back(message); };
  ASSERT_TRUE(run(delete_instance(handle(), std::string(test::kFixtureMultiMc.id), channel)));
  // With nothing to count there is no message between the first and the last.
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"stage":"scanning","totalFiles":0,"deletedFiles":0})",
                                                R"({"stage":"finalizing","totalFiles":0,"deletedFiles":0})"}));
  EXPECT_EQ(map().size(), 4U);
}

}  // namespace
}  // namespace olvex::instance::commands
