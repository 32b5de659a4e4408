// A real process killed with SIGKILL at every file step of recovery, clean-up and rollback: a
// fresh launcher started afterwards recovers the instance through `olvex invoke
// recover_modpack_update`, and the instance is wholly old or wholly new.

#include "instance/modpack_update/reliability/kill_harness.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

using KillCrashTest = KillHarness;

TEST_F(KillCrashTest, RecoveryKilledAnywhereIsFinishedByTheNextLauncher) {
  const auto [old_seen, new_seen] =
      kill_at_every_step("recover", [&] { lay_moved_instance(instance_dir_, JournalState::Committing); }, Side::Old);
  EXPECT_TRUE(old_seen);
  EXPECT_FALSE(new_seen);
}

TEST_F(KillCrashTest, CleanUpKilledAnywhereKeepsTheUpdate) {
  const auto [old_seen, new_seen] =
      kill_at_every_step("recover", [&] { lay_moved_instance(instance_dir_, JournalState::Committed); }, Side::New);
  EXPECT_FALSE(old_seen);
  EXPECT_TRUE(new_seen);
}

TEST_F(KillCrashTest, RollbackKilledAnywhereEndsUpdatedOrRolledBack) {
  const auto [old_seen, new_seen] = kill_at_every_step("rollback", [&] { lay_updated_instance(instance_dir_); }, Side::Old);
  EXPECT_TRUE(old_seen);
  EXPECT_TRUE(new_seen);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
