// Recovery, clean-up and rollback crashed at every one of their file steps, by a stop and by a
// power cut: the next recovery always leaves the instance wholly old or wholly new, and the
// journals always read whole or are absent.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "instance/helpers/refresh_test_support.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/reliability/crash_loop.hpp"
#include "instance/modpack_update/reliability/update_checker.hpp"
#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;

// Holds the old and the new tree as references for judging. Each test lays its own starting state,
// lets crash_at_every_step drive the operation, and has recover_and_check decide where the
// instance ended.
class RecoveryCrashTest : public helpers::testing::InstanceAppTest {
 protected:
  // Each view is taken before the next lay, since both lay functions empty the folder first. The
  // updated instance is what remains on disk afterwards, so a test must not take the old one for
  // granted.
  RecoveryCrashTest() : instance_dir(add_game_dir("games") / "versions" / kVersionName) {
    lay_old_instance(instance_dir);
    trees.old_tree = instance_view(instance_dir);
    lay_updated_instance(instance_dir);
    trees.new_tree = instance_view(instance_dir);
  }

  // Both journals a crash may leave must read whole, or be absent.
  void expect_journals_whole() {
    // Only a failed read counts against the journal here; whether the result holds a journal is
    // not asked, so an absent one passes.
    auto workspace = read_update_journal(instance_dir);
    EXPECT_TRUE(workspace) << "journal.json: " << (workspace ? std::string() : workspace.error().to_string());
    const fs::path last = last_backup_dir(instance_dir) / "journal.json";
    if (fs::exists(last)) {
      auto inside = read_journal_file(last, instance_dir);
      // The file is known to exist at this point, so both layers must hold: the read succeeded and
      // it yielded a journal.
      EXPECT_TRUE(inside && *inside) << "last-backup/journal.json does not read";
    }
  }

  // Recovers twice (a recovery that ends must leave nothing for the next one to change) and
  // answers the side the instance stands on.
  std::optional<Side> recover_and_check() {
    // Comes before the first recovery, which may remove or move the journals and so hide a torn
    // one.
    expect_journals_whole();
    std::optional<Side> first;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first recovery" : "second recovery");
      auto outcome = recover_interrupted_update(instance_dir);
      EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error());
      if (round == 1) {
        EXPECT_EQ(outcome ? *outcome : RecoveryOutcome::RolledBack, RecoveryOutcome::Nothing);
      }
      // old_or_new sets `side` only on success. After a failure it stays Old, but by then the
      // check has already failed the test.
      Side side = Side::Old;
      EXPECT_TRUE(old_or_new(instance_dir, trees, {}, &side));
      if (round == 0) first = side;
      else EXPECT_EQ(side, first);
    }
    return first;
  }

  fs::path instance_dir;
  UpdateTrees trees;
};

TEST_F(RecoveryCrashTest, AnInterruptedCommitIsUndoneWhereverRecoveryIsCrashed) {
  // Overwritten in each run, with nullopt for a failed one, so an answer from an earlier run
  // cannot satisfy the check of the finished run.
  std::optional<RecoveryOutcome> answered;
  EXPECT_EQ("", crash_at_every_step(instance_dir.string(),
                      {[&] { lay_moved_instance(instance_dir, JournalState::Committing); },
                       [&](utils::FileOps& ops) {
                         // The recovery gets the crashing `ops` here; recover_and_check later
                         // calls it without them, as the next start after the crash would.
                         auto outcome = recover_interrupted_update(instance_dir, ops);
                         answered = outcome ? std::optional<RecoveryOutcome>(*outcome) : std::nullopt;
                       },
                       [&](bool finished) {
                         if (finished) {
                           EXPECT_EQ(answered, RecoveryOutcome::RolledBack);
                         }
                         // A committing journal only ever goes back.
                         EXPECT_EQ(recover_and_check(), Side::Old);
                       }}));
}

// Starts from the same files as the test above; only the state in the journal differs. Committed
// means the backup is no longer needed for going back, so each crash must end on the new side.
TEST_F(RecoveryCrashTest, ACommittedUpdateStaysWhereverItsCleanUpIsCrashed) {
  std::optional<RecoveryOutcome> answered;
  EXPECT_EQ("", crash_at_every_step(instance_dir.string(),
                      {[&] { lay_moved_instance(instance_dir, JournalState::Committed); },
                       [&](utils::FileOps& ops) {
                         auto outcome = recover_interrupted_update(instance_dir, ops);
                         answered = outcome ? std::optional<RecoveryOutcome>(*outcome) : std::nullopt;
                       },
                       [&](bool finished) {
                         if (finished) {
                           EXPECT_EQ(answered, RecoveryOutcome::CleanedUp);
                         }
                         EXPECT_EQ(recover_and_check(), Side::New);
                       }}));
}

TEST_F(RecoveryCrashTest, ClearingAFailedCommitsWorkspaceCrashedAnywhereLeavesTheOldTree) {
  EXPECT_EQ("", crash_at_every_step(instance_dir.string(),
                      {[&] {
                         // What a failed commit whose undo succeeded leaves to its clean-up.
                         lay_moved_instance(instance_dir, JournalState::Committing);
                         // The undo is given no `ops`, so it runs outside the crash steps and only
                         // the clean-up is interrupted. The journal passed has the same state as
                         // the one just laid.
                         ASSERT_TRUE(undo_failed_commit(instance_dir, planned_journal(JournalState::Committing)));
                       },
                       [&](utils::FileOps& ops) { clean_update_workspace(instance_dir, false, ops); },
                       [&](bool) { EXPECT_EQ(recover_and_check(), Side::Old); }}));
}

TEST_F(RecoveryCrashTest, ARollbackCrashedAnywhereEndsUpdatedOrRolledBack) {
  std::optional<bool> answered;
  bool saw_old = false;
  bool saw_new = false;
  EXPECT_EQ("", crash_at_every_step(instance_dir.string(),
                      {[&] { lay_updated_instance(instance_dir); },
                       [&](utils::FileOps& ops) {
                         // Unlike the recoveries, this starts from a finished update, whose
                         // "last-backup" holds both the old files and the committed journal needed
                         // to go back.
                         auto rolled = rollback_last_update(handle(), instance_dir, kInstanceId, ops);
                         answered = rolled ? std::optional<bool>(*rolled) : std::nullopt;
                       },
                       [&](bool finished) {
                         if (finished) {
                           EXPECT_EQ(answered, true);
                         }
                         // After a crash either side is acceptable as long as it is whole; only
                         // the run that finished must stand on the old one.
                         const auto side = recover_and_check();
                         if (finished) {
                           EXPECT_EQ(side, Side::Old);
                         }
                         saw_old = saw_old || side == Side::Old;
                         saw_new = saw_new || side == Side::New;
                       }}));
  // Early crashes leave the update standing, late ones finish the rollback.
  EXPECT_TRUE(saw_old);
  // Without both sides seen the loop would prove little: it must have crashed the rollback before
  // and after the point from which recovery completes it.
  EXPECT_TRUE(saw_new);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
