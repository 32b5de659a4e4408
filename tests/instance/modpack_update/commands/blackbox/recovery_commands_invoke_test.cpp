// The recover and rollback commands of the real launcher through `olvex invoke` (each call a
// fresh process, as after a crash) and through one `olvex host` session, on workspaces laid out
// by hand in a linked instance of the fixture game directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::snapshot;
using testing::UpdateScenario;

// Lays out interrupted, finished and damaged updates with UpdateScenario in the linked Fabric
// instance, runs a recover or rollback command, then compares the instance tree and the names left
// under ".olvex-update". All tests but the last go through invoke(), where each command is its own
// launcher process, so only the disk carries state from one call to the next. The last test keeps
// a single host running while the workspace changes beneath it. The constructor links the instance
// and runs one recovery first, so every test starts from a settled instance with nothing to
// recover.
class RecoveryCommandsInvokeTest : public ::testing::Test {
 protected:
  RecoveryCommandsInvokeTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    // The fixture's Fabric instance follows a modpack.
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_));
    // The first scan may settle the fixture's records: done before any tree is taken.
    EXPECT_EQ(invoke("recover_modpack_update"), answer(false));
  }

  // The answer as JSON, and whether the command succeeded.
  std::pair<bool, json::Value> invoke(const std::string& command, std::string_view id = test::kFixtureFabric.id) {
    const std::string payload = json::to_compact_string(json::Value::object({{"instanceId", json::Value(std::string(id))}}));
    auto result = test::run_launcher({"invoke", command, payload}, home_, {{"XDG_DATA_HOME", data_home_.string()}});
    // Exit code 1 is a command that answered with an error, which some tests expect. Any other
    // code, such as one from a crash, fails the test here.
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.out << result.err;
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed) << result.out << result.err;
    // Output that does not parse becomes a JSON null, which equals neither answer(), a boolean,
    // nor error(), a string, so the caller's comparison fails as well.
    return {result.exit_code == 0, parsed ? std::move(*parsed) : json::Value()};
  }
  // The pair is compared as a whole: answer(false) means the command succeeded and found nothing
  // to do, which is not the same as a failed command.
  static std::pair<bool, json::Value> answer(bool value) { return {true, json::Value(value)}; }
  static std::pair<bool, json::Value> error(const char* text) { return {false, json::Value(std::string(text))}; }

  fs::path workspace() const { return instance_ / ".olvex-update"; }
  bool exists(const char* name) const { return fs::exists(workspace() / name); }
  // Tests only look at whether this file is still there, so an empty object is enough.
  void put_plan_cache() { put(workspace() / "plan-cache.json", "{}"); }

  test::TempDir tmp_;
  test::TempHome home_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
};

