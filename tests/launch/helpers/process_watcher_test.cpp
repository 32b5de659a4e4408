// The end of a run as the watcher settles it: the launcher window by the visibility setting,
// and the launching state and windows by the outcome.

#include "launch/helpers/process_monitor/process_watcher.hpp"

#include <gtest/gtest.h>

#include "launch/models/launching_state.hpp"
#include "shell/game_window.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::launch {
namespace {

using launcher_config::LauncherVisibility;

class ProcessWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_.managed().emplace<ManagedLaunchingQueue>(); }

  void push(std::uint64_t id, std::uint64_t step) {
    LaunchingState state;
    state.id = id;
    state.current_step = step;
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    (*locked)->push_back(std::move(state));
  }
  std::vector<std::uint64_t> ids() {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    std::vector<std::uint64_t> out;
    for (const LaunchingState& state : **locked) out.push_back(state.id);
    return out;
  }
  void settle(std::uint64_t id, bool normal, std::optional<std::string> window = std::nullopt) {
    ASSERT_TRUE(shell_.runtime->block_on(settle_launching_state(handle_, id, normal, std::move(window))));
  }
  // The exit code the run loop ends with, after a request of 7 made now.
  int exit_code() {
    handle_.request_exit(7);
    return app_.run([](shell::AppHandle&, shell::RunEvent&) {});
  }

  shell::test::TestShell shell_;
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
};

TEST_F(ProcessWatcherTest, TheOutcomeDecidesWhatStaysAndWhichWindowOpens) {
  push(11, kStepStartingGame);
  push(11, kStepStartingGame);
  push(12, kStepStartingGame);
  push(13, kStepCancelled);
  push(14, kStepStartingGame);
  ASSERT_TRUE(shell::create_game_window(handle_, game_log_label(11), "game_log"));

  // Normal: the log window closes and every entry of the id goes.
  settle(11, true, game_log_label(11));
  EXPECT_EQ(handle_.get_window(game_log_label(11)), nullptr);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{12, 13, 14}));
  // Abnormal: the error window opens and the entry stays; a cancelled one goes without it.
  settle(12, false);
  EXPECT_NE(handle_.get_window(game_error_label(12)), nullptr);
  settle(13, false);
  EXPECT_EQ(handle_.get_window(game_error_label(13)), nullptr);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{12, 14}));
  // An id no entry has: nothing.
  settle(99, false);
  EXPECT_EQ(handle_.get_window(game_error_label(99)), nullptr);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{12, 14}));
}

TEST_F(ProcessWatcherTest, RunningHiddenShowsTheLauncherAndAlwaysLeavesItAlone) {
  const auto main = handle_.get_window("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->hide());
  restore_launcher(handle_, LauncherVisibility::Always);
  EXPECT_FALSE(main->is_visible());
  restore_launcher(handle_, LauncherVisibility::RunningHidden);
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->is_focused());
  // Started hidden but shown again by the user: the launcher stays.
  restore_launcher(handle_, LauncherVisibility::StartHidden);
  EXPECT_EQ(exit_code(), 7);
}

TEST_F(ProcessWatcherTest, StartedHiddenAndStillHiddenTheLauncherExits) {
  const auto main = handle_.get_window("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->hide());
  restore_launcher(handle_, LauncherVisibility::StartHidden);
  EXPECT_EQ(app_.run([](shell::AppHandle&, shell::RunEvent&) {}), 0);
}

}  // namespace
}  // namespace olvex::launch
