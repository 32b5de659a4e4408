/*
 * Drives recovery and rollback of a modpack update on a temporary instance and compares the
 * resulting tree with the one expected. UpdateScenario commits an update and holds the trees
 * before and after it; whether mark_committed ran decides if the journal in the workspace reads as
 * finished or interrupted. Recovery acts on that journal, while a rollback works from the
 * last-backup folder that the cleanup of a committed update leaves. The tests therefore build
 * their state in a fixed order: commit, mark, clean, then roll back. Faults injected at each file
 * step and refusals for busy, running or unsafe instances complete the picture.
 */
#include "instance/modpack_update/apply/update_recovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::snapshot;
using testing::UpdateScenario;

class RecoveryTest : public helpers::testing::InstanceAppTest {
 protected:
  // The base class is constructed first, so add_game_dir can already be called while instance_dir
  // is being initialised.
  RecoveryTest() : instance_dir(add_game_dir("games") / "versions" / "pack") {}

  fs::path workspace() const { return instance_dir / ".olvex-update"; }
  bool exists(const char* name) const { return fs::exists(workspace() / name); }
  // A game of the instance is running.
  void game_running() {
    // The check reports one launching entry for "pack-id", the id that rollback() passes. It stays
    // installed in the app handle, so whatever a test does afterwards sees a running game.
    RunningGameCheck check;
    check.with_launching_states = [](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
      const std::vector<LaunchingEntry> entries = {{"pack-id", 0, 0}};
      visit(entries);
      return utils::ok;
    };
    // A fixed clock keeps the verdict independent of the real time.
    check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
    handle().manage(std::move(check));
  }
  // The value is true when an update was taken back and false when there was none to take back; a
  // refusal is an error instead. Tests pass their own ops to make single file steps fail.
  utils::Result<bool, std::string> rollback(utils::FileOps& ops = utils::system_file_ops()) {
    return rollback_last_update(handle(), instance_dir, "pack-id", ops);
  }

  fs::path instance_dir;
};

TEST_F(RecoveryTest, TheJournalDecidesWhatRecoveryDoes) {
  EXPECT_EQ(recover_interrupted_update(instance_dir).value(), RecoveryOutcome::Nothing);

  UpdateScenario update(instance_dir);
  update.commit();
  // The journal was never marked committed, so recovery treats the update as interrupted and
  // restores the old tree. Nothing is kept for a later rollback.
  EXPECT_EQ(recover_interrupted_update(instance_dir).value(), RecoveryOutcome::RolledBack);
  EXPECT_EQ(update.tree(), update.undone_tree);
  EXPECT_FALSE(exists("journal.json"));
  EXPECT_FALSE(exists("backup"));
  EXPECT_FALSE(exists("last-backup"));

  update.commit();
  // The mark is the one difference from the round above. With it recovery keeps the new tree and
  // turns the backup into last-backup.
  update.mark_committed();
  EXPECT_EQ(recover_interrupted_update(instance_dir).value(), RecoveryOutcome::CleanedUp);
  EXPECT_EQ(update.tree(), update.new_tree);
  EXPECT_FALSE(exists("journal.json"));
  EXPECT_FALSE(exists("backup"));
  // The result holds an optional journal: the outer check covers a read error, the inner one an
  // absent file.
  auto kept = read_journal_file(workspace() / "last-backup/journal.json", instance_dir);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(**kept, update.journal);

  // A damaged journal is reported and left, with everything else, for a later look.
  put(workspace() / "journal.json", "");
  // The snapshot also covers last-backup from the round before, so recovery may not touch that
  // either.
  const auto before = snapshot(instance_dir);
  auto damaged = recover_interrupted_update(instance_dir);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("EOF"), std::string::npos) << damaged.error();
  EXPECT_EQ(snapshot(instance_dir), before);
}

TEST_F(RecoveryTest, ARollbackTakesBackTheLastUpdateOnce) {
  // Having no update to take back is an ordinary false and not an error.
  EXPECT_EQ(rollback().value(), false);
  UpdateScenario update(instance_dir);
  update.commit();
  update.mark_committed();
  // The new tree stays in place and the rollback below finds an update to undo.
  clean_update_workspace(instance_dir, true);
  ASSERT_EQ(update.tree(), update.new_tree);

  auto rolled = rollback();
  ASSERT_TRUE(rolled) << rolled.error();
  EXPECT_TRUE(*rolled);
  EXPECT_EQ(update.tree(), update.undone_tree);
  for (const char* gone : {"journal.json", "backup", "last-backup"}) EXPECT_FALSE(exists(gone)) << gone;
  // The first rollback used up last-backup, so a second one has nothing to work on and must leave
  // the tree as it is.
  EXPECT_EQ(rollback().value(), false);
  EXPECT_EQ(update.tree(), update.undone_tree);
}

