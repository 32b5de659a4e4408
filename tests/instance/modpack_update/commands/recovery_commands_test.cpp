/*
 * Runs the recover and rollback commands against a Fabric fixture instance that follows a pack,
 * and compares both the answer and the whole file tree of the instance. UpdateScenario first
 * brings the files into the state of an applied update, then the helpers reduce a command's result
 * to one string, and the tree snapshots show whether a refusal changed anything. An update applied
 * without mark_committed() is undone by a recovery, while a marked one is kept and can then be
 * rolled back.
 */
#include "instance/modpack_update/commands/recovery_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "support/fixture_game_dir.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::UpdateScenario;

class RecoveryCommandsTest : public helpers::testing::InstanceAppTest {
 protected:
  // The pack link is put on the instance and the game directory is added to the config before the
  // refresh, which comes last so that it can find both.
  RecoveryCommandsTest() {
    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_, "p"));
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", games}); });
    run(helpers::refresh_instances(handle(), false));
  }

  // A success becomes "true" or "false" and a failure becomes its message, so a test can compare
  // the three outcomes with one string.
  std::string recover() {
    auto answered = run(recover_modpack_update(handle(), std::string(test::kFixtureFabric.id)));
    return answered ? (*answered ? "true" : "false") : answered.error().message;
  }
  std::string rollback(std::string_view id = test::kFixtureFabric.id) {
    auto answered = run(rollback_modpack_update(handle(), std::string(id)));
    return answered ? (*answered ? "true" : "false") : answered.error().message;
  }

  fs::path instance_;
};

TEST_F(RecoveryCommandsTest, OtherWorkOnTheInstanceKeepsBothAway) {
  UpdateScenario update(instance_);
  update.commit();
  // The update is applied but not marked committed, so a recovery that got through would change
  // this tree. The later comparisons prove that the refused commands did not.
  const auto interrupted = update.tree();
  {
    auto job = register_exclusive_instance_job(instance_);
    ASSERT_TRUE(job);
    EXPECT_EQ(recover(), "MODPACK_UPDATE_BUSY");
  }
  {
    auto lock = lock_instance_for_update(instance_);
    ASSERT_TRUE(lock);
    EXPECT_EQ(recover(), "MODPACK_UPDATE_BUSY");
    EXPECT_EQ(rollback(), "MODPACK_UPDATE_BUSY");
    // The recovery's registration went with its work.
    EXPECT_FALSE(is_instance_job_registered(instance_));
  }
  EXPECT_EQ(update.tree(), interrupted);

  RunningGameCheck check;
  check.with_launching_states = [](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    const std::vector<LaunchingEntry> entries = {{std::string(test::kFixtureFabric.id), 0, 0}};
    visit(entries);
    return utils::ok;
  };
  // A clock fixed at ten seconds past the epoch keeps the launch check independent of when the
  // test runs.
  check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
  handle().manage(std::move(check));
  EXPECT_EQ(recover(), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(rollback(), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(update.tree(), interrupted);
  // The vanilla instance is neither in the launching list nor linked to a pack, so its refusal has
  // another reason than the running game.
  EXPECT_EQ(rollback(test::kFixtureVanilla.id), "MODPACK_UPDATE_UNSUPPORTED");
}

TEST_F(RecoveryCommandsTest, RecoverWaitsForAPreparationToGo) {
  UpdateScenario update(instance_);
  update.commit();
  auto registered = register_instance_job(instance_, InstanceJobKind::Prepare);
  ASSERT_TRUE(std::holds_alternative<InstanceJobRegistration>(registered));
  // The thread takes over the registration and gives it up after 60 ms. Unlike the exclusive job
  // above, a Prepare job does not make recover() answer busy: it succeeds once the registration is
  // gone.
  std::thread prepare([held = std::move(std::get<InstanceJobRegistration>(registered))]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    held.unregister_instance_job();
  });
  EXPECT_EQ(recover(), "true");
  prepare.join();
  EXPECT_EQ(update.tree(), update.undone_tree);
}

TEST_F(RecoveryCommandsTest, RecoverThenRollBack) {
  UpdateScenario update(instance_);
  update.commit();
  // This mark decides the direction of the recovery: the new files stay, where the unmarked update
  // above was undone. The second recovery has nothing left to do and answers false, as does the
  // second rollback.
  update.mark_committed();
  EXPECT_EQ(recover(), "true");
  EXPECT_EQ(update.tree(), update.new_tree);
  EXPECT_EQ(recover(), "false");
  EXPECT_EQ(rollback(), "true");
  EXPECT_EQ(update.tree(), update.undone_tree);
  EXPECT_EQ(rollback(), "false");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