TEST_F(RecoveryCommandsInvokeTest, RecoverUndoesOrCleansUpWhatItFinds) {
  UpdateScenario update(instance_);
  put_plan_cache();
  // Nothing has been committed yet, so there is nothing to recover; a plan cache alone neither
  // counts as work nor gets deleted.
  EXPECT_EQ(invoke("recover_modpack_update"), answer(false));
  EXPECT_TRUE(exists("plan-cache.json"));

  // commit() without mark_committed() stands for an update cut off before its end. Recovery goes
  // backwards: the old tree returns and no "last-backup" is kept.
  update.commit();
  put_plan_cache();
  EXPECT_EQ(invoke("recover_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.undone_tree);
  for (const char* gone : {"journal.json", "backup", "plan-cache.json", "last-backup"}) EXPECT_FALSE(exists(gone)) << gone;

  // The same scenario runs again from the tree just restored. Marked as committed, the update is
  // kept: recovery goes forwards, leaves the new tree and turns the backup into "last-backup" for
  // a later rollback.
  update.commit();
  update.mark_committed();
  put_plan_cache();
  EXPECT_EQ(invoke("recover_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.new_tree);
  for (const char* gone : {"journal.json", "backup", "plan-cache.json"}) EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_TRUE(exists("last-backup/journal.json"));
  // A "last-backup" is no unfinished work, so a second recovery answers false.
  EXPECT_EQ(invoke("recover_modpack_update"), answer(false));

  EXPECT_EQ(invoke("recover_modpack_update", "00000000-0000-4000-8000-000000000000"), error("INSTANCE_NOT_FOUND_BY_ID"));
}

TEST_F(RecoveryCommandsInvokeTest, UnsafeJournalsAreRefusedWithNothingChanged) {
  UpdateScenario update(instance_);
  update.commit();
  struct Case {
    const char* what;
    void (*spoil)(Journal&);
    const char* text;
  };
  // Each case breaks one field. "a//b" has an empty middle segment, ".OLVEX-UPDATE/x" shows that
  // the workspace folder is refused in other letter case too, and "a/b.json" is a path where a
  // bare file name belongs. Using front() relies on the scenario's journal having at least one
  // operation.
  const std::vector<Case> cases = {
      {"parent", [](Journal& j) { j.ops.front().path = "../x"; }, "unsafe path in the update journal"},
      {"empty segment", [](Journal& j) { j.ops.front().path = "a//b"; }, "unsafe path in the update journal"},
      {"workspace", [](Journal& j) { j.ops.front().path = ".OLVEX-UPDATE/x"; }, "unsafe path in the update journal"},
      {"meta", [](Journal& j) { j.meta_present.push_back("a/b.json"); }, "unsafe meta file name in the update journal"},
  };
  for (const auto& c : cases) {
    // Spoiling a fresh copy keeps one case's damage out of the next, so each error text comes from
    // its own bad field.
    Journal journal = update.journal;
    c.spoil(journal);
    ASSERT_TRUE(write_update_journal(instance_, journal));
    // Taken after the spoiled journal is written, so that a difference can only come from the
    // command.
    const auto before = snapshot(instance_);
    EXPECT_EQ(invoke("recover_modpack_update"), error(c.text)) << c.what;
    EXPECT_EQ(snapshot(instance_), before) << c.what;
  }
}

TEST_F(RecoveryCommandsInvokeTest, ARollbackTakesBackTheLastUpdateOnce) {
  // Without an earlier update a rollback is a successful false, not an error.
  EXPECT_EQ(invoke("rollback_modpack_update"), answer(false));
  UpdateScenario update(instance_);
  update.commit();
  update.mark_committed();
  // Passing true leaves the backup behind as "last-backup", which the rollback needs. The plan
  // cache is put down only afterwards, so its absence below is the rollback's doing.
  clean_update_workspace(instance_, true);
  put_plan_cache();

  EXPECT_EQ(invoke("rollback_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.undone_tree);
  for (const char* gone : {"journal.json", "backup", "last-backup", "plan-cache.json"}) EXPECT_FALSE(exists(gone)) << gone;
  // The first rollback used up the backup, so the second has nothing to take back and must leave
  // the tree alone.
  EXPECT_EQ(invoke("rollback_modpack_update"), answer(false));
  EXPECT_EQ(update.tree(), update.undone_tree);

  // Only an instance that follows a modpack has an update to take back.
  EXPECT_EQ(invoke("rollback_modpack_update", test::kFixtureVanilla.id), error("MODPACK_UPDATE_UNSUPPORTED"));
}

TEST_F(RecoveryCommandsInvokeTest, ARollbackCutOffAfterGivingBackTheBackupIsFinished) {
  UpdateScenario update(instance_);
  update.commit();
  update.mark_committed();
  clean_update_workspace(instance_, true);
  // Where a rollback stops once "last-backup" is "backup" again but not yet journaled.
  fs::rename(workspace() / "last-backup", workspace() / "backup");
  // The update was marked as committed, yet recovery must not keep the new tree as it does for a
  // finished update: a "backup" in this state means a rollback had begun, so it is carried through
  // to the old tree.
  EXPECT_EQ(invoke("recover_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.undone_tree);
  for (const char* gone : {"journal.json", "backup", "last-backup"}) EXPECT_FALSE(exists(gone)) << gone;
}

TEST_F(RecoveryCommandsInvokeTest, OneHostSessionRecoversRollsBackAndRefusesASecondRollback) {
  test::HostDriver::Options options;
  // The start-up work loads the game directories and their instances.
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  test::HostDriver host(options);
  const json::Value id = json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}});
  // Gives the same pair as invoke(), so answer() serves for both ways of calling.
  auto call = [&](const char* command) {
    auto answered = host.call(command, id);
    return std::pair<bool, json::Value>{answered.ok, answered.value};
  };
  // The host's own scan settles the fixture before any workspace is laid out.
  std::pair<bool, json::Value> first;
  // Calls made before the instances are loaded may fail, so this polls until a clean false. The
  // last answer is kept outside the lambda for the failure message.
  ASSERT_TRUE(test::eventually([&] {
    first = call("recover_modpack_update");
    return first == answer(false);
  })) << json::to_compact_string(first.second) << host.err_text();

  UpdateScenario update(instance_);
  update.commit();
  EXPECT_EQ(call("recover_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.undone_tree);

  // The running host has just undone an update of this instance, so it has to read the new
  // workspace from disk instead of relying on what it saw before.
  update.commit();
  update.mark_committed();
  EXPECT_EQ(call("recover_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.new_tree);
  EXPECT_TRUE(exists("last-backup/journal.json"));

  // Uses the "last-backup" that the recovery just above left, so no clean_update_workspace() call
  // is needed here.
  EXPECT_EQ(call("rollback_modpack_update"), answer(true));
  EXPECT_EQ(update.tree(), update.undone_tree);
  EXPECT_EQ(call("rollback_modpack_update"), answer(false));
  for (const char* gone : {"journal.json", "backup", "last-backup"}) EXPECT_FALSE(exists(gone)) << gone;

  // The input is closed before the wait because that is what lets the session end.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