TEST_F(RecoveryTest, AnInterruptedCommitIsUndoneBeforeTheRollback) {
  // Update 1 committed, update 2 interrupted: the rollback undoes both.
  UpdateScenario first(instance_dir);
  first.commit();
  first.mark_committed();
  clean_update_workspace(instance_dir, true);
  const auto original = first.undone_tree;
  Journal second;
  // The second update is laid out by hand: a journal never marked committed, a backup folder
  // without files, and the one file the update had already placed.
  second.ops = {{"mods/late.jar", false, false, true, false, {}}};
  fs::create_directories(workspace() / "backup/files");
  ASSERT_TRUE(write_update_journal(instance_dir, second));
  put(instance_dir / "mods/late.jar", "late");

  ASSERT_TRUE(rollback().value());
  EXPECT_EQ(first.tree(), original);
}

TEST_F(RecoveryTest, ARollbackStoppedAnywhereIsFinishedByTheNextRecovery) {
  // The workspace lies inside the instance folder, so removing the folder also clears whatever the
  // previous fault left behind.
  auto lay_out = [&] {
    fs::remove_all(instance_dir);
    UpdateScenario update(instance_dir);
    update.commit();
    update.mark_committed();
    clean_update_workspace(instance_dir, true);
    return update;
  };
  const UpdateScenario counted = lay_out();
  // Step 0 never comes up, so this run succeeds and just counts the file steps. The count bounds
  // the loop below: 3 steps would give 6 runs, one per step and mode.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(rollback(counting).value());
  ASSERT_GT(counting.steps(), 0U);

  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
      SCOPED_TRACE("step " + std::to_string(step) + (mode == utils::StepFaultFileOps::Mode::Stop ? " stopped" : " failed"));
      const UpdateScenario update = lay_out();
      utils::StepFaultFileOps faulty(step, mode);
      // The outcome is not asserted here, because it depends on how far the rollback got. The
      // recovery after it uses the real file operations.
      auto stopped = rollback(faulty);
      auto recovered = recover_interrupted_update(instance_dir);
      ASSERT_TRUE(recovered) << recovered.error();
      // Old once the rollback got as far as giving the backup back; otherwise a second
      // rollback gets it there.
      if (update.tree() != update.undone_tree) {
        // A rollback that did not restore the old tree must not have claimed success, and the
        // backup must still be there for another try.
        EXPECT_FALSE(stopped && *stopped);
        auto again = rollback();
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(*again);
      }
      EXPECT_EQ(update.tree(), update.undone_tree);
      for (const char* gone : {"journal.json", "journal.json.tmp", "backup", "last-backup"}) {
        EXPECT_FALSE(exists(gone)) << gone;
      }
    }
  }
}

TEST_F(RecoveryTest, BusyRunningAndUnsafeInstancesAreLeftAlone) {
  UpdateScenario update(instance_dir);
  update.commit();
  update.mark_committed();
  clean_update_workspace(instance_dir, true);
  const auto before = snapshot(instance_dir);

  {
    // The lock is held to the end of this block, so both entry points are refused as busy; the
    // checks after the block run without it.
    auto lock = lock_instance_for_update(instance_dir);
    ASSERT_TRUE(lock);
    EXPECT_EQ(rollback().error(), "MODPACK_UPDATE_BUSY");
    auto job = modpack_update::register_exclusive_instance_job(instance_dir);
    ASSERT_TRUE(job);
    EXPECT_EQ(run_update_recovery(handle(), instance_dir, "pack-id", std::move(*job)).error(), "MODPACK_UPDATE_BUSY");
    // The registration handed over is dropped even though the work never started.
    EXPECT_FALSE(modpack_update::is_instance_job_registered(instance_dir));
  }
  EXPECT_EQ(snapshot(instance_dir), before);

  // A last update whose journal the undo would refuse: nothing moves.
  auto journal = read_journal_file(workspace() / "last-backup/journal.json", instance_dir).value().value();
  // The bad path goes into the last operation, so an undo that checked paths as it went would
  // already have moved the files of any earlier ones.
  journal.ops.back().path = "../outside";
  fs::remove(workspace() / "last-backup/journal.json");
  ASSERT_TRUE(write_update_journal(instance_dir, journal));
  // The writer puts the journal where an interrupted update has it. Left there, it would be taken
  // for one, so it is moved to last-backup.
  fs::rename(workspace() / "journal.json", workspace() / "last-backup/journal.json");
  const auto unsafe = snapshot(instance_dir);
  EXPECT_EQ(rollback().error(), "unsafe path in the update journal");
  EXPECT_EQ(snapshot(instance_dir), unsafe);

  // The unsafe journal is still in place, yet the error is now the running game: that check comes
  // before the journal's paths are judged.
  game_running();
  EXPECT_EQ(rollback().error(), "MODPACK_UPDATE_RUNNING");
  auto job = modpack_update::register_exclusive_instance_job(instance_dir);
  ASSERT_TRUE(job);
  EXPECT_EQ(run_update_recovery(handle(), instance_dir, "pack-id", std::move(*job)).error(), "MODPACK_UPDATE_RUNNING");
  EXPECT_FALSE(modpack_update::is_instance_job_registered(instance_dir));
  // A refusal must also give the update lock back, or the instance would stay blocked.
  EXPECT_FALSE(is_instance_locked_for_update(instance_dir));
  EXPECT_EQ(snapshot(instance_dir), unsafe);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
